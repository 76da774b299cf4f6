/*
 * Builds the settings of one cloud service in two layers: built-in addresses chosen by type, then
 * whatever the user defaults hold under that type's keys. The result is a plain copy, so later
 * changes to the defaults show only after another load. Loading does not judge the addresses;
 * cloudAddressAllowed is a separate test that callers make before they use one.
 */
#include "transfer/cloud/CloudSettings.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/UserDefaults.h"
#include "transfer/cloud/CloudStorageHelper.h"

namespace {

// These words are part of the stored keys, so changing one would leave values saved under the old
// key unread. Types without a case share "unknown".
const char* servicePrefix(int32_t cloudType) {
    switch (cloudType) {
        case kCloudTypeDropbox:
            return "dropbox";
        case kCloudTypeGoogleDrive:
            return "googledrive";
        case kCloudTypeBox:
            return "box";
        default:
            return "unknown";
    }
}

// A type without a case keeps empty addresses, which cloudAddressAllowed refuses. The credentials
// start empty for each type.
CloudServiceSettings defaults(int32_t cloudType) {
    CloudServiceSettings s;
    switch (cloudType) {
        case kCloudTypeDropbox:
            s.apiBase = "https://api.dropboxapi.com";
            s.contentBase = "https://content.dropboxapi.com";
            s.authorizeUrl = "https://www.dropbox.com/oauth2/authorize";
            s.tokenUrl = "https://api.dropboxapi.com/oauth2/token";
            break;
        case kCloudTypeGoogleDrive:
            s.apiBase = "https://www.googleapis.com";
            s.contentBase = "https://www.googleapis.com";
            s.authorizeUrl = "https://accounts.google.com/o/oauth2/v2/auth";
            s.tokenUrl = "https://oauth2.googleapis.com/token";
            break;
        case kCloudTypeBox:
            s.apiBase = "https://api.box.com";
            s.contentBase = "https://upload.box.com";
            s.authorizeUrl = "https://account.box.com/api/oauth2/authorize";
            s.tokenUrl = "https://api.box.com/oauth2/token";
            break;
        default:
            break;
    }
    return s;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::string CloudServiceSettings::settingKey(int32_t cloudType, const std::string& setting) {
    return std::string("__cloud_") + servicePrefix(cloudType) + "_" + setting + "__";
}

CloudServiceSettings CloudServiceSettings::load(int32_t cloudType) {
    CloudServiceSettings s = defaults(cloudType);
    UserDefaults& ud = UserDefaults::standard();
    // The test is for the key's presence, not for a non-empty value: a stored empty string
    // replaces the built-in address, while an absent key leaves the field as it was.
    auto read = [&](const char* name, std::string& field) {
        std::string key = settingKey(cloudType, name);
        if (ud.hasKey(key)) field = ud.stringForKey(key);
    };
    read("api_base", s.apiBase);
    read("content_base", s.contentBase);
    read("authorize_url", s.authorizeUrl);
    read("token_url", s.tokenUrl);
    read("client_id", s.clientId);
    read("client_secret", s.clientSecret);
    read("redirect_uri", s.redirectUri);
    read("api_key", s.apiKey);
    return s;
}

bool cloudAddressAllowed(const std::string& url) {
    std::string l = lower(url);
    if (l.rfind("https://", 0) == 0) return l.size() > 8;
    if (l.rfind("http://", 0) != 0) return false;
    std::string rest = l.substr(7);
    size_t end = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, end);
    if (authority.find('@') != std::string::npos) return false;  // no user part in our addresses
    std::string host;
    // An IPv6 host has colons of its own, so it is read up to the bracket: "[::1]:8080" gives
    // "::1". Only a port may follow the bracket.
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos) return false;
        host = authority.substr(1, close - 1);
        std::string after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':') return false;
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    return host == "127.0.0.1" || host == "localhost" || host == "::1";
}
