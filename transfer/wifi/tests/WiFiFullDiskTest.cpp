// Uploads to a disk without room, over real HTTP on 127.0.0.1: an upload
// announced larger than the free space is refused before its body is read,
// and one that fills the disk on the way loses its working file at once and
// answers that the device is full; files stored before stay as they were.
// The free space is told to the server through its probe, and a full disk is
// a file size limit on this process (the write fails the same way).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "tests/support/FullDisk.h"
#include "transfer/wifi/HTTPServer.h"
#include "transfer/wifi/QXHTTPConnection.h"
#include "transfer/wifi/UploadFileHandle.h"
#include "transfer/wifi/tests/WiFiTestSupport.h"

namespace {

bool hasWorkingFile(const std::string& folder) {
    for (const std::string& name : folderEntries(folder)) {
        if (name.rfind(".wifi-upload-", 0) == 0) return true;
    }
    return false;
}

class WiFiFullDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const std::string& name : folderEntries(wifiTestTmp()))
            std::remove((wifiTestTmp() + "/" + name).c_str());
        writeFileBytes(wifiTestTmp() + "/keep.xlsx", "earlier");
        registration_ = NotificationCenter::defaultCenter().observe(
            QXWiFiFileImportedNotification, nullptr,
            [this](const Notification& n) { posted_.push_back(n.stringValue("filename")); });
        server_ = std::make_unique<HTTPServer>();
        server_->setConnectionClass<QXHTTPConnection>();
        server_->setName("importlocal");
        server_->setInterfaceAddress("127.0.0.1");
        ASSERT_EQ(server_->start(), kHTTPServerOk) << server_->lastErrorText();
    }
    void TearDown() override {
        UploadFileHandle::setFreeSpaceProbe({});
        server_.reset();
        MainQueue::main().runUntilIdle();
    }
    std::string postHead(size_t length) const {
        return "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; "
               "boundary=B\r\nContent-Length: " +
               std::to_string(length) + "\r\n\r\n";
    }
    // The folder holds the earlier file alone, as it was.
    void expectFolderAsBefore() {
        EXPECT_EQ(folderEntries(wifiTestTmp()), std::vector<std::string>{"keep.xlsx"});
        EXPECT_EQ(readFileBytes(wifiTestTmp() + "/keep.xlsx"), "earlier");
    }

    std::unique_ptr<HTTPServer> server_;
    std::vector<std::string> posted_;
    NotificationCenter::Registration registration_;
};

// Announced larger than the room: "413" with a message, at once, without
// the body being sent; an upload that fits the same room is stored.
TEST_F(WiFiFullDisk, AnUploadLargerThanTheFreeSpaceIsRefusedBeforeItsBody) {
    const std::string fits = multipartBody("B", dispositionFor("small.csv"), "a,b", true);
    const std::string big = multipartBody("B", dispositionFor("big.xlsx"), sampleBytes(5000, 3), true);
    UploadFileHandle::setFreeSpaceProbe(
        [&](const std::string&) { return std::optional<uint64_t>(fits.size()); });
    const std::string reply = whileServing([&] {
        RawClient client(server_->port());
        client.setReceiveTimeout(20);
        client.send(postHead(big.size()));  // the head alone: the answer must not wait for the body
        return client.readAll();
    });
    EXPECT_EQ(reply.rfind("HTTP/1.1 413 ", 0), 0u) << reply;
    EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos);
    EXPECT_NE(reply.find("not enough free space"), std::string::npos) << reply;
    expectFolderAsBefore();
    EXPECT_TRUE(posted_.empty());

    HttpResult stored = whileServing([&] {
        return httpPost("http://127.0.0.1:" + std::to_string(server_->port()) + "/upload",
                        "multipart/form-data; boundary=B", fits);
    });
    EXPECT_EQ(stored.status, 200);
    EXPECT_EQ(readFileBytes(wifiTestTmp() + "/small.csv"), "a,b");
    EXPECT_EQ(posted_, std::vector<std::string>{"small.csv"});
}

// The disk fills up in the middle of an upload: the working file goes as
// soon as the write fails, not when the rest of the body has come; the
// answer says the device is full.
TEST_F(WiFiFullDisk, ADiskFullInTheMiddleDropsTheWorkingFileAtOnce) {
    const std::string body =
        multipartBody("B", dispositionFor("keep.xlsx"), sampleBytes(400 * 1024, 9), true);
    const size_t firstPart = 200 * 1024;
    LogCapture log;
    std::string reply;
    {
        scratch::FullDisk limit(32 * 1024);
        ASSERT_TRUE(limit.applied());
        RawClient client(server_->port());
        client.setReceiveTimeout(20);
        whileServing([&] {
            client.send(postHead(body.size()) + body.substr(0, firstPart));
            return 0;
        });
        // Looked at on the server's thread, right after the task that wrote.
        MainQueue::main().runUntil(
            [&] { return log.text().find("Wi-Fi upload: write failed") != std::string::npos; },
            std::chrono::seconds(20));
        ASSERT_NE(log.text().find("Wi-Fi upload: write failed"), std::string::npos);
        EXPECT_FALSE(hasWorkingFile(wifiTestTmp())) << "the partial file stays while the body comes";
        reply = whileServing([&] {
            client.send(body.substr(firstPart));
            client.shutdownSending();
            return client.readAll();
        });
    }
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK", 0), 0u) << reply.substr(0, 200);
    EXPECT_NE(reply.find("not enough free space on the device"), std::string::npos);
    expectFolderAsBefore();
    EXPECT_TRUE(posted_.empty());
}

}  // namespace
