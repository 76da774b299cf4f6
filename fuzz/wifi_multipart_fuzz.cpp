// The Wi-Fi upload's multipart reader on any bytes: the body of a form POST
// handed to the upload connection in pieces of a size the first byte picks,
// then its answer; and a page asked for by any path.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/FuzzFiles.h"
#include "platform/foundation/MainQueue.h"
#include "transfer/wifi/HTTPServer.h"
#include "transfer/wifi/QXHTTPConnection.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Uploads are stored in the home's temporary folder: a home of this run.
    setenv("TABULON_HOME", (FuzzFiles::folder() + "home").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static HTTPServer server;  // never started: the connections only need its name
    server.setName(kWiFiImportServerName);
    const size_t piece = 1 + data[0];
    const char* body = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    {
        QXHTTPConnection connection(server);
        HTTPRequest& request = connection.request();
        request.method = "POST";
        request.path = "/upload";
        request.version = "HTTP/1.1";
        request.headers = {{"content-type", "multipart/form-data; boundary=----WebKitFormBoundaryfuzz"},
                           {"content-length", std::to_string(length)}};
        request.bodyLength = length;
        if (connection.supportsMethod("POST", "/upload")) {
            for (size_t at = 0; at < length; at += piece) {
                connection.processBodyData(body + at, std::min(piece, length - at));
            }
            connection.httpResponseForMethod("POST", "/upload");
        }
    }
    {
        QXHTTPConnection connection(server);
        const std::string path(body, std::min<size_t>(length, 512));
        connection.request().method = "GET";
        connection.request().path = path;
        connection.request().version = "HTTP/1.1";
        connection.httpResponseForMethod("GET", path);
    }
    MainQueue::main().runUntilIdle();  // the notifications of stored uploads
    return 0;
}
