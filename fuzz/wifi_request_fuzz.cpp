// The Wi-Fi server's request reader on any bytes: one connection over the
// loopback sends the input (heads, bodies, pipelined requests) and closes its
// sending side; the server answers what it can and closes (WiFiFuzzClient.h).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzFiles.h"
#include "fuzz/WiFiFuzzClient.h"
#include "transfer/wifi/HTTPServer.h"
#include "transfer/wifi/QXHTTPConnection.h"

namespace {

HTTPServer* server = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TABULON_HOME", (FuzzFiles::folder() + "home").c_str(), 1);
    server = new HTTPServer();  // for the whole run
    server->setConnectionClass<QXHTTPConnection>();
    server->setName(kWiFiImportServerName);
    server->setInterfaceAddress("127.0.0.1");
    if (server->start() != kHTTPServerOk) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    wifi_fuzz::sendAndServe(server->port(), data, size);
    return 0;
}
