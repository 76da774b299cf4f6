// The Wi-Fi servers over real HTTP on 127.0.0.1 (libcurl as the browser):
// the upload page, an upload from a Windows browser, the result pages, the old
// version's export page and its download, start and stop, a port in use, and
// uploads that go wrong on the way.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "transfer/wifi/HTTPServer.h"
#include "transfer/wifi/MyHTTPConnection.h"
#include "transfer/wifi/QXHTTPConnection.h"
#include "transfer/wifi/tests/WiFiTestSupport.h"

namespace {

const std::string kUploadPage =
    "<html><head><meta http-equiv='content-type' content='text/html; charset=UTF-8'/>"
    "<title>Import Contacts</title></head><body><table border=\"0\"  cellspacing=\"10\" "
    "cellpadding=\"1\" width=\"100%\" style=\"MARGIN-TOP: 20px;\" ><tr><td align=\"center\" "
    "style=\"FONT-SIZE: 16px; FONT-FAMILY: Arial,Helvetica,sans-serif; \">Please select a zip "
    "or excel file then press the Import button.</td><tr><td align=\"center\"><form "
    "name='form' method='post' action='upload' enctype='multipart/form-data'><input "
    "type='file' name='file' size=40> <br> <br> <input type='submit' name='Submit' "
    "value='Import'></td></table></body></html>";

std::string successPage(const std::string& message, uint16_t port) {
    return "<html><head><meta http-equiv='content-type' content='text/html; charset=UTF-8'/>"
           "<title>Import Contacts</title></head><body><table border=\"0\"  cellspacing=\"10\" "
           "cellpadding=\"1\" width=\"100%\" style=\"MARGIN-TOP: 20px;\" ><tr><td "
           "align=\"center\" style=\"FONT-SIZE: 16px; FONT-FAMILY: Arial,Helvetica,sans-serif; "
           "color:blue\">" +
           message +
           "</td><tr><td align=\"center\" style=\"FONT-SIZE: 16px; FONT-FAMILY: "
           "Arial,Helvetica,sans-serif; color:black\"><A href=\"http://127.0.0.1:" +
           std::to_string(port) + "\">Home</A></td></table></body></html>";
}

std::string failurePage(uint16_t port) {
    return "<html><head><meta http-equiv='content-type' content='text/html; charset=UTF-8'/>"
           "<title>Import Contacts</title></head><body><table border=\"0\"  cellspacing=\"10\" "
           "cellpadding=\"1\" width=\"100%\" style=\"MARGIN-TOP: 20px;\" ><tr><td "
           "align=\"center\" style=\"FONT-SIZE: 16px; FONT-FAMILY: Arial,Helvetica,sans-serif; "
           "color:red\">Error Message : The uploaded filename contains invalid characters.</td>"
           "<tr><td align=\"center\" style=\"FONT-SIZE: 16px; FONT-FAMILY: "
           "Arial,Helvetica,sans-serif; \">Please go <A href=\"http://127.0.0.1:" +
           std::to_string(port) + "\">back</A> and try again.</td></table></body></html>";
}

size_t serverCount(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class WiFiServer : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const std::string& name : folderEntries(wifiTestTmp()))
            std::remove((wifiTestTmp() + "/" + name).c_str());
        for (const char* name : {QXWiFiFileImportedNotification, AFileUploaded}) {
            registrations_.push_back(NotificationCenter::defaultCenter().observe(
                name, nullptr, [this, name](const Notification& n) {
                    posted_.push_back(std::string(name) + ":" + n.stringValue("filename"));
                }));
        }
    }

    template <class Connection>
    void start(const std::string& name, uint16_t port = 0) {
        server_ = std::make_unique<HTTPServer>();
        server_->setConnectionClass<Connection>();
        server_->setName(name);
        server_->setInterfaceAddress("127.0.0.1");
        server_->setPort(port);
        ASSERT_EQ(server_->start(), kHTTPServerOk) << server_->lastErrorText();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server_->port()) + path;
    }

    std::unique_ptr<HTTPServer> server_;
    std::vector<std::string> posted_;
    std::vector<NotificationCenter::Registration> registrations_;
};

