// The tokens of a cloud sign-in, kept only in the platform's secret store
// (SecretStore::standard()). Each service has one item, a JSON object with the
// members "accessToken", "refreshToken" and "accessTokenExpiration" (the expiry
// in seconds since 1970 written with "%f"); Box's item is "box_api_auth_data".
// An empty or missing item means signed out. Nothing here is ever logged.
// Any thread may call these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct CloudTokens {
    std::string accessToken;
    std::string refreshToken;
    double accessTokenExpiration = 0;  // seconds since 1970; 0 when unknown
};

class CloudTokenStore {
  public:
    // The secret store's item (service name) of the cloud type:
    // "dropbox_api_auth_data", "google_drive_auth_data", "box_api_auth_data".
    static std::string itemName(int32_t cloudType);

    // The stored tokens, when the item parses as the JSON object above.
    static std::optional<CloudTokens> load(int32_t cloudType);
    // Stores the tokens. 0, or kCloudErrFile when the store refused.
    static int32_t save(int32_t cloudType, const CloudTokens& tokens);
    // Stores the empty text: signed out.
    static void clear(int32_t cloudType);

    // The JSON text of the item (built by the JSON library).
    static std::string toJson(const CloudTokens& tokens);
    static std::optional<CloudTokens> fromJson(const std::string& text);
};
