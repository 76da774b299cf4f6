/*
 * Keeps a cloud service's access token usable and sends requests with it. exchangeCode() stores
 * the first tokens of a sign-in, accessToken() reads them from the token store and renews them
 * near their end, and performSigned() and performJson() put the token on a request and check the
 * answer. Exchange and refresh hold one mutex per service across their network call, and both read
 * the store's sign-out count before that call, so that an answer arriving after a sign-out is not
 * stored.
 */
#include "transfer/cloud/CloudSession.h"

#include <map>
#include <mutex>
#include <optional>

#include "platform/foundation/Clock.h"
#include "platform/native/util_native.h"
#include "transfer/cloud/CloudHttp.h"
#include "transfer/cloud/CloudTokenStore.h"

namespace {

// `guard` protects only the map and is released on return. The reference stays usable after that
// because a std::map does not move its elements when others are added, and the map is never erased
// from here.
std::mutex& refreshMutex(int32_t cloudType) {
    static std::mutex guard;
    static std::map<int32_t, std::mutex> mutexes;
    std::lock_guard<std::mutex> lock(guard);
    return mutexes[cloudType];
}

// Reads a token answer; keeps the old refresh token when the answer has none.
// Nothing is stored when the service was signed out since `signOuts` was read.
CloudErrorPtr storeAnswer(int32_t cloudType, const CloudHttpResponse& response, const std::string& oldRefresh,
                          const std::string& what, uint64_t signOuts, std::string* grantedScope = nullptr) {
    if (!response.ok()) return CloudHttp::httpError(what, response);
    std::optional<Json::Value> json = CloudHttp::parseJson(response.body);
    if (!json || !CloudHttp::at(*json, {"access_token"}).isString() ||
        CloudHttp::at(*json, {"access_token"}).asString().empty()) {
        return makeCloudError(kCloudErrBadAnswer, response.status, "The sign-in service sent an unreadable answer.");
    }
    CloudTokens tokens;
    tokens.accessToken = CloudHttp::at(*json, {"access_token"}).asString();
    const Json::Value& refresh = CloudHttp::at(*json, {"refresh_token"});
    tokens.refreshToken = refresh.isString() ? refresh.asString() : oldRefresh;
    const Json::Value& expiresIn = CloudHttp::at(*json, {"expires_in"});
    // The answer gives a lifetime in seconds, while a moment on the wall clock is stored: 3600
    // received at 1000 becomes 4600. Without a positive number the field keeps its default.
    if (expiresIn.isNumeric() && expiresIn.asDouble() > 0) {
        tokens.accessTokenExpiration =
            static_cast<double>(Clock::current().wallSeconds()) + expiresIn.asDouble();
    }
    // Filled in before the tokens are stored, so the caller may find a scope here even when an
    // error is returned.
    if (grantedScope && CloudHttp::at(*json, {"scope"}).isString()) *grantedScope = CloudHttp::at(*json, {"scope"}).asString();
    int32_t stored = CloudTokenStore::saveUnlessSignedOut(cloudType, tokens, signOuts);
    if (stored == kCloudErrNotSignedIn) return makeCloudError(kCloudErrNotSignedIn, 0, "You are not signed in.");
    if (stored != 0) return makeCloudError(kCloudErrFile, 0, "The sign-in cannot be stored.");
    return nullptr;
}

}  // namespace

