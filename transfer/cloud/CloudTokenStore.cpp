/*
 * Turns the tokens of a sign-in into one line of JSON and back, and keeps that text as one
 * secret-store item per cloud type. The functions that can sign a drive out or store late tokens
 * share a count of sign-outs per type and one mutex. A caller reads signOutCount() before it asks
 * for tokens and hands the number back to saveUnlessSignedOut(), which refuses when a clear() has
 * come between. load() and plain save() take no lock and do not look at the count.
 */
#include "transfer/cloud/CloudTokenStore.h"

#include <json/json.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/SecretStore.h"
#include "transfer/cloud/CloudError.h"
#include "transfer/cloud/CloudHttp.h"
#include "transfer/cloud/CloudStorageHelper.h"

namespace {
// Every item is kept under one account name of the secret store.
constexpr const char* kAccount = "tokens";

// The sign-out counts, and the lock that keeps a conditional save and a
// sign-out from interleaving.
struct SignOuts {
    std::mutex mutex;
    std::map<int32_t, uint64_t> counts;
};
SignOuts& signOuts() {
    // Built on the first call, which C++ makes thread-safe, so no start-up order has to be kept.
    static SignOuts s;
    return s;
}
}  // namespace

std::string CloudTokenStore::itemName(int32_t cloudType) {
    switch (cloudType) {
        case kCloudTypeDropbox:
            return "dropbox_api_auth_data";
        case kCloudTypeGoogleDrive:
            return "google_drive_auth_data";
        case kCloudTypeBox:
            return "box_api_auth_data";
        default:
            return "unknown_auth_data";
    }
}

std::string CloudTokenStore::toJson(const CloudTokens& tokens) {
    Json::Value root(Json::objectValue);
    root["accessToken"] = tokens.accessToken;
    root["refreshToken"] = tokens.refreshToken;
    char expiry[64];
    std::snprintf(expiry, sizeof expiry, "%f", tokens.accessTokenExpiration);
    root["accessTokenExpiration"] = expiry;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, root);
}

std::optional<CloudTokens> CloudTokenStore::fromJson(const std::string& text) {
    // The stored text is read as an answer is: nesting past the JSON
    // library's depth limit makes it unreadable, not an exception.
    std::optional<Json::Value> parsed = CloudHttp::parseJson(text);
    // Looking up a member by name in a JSON array or string would throw, so anything but an object
    // ends here.
    if (!parsed || !parsed->isObject()) return std::nullopt;
    Json::Value& root = *parsed;
    CloudTokens tokens;
    // A missing member, or one that is not a string, gives an empty string instead of failing the
    // whole item.
    auto str = [&](const char* key) -> std::string {
        const Json::Value& v = root[key];
        return v.isString() ? v.asString() : std::string();
    };
    tokens.accessToken = str("accessToken");
    tokens.refreshToken = str("refreshToken");
    const Json::Value& exp = root["accessTokenExpiration"];
    // toJson() writes the expiry as text such as "1767290400.000000"; a plain JSON number is read
    // as well. Text without a number gives 0, the value for an unknown expiry.
    if (exp.isString()) {
        tokens.accessTokenExpiration = std::strtod(exp.asCString(), nullptr);
    } else if (exp.isNumeric()) {
        tokens.accessTokenExpiration = exp.asDouble();
    }
    return tokens;
}

int32_t CloudTokenStore::load(int32_t cloudType, CloudTokens& tokens) {
    // Emptied first, so no failure below leaves the caller's earlier tokens in place.
    tokens = CloudTokens();
    std::string text;
    const int32_t read = SecretStore::standard().get(itemName(cloudType), kAccount, text);
    if (read == kPlatformErrNotFound) return kCloudErrNotSignedIn;
    if (read != kPlatformOk) return kCloudErrKeyring;
    std::optional<CloudTokens> parsed = fromJson(text);
    if (!parsed) return kCloudErrNotSignedIn;
    tokens = std::move(*parsed);
    return 0;
}

namespace {
const char* driveName(int32_t cloudType) {
    return cloudType == kCloudTypeDropbox       ? "Dropbox"
           : cloudType == kCloudTypeGoogleDrive ? "Google Drive"
                                                : "Box";
}
}  // namespace

CloudErrorPtr CloudTokenStore::unreadError(int32_t cloudType) {
    return makeCloudError(kCloudErrKeyring, 0,
                          std::string("The sign-in of ") + driveName(cloudType) +
                              " could not be read from the keyring. Unlock it and try again.");
}

CloudErrorPtr CloudTokenStore::unremovedError(int32_t cloudType) {
    return makeCloudError(kCloudErrKeyring, 0,
                          std::string("The sign-in of ") + driveName(cloudType) +
                              " could not be removed from the keyring. Unlock it and sign out again.");
}

int32_t CloudTokenStore::save(int32_t cloudType, const CloudTokens& tokens) {
    // Must not take the sign-out lock: saveUnlessSignedOut() calls this while holding it, and a
    // std::mutex locked twice by one thread would deadlock.
    return SecretStore::standard().set(itemName(cloudType), kAccount, toJson(tokens)) == 0 ? 0 : kCloudErrFile;
}

int32_t CloudTokenStore::clear(int32_t cloudType) {
    SignOuts& s = signOuts();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Removal and count change under one lock. A conditional save thus comes either before, and
    // its item is removed here, or after, and it sees the higher count.
    if (SecretStore::standard().remove(itemName(cloudType), kAccount) != kPlatformOk) return kCloudErrKeyring;
    ++s.counts[cloudType];
    return 0;
}

uint64_t CloudTokenStore::signOutCount(int32_t cloudType) {
    SignOuts& s = signOuts();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.counts[cloudType];
}

int32_t CloudTokenStore::saveUnlessSignedOut(int32_t cloudType, const CloudTokens& tokens,
                                             uint64_t signOutCountSeen) {
    SignOuts& s = signOuts();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A count of 0 read before the request and one clear() since give 1 != 0, so the tokens are
    // dropped. The lock is held until the save is done.
    if (s.counts[cloudType] != signOutCountSeen) return kCloudErrNotSignedIn;
    return save(cloudType, tokens);
}
