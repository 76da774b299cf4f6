// The upload page in a real browser: headless Chromium, driven by Selenium,
// picks a file in the page's form and submits it; the file arrives byte for
// byte under its own name. In CI (CI=true) a missing browser fails the test;
// elsewhere it is skipped.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "transfer/wifi/HTTPServer.h"
#include "transfer/wifi/QXHTTPConnection.h"
#include "transfer/wifi/tests/WiFiTestSupport.h"

namespace {

struct ScriptRun {
    int status = -1;
    std::string output;
};

ScriptRun runScript(const std::string& command) {
    ScriptRun run;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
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

    const std::string command =
        "/usr/bin/python3 " + shellQuoted(std::string(TABULON_SOURCE_DIR) +
                                     "/transfer/wifi/tests/browser_upload.py") +
        " " + shellQuoted("http://127.0.0.1:" + std::to_string(server.port()) + "/") + " " +
        shellQuoted(source + "/" + name);
    ScriptRun run = whileServing([&] { return runScript(command); });
    if (run.status == 3) {
        if (runningInCI()) FAIL() << "the browser is missing in CI: " << run.output;
        GTEST_SKIP() << run.output;
    }
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("The file has been uploaded successfully."), std::string::npos)
        << run.output;
    EXPECT_EQ(posted, std::vector<std::string>{name});
    EXPECT_TRUE(readFileBytes(wifiTestTmp() + "/" + name) == bytes);
}

}  // namespace
