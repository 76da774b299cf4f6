// The Wi-Fi server against peers that hold connections without using them,
// on 127.0.0.1 under the usual limit of 1,024 descriptors: a crowd of idle
// connections (some with a request head sent in part) cannot lock a browser
// out or keep the server busy, idle connections close on the process clock,
// and when descriptors run out the longest idle connection makes room or
// accepting rests, said once in the log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/native/util_log.h"
#include "transfer/wifi/HTTPServer.h"
#include "transfer/wifi/MyHTTPConnection.h"
#include "transfer/wifi/QXHTTPConnection.h"
#include "transfer/wifi/tests/WiFiTestSupport.h"

namespace {

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Drives the main queue until the condition holds or `seconds` of real time
// have passed; gives the condition's last value. The condition is looked at
// after each run of the queue's work: what it reads changes on the queue (the
// server) or posts to the queue when it changes (the crowd's reader). The
// queue's clock stands still in these tests, so a guard thread wakes it once
// the real time is over, only so that a failure ends.
bool driveUntil(const std::function<bool()>& done, int seconds = 60) {
    std::mutex mutex;
    std::condition_variable finished;
    bool over = false;
    std::atomic<bool> late{false};
    std::thread guard([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!finished.wait_for(lock, std::chrono::seconds(seconds), [&] { return over; })) {
            late.store(true);
            MainQueue::main().post([] {});
        }
    });
    bool result = MainQueue::main().runUntil([&] { return done() || late.load(); }, std::chrono::hours(1)) &&
                  done();
    {
        std::lock_guard<std::mutex> lock(mutex);
        over = true;
    }
    finished.notify_all();
    guard.join();
    return result;
}

// The soft descriptor limit of this process, set for a test and put back.
class DescriptorLimit {
  public:
    explicit DescriptorLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = std::min<rlim_t>(soft, saved_.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

  private:
    rlimit saved_{};
};

// The crowd: tests/idle_peers.py in a child process, its output lines
// gathered by a thread of their own.
class Crowd {
  public:
    Crowd(uint16_t port, int size) {
        std::string command = "/usr/bin/python3 '" + std::string(TABULON_SOURCE_DIR) +
                              "/transfer/wifi/tests/idle_peers.py' " + std::to_string(port) + " " +
                              std::to_string(size);
        reader_ = std::thread([this, command] {
            FILE* pipe = popen(command.c_str(), "r");
            if (pipe) {
                char line[256];
                while (fgets(line, sizeof line, pipe)) {
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        lines_.push_back(std::string(line, strcspn(line, "\n")));
                    }
                    MainQueue::main().post([] {});  // the driving test looks again
                }
                pclose(pipe);
            }
            ended_.store(true);
            MainQueue::main().post([] {});
        });
    }
    ~Crowd() { reader_.join(); }
    bool said(const std::string& prefix) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& line : lines_) {
            if (line.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }
    std::string last() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_.empty() ? std::string() : lines_.back();
    }
    bool ended() const { return ended_.load(); }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::atomic<bool> ended_{false};
    std::thread reader_;
};

