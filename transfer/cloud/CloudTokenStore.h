// The tokens of a cloud sign-in, kept only in the platform's secret store
// (SecretStore::standard()). Each service has one item, a JSON object with the
// members "accessToken", "refreshToken" and "accessTokenExpiration" (the expiry
// in seconds since 1970 written with "%f"); Box's item is "box_api_auth_data".
// An empty or missing item means signed out; an item the secret store could
// not read (a locked keyring) means nothing of the kind: the tokens may well
// be there. Nothing here is ever logged. Any thread may call these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "transfer/cloud/CloudError.h"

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

    // The stored tokens: 0 with them in `tokens`; kCloudErrNotSignedIn when no
    // item is stored or it does not parse as the JSON object above;
    // kCloudErrKeyring when the secret store could not read the item (a
    // locked keyring). A caller never takes kCloudErrKeyring for signed out:
    // it neither starts a sign-in nor stores tokens over the unread ones.
    [[nodiscard]] static int32_t load(int32_t cloudType, CloudTokens& tokens);
    // The failure said for kCloudErrKeyring, naming the drive.
    static CloudErrorPtr unreadError(int32_t cloudType);
    // The failure said when clear() could not remove the tokens, naming the drive.
    static CloudErrorPtr unremovedError(int32_t cloudType);
    // Stores the tokens. 0, or kCloudErrFile when the store refused.
    static int32_t save(int32_t cloudType, const CloudTokens& tokens);
    // Removes the item: signed out, and the type's sign-out count goes up. 0,
    // or kCloudErrKeyring when the secret store could not remove it (a
    // locked keyring, a secrets file that cannot be written): the tokens stay
    // stored, the count stays, and the drive is still signed in
    // (unremovedError() says so).
    [[nodiscard]] static int32_t clear(int32_t cloudType);

    // The number of sign-outs (clear()) of the type so far in this process. A
    // token refresh or a sign-in reads it before it asks for tokens and stores
    // them with saveUnlessSignedOut(), so tokens that arrive after the user
    // signed out are dropped instead of signing the user in again.
    static uint64_t signOutCount(int32_t cloudType);
    // save(), unless the type has been signed out since the count was read:
    // then nothing is stored and the result is kCloudErrNotSignedIn.
    static int32_t saveUnlessSignedOut(int32_t cloudType, const CloudTokens& tokens, uint64_t signOutCountSeen);

    // The JSON text of the item (built by the JSON library).
    static std::string toJson(const CloudTokens& tokens);
    static std::optional<CloudTokens> fromJson(const std::string& text);
};
