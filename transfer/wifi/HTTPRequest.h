// One HTTP request as the server hands it to a connection's hooks: the request
// line, the header fields and the announced body length. The body itself never
// lives here; it reaches the connection chunk by chunk (HTTPConnection).
//
// Owned by the connection it belongs to; main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct HTTPRequest {
    std::string method;   // "GET", "POST", ... as sent
    std::string path;     // the request target as sent (still percent-escaped)
    std::string version;  // "HTTP/1.1"
    // Header fields in arrival order, names lower-cased, values trimmed.
    std::vector<std::pair<std::string, std::string>> headers;
    // The announced body length (Content-Length); 0 for a request without a
    // body. A connection sets it back to 0 once it has answered an upload.
    uint64_t bodyLength = 0;

    // The value of the first field of that name (any case); "" when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};
