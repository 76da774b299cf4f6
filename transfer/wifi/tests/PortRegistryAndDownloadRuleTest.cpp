// One server per port in the process, and the export page's download rule:
// a second page server on a held port is refused with the holder's words and
// starts once the holder has stopped; the download server hands out only the
// offered file at "/NAME" (wherever that file lies), never a neighbour of it
// or a path that climbs out, and HEAD gives the file's length without it;
// a body that a page server has no use for (any body sent to the export
// page, a GET or HEAD with a body to the upload page) is refused unread and
// replaces nothing, nor does an upload of the offered file's name.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/NotificationCenter.h"
#include "transfer/wifi/HTTPServer.h"
#include "transfer/wifi/MyHTTPConnection.h"
#include "transfer/wifi/QXHTTPConnection.h"
#include "transfer/wifi/WiFiPortRegistry.h"
#include "transfer/wifi/tests/WiFiTestSupport.h"

namespace port_rules {

// A port no program listens on right now (the kernel's pick, then let go).
uint16_t freePort() {
    HTTPServer probe;
    probe.setConnectionClass<QXHTTPConnection>();
    probe.setInterfaceAddress("127.0.0.1");
    EXPECT_EQ(probe.start(), kHTTPServerOk);
    const uint16_t port = probe.port();
    probe.stop();
    return port;
}

std::unique_ptr<HTTPServer> pageServer(const std::string& name, const std::string& holder, uint16_t port) {
    auto server = std::make_unique<HTTPServer>();
    server->setConnectionClass<MyHTTPConnection>();
    server->setName(name);
    server->setHolder(holder);
    server->setInterfaceAddress("127.0.0.1");
    server->setPort(port);
    return server;
}

TEST(WiFiPortRegistry, TheSecondServerOnAPortIsToldWhoHoldsIt) {
    const uint16_t port = freePort();
    auto first = pageServer("importlocal", "the Wi-Fi import screen", port);
    auto second = pageServer("importlocal", "the old version's Import tab", port);
    ASSERT_EQ(first->start(), kHTTPServerOk) << first->lastErrorText();
    EXPECT_EQ(WiFiPortRegistry::shared().holderOf(port), "the Wi-Fi import screen");

    EXPECT_EQ(second->start(), kHTTPServerErrPortHeld);
    EXPECT_FALSE(second->isRunning());
    EXPECT_EQ(second->portHolder(), "the Wi-Fi import screen");
    EXPECT_EQ(second->lastErrorText(), "Port " + std::to_string(port) + " is in use by the Wi-Fi import screen");
    // The refused server's failure leaves the holder's claim alone.
    second.reset();
    EXPECT_EQ(WiFiPortRegistry::shared().holderOf(port), "the Wi-Fi import screen");

    // Once the holder stops, the other one gets the port; a restart of the
    // same server is no conflict with itself.
    first->stop();
    EXPECT_EQ(WiFiPortRegistry::shared().holderOf(port), "");
    second = pageServer("importlocal", "the old version's Import tab", port);
    ASSERT_EQ(second->start(), kHTTPServerOk) << second->lastErrorText();
    EXPECT_EQ(second->portHolder(), "");
    EXPECT_EQ(first->start(), kHTTPServerErrPortHeld);
    EXPECT_EQ(first->portHolder(), "the old version's Import tab");
    // Going away releases the port as stopping does.
    second.reset();
    EXPECT_EQ(WiFiPortRegistry::shared().holderOf(port), "");
    EXPECT_EQ(first->start(), kHTTPServerOk) << first->lastErrorText();
    first->stop();

    // Port 0 (any free port) is never claimed: two such servers both run.
    auto a = pageServer("importlocal", "a", 0);
    auto b = pageServer("importlocal", "b", 0);
    EXPECT_EQ(a->start(), kHTTPServerOk);
    EXPECT_EQ(b->start(), kHTTPServerOk);
}

TEST(WiFiPortRegistry, ClaimAndReleaseByOwner) {
    WiFiPortRegistry registry;
    int ownerA = 0;
    int ownerB = 0;
    std::string heldBy;
    EXPECT_TRUE(registry.claim(8080, &ownerA, "A"));
    EXPECT_TRUE(registry.claim(8080, &ownerA, "A again"));
    EXPECT_FALSE(registry.claim(8080, &ownerB, "B", &heldBy));
    EXPECT_EQ(heldBy, "A again");
    registry.release(8080, &ownerB);  // not B's: nothing happens
    EXPECT_EQ(registry.holderOf(8080), "A again");
    registry.release(8080, &ownerA);
    EXPECT_TRUE(registry.claim(8080, &ownerB, "B"));
    EXPECT_TRUE(registry.claim(0, &ownerA, "any port"));
    EXPECT_EQ(registry.holderOf(0), "");
}

class ExportDownloadRule : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = wifiTestHome() + "/Documents/offered";
        std::filesystem::create_directories(folder_);
        offered_ = folder_ + "/contacts #1 <a>.vcf";
        bytes_ = sampleBytes(70000, 5);
        writeFileBytes(offered_, bytes_);
        writeFileBytes(folder_ + "/neighbour.xls", "not offered");
        writeFileBytes(wifiTestTmp() + "/in-tmp.xls", "not offered either");
        server_ = pageServer("exportlocal", "the old version's export page", 0);
        server_->setFilePath(offered_);
        ASSERT_EQ(server_->start(), kHTTPServerOk) << server_->lastErrorText();
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server_->port()) + path;
    }

    std::string folder_;
    std::string offered_;
    std::string bytes_;
    std::unique_ptr<HTTPServer> server_;
};