TEST_F(WiFiServer, ImportServerPagesAndAnUploadFromAWindowsBrowser) {
    start<QXHTTPConnection>("importlocal");
    const uint16_t port = server_->port();

    HttpResult page = whileServing([&] { return httpGet(url("/")); });
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, kUploadPage);
    // Every other path also shows the upload page; the result pages open directly.
    EXPECT_EQ(whileServing([&] { return httpGet(url("/anything?x=1")); }).body, kUploadPage);
    EXPECT_EQ(whileServing([&] { return httpGet(url("/uploadok")); }).body,
              successPage("The file has been uploaded successfully.", port));
    EXPECT_EQ(whileServing([&] { return httpGet(url("/uploadfail")); }).body, failurePage(port));
    HttpResult head = whileServing([&] { return httpGet(url("/"), true); });
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    EXPECT_TRUE(posted_.empty());

    const std::string bytes = sampleBytes(3 * 1024 * 1024 + 17, 11);
    HttpResult upload = whileServing(
        [&] { return httpPostForm(url("/upload"), "C:\\Users\\me\\book.xlsx", bytes, true); });
    EXPECT_EQ(upload.status, 200);
    EXPECT_EQ(upload.body, successPage("The file has been uploaded successfully.", port));
    EXPECT_EQ(posted_, std::vector<std::string>{"QXWiFiFileImportedNotification:book.xlsx"});
    EXPECT_TRUE(readFileBytes(wifiTestTmp() + "/book.xlsx") == bytes);
    EXPECT_EQ(folderEntries(wifiTestTmp()), std::vector<std::string>{"book.xlsx"});
}

// The notification reaches its observers before the browser has its page.
TEST_F(WiFiServer, ObserverRunsBeforeTheResultPageIsSent) {
    start<QXHTTPConnection>("importlocal");
    std::atomic<bool> pageReceived{false};
    bool receivedWhenObserved = true;
    auto registration = NotificationCenter::defaultCenter().observe(
        QXWiFiFileImportedNotification, nullptr,
        [&](const Notification&) { receivedWhenObserved = pageReceived.load(); });
    HttpResult upload = whileServing([&] {
        HttpResult r = httpPostForm(url("/upload"), "a.vcf", "BEGIN:VCARD", true);
        pageReceived.store(true);
        return r;
    });
    EXPECT_EQ(upload.status, 200);
    EXPECT_FALSE(receivedWhenObserved);
}

TEST_F(WiFiServer, UploadsWithoutSubmitFieldAndEmptyFiles) {
    start<QXHTTPConnection>("importlocal");
    struct Case {
        std::string name;
        std::string bytes;
        bool withSubmit;
    } cases[] = {
        {"plain.xlsx", sampleBytes(70000, 5), false},
        {"empty-with-submit.xlsx", "", true},
        {"empty-without-submit.xlsx", "", false},
    };
    for (const Case& c : cases) {
        HttpResult r = whileServing(
            [&] { return httpPostForm(url("/upload"), c.name, c.bytes, c.withSubmit); });
        EXPECT_EQ(r.status, 200);
        EXPECT_NE(r.body.find("uploaded successfully"), std::string::npos) << c.name;
        EXPECT_TRUE(readFileBytes(wifiTestTmp() + "/" + c.name) == c.bytes) << c.name;
    }
    EXPECT_EQ(posted_.size(), 3u);
}

TEST_F(WiFiServer, BadUploadsAnswerTheFailurePage) {
    start<QXHTTPConnection>("importlocal");
    const std::string boundary = "XyZ";
    const std::string type = "multipart/form-data; boundary=" + boundary;
    const std::vector<std::string> bodies = {
        multipartBody(boundary, dispositionFor(""), "", true),  // no file chosen
        multipartBody(boundary, dispositionFor("../x.xlsx"), "evil", true),
        multipartBody(boundary, dispositionFor("a/b.xlsx"), "evil", true),
        multipartBody(boundary, dispositionFor(".."), "evil", true),
        multipartBody(boundary, dispositionFor(std::string("x\0.xlsx", 7)), "evil", true),
        sampleBytes(100000, 9),                                 // no part headers
    };
    for (const std::string& body : bodies) {
        HttpResult r = whileServing([&] { return httpPost(url("/upload"), type, body); });
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, failurePage(server_->port()));
    }
    EXPECT_TRUE(posted_.empty());
    EXPECT_TRUE(folderEntries(wifiTestTmp()).empty());
    EXPECT_FALSE(fileExists(wifiTestHome() + "/x.xlsx"));
}

