/*
 * Without overrides, a GET or HEAD ends in "404", and any other method is refused before its body
 * is considered.
 */
#include "transfer/wifi/HTTPConnection.h"

HTTPConnection::HTTPConnection(HTTPServer& server) : server_(server) {}

HTTPConnection::~HTTPConnection() = default;

bool HTTPConnection::supportsMethod(const std::string& method, const std::string&) {
    // The comparison is case-sensitive, so "get" is refused.
    return method == "GET" || method == "HEAD";
}

bool HTTPConnection::acceptsBody(const std::string&, const std::string&, uint64_t) {
    return false;
}

std::string HTTPConnection::refusalMessage() const {
    return std::string();
}

// A subclass that accepts bodies but keeps this default discards their bytes.
void HTTPConnection::processBodyData(const char*, size_t) {}

HTTPResponse HTTPConnection::httpResponseForMethod(const std::string&, const std::string&) {
    return HTTPResponse::none();
}
