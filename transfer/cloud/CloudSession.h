// The token side of a signed-in session (internal): the access token for a
// request, refreshed through the token address when it expires within a
// minute on the process clock, and the exchange of a sign-in's code. Tokens go
// only to the secret store (CloudTokenStore); token answers are never logged.
// One refresh at a time per service (a refresh token may serve only once).
// Tokens that arrive after the service was signed out (a refresh or a code
// exchange still running when the user signed out) are not stored: the
// request fails with kCloudErrNotSignedIn.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "transfer/cloud/CloudError.h"
#include "transfer/cloud/CloudSettings.h"

namespace Json {
class Value;
}
struct CloudHttpRequest;
struct CloudHttpResponse;

class CloudSession {
  public:
    // Refresh when the token expires within this many seconds.
    static constexpr double kRefreshMargin = 60.0;

    // A usable access token in `token`, or the error: kCloudErrNotSignedIn when
    // nothing is stored; kCloudErrKeyring when the stored sign-in could not be
    // read (nothing is asked of the service); a refused refresh (HTTP 400 or
    // 401) signs out.
    static CloudErrorPtr accessToken(int32_t cloudType, const CloudServiceSettings& settings, std::string& token,
                                     const std::function<bool()>& stopping = {});

    // Signs the request with the service's access token and performs it. Null
    // when the service answered with success; otherwise the token's error, or
    // the HTTP error of `what` ("the upload") with `response` as it came.
    static CloudErrorPtr performSigned(int32_t cloudType, const CloudServiceSettings& settings,
                                       CloudHttpRequest& request, const std::string& what,
                                       CloudHttpResponse& response);

    // performSigned, then the answer read as JSON into `json`: kCloudErrBadAnswer
    // with the text `unreadable` when it is not JSON or `valid` refuses it.
    static CloudErrorPtr performJson(int32_t cloudType, const CloudServiceSettings& settings,
                                     CloudHttpRequest& request, const std::string& what,
                                     const std::function<bool(const Json::Value&)>& valid,
                                     const std::string& unreadable, Json::Value& json);

    // Exchanges an authorisation code (with its PKCE verifier) for tokens and
    // stores them. Null on success; grantedScope (optional) receives the
    // answer's "scope".
    static CloudErrorPtr exchangeCode(int32_t cloudType, const CloudServiceSettings& settings,
                                      const std::string& code, const std::string& verifier,
                                      const std::string& redirectUri, std::string* grantedScope = nullptr);
};
