// The upload page in a real browser: headless Chromium, driven by Selenium,
// picks a file in the page's form and submits it; the file arrives byte for
// byte under its own name. In CI (CI=true) a missing browser fails the test;
// elsewhere it is skipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "transfer/wifi/HTTPServer.h"
#include "transfer/wifi/QXHTTPConnection.h"
#include "transfer/wifi/tests/WiFiTestSupport.h"
#include "tests/support/IndependentPrograms.h"
#include "tests/support/ShellCommand.h"

namespace {

// browser_upload.py's exit status when Chromium or its driver is missing.
constexpr int kBrowserMissing = 3;

// Headless Chromium opens the server's upload page, picks the file in its
// form and submits it, while this thread serves; what the script printed
// ends with the text of the page the browser ended on.
shell::Run submitInChromium(const HTTPServer& server, const std::string& file) {
    const std::string command =
        "/usr/bin/python3 " + shell::quoted(std::string(TABULON_SOURCE_DIR) + "/transfer/wifi/tests/browser_upload.py") +
        " " + shell::quoted("http://127.0.0.1:" + std::to_string(server.port()) + "/") + " " + shell::quoted(file);
    return whileServing([&] { return shell::run(command); });
}

TEST(BrowserUpload, ChromiumSubmitsTheUploadForm) {
    // The picked file: a name with spaces and non-ASCII letters, binary content.
    std::string source = wifiTestHome() + "/picked";
    std::filesystem::create_directories(source);
    const std::string name = "Adressen \xC3\x9C" "bersicht (2026).xlsx";
    const std::string bytes = sampleBytes(2 * 1024 * 1024 + 5, 77);
    writeFileBytes(source + "/" + name, bytes);

    std::vector<std::string> posted;
    auto registration = NotificationCenter::defaultCenter().observe(
        QXWiFiFileImportedNotification, nullptr,
        [&](const Notification& n) { posted.push_back(n.stringValue("filename")); });

    HTTPServer server;
    server.setConnectionClass<QXHTTPConnection>();
    server.setName("importlocal");
    server.setInterfaceAddress("127.0.0.1");
    ASSERT_EQ(server.start(), kHTTPServerOk) << server.lastErrorText();

    shell::Run run = submitInChromium(server, source + "/" + name);
    REQUIRE_INDEPENDENT(run.status != kBrowserMissing, "Chromium, its driver or Selenium (" + run.output + ")");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("The file has been uploaded successfully."), std::string::npos)
        << run.output;
    EXPECT_EQ(posted, std::vector<std::string>{name});
    EXPECT_TRUE(readFileBytes(wifiTestTmp() + "/" + name) == bytes);
}

// While the server's owner reads another file, the browser that submits
// the form ends on the failure page saying so (sent under "503"), and
// nothing of the file is stored.
TEST(BrowserUpload, ChromiumShowsTheRefusalWhileTheOwnerIsBusy) {
    std::string source = wifiTestHome() + "/picked";
    std::filesystem::create_directories(source);
    const std::string name = "busy.vcf";
    writeFileBytes(source + "/" + name, sampleBytes(64 * 1024, 5));

    std::vector<std::string> posted;
    std::vector<std::string> refused;
    auto uploaded = NotificationCenter::defaultCenter().observe(
        QXWiFiFileImportedNotification, nullptr,
        [&](const Notification& n) { posted.push_back(n.stringValue("filename")); });
    auto refusal = NotificationCenter::defaultCenter().observe(
        QXWiFiFileRefusedNotification, nullptr,
        [&](const Notification& n) { refused.push_back(n.stringValue("filename")); });

    HTTPServer server;
    server.setConnectionClass<QXHTTPConnection>();
    server.setName("importlocal");
    server.setInterfaceAddress("127.0.0.1");
    server.setBusy([] { return true; });
    ASSERT_EQ(server.start(), kHTTPServerOk) << server.lastErrorText();

    shell::Run run = submitInChromium(server, source + "/" + name);
    REQUIRE_INDEPENDENT(run.status != kBrowserMissing, "Chromium, its driver or Selenium (" + run.output + ")");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Error Message : Another file is being imported. Please wait until it has finished, "
                              "then try again."),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Please go back and try again."), std::string::npos) << run.output;
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(refused, std::vector<std::string>{name});
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(wifiTestTmp(), ignored)) {
        const std::string stored = entry.path().filename().string();
        EXPECT_TRUE(stored.find("busy") == std::string::npos && stored.rfind(".wifi-upload-", 0) != 0)
            << "neither the file nor its working copy: " << stored;
    }
}

}  // namespace
