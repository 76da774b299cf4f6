// Where each cloud service is reached and which application registration the
// sign-in uses. Every value is a user default (the keys below) so that a test,
// or a build with its own registration, points a client elsewhere; unset keys
// give the services' own addresses and empty credentials.
//
// Addresses are accepted only as https, or as plain http to a loopback host
// (127.0.0.1, ::1, localhost); a client refuses any other address with
// kCloudErrInsecure before sending anything.
#pragma once

#include <cstdint>
#include <string>

struct CloudServiceSettings {
    std::string apiBase;       // metadata requests
    std::string contentBase;   // uploads and downloads (Dropbox content, Drive upload, Box upload)
    std::string authorizeUrl;  // the browser's sign-in page
    std::string tokenUrl;      // code and refresh-token exchange
    std::string clientId;      // application key / OAuth client id
    std::string clientSecret;  // may stay empty: the sign-in uses PKCE
    std::string redirectUri;   // empty: a loopback listener of our own
    std::string apiKey;        // Google Drive only, added as "key" when set

    // The settings of a cloud type, read from UserDefaults::standard().
    static CloudServiceSettings load(int32_t cloudType);
    // The user-default key of one setting of a cloud type, e.g.
    // settingKey(kCloudTypeBox, "api_base") gives "__cloud_box_api_base__".
    // Settings: api_base, content_base, authorize_url, token_url, client_id,
    // client_secret, redirect_uri, api_key.
    static std::string settingKey(int32_t cloudType, const std::string& setting);
};

// True when the address may be used: https to any host, http only to a
// loopback host. Other schemes are refused.
bool cloudAddressAllowed(const std::string& url);
