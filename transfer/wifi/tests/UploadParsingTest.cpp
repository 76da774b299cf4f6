// The upload handling of the connection classes, driven through their hooks
// as the server drives them, without a network: however the body is cut into
// chunks the same file is stored; refused names store nothing and post
// nothing; the trailer goes whether or not the form sent its submit field.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "transfer/wifi/HTTPServer.h"
#include "transfer/wifi/MyHTTPConnection.h"
#include "transfer/wifi/QXHTTPConnection.h"
#include "transfer/wifi/tests/WiFiTestSupport.h"

namespace {

constexpr const char* kBoundary = "----WebKitFormBoundaryq8Lw3ZbXr2JtVnKc";

struct Outcome {
    bool succeeded = false;  // the success page answered
    bool failed = false;     // the failure page answered
    std::vector<std::string> posted;  // "filename" of each notification
};

class UploadParsing : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const std::string& name : folderEntries(wifiTestTmp()))
            std::remove((wifiTestTmp() + "/" + name).c_str());
        server_.setName("importlocal");
        server_.setPort(8081);
        registration_ = NotificationCenter::defaultCenter().observe(
            QXWiFiFileImportedNotification, nullptr,
            [this](const Notification& n) { posted_.push_back(n.stringValue("filename")); });
    }

    // Sends the body in pieces that end at the given offsets (ascending).
    Outcome upload(const std::string& body, const std::vector<size_t>& cuts) {
        QXHTTPConnection connection(server_);
        connection.request().method = "POST";
        connection.request().path = "/upload";
        connection.request().bodyLength = body.size();
        size_t from = 0;
        for (size_t cut : cuts) {
            connection.processBodyData(body.data() + from, cut - from);
            from = cut;
        }
        connection.processBodyData(body.data() + from, body.size() - from);
        HTTPResponse response = connection.httpResponseForMethod("POST", "/upload");
        MainQueue::main().runUntilIdle();
        Outcome outcome;
        outcome.succeeded = response.data.find("uploaded successfully") != std::string::npos;
        outcome.failed = response.data.find("invalid characters") != std::string::npos;
        outcome.posted.swap(posted_);
        EXPECT_EQ(connection.request().bodyLength, outcome.succeeded ? 0u : body.size());
        return outcome;
    }

    HTTPServer server_;
    std::vector<std::string> posted_;
    NotificationCenter::Registration registration_;
};

struct SplitCase {
    const char* label;
    std::string bytes;
    bool withSubmit;
};

// Every cut of the body, every pair of cuts in the part's headers, and
// byte-by-byte chunks give one and the same stored file.
TEST_F(UploadParsing, SameFileHoweverTheBodyIsCut) {
    const SplitCase cases[] = {
        {"file with traps, submit part", sampleBytes(300, 7), true},
        {"file with traps, no submit part", sampleBytes(300, 8), false},
        {"file starting with a line end", "\r\n\r\nBEGIN:VCARD\r\n", true},
        {"empty file, submit part", "", true},
        {"empty file, no submit part", "", false},
    };
    const std::string path = wifiTestTmp() + "/book.xlsx";
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::string body = multipartBody(kBoundary, dispositionFor("book.xlsx"), c.bytes,
                                         c.withSubmit);
        size_t headersEnd = body.find("\r\n\r\n") + 4;
        auto check = [&](const std::vector<size_t>& cuts) {
            Outcome outcome = upload(body, cuts);
            std::string at;
            for (size_t cut : cuts) at += std::to_string(cut) + " ";
            ASSERT_TRUE(outcome.succeeded) << "cuts " << at;
            ASSERT_EQ(outcome.posted, std::vector<std::string>{"book.xlsx"}) << "cuts " << at;
            ASSERT_EQ(readFileBytes(path), c.bytes) << "cuts " << at;
        };
        for (size_t cut = 0; cut <= body.size(); ++cut) check({cut});
        // Pairs of close cuts (a line end or a short line in three pieces), once:
        // they do not depend on the file.
        if (&c == &cases[0]) {
            for (size_t a = 0; a <= headersEnd; ++a) {
                for (size_t b = a; b <= std::min(a + 6, headersEnd + 1); ++b) check({a, b});
            }
        }
        std::vector<size_t> everyByte;
        for (size_t cut = 1; cut < body.size(); ++cut) everyByte.push_back(cut);
        check(everyByte);
        EXPECT_EQ(folderEntries(wifiTestTmp()), std::vector<std::string>{"book.xlsx"});
    }
}