class WiFiHostilePeers : public ::testing::Test {
  protected:
    void SetUp() override { Clock::setCurrent(&clock_); }
    void TearDown() override {
        server_.reset();
        MainQueue::main().runUntilIdle();
        Clock::setCurrent(nullptr);
    }
    void start() {
        server_ = std::make_unique<HTTPServer>();
        server_->setConnectionClass<QXHTTPConnection>();
        server_->setName("importlocal");
        server_->setInterfaceAddress("127.0.0.1");
        ASSERT_EQ(server_->start(), kHTTPServerOk) << server_->lastErrorText();
    }
    // The upload page through a raw connection, as a browser asks for it.
    std::string getPage(RawClient& client) {
        client.setReceiveTimeout(10);
        return whileServing([&] {
            client.send("GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
            return client.readAll();
        });
    }

    ManualClock clock_;
    std::unique_ptr<HTTPServer> server_;
};

bool servedThePage(const std::string& reply) {
    return reply.rfind("HTTP/1.1 200 OK", 0) == 0 && reply.find("<title>Import Contacts</title>") != std::string::npos;
}

TEST_F(WiFiHostilePeers, AThousandIdleConnectionsNeitherLockOutABrowserNorStayOpen) {
    if (access("/usr/bin/python3", X_OK) != 0) {
        if (runningInCI()) FAIL() << "python3 is missing";
        GTEST_SKIP() << "python3 is missing";
    }
    DescriptorLimit limit(1024);
    LogCapture log;
    start();
    const int crowdSize = 1100;
    Crowd crowd(server_->port(), crowdSize);
    ASSERT_TRUE(driveUntil([&] { return crowd.said("ready") || crowd.ended(); })) << crowd.last();
    ASSERT_TRUE(crowd.said("ready")) << crowd.last() << log.text().substr(0, 3000);
    EXPECT_LE(server_->connectionCount(), HTTPServer::kMaxConnections);

    // A browser arriving now is served at once.
    auto begin = std::chrono::steady_clock::now();
    HttpResult page = whileServing([&] { return httpGet("http://127.0.0.1:" + std::to_string(server_->port()) + "/"); });
    auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(page.status, 200) << page.error;
    EXPECT_NE(page.body.find("<title>Import Contacts</title>"), std::string::npos);
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_LE(server_->connectionCount(), HTTPServer::kMaxConnections);

    // Past the request timeout every idle connection is closed, half-sent
    // request heads too.
    clock_.advanceSeconds(HTTPServer::kRequestTimeoutSeconds + 1);
    ASSERT_TRUE(driveUntil([&] { return crowd.ended(); }, 90));
    EXPECT_EQ(crowd.last(), "closed " + std::to_string(crowdSize));
    EXPECT_TRUE(driveUntil([&] { return server_->connectionCount() == 0; }));
    // The crowd is logged at most once (no line per connection).
    EXPECT_LE(count(log.text(), "HTTP server"), 2u) << log.text().substr(0, 2000);
}

TEST_F(WiFiHostilePeers, WhenDescriptorsRunOutTheLongestIdleConnectionMakesRoom) {
    DescriptorLimit limit(1024);
    LogCapture log;
    start();
    {
        // Once before descriptors run out: what runs then has run before
        // (UBSan checks a type it meets for the first time through a pipe).
        RawClient first(server_->port());
        ASSERT_TRUE(servedThePage(getPage(first)));
    }
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<RawClient>(server_->port()));
        ASSERT_TRUE(driveUntil([&] { return server_->connectionCount() == idle.size(); }));
        clock_.advanceSeconds(1);  // so that they have an order
    }
    RawClient browser(server_->port());  // waits in the backlog
    ASSERT_TRUE(browser.connected());

    // Every descriptor of the process taken.
    std::vector<int> taken;
    auto takeAll = [&] {
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
    };
    auto freeAll = [&] {
        for (int fd : taken) close(fd);
        taken.clear();
    };
    takeAll();
    std::string reply = getPage(browser);
    freeAll();
    EXPECT_TRUE(servedThePage(reply)) << reply.substr(0, 200);
    EXPECT_TRUE(idle[0]->closedByServer());  // the longest idle one made room
    EXPECT_FALSE(idle[1]->closedByServer());
    EXPECT_FALSE(idle[2]->closedByServer());
    EXPECT_EQ(count(log.text(), "accept failed"), 0u);

    // With nothing idle to close, accepting rests: one log line, no busy
    // loop (the queue comes to rest), and it resumes once descriptors are
    // free again.
    clock_.advanceSeconds(HTTPServer::kRequestTimeoutSeconds);
    ASSERT_TRUE(driveUntil([&] { return server_->connectionCount() == 0; }));
    RawClient late(server_->port());
    ASSERT_TRUE(late.connected());
    takeAll();
    ASSERT_TRUE(driveUntil([&] { return count(log.text(), "accept failed") > 0; }));
    for (int i = 0; i < 50; ++i) MainQueue::main().runUntilIdle();
    EXPECT_EQ(count(log.text(), "accept failed"), 1u) << log.text().substr(0, 2000);
    EXPECT_NE(log.text().find("Too many open files"), std::string::npos);
    EXPECT_EQ(server_->connectionCount(), 0u);
    freeAll();
    clock_.advanceSeconds(1);
    reply = getPage(late);
    EXPECT_TRUE(servedThePage(reply)) << reply.substr(0, 200);
    EXPECT_EQ(count(log.text(), "accept failed"), 1u);
}

