// The HTTP layer of the cloud clients (internal): one request over libcurl,
// blocking the calling worker thread.
//
// - TLS peer and host verification stay on; an address that is neither https
//   nor http to a loopback host is refused before anything is sent
//   (kCloudErrInsecure), redirect targets included.
// - Redirects are followed here (at most 5); the access token goes only to
//   the request's own scheme, host and port, never to another one.
// - Bodies: a small text, a local file streamed from disk, or a multipart form
//   built with libcurl's MIME interface (a part may stream a file). An answer
//   may be streamed into a file (written only for a success status; a
//   temporary file renamed into place at the end, removed on failure); one
//   kept in memory past kMaxBodyInMemory ends the transfer (kCloudErrBadAnswer).
// - A transfer stops when its cancel flag or the client's stop flag is raised
//   (kCloudErrCancelled), or when it made no progress for kStallSeconds on the
//   process clock (kCloudErrTimeout).
// - Log lines name the request, its status and sizes; never a token, an
//   Authorization header or a token answer.
#pragma once

#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "transfer/cloud/CloudError.h"

struct CloudHttpPart {
    std::string name;
    std::string data;      // the part's bytes, unless filePath is set
    std::string filePath;  // streamed from this file
    std::string fileName;  // the filename of the part's disposition (optional)
    std::string type;      // content type (optional)
};

struct CloudHttpRequest {
    std::string what;  // short name for the log, e.g. "list_folder"
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string bearer;  // the access token; sent as Authorization to this origin only
    std::optional<std::string> body;
    std::string bodyFile;  // streamed as the body
    std::vector<CloudHttpPart> parts;
    std::string outputFile;  // a success answer goes into this file
    // Progress of the body sent / the answer received (done, total); total may be 0.
    std::function<void(int64_t, int64_t)> uploadProgress;
    std::function<void(int64_t, int64_t)> downloadProgress;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::function<bool()> stopping;
};

struct CloudHttpResponse {
    int32_t status = 0;    // HTTP status, 0 when there was no answer
    std::string body;      // the answer (not kept when it went into outputFile)
    CloudErrorPtr error;   // transport failure, refusal, cancel or timeout; else null
    bool ok() const { return !error && status >= 200 && status < 300; }
};

class CloudHttp {
  public:
    // How long a transfer may stand still before it is given up.
    static constexpr double kStallSeconds = 60.0;
    // The most of an answer kept in memory (error texts, listings): a larger
    // one ends its transfer as a bad answer.
    static constexpr size_t kMaxBodyInMemory = 32u << 20;

    static CloudHttpResponse perform(const CloudHttpRequest& request);

    // Percent-encodes every byte but unreserved ones (RFC 3986).
    static std::string urlEncode(const std::string& text);
    // Percent-decodes; "+" becomes a space when plusIsSpace.
    static std::string urlDecode(const std::string& text, bool plusIsSpace);
    // "a=1&b=2" from pairs, each side encoded.
    static std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields);

    // Compact JSON text (non-ASCII written as \u escapes, so it fits a header).
    static std::string jsonText(const Json::Value& value);
    // The member at the path of object keys, or a null value when any step is
    // missing or not an object (never throws, whatever the service sent).
    static const Json::Value& at(const Json::Value& value, std::initializer_list<const char*> path);
    // Parses JSON; empty on invalid or truncated text.
    static std::optional<Json::Value> parseJson(const std::string& text);

    // The error of a failed answer: kCloudErrHttp with the status and the
    // service's error summary when it gives one (never the whole body).
    static CloudErrorPtr httpError(const std::string& what, const CloudHttpResponse& response);
};