// Two uploads of one name at the same time: each writes a file of its own and
// the last to finish replaces the other whole.
TEST_F(WiFiServer, TwoUploadsOfOneName) {
    start<QXHTTPConnection>("importlocal");
    const std::string one = sampleBytes(6 * 1024 * 1024, 21);
    const std::string two = sampleBytes(5 * 1024 * 1024, 22);
    std::pair<HttpResult, HttpResult> results = whileServing([&] {
        HttpResult second;
        std::thread other([&] { second = httpPostForm(url("/upload"), "same.xlsx", two, true); });
        HttpResult first = httpPostForm(url("/upload"), "same.xlsx", one, true);
        other.join();
        return std::make_pair(first, second);
    });
    EXPECT_EQ(results.first.status, 200);
    EXPECT_EQ(results.second.status, 200);
    std::string stored = readFileBytes(wifiTestTmp() + "/same.xlsx");
    EXPECT_TRUE(stored == one || stored == two);
    EXPECT_EQ(folderEntries(wifiTestTmp()), std::vector<std::string>{"same.xlsx"});
    EXPECT_EQ(posted_.size(), 2u);

    // One after the other: the second replaces the first.
    whileServing([&] { return httpPostForm(url("/upload"), "same.xlsx", "short", true); });
    EXPECT_EQ(readFileBytes(wifiTestTmp() + "/same.xlsx"), "short");
}