TEST_F(WiFiHostilePeers, HalfSentRequestsAreClosedOnTheClock) {
    start();
    // A head sent a line at a time, ten seconds apart: closed when the
    // request timeout has passed since the connection began, though bytes
    // keep coming. A body that stops: closed after the idle timeout.
    RawClient trickle(server_->port());
    RawClient stalled(server_->port());
    RawClient waiting(server_->port());  // sends nothing yet
    ASSERT_TRUE(driveUntil([&] { return server_->connectionCount() == 3; }));
    // The body begins once the server has taken the head (its "100 Continue").
    stalled.setReceiveTimeout(10);
    std::string go = whileServing([&] {
        stalled.send("POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
                     "boundary=b\r\nContent-Length: 1000\r\nExpect: 100-continue\r\n\r\n");
        return stalled.readSome();
    });
    ASSERT_EQ(go, "HTTP/1.1 100 Continue\r\n\r\n");  // and then no byte of the body
    const std::string lines[] = {"GET / HTTP/1.1\r\n", "Host: 127.0.0.1\r\n", "X-A: 1\r\n"};
    int elapsed = 0;
    for (const std::string& line : lines) {
        trickle.send(line);
        MainQueue::main().runUntilIdle();
        EXPECT_FALSE(trickle.closedByServer()) << elapsed;
        clock_.advanceSeconds(10);
        elapsed += 10;
        MainQueue::main().runUntilIdle();
    }
    ASSERT_EQ(elapsed, HTTPServer::kRequestTimeoutSeconds);
    EXPECT_TRUE(driveUntil([&] { return trickle.closedByServer() && waiting.closedByServer(); }));
    EXPECT_FALSE(stalled.closedByServer());
    clock_.advanceSeconds(HTTPServer::kIdleTimeoutSeconds - elapsed);
    EXPECT_TRUE(driveUntil([&] { return stalled.closedByServer(); }));
    EXPECT_TRUE(driveUntil([&] { return server_->connectionCount() == 0; }));
}


// Peers that ask for the download and then take it slower than the minimum
// pace (here not at all) fill every place: a browser that comes then makes
// the slowest of them give up its place, as a slow body would; a reader that
// keeps the pace keeps its place.
TEST_F(WiFiHostilePeers, SlowReadersAtTheCapMakeRoomForABrowser) {
    const std::string offered = wifiTestTmp() + "/offered.xls";
    {
        // Large and sparse: no reader gets it all into the socket buffers.
        int fd = ::open(offered.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 256 << 20), 0);
        ::close(fd);
    }
    server_ = std::make_unique<HTTPServer>();
    server_->setConnectionClass<MyHTTPConnection>();
    server_->setName("exportlocal");
    server_->setInterfaceAddress("127.0.0.1");
    server_->setFilePath(offered);
    ASSERT_EQ(server_->start(), kHTTPServerOk) << server_->lastErrorText();

    // Connected while the server accepts (on this thread, meanwhile).
    const std::vector<int> readers = whileServing([&] {
        std::vector<int> fds;
        for (size_t i = 0; i < HTTPServer::kMaxConnections; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) break;
            int small = 4096;  // a small window: little of the file is taken in
            if (i > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(server_->port());
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const std::string request = "GET /offered.xls HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
                ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                    static_cast<ssize_t>(request.size())) {
                ::close(fd);
                break;
            }
            fds.push_back(fd);
        }
        return fds;
    });
    ASSERT_EQ(readers.size(), HTTPServer::kMaxConnections);
    ASSERT_TRUE(driveUntil([&] { return server_->connectionCount() == HTTPServer::kMaxConnections; }));
    // The first reads a few megabytes of its answer (more than the minimum
    // pace asks in the ten seconds below).
    const size_t taken = whileServing([&] {
        size_t got = 0;
        char buffer[65536];
        while (got < (4u << 20)) {
            ssize_t n = recv(readers[0], buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        return got;
    });
    ASSERT_GE(taken, 4u << 20);
    MainQueue::main().runUntilIdle();
    // Ten seconds on: well within every timeout, long enough to tell the pace.
    clock_.advanceSeconds(10);
    MainQueue::main().runUntilIdle();
    EXPECT_EQ(server_->connectionCount(), HTTPServer::kMaxConnections);

    RawClient browser(server_->port());
    browser.setReceiveTimeout(20);
    const std::string page = whileServing([&] {
        browser.send("GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        return browser.readAll();
    });
    EXPECT_EQ(page.rfind("HTTP/1.1 200 OK", 0), 0u) << page;
    EXPECT_NE(page.find("offered.xls"), std::string::npos);
    EXPECT_LE(server_->connectionCount(), HTTPServer::kMaxConnections);
    // The reader that kept the pace is still connected (no FIN, no reset).
    tcp_info state{};
    socklen_t stateLength = sizeof state;
    ASSERT_EQ(getsockopt(readers[0], IPPROTO_TCP, TCP_INFO, &state, &stateLength), 0);
    EXPECT_EQ(state.tcpi_state, TCP_ESTABLISHED);
    for (int fd : readers) ::close(fd);
    server_.reset();
    std::remove(offered.c_str());
}

}  // namespace
