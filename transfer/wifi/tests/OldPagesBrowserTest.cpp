// The old version's Wi-Fi pages in a real browser (headless Chromium driven
// by Selenium), each saved as a PNG under the build folder: the download
// page's link (its name HTML-escaped, its target percent-encoded) fetched by
// the browser byte for byte, and the upload page's form submitted with a file
// that arrives under its own name, posting "AFileUploaded". In CI (CI=true) a
// missing browser fails the test; elsewhere it is skipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "transfer/wifi/HTTPServer.h"
#include "transfer/wifi/MyHTTPConnection.h"
#include "transfer/wifi/tests/WiFiTestSupport.h"
#include "tests/support/ShellCommand.h"

namespace old_pages_browser {

// Callers append the mode ("download" or "upload") and its arguments, each quoted, in the order
// the script expects. The path is quoted too, so a source folder with spaces stays one shell word.
std::string script() {
    return "/usr/bin/python3 " + shell::quoted(std::string(TABULON_SOURCE_DIR) + "/transfer/wifi/tests/old_pages_browser.py");
}

// Creating the folder on each call is harmless: create_directories accepts one that already
// exists.
std::string shots() {
    const std::string folder = TABULON_SCREENSHOT_DIR;
    std::filesystem::create_directories(folder);
    return folder;
}

// The hash is h * 31 + byte, wrapping at 32 bits: "AB" gives 65 * 31 + 66 = 2081. Reading the
// bytes as unsigned char keeps those from 0x80 up positive whatever the platform's char. The
// script has to compute the same value, as its printed number is compared with this one.
uint32_t pageHash(const std::string& bytes) {
    uint32_t h = 0;
    for (unsigned char c : bytes) h = h * 31u + c;
    return h;
}

TEST(OldPagesBrowser, ChromiumShowsTheDownloadPageAndFetchesTheFile) {
    const std::string folder = wifiTestHome() + "/Documents";
    std::filesystem::create_directories(folder);
    const std::string name = "Contacts & <Friends> 100%.xls";
    const std::string bytes = sampleBytes(300001, 9);
    writeFileBytes(folder + "/" + name, bytes);

    HTTPServer server;
    server.setConnectionClass<MyHTTPConnection>();
    server.setName("exportlocal");
    server.setInterfaceAddress("127.0.0.1");
    server.setFilePath(folder + "/" + name);
    ASSERT_EQ(server.start(), kHTTPServerOk) << server.lastErrorText();
    // The port is read only after start(), since none was set and the system picks a free one.
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    const std::string png = shots() + "/old-download-page.png";
    // A picture left by an earlier run would satisfy the exists() check at the end without this
    // run having written one.
    std::filesystem::remove(png);

    shell::Run run = whileServing([&] { return shell::run(script() + " download " + shell::quoted(base + "/") + " " + shell::quoted(png)); });
    // Status 3 means the browser is missing. It is handled before the check for 0, which would
    // turn a skip into a failure. FAIL() returns from the test, so the skip is reached only
    // outside CI.
    if (run.status == 3) {
        if (runningInCI()) FAIL() << "the browser is missing in CI: " << run.output;
        GTEST_SKIP() << run.output;
    }
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("LINK " + base + "/Contacts%20%26%20%3CFriends%3E%20100%25.xls\n"), std::string::npos)
        << run.output;
    // The size is in units of 1024 bytes: 300001 / 1024 = 292.97, shown as 293.0.
    EXPECT_NE(run.output.find("TEXT " + name + "(293.0 Kb)\n"), std::string::npos) << run.output;
    // Length and hash stand in for the content, so the script need not print 300001 binary bytes.
    EXPECT_NE(run.output.find("FETCHED " + std::to_string(bytes.size()) + " " + std::to_string(pageHash(bytes))),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(std::filesystem::exists(png));
}

TEST(OldPagesBrowser, ChromiumSubmitsTheOldUploadPage) {
    const std::string source = wifiTestHome() + "/picked-old";
    std::filesystem::create_directories(source);
    const std::string name = "Gmail (old) contacts.csv";
    const std::string bytes = sampleBytes(100000 + 3, 12);
    writeFileBytes(source + "/" + name, bytes);
    // Declared before the registration, so the vector the observer writes to outlives it.
    std::vector<std::string> posted;
    auto registration = NotificationCenter::defaultCenter().observe(
        AFileUploaded, nullptr, [&](const Notification& n) { posted.push_back(n.stringValue("filename")); });

    HTTPServer server;
    server.setConnectionClass<MyHTTPConnection>();
    server.setName("importlocal");
    server.setInterfaceAddress("127.0.0.1");
    ASSERT_EQ(server.start(), kHTTPServerOk) << server.lastErrorText();
    const std::string form = shots() + "/old-upload-page.png";
    const std::string result = shots() + "/old-upload-done.png";
    shell::Run run = whileServing([&] {
        return shell::run(script() + " upload " + shell::quoted("http://127.0.0.1:" + std::to_string(server.port()) + "/") +
                         " " + shell::quoted(source + "/" + name) + " " + shell::quoted(form) + " " + shell::quoted(result));
    });
    if (run.status == 3) {
        if (runningInCI()) FAIL() << "the browser is missing in CI: " << run.output;
        GTEST_SKIP() << run.output;
    }
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("The file has been uploaded successfully. Continue the import operation on your iPhone."),
              std::string::npos)
        << run.output;
    // The notice carries the name the file was stored under, so a numbered name or a second notice
    // would fail here.
    EXPECT_EQ(posted, std::vector<std::string>{name});
    // Equality also shows that the multipart trailer was cut off. EXPECT_TRUE keeps a mismatch
    // from printing both binary strings.
    EXPECT_TRUE(readFileBytes(wifiTestTmp() + "/" + name) == bytes);
    EXPECT_TRUE(std::filesystem::exists(form));
    EXPECT_TRUE(std::filesystem::exists(result));
}

}  // namespace old_pages_browser