// The owner reads the first file it is told of and takes no other
// meanwhile (the Wi-Fi import screen and its run). Two uploads that end in
// one turn of the queue, before the first one's notice has reached the
// owner: the second is refused to its browser ("503", nothing stored), not
// told it was taken while the owner will not read it.
TEST_F(WiFiServer, AnUploadEndingWhileANoticeIsOnItsWayFindsTheOwnerBusy) {
    start<QXHTTPConnection>("importlocal");
    server_->setBusy([this] { return !posted_.empty(); });
    std::vector<std::string> refused;
    auto refusal = NotificationCenter::defaultCenter().observe(
        QXWiFiFileRefusedNotification, nullptr,
        [&](const Notification& n) { refused.push_back(n.stringValue("filename")); });
    const auto request = [](const std::string& name) {
        const std::string body = multipartBody("B", dispositionFor(name), "BEGIN:VCARD", true);
        return "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=B\r\n"
               "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    // The server's watcher thread posts one task per socket event. They are
    // counted as they are posted: the queue may also hold tasks and timers
    // left by the tests before (events of their closed connections), which a
    // turn runs or lets fall due, so its length says nothing here.
    MainQueue& queue = MainQueue::main();
    const std::thread::id self = std::this_thread::get_id();
    auto fromWatcher = std::make_shared<std::atomic<size_t>>(0);
    queue.setWakeUpHandler([fromWatcher, self] {
        if (std::this_thread::get_id() != self) ++*fromWatcher;
    });
    struct Unhook {
        MainQueue& queue;
        ~Unhook() { queue.setWakeUpHandler({}); }
    } unhook{queue};
    const auto waitForEvents = [&](size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (fromWatcher->load() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(fromWatcher->load(), count);
    };
    // Both requests lie whole in the kernel before the server accepts either,
    // so one turn accepts both and the next reads both through.
    RawClient first(server_->port());
    RawClient second(server_->port());
    ASSERT_TRUE(first.connected() && second.connected());
    first.send(request("first.vcf"));
    second.send(request("second.vcf"));
    waitForEvents(1);  // the listening socket
    queue.runDue();    // accepts both
    waitForEvents(3);  // and each connection's request
    queue.runDue();    // both uploads end in this one turn
    EXPECT_TRUE(posted_.empty()) << "the first notice is still on its way";
    queue.runUntilIdle();  // the notices, then the answers

    const std::string taken = first.readAll();
    const std::string turnedAway = second.readAll();
    EXPECT_EQ(taken.rfind("HTTP/1.1 200", 0), 0u) << taken;
    EXPECT_NE(taken.find("The file has been uploaded successfully."), std::string::npos) << taken;
    EXPECT_EQ(turnedAway.rfind("HTTP/1.1 503", 0), 0u) << turnedAway;
    EXPECT_NE(turnedAway.find("Error Message : Another file is being imported."), std::string::npos) << turnedAway;
    EXPECT_EQ(posted_, std::vector<std::string>{"QXWiFiFileImportedNotification:first.vcf"});
    EXPECT_EQ(refused, std::vector<std::string>{"second.vcf"});
    EXPECT_EQ(folderEntries(wifiTestTmp()), std::vector<std::string>{"first.vcf"});

    // Once the notice has arrived the rule alone decides: an owner that is
    // free again takes the next upload.
    posted_.clear();
    HttpResult next = whileServing([&] { return httpPostForm(url("/upload"), "third.vcf", "BEGIN:VCARD", true); });
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(posted_, std::vector<std::string>{"QXWiFiFileImportedNotification:third.vcf"});
}

// An upload named like one of the program's own working entries in the
// folder (the import lock, the working folders, another upload's working
// file, the old version's job folders and the names it clears when it
// starts) neither replaces that entry nor takes its name: it is stored under
// the next free numbered name, and the notification tells that name.
TEST_F(WiFiServer, UploadsNamedLikeWorkingEntriesTakeANumberedName) {
    namespace fs = std::filesystem;
    const std::string tmp = wifiTestTmp();
    start<QXHTTPConnection>("importlocal");
    struct Case {
        std::string name;       // the upload's name
        bool folder;            // the working entry that exists is a folder (else a file)
        std::string storedAs;   // the name the upload gets
    };
    const std::vector<Case> cases = {
        {"imports.lock", false, "imports (2).lock"},
        {"unzip", true, "unzip (2)"},
        {"unzip.left-12-34", true, "unzip (2).left-12-34"},
        {"export", true, "export (2)"},
        {".wifi-upload-Ab12Cd", false, ".wifi-upload-Ab12Cd (2)"},
        {"import-Xy12Zw", true, "import-Xy12Zw (2)"},
        {"contacts.xls", false, "contacts (2).xls"},
        {"images", true, "images (2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string entry = tmp + "/" + c.name;
        if (c.folder) {
            fs::create_directories(entry);
            writeFileBytes(entry + "/inside", "working");
        } else {
            writeFileBytes(entry, "working");
        }
        posted_.clear();
        HttpResult result =
            whileServing([&] { return httpPostForm(url("/upload"), c.name, "uploaded " + c.name, true); });
        EXPECT_EQ(result.status, 200);
        EXPECT_NE(result.body.find("uploaded successfully"), std::string::npos);
        EXPECT_EQ(readFileBytes(c.folder ? entry + "/inside" : entry), "working");
        EXPECT_EQ(readFileBytes(tmp + "/" + c.storedAs), "uploaded " + c.name);
        EXPECT_EQ(posted_, std::vector<std::string>{"QXWiFiFileImportedNotification:" + c.storedAs});
    }
    // The numbered name is taken as well: the next number.
    whileServing([&] { return httpPostForm(url("/upload"), "imports.lock", "third", true); });
    EXPECT_EQ(readFileBytes(tmp + "/imports (3).lock"), "third");
    EXPECT_EQ(readFileBytes(tmp + "/imports.lock"), "working");
    // Any other name is stored as sent, replacing an earlier upload of it.
    writeFileBytes(tmp + "/list.xlsx", "earlier");
    whileServing([&] { return httpPostForm(url("/upload"), "list.xlsx", "later", true); });
    EXPECT_EQ(readFileBytes(tmp + "/list.xlsx"), "later");
    for (const std::string& name : folderEntries(tmp)) fs::remove_all(tmp + "/" + name);
}

// A browser that goes away in the middle of an upload leaves nothing behind,
// and the earlier file of that name stays.
TEST_F(WiFiServer, AbandonedUploadLeavesTheFolderAsItWas) {
    start<QXHTTPConnection>("importlocal");
    writeFileBytes(wifiTestTmp() + "/keep.xlsx", "earlier");
    std::string body = multipartBody("B", dispositionFor("keep.xlsx"), sampleBytes(200000, 4), true);
    whileServing([&] {
        RawClient client(server_->port());
        client.send("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; "
                    "boundary=B\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, body.size() / 2));
        client.close();
        return 0;
    });
    MainQueue::main().runUntil([&] { return server_->connectionCount() == 0; },
                               std::chrono::seconds(10));
    EXPECT_EQ(server_->connectionCount(), 0u);
    EXPECT_EQ(folderEntries(wifiTestTmp()), std::vector<std::string>{"keep.xlsx"});
    EXPECT_EQ(readFileBytes(wifiTestTmp() + "/keep.xlsx"), "earlier");
    EXPECT_TRUE(posted_.empty());
}

// Requests sent back to back on one connection are answered in order.
TEST_F(WiFiServer, PipelinedRequestsOnOneConnection) {
    start<QXHTTPConnection>("importlocal");
    std::string body = multipartBody("B", dispositionFor("p.csv"), "x,y", true);
    std::string reply = whileServing([&] {
        RawClient client(server_->port());
        client.send("GET /uploadok HTTP/1.1\r\nHost: x\r\n\r\n"
                    "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body +
                    "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        return client.readAll();
    });
    EXPECT_EQ(serverCount(reply, "HTTP/1.1 200 OK"), 3u);
    EXPECT_LT(reply.find("uploaded successfully"), reply.find("<form"));
    EXPECT_EQ(readFileBytes(wifiTestTmp() + "/p.csv"), "x,y");
}

// The same requests arriving a byte at a time (line ends before a request,
// a body with blank lines in it, a line end after the body) are taken alike.
TEST_F(WiFiServer, PipelinedRequestsArrivingAByteAtATime) {
    start<QXHTTPConnection>("importlocal");
    const std::string body = multipartBody("B", dispositionFor("p.csv"), "x,y\r\n\r\nz", true);
    const std::string requests = "\r\n\r\nGET /uploadok HTTP/1.1\r\nHost: x\r\n\r\n"
                                 "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body +
                                 "\r\nHEAD / HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\nConnection: close\r\n\r\n";
    std::string reply = whileServing([&] {
        RawClient client(server_->port());
        int one = 1;
        setsockopt(client.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        for (char c : requests) {
            client.send(std::string(1, c));
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return client.readAll();
    });
    EXPECT_EQ(serverCount(reply, "HTTP/1.1 200 OK"), 4u);
    EXPECT_LT(reply.find("uploaded successfully"), reply.find("<form"));
    EXPECT_EQ(readFileBytes(wifiTestTmp() + "/p.csv"), "x,y\r\n\r\nz");
}

// Thousands of requests sent in one write are answered one by one, in
// order, and each is taken from the received bytes where it lies: the rest
// of the input is not copied again for every request (that would be
// quadratic work on the main thread for one such client).
TEST_F(WiFiServer, ThousandsOfPipelinedRequestsAreTakenInPlace) {
    start<QXHTTPConnection>("importlocal");
    constexpr size_t kRequests = 20000;
    std::string requests;
    for (size_t i = 0; i < kRequests; ++i) requests += "HEAD / HTTP/1.1\r\nHost: x\r\n\r\n";
    requests += "GET /uploadok HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    std::string reply = whileServing([&] {
        RawClient client(server_->port());
        client.setReceiveTimeout(60);
        std::thread sender([&] { client.send(requests); });
        std::string all = client.readAll();
        sender.join();
        return all;
    });
    EXPECT_EQ(serverCount(reply, "HTTP/1.1 200 OK"), kRequests + 1);
    const size_t last = reply.rfind("HTTP/1.1 200 OK");
    ASSERT_NE(last, std::string::npos);
    EXPECT_NE(reply.find("\r\nConnection: close\r\n", last), std::string::npos);
    EXPECT_NE(reply.find("uploaded successfully", last), std::string::npos);
    EXPECT_EQ(reply.find("uploaded successfully"), reply.find("uploaded successfully", last));
    EXPECT_LE(server_->inputBytesCopied(), 4 * requests.size());
}

// An HTTP/1.0 client that shuts its sending side after the request still
// gets the whole answer, and the connection is closed after it.
TEST_F(WiFiServer, HalfClosedClientGetsItsAnswer) {
    start<QXHTTPConnection>("importlocal");
    std::string reply = whileServing([&] {
        RawClient client(server_->port());
        client.send("GET / HTTP/1.0\r\n\r\n");
        client.shutdownSending();
        return client.readAll();
    });
    EXPECT_EQ(reply.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos);
    EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), kUploadPage);
}

TEST_F(WiFiServer, MalformedRequestsAreRefused) {
    start<QXHTTPConnection>("importlocal");
    struct Case {
        std::string request;
        std::string status;
    } cases[] = {
        {"GARBAGE\r\n\r\n", "400"},
        {"GET / HTTP/2.0\r\n\r\n", "400"},
        {"POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n", "400"},
        {"POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", "400"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "411"},
        {"DELETE / HTTP/1.1\r\n\r\n", "405"},
        {"GET / HTTP/1.1\r\nX: " + std::string(70000, 'a') + "\r\n\r\n", "431"},
        // A field name is a token: white space before the colon, or any other
        // separator in the name, makes the request malformed (a length that
        // would otherwise be ignored, its body then read as the next request).
        {"POST / HTTP/1.1\r\nContent-Length : 5\r\n\r\nhello", "400"},
        {"POST / HTTP/1.1\r\nContent-Length\t: 5\r\n\r\nhello", "400"},
        {"GET / HTTP/1.1\r\nHost : 127.0.0.1\r\n\r\n", "400"},
        {"GET / HTTP/1.1\r\nHo(st: 127.0.0.1\r\n\r\n", "400"},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n folded\r\n\r\n", "400"},
    };
    for (const Case& c : cases) {
        std::string reply = whileServing([&] {
            RawClient client(server_->port());
            client.setReceiveTimeout(10);  // a request taken as good stays open
            client.send(c.request);
            return client.readAll();
        });
        EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 " + c.status) << c.request.substr(0, 40);
    }
    // The server still serves.
    EXPECT_EQ(whileServing([&] { return httpGet(url("/")); }).body, kUploadPage);
}

// The request log shows the request's path with its control characters
// (and backslashes) escaped: a path cannot break the line or forge another.
TEST_F(WiFiServer, TheRequestLogEscapesControlCharactersOfThePath) {
    start<QXHTTPConnection>("importlocal");
    LogCapture log;
    std::string reply = whileServing([&] {
        RawClient client(server_->port());
        client.send(std::string("GET /a\x1b[2J\x7f\\x0A\nWi-Fi\tpage\rrequest:/forged\x01 HTTP/1.1\r\nConnection: close\r\n\r\n"));
        return client.readAll();
    });
    const std::string text = log.text();
    EXPECT_NE(text.find("Wi-Fi page request: GET /a\\x1B[2J\\x7F\\x5Cx0A\\x0AWi-Fi\\x09page\\x0Drequest:/forged\\x01 (body"),
              std::string::npos)
        << reply.substr(0, 40) << "\n" << text;
    const auto raw = std::count_if(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\n') || byte == 0x7F;
    });
    EXPECT_EQ(raw, 0) << "raw control characters in the log";
}

TEST_F(WiFiServer, OldVersionExportPageAndDownload) {
    const std::string name = "my contacts & <friends> (1).xls";
    const std::string bytes = sampleBytes(1048577, 31);
    writeFileBytes(wifiTestTmp() + "/" + name, bytes);
    start<MyHTTPConnection>("exportlocal");
    server_->setFilePath(wifiTestTmp() + "/" + name);

    HttpResult page = whileServing([&] { return httpGet(url("/")); });
    EXPECT_EQ(page.status, 200);
    const std::string link =
        "<a href=\"/my%20contacts%20%26%20%3Cfriends%3E%20%281%29.xls\" >my contacts &amp; "
        "&lt;friends&gt; (1).xls(1.0 Mb)</a>";
    EXPECT_EQ(page.body,
              "<html><head><meta http-equiv='content-type' content='text/html; charset=UTF-8'/>"
              "<title>Export Contacts</title></head><body><table border=\"0\"  "
              "cellspacing=\"10\" cellpadding=\"1\" width=\"100%\" style=\"MARGIN-TOP: 20px;\" "
              "><tr><td align=\"center\" style=\"FONT-SIZE: 16px; FONT-FAMILY: "
              "Arial,Helvetica,sans-serif; \">Please click the following link to download the "
              "file generated by <b>QX Contacts</b>.</td><tr><td align=\"center\" "
              "style=\"FONT-SIZE: 16px; FONT-FAMILY: Arial,Helvetica,sans-serif; \">" +
                  link + "</td></table></body></html>");

    HttpResult file = whileServing(
        [&] { return httpGet(url("/my%20contacts%20%26%20%3Cfriends%3E%20%281%29.xls")); });
    EXPECT_EQ(file.status, 200);
    EXPECT_TRUE(file.body == bytes);

    // Any other path, a file that is gone, and an upload get nothing.
    EXPECT_EQ(whileServing([&] { return httpGet(url("/other.xls")); }).status, 404);
    EXPECT_EQ(whileServing([&] { return httpGet(url("/uploadok")); }).body, "");
    HttpResult post = whileServing(
        [&] { return httpPostForm(url("/upload"), name, "replacement", true); });
    EXPECT_EQ(post.status, 405);
    EXPECT_TRUE(readFileBytes(wifiTestTmp() + "/" + name) == bytes);
    std::remove((wifiTestTmp() + "/" + name).c_str());
    EXPECT_EQ(whileServing([&] {
                  return httpGet(url("/my%20contacts%20%26%20%3Cfriends%3E%20%281%29.xls"));
              }).status,
              404);
    EXPECT_TRUE(posted_.empty());
}

// No file of the home is served by itself: only the download rule gives files.
TEST_F(WiFiServer, ServesNoOtherFiles) {
    writeFileBytes(wifiTestTmp() + "/secret.xls", "secret");
    writeFileBytes(wifiTestHome() + "/Documents/doc.xls", "doc");
    start<MyHTTPConnection>("importlocal");
    for (const char* path : {"/secret.xls", "/doc.xls", "/Documents/doc.xls",
                             "/../Documents/doc.xls", "/%2e%2e/Documents/doc.xls"}) {
        HttpResult r = whileServing([&] { return httpGet(url(path)); });
        EXPECT_EQ(r.body.find("secret"), std::string::npos) << path;
        EXPECT_NE(r.body.find("<form"), std::string::npos) << path;
    }
}

TEST_F(WiFiServer, OldVersionImportPage) {
    start<MyHTTPConnection>("importlocal");
    HttpResult page = whileServing([&] { return httpGet(url("/")); });
    EXPECT_NE(page.body.find(">Please select a zip,csv,vcf or excel file then press the Import "
                             "button.</td>"),
              std::string::npos);
    HttpResult upload =
        whileServing([&] { return httpPostForm(url("/upload"), "list.csv", "a;b\n", true); });
    EXPECT_EQ(upload.body,
              successPage("The file has been uploaded successfully. Continue the import "
                          "operation on your iPhone.",
                          server_->port()));
    EXPECT_EQ(posted_, std::vector<std::string>{"AFileUploaded:list.csv"});
}

TEST_F(WiFiServer, StopClosesThePortAtOnceAndStartServesAgain) {
    start<QXHTTPConnection>("importlocal");
    const uint16_t port = server_->port();
    EXPECT_EQ(whileServing([&] { return httpGet(url("/")); }).status, 200);
    RawClient idle(port);  // a browser's kept-alive connection
    ASSERT_TRUE(idle.connected());
    MainQueue::main().runUntil([&] { return server_->connectionCount() == 1; },
                               std::chrono::seconds(10));
    server_->stop();
    EXPECT_FALSE(server_->isRunning());
    EXPECT_EQ(idle.readAll(), "");  // closed by the server
    HttpResult refused = httpGet("http://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_EQ(refused.status, 0);
    EXPECT_FALSE(RawClient(port).connected());

    server_->setPort(port);
    ASSERT_EQ(server_->start(), kHTTPServerOk) << server_->lastErrorText();
    EXPECT_EQ(whileServing([&] { return httpGet(url("/")); }).body, kUploadPage);
}

// The real port when it is free (else a free one) is taken by another socket:
// a clear error, nothing left open, and a later start succeeds.
TEST_F(WiFiServer, PortInUseGivesAClearErrorAndCanBeRetried) {
    int blocker = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(kWiFiImportPort);
    if (bind(blocker, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        at.sin_port = 0;
        ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    }
    ASSERT_EQ(listen(blocker, 4), 0);
    socklen_t length = sizeof at;
    getsockname(blocker, reinterpret_cast<sockaddr*>(&at), &length);
    const uint16_t port = ntohs(at.sin_port);

    HTTPServer server;
    server.setConnectionClass<QXHTTPConnection>();
    server.setName("importlocal");
    server.setInterfaceAddress("127.0.0.1");
    server.setPort(port);
    EXPECT_EQ(server.start(), kHTTPServerErrAddressInUse);
    EXPECT_EQ(server.lastErrorText(),
              "Port " + std::to_string(port) + " is already in use on 127.0.0.1");
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(server.start(), kHTTPServerErrAddressInUse);

    ::close(blocker);
    ASSERT_EQ(server.start(), kHTTPServerOk) << server.lastErrorText();
    EXPECT_EQ(server.port(), port);
    EXPECT_EQ(server.start(), kHTTPServerErrRunning);
    HttpResult page = whileServing(
        [&] { return httpGet("http://127.0.0.1:" + std::to_string(port) + "/"); });
    EXPECT_EQ(page.body, kUploadPage);
}

TEST_F(WiFiServer, ListensOnTheAddressItShows) {
    HTTPServer server;
    server.setConnectionClass<QXHTTPConnection>();
    server.setName("importlocal");
    ASSERT_EQ(server.start(), kHTTPServerOk) << server.lastErrorText();
    EXPECT_EQ(server.listeningAddress(), QXHTTPConnection::localIPAddress());
    EXPECT_EQ(server.listeningAddress(), "127.0.0.1");

    HTTPServer elsewhere;
    elsewhere.setConnectionClass<QXHTTPConnection>();
    elsewhere.setInterfaceAddress("192.0.2.1");  // documentation range, on no interface
    EXPECT_EQ(elsewhere.start(), kHTTPServerErrAddressNotAvailable);
    elsewhere.setInterfaceAddress("not an address");
    EXPECT_EQ(elsewhere.start(), kHTTPServerErrInvalidArgument);
}

TEST(WiFiPeers, OnlyTheLocalSubnetAndLoopback) {
    auto ip = [](const char* text) {
        in_addr a{};
        inet_pton(AF_INET, text, &a);
        return ntohl(a.s_addr);
    };
    const uint32_t listening = ip("192.168.1.20");
    const uint32_t mask = ip("255.255.255.0");
    EXPECT_TRUE(HTTPServer::isLocalPeer(ip("192.168.1.77"), listening, mask));
    EXPECT_TRUE(HTTPServer::isLocalPeer(ip("127.0.0.1"), listening, mask));
    EXPECT_TRUE(HTTPServer::isLocalPeer(ip("127.3.2.1"), listening, mask));
    EXPECT_FALSE(HTTPServer::isLocalPeer(ip("192.168.2.77"), listening, mask));
    EXPECT_FALSE(HTTPServer::isLocalPeer(ip("8.8.8.8"), listening, mask));
    EXPECT_FALSE(HTTPServer::isLocalPeer(ip("10.0.0.5"), ip("10.0.0.9"), ip("255.255.255.255")));
}

}  // namespace
