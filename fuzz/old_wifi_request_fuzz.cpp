// The old version's two Wi-Fi page servers on any bytes: the export page
// ("exportlocal", offering a file of the temporary folder, where the old
// version writes its export) and the Import tab's upload page
// ("importlocal"), both with the old version's connection class. The first
// byte of the input picks the page (even: the upload page, odd: the export
// page); the rest goes over one connection as in wifi_request_fuzz
// (WiFiFuzzClient.h), bodies included. Whatever a peer sends, the offered
// file stays the one written here.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/FuzzFiles.h"
#include "fuzz/WiFiFuzzClient.h"
#include "platform/foundation/AppHome.h"
#include "transfer/wifi/HTTPServer.h"
#include "transfer/wifi/MyHTTPConnection.h"

namespace {

HTTPServer* exportPage = nullptr;
HTTPServer* importPage = nullptr;
const std::string kOffered = "contacts-Mixed-261214.xls";
const std::string kOfferedBytes = "the export as written\r\n------WebKitFormBoundaryfuzz--\r\n";
std::string offeredPath;

HTTPServer* startPage(const char* name, const std::string& filePath) {
    auto* server = new HTTPServer();  // for the whole run
    server->setConnectionClass<MyHTTPConnection>();
    server->setName(name);
    server->setFilePath(filePath);
    server->setInterfaceAddress("127.0.0.1");
    if (server->start() != kHTTPServerOk) abort();
    return server;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TABULON_HOME", (FuzzFiles::folder() + "home").c_str(), 1);
    offeredPath = AppHome::current().tmpPath() + "/" + kOffered;
    std::ofstream(offeredPath, std::ios::binary) << kOfferedBytes;
    exportPage = startPage(kWiFiExportServerName, offeredPath);
    importPage = startPage(kWiFiImportServerName, std::string());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    HTTPServer* page = (data[0] & 1) ? exportPage : importPage;
    wifi_fuzz::sendAndServe(page->port(), data + 1, size - 1);
    if (fileBytes(offeredPath) != kOfferedBytes) {
        std::fprintf(stderr, "the offered export was replaced\n");
        abort();
    }
    return 0;
}