// Hands out the stored token, renewed first when it is about to expire. Callers for the same
// service wait on the mutex during a refresh and then read the new tokens, so several workers
// finding an old token cause one refresh and do not spend the same refresh token twice.
CloudErrorPtr CloudSession::accessToken(int32_t cloudType, const CloudServiceSettings& settings, std::string& token,
                                        const std::function<bool()>& stopping) {
    std::lock_guard<std::mutex> lock(refreshMutex(cloudType));
    // Read before the tokens: a sign-out while the refresh runs wins over it.
    uint64_t signOuts = CloudTokenStore::signOutCount(cloudType);
    CloudTokens tokens;
    const int32_t read = CloudTokenStore::load(cloudType, tokens);
    // An unreadable keyring is kept apart from missing tokens: the person may well be signed in,
    // so the answer must not be "not signed in".
    if (read == kCloudErrKeyring) return CloudTokenStore::unreadError(cloudType);
    if (read != 0 || tokens.accessToken.empty()) {
        return makeCloudError(kCloudErrNotSignedIn, 0, "You are not signed in.");
    }
    double now = static_cast<double>(Clock::current().wallSeconds());
    // An expiration of 0 or less counts as unknown and causes no refresh. For a token already past
    // its end the difference is negative, hence below the margin too.
    bool expiring = tokens.accessTokenExpiration > 0 && tokens.accessTokenExpiration - now < kRefreshMargin;
    // With no refresh token there is nothing to renew with, so even an expiring token is handed
    // out and the service decides about it.
    if (!expiring || tokens.refreshToken.empty()) {
        token = tokens.accessToken;
        return nullptr;
    }
    CloudHttpRequest request;
    request.what = "token refresh";
    request.method = "POST";
    request.url = settings.tokenUrl;
    request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    std::vector<std::pair<std::string, std::string>> form = {
        {"grant_type", "refresh_token"}, {"refresh_token", tokens.refreshToken}, {"client_id", settings.clientId}};
    if (!settings.clientSecret.empty()) form.emplace_back("client_secret", settings.clientSecret);
    request.body = CloudHttp::formEncode(form);
    request.stopping = stopping;
    CloudHttpResponse response = CloudHttp::perform(request);
    // Only these two statuses mean that the service rejected the refresh token. After a network
    // failure or a 503 the tokens stay stored, and a later call can try again.
    if (!response.error && (response.status == 400 || response.status == 401)) {
        // The refresh was refused: signed out. The person is told to sign in
        // again, which replaces tokens the keyring would not let go.
        if (CloudTokenStore::clear(cloudType) != 0)
            util_log_native("cloud: the refused sign-in could not be removed from the keyring");
        return makeCloudError(kCloudErrNotSignedIn, response.status, "The sign-in has expired. Please sign in again.");
    }
    if (CloudErrorPtr error = storeAnswer(cloudType, response, tokens.refreshToken, "the token refresh", signOuts)) {
        return error;
    }
    // The token is read back from the store and not taken from the answer, so a sign-out that came
    // right after the save is still noticed.
    CloudTokens fresh;
    const int32_t reread = CloudTokenStore::load(cloudType, fresh);
    if (reread == kCloudErrKeyring) return CloudTokenStore::unreadError(cloudType);
    if (reread != 0) return makeCloudError(kCloudErrNotSignedIn, 0, "You are not signed in.");  // signed out just now
    token = fresh.accessToken;
    return nullptr;
}

// Trades the code from the browser for tokens. The redirect address must be the one the code was
// requested with, and the verifier must belong to the challenge sent then, or the service refuses
// the exchange.
CloudErrorPtr CloudSession::exchangeCode(int32_t cloudType, const CloudServiceSettings& settings,
                                         const std::string& code, const std::string& verifier,
                                         const std::string& redirectUri, std::string* grantedScope) {
    CloudHttpRequest request;
    request.what = "code exchange";
    request.method = "POST";
    request.url = settings.tokenUrl;
    request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    std::vector<std::pair<std::string, std::string>> form = {{"grant_type", "authorization_code"},
                                                             {"code", code},
                                                             {"redirect_uri", redirectUri},
                                                             {"client_id", settings.clientId},
                                                             {"code_verifier", verifier}};
    if (!settings.clientSecret.empty()) form.emplace_back("client_secret", settings.clientSecret);
    request.body = CloudHttp::formEncode(form);
    std::lock_guard<std::mutex> lock(refreshMutex(cloudType));
    // A sign-out while the code is exchanged wins over the sign-in.
    uint64_t signOuts = CloudTokenStore::signOutCount(cloudType);
    // There is no earlier refresh token to keep, so an empty one is passed: if the answer brings
    // none, none is stored, and accessToken() will later hand out the access token without
    // renewing it.
    return storeAnswer(cloudType, CloudHttp::perform(request), std::string(), "the sign-in", signOuts, grantedScope);
}

// Writes the token into the caller's request, replacing an earlier one, so a request used again
// gets a current token. The refresh mutex is already released when the request goes out, so long
// transfers to one service can run side by side.
CloudErrorPtr CloudSession::performSigned(int32_t cloudType, const CloudServiceSettings& settings,
                                          CloudHttpRequest& request, const std::string& what,
                                          CloudHttpResponse& response) {
    if (CloudErrorPtr error = accessToken(cloudType, settings, request.bearer, request.stopping)) return error;
    response = CloudHttp::perform(request);
    if (!response.ok()) return CloudHttp::httpError(what, response);
    return nullptr;
}

// Adds to performSigned() the check of the answer's shape: `valid` sees only text that parsed, and
// either failure gives the caller's `unreadable` message. `json` is assigned only on success.
CloudErrorPtr CloudSession::performJson(int32_t cloudType, const CloudServiceSettings& settings,
                                        CloudHttpRequest& request, const std::string& what,
                                        const std::function<bool(const Json::Value&)>& valid,
                                        const std::string& unreadable, Json::Value& json) {
    CloudHttpResponse response;
    if (CloudErrorPtr error = performSigned(cloudType, settings, request, what, response)) return error;
    std::optional<Json::Value> answer = CloudHttp::parseJson(response.body);
    if (!answer || !valid(*answer)) return makeCloudError(kCloudErrBadAnswer, response.status, unreadable);
    json = std::move(*answer);
    return nullptr;
}