TEST_F(ExportDownloadRule, OnlyTheOfferedFileFromItsOwnPath) {
    const std::string link = "/contacts%20%231%20%3Ca%3E.vcf";
    HttpResult page = whileServing([&] { return httpGet(url("/")); });
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<a href=\"" + link + "\" >contacts #1 &lt;a&gt;.vcf(68.4 Kb)</a>"), std::string::npos)
        << page.body;
    HttpResult file = whileServing([&] { return httpGet(url(link)); });
    EXPECT_EQ(file.status, 200);
    EXPECT_TRUE(file.body == bytes_);
    HttpResult head = whileServing([&] { return httpGet(url(link), true); });
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");

    struct Case {
        const char* path;
        long status;
    };
    const Case cases[] = {
        {"/neighbour.xls", 404},
        {"/in-tmp.xls", 404},
        {"/../neighbour.xls", 404},
        {"/%2e%2e/offered/neighbour.xls", 404},
        {"/..%2fneighbour.xls", 404},
        {"/offered/contacts%20%231%20%3Ca%3E.vcf", 404},
        {"//contacts%20%231%20%3Ca%3E.vcf", 404},
        {"/uploadok", 404},
        {"/index.html", 404},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(whileServing([&] { return httpGet(url(c.path)); }).status, c.status) << c.path;
    }
    // Uploads are refused with the method.
    EXPECT_EQ(whileServing([&] { return httpPostForm(url("/"), "x.vcf", "bytes", true); }).status, 405);
    EXPECT_EQ(whileServing([&] { return httpPost(url(link), "text/plain", "bytes"); }).status, 405);
    EXPECT_TRUE(readFileBytes(offered_) == bytes_);

    // The offered file deleted: the page still answers, the link is "404".
    std::filesystem::remove(offered_);
    page = whileServing([&] { return httpGet(url("/")); });
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("(0.0 Kb)"), std::string::npos);
    EXPECT_EQ(whileServing([&] { return httpGet(url(link)); }).status, 404);
}

// The old version writes its export into the temporary folder, where the
// upload path stores what it takes: a body the export page took would replace
// the offered file under its own name.
TEST(ExportPageBodies, ABodyThePageCannotUseIsRefusedUnread) {
    const std::string offered = wifiTestTmp() + "/contacts-Mixed-261214.xls";
    const std::string bytes = sampleBytes(70000, 9);
    writeFileBytes(offered, bytes);
    auto exportPage = pageServer("exportlocal", "the old version's export page", 0);
    exportPage->setFilePath(offered);
    ASSERT_EQ(exportPage->start(), kHTTPServerOk) << exportPage->lastErrorText();
    auto importPage = pageServer("importlocal", "the old version's Import tab", 0);
    ASSERT_EQ(importPage->start(), kHTTPServerOk) << importPage->lastErrorText();
    std::vector<std::string> posted;
    auto observation = NotificationCenter::defaultCenter().observe(
        AFileUploaded, nullptr, [&](const Notification& n) { posted.push_back(n.stringValue("filename")); });

    const std::string body = multipartBody("B", dispositionFor("contacts-Mixed-261214.xls"), "the sender's bytes", true);
    struct Case {
        HTTPServer* server;
        const char* method;
        const char* path;
    };
    const Case cases[] = {
        {exportPage.get(), "GET", "/"},
        {exportPage.get(), "HEAD", "/"},
        {exportPage.get(), "GET", "/contacts-Mixed-261214.xls"},
        {exportPage.get(), "GET", "/upload"},
        {importPage.get(), "GET", "/upload"},
        {importPage.get(), "HEAD", "/"},
    };
    for (const Case& c : cases) {
        RawClient client(c.server->port());
        client.setReceiveTimeout(10);
        const std::string reply = whileServing([&] {
            client.send(std::string(c.method) + " " + c.path +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=B\r\n"
                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
            return client.readAll();
        });
        EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 413 Content Too Large")
            << c.server->name() << " " << c.method << " " << c.path << "\n" << reply.substr(0, 300);
        EXPECT_NE(reply.find("Connection: close"), std::string::npos);
    }
    MainQueue::main().runUntilIdle();
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(readFileBytes(offered) == bytes);
    // The link still serves what we wrote.
    HttpResult file = whileServing([&] {
        return httpGet("http://127.0.0.1:" + std::to_string(exportPage->port()) + "/contacts-Mixed-261214.xls");
    });
    EXPECT_EQ(file.status, 200);
    EXPECT_TRUE(file.body == bytes);
    // Nor does the upload page beside it replace the offered file by its name.
    HttpResult sameName = whileServing([&] {
        return httpPostForm("http://127.0.0.1:" + std::to_string(importPage->port()) + "/upload",
                            "contacts-Mixed-261214.xls", "the sender's bytes", true);
    });
    EXPECT_EQ(sameName.status, 200);
    EXPECT_NE(sameName.body.find("Error Message"), std::string::npos) << sameName.body;
    MainQueue::main().runUntilIdle();
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(readFileBytes(offered) == bytes);
    // The upload page still takes its form.
    HttpResult sent = whileServing([&] {
        return httpPostForm("http://127.0.0.1:" + std::to_string(importPage->port()) + "/upload", "book.vcf", "BEGIN", true);
    });
    EXPECT_EQ(sent.status, 200);
    MainQueue::main().runUntilIdle();
    EXPECT_EQ(posted, std::vector<std::string>{"book.vcf"});
    std::filesystem::remove(offered);
    std::filesystem::remove(wifiTestTmp() + "/book.vcf");
}

}  // namespace port_rules