// Names that could leave the temporary folder or make no file name are
// refused: the failure page, nothing stored (no working file left either),
// nothing posted.
TEST_F(UploadParsing, RefusedNamesStoreAndPostNothing) {
    const std::string names[] = {
        "", "..", ".", "../x.xlsx", "a/b.xlsx", "C:\\Users\\me\\..",
        std::string("book\0.xlsx", 10), "tab\t.xlsx", std::string(256, 'n'),
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        std::string body = multipartBody(kBoundary, dispositionFor(name), "data", true);
        Outcome outcome = upload(body, {body.size() / 2});
        EXPECT_TRUE(outcome.failed);
        EXPECT_TRUE(outcome.posted.empty());
        EXPECT_TRUE(folderEntries(wifiTestTmp()).empty());
    }
}

// Bodies that are no multipart upload answer the failure page and store nothing.
TEST_F(UploadParsing, BodiesWithoutPartHeadersFail) {
    const std::string bodies[] = {
        sampleBytes(5000, 3),                                        // no blank line at all
        "--" + std::string(kBoundary) + "\r\n\r\nfile bytes\r\n",    // headers end at once
        "\r\nfile bytes",                                            // blank first line
        "--" + std::string(kBoundary) + "\r\n" + dispositionFor("a.xlsx"),  // never ends
        std::string(200000, 'x') + "\r\n\r\n",                       // one endless header line
    };
    for (const std::string& body : bodies) {
        Outcome outcome = upload(body, {body.size() / 3});
        EXPECT_TRUE(outcome.failed);
        EXPECT_TRUE(outcome.posted.empty());
        EXPECT_TRUE(folderEntries(wifiTestTmp()).empty());
    }
}

// A later upload of the same name replaces the earlier file; a connection
// that goes away in the middle of an upload leaves the earlier file as it was.
TEST_F(UploadParsing, SameNameReplacesAndAnAbandonedUploadKeepsTheOldFile) {
    std::string first = multipartBody(kBoundary, dispositionFor("list.vcf"), "first", true);
    std::string second = multipartBody(kBoundary, dispositionFor("list.vcf"), "second!", true);
    EXPECT_TRUE(upload(first, {}).succeeded);
    EXPECT_TRUE(upload(second, {}).succeeded);
    EXPECT_EQ(readFileBytes(wifiTestTmp() + "/list.vcf"), "second!");
    {
        QXHTTPConnection connection(server_);
        connection.request().bodyLength = 1 << 20;
        std::string third = multipartBody(kBoundary, dispositionFor("list.vcf"),
                                          std::string(4096, 'z'), true);
        connection.processBodyData(third.data(), third.size() / 2);
    }
    EXPECT_EQ(readFileBytes(wifiTestTmp() + "/list.vcf"), "second!");
    EXPECT_EQ(folderEntries(wifiTestTmp()), std::vector<std::string>{"list.vcf"});
}

// The old version's connection stores the same way and posts its own name.
TEST(UploadParsingOld, PostsAFileUploaded) {
    HTTPServer server;
    server.setName("importlocal");
    std::vector<std::string> old, current;
    auto r1 = NotificationCenter::defaultCenter().observe(
        AFileUploaded, nullptr, [&](const Notification& n) { old.push_back(n.stringValue("filename")); });
    auto r2 = NotificationCenter::defaultCenter().observe(
        QXWiFiFileImportedNotification, nullptr,
        [&](const Notification& n) { current.push_back(n.stringValue("filename")); });
    MyHTTPConnection connection(server);
    std::string body = multipartBody(kBoundary, dispositionFor("D:\\old.csv"), "a,b\r\n", true);
    connection.request().bodyLength = body.size();
    connection.processBodyData(body.data(), body.size());
    HTTPResponse response = connection.httpResponseForMethod("POST", "/upload");
    MainQueue::main().runUntilIdle();
    EXPECT_NE(response.data.find("Continue the import operation on your iPhone."), std::string::npos);
    EXPECT_EQ(old, std::vector<std::string>{"old.csv"});
    EXPECT_TRUE(current.empty());
    EXPECT_EQ(readFileBytes(wifiTestTmp() + "/old.csv"), "a,b\r\n");
}

}  // namespace
