// The base of the connection classes that a HTTPServer drives. The server
// makes one object per browser connection (through the factory given to
// HTTPServer::setConnectionClass) and, for each request on it, calls in order:
//
//   supportsMethod(method, path)      once the request's head has arrived; a
//                                     refused method is answered "405" and the
//                                     connection closed
//   acceptsBody(method, path, length) when the head announces a body, before
//                                     any byte of it is read; a refused body
//                                     is answered "413" and the connection
//                                     closed, so that a body nobody uses is
//                                     never read; refusalMessage() then gives
//                                     the text sent with it
//   processBodyData(bytes, size)      for each piece of the body as it arrives
//                                     (none for a request without a body)
//   httpResponseForMethod(method, path)
//                                     once the whole body has arrived; the
//                                     server then sends what it gives
//
// request() describes the request being handled; it is valid inside the hooks.
// Every hook runs on the thread that drives the server's main queue. The
// object is destroyed when its browser connection closes, also in the middle
// of a request, so it must release what it holds in its destructor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/wifi/HTTPRequest.h"
#include "transfer/wifi/HTTPResponse.h"

class HTTPServer;

class HTTPConnection {
  public:
    // The server must outlive the connection (it does: it owns it).
    explicit HTTPConnection(HTTPServer& server);
    virtual ~HTTPConnection();
    HTTPConnection(const HTTPConnection&) = delete;
    HTTPConnection& operator=(const HTTPConnection&) = delete;

    // True when the method is served on the path; by default "GET" and "HEAD".
    virtual bool supportsMethod(const std::string& method, const std::string& path);
    // True when the body the request announces (length > 0 bytes) is of use
    // to this connection; by default no body is.
    virtual bool acceptsBody(const std::string& method, const std::string& path, uint64_t length);
    // The plain text sent with the answer to a body acceptsBody refused;
    // empty (the default): the bare status.
    virtual std::string refusalMessage() const;
    // One piece of the request body, in order; nothing by default.
    virtual void processBodyData(const char* data, size_t size);
    // The answer to the request; by default none ("404").
    virtual HTTPResponse httpResponseForMethod(const std::string& method, const std::string& path);

    HTTPServer& server() const { return server_; }
    HTTPRequest& request() { return request_; }
    const HTTPRequest& request() const { return request_; }

  private:
    HTTPServer& server_;
    HTTPRequest request_;
};
