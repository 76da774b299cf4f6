// The Wi-Fi server against peers that hold connections without using them,
// on 127.0.0.1 under the usual limit of 1,024 descriptors: a crowd of idle
// connections (some with a request head sent in part) cannot lock a browser
// out or keep the server busy, idle connections close on the process clock,
// and when descriptors run out the longest idle connection makes room or
// accepting rests, said once in the log.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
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

// Every descriptor the process has free, taken while the object lives.
class AllDescriptorsTaken {
  public:
    AllDescriptorsTaken() {
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
    }
    ~AllDescriptorsTaken() {
        for (int fd : taken_) close(fd);
    }
    AllDescriptorsTaken(const AllDescriptorsTaken&) = delete;
    AllDescriptorsTaken& operator=(const AllDescriptorsTaken&) = delete;

  private:
    std::vector<int> taken_;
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
        // The offered file and the uploads.
        for (const std::string& name : folderEntries(wifiTestTmp()))
            std::remove((wifiTestTmp() + "/" + name).c_str());
    }
    void start() {
        server_ = std::make_unique<HTTPServer>();
        server_->setConnectionClass<QXHTTPConnection>();
        server_->setName("importlocal");
        server_->setInterfaceAddress("127.0.0.1");
        ASSERT_EQ(server_->start(), kHTTPServerOk) << server_->lastErrorText();
    }
    // The old version's export page, offering a large sparse file (no reader
    // gets it all into the socket buffers).
    void startExport(off_t size) {
        offered_ = wifiTestTmp() + "/offered.xls";
        int fd = ::open(offered_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        ::close(fd);
        server_ = std::make_unique<HTTPServer>();
        server_->setConnectionClass<MyHTTPConnection>();
        server_->setName("exportlocal");
        server_->setInterfaceAddress("127.0.0.1");
        server_->setFilePath(offered_);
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
    // A page fetched before descriptors run out: what runs then has run
    // before (UBSan checks a type it meets for the first time through a pipe).
    void fetchAPageFirst() {
        RawClient first(server_->port());
        ASSERT_EQ(getPage(first).rfind("HTTP/1.1 200 OK", 0), 0u);
    }

    ManualClock clock_;
    std::unique_ptr<HTTPServer> server_;
    std::string offered_;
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
    fetchAPageFirst();
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<RawClient>(server_->port()));
        ASSERT_TRUE(driveUntil([&] { return server_->connectionCount() == idle.size(); }));
        clock_.advanceSeconds(1);  // so that they have an order
    }
    RawClient browser(server_->port());  // waits in the backlog
    ASSERT_TRUE(browser.connected());

    // Every descriptor of the process taken.
    auto descriptors = std::make_unique<AllDescriptorsTaken>();
    std::string reply = getPage(browser);
    descriptors.reset();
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
    descriptors = std::make_unique<AllDescriptorsTaken>();
    ASSERT_TRUE(driveUntil([&] { return count(log.text(), "accept failed") > 0; }));
    for (int i = 0; i < 50; ++i) MainQueue::main().runUntilIdle();
    EXPECT_EQ(count(log.text(), "accept failed"), 1u) << log.text().substr(0, 2000);
    EXPECT_NE(log.text().find("Too many open files"), std::string::npos);
    EXPECT_EQ(server_->connectionCount(), 0u);
    descriptors.reset();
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


// Runs `out` on its own thread while the calling thread drives the main queue.
void whileDriving(const std::function<void()>& out) {
    whileServing([&] {
        out();
        return true;
    });
}

// Readers of the download that take it slower than the minimum pace (here
// not at all) hold every transfer place one address may have: one more is
// refused at once. When descriptors then run out, a browser that comes makes
// the slowest of them give up its place, as a slow body would; the reader
// that keeps the pace keeps its place.
TEST_F(WiFiHostilePeers, SlowReadersMakeRoomForABrowser) {
    DescriptorLimit limit(1024);
    startExport(256 << 20);

    // Connected while the server accepts (on this thread, meanwhile). All but
    // the first have a small window: little of the file is taken in.
    const std::string request = "GET /offered.xls HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<int> readers;
    std::string refused;
    whileDriving([&] {
        for (size_t i = 0; i <= HTTPServer::kMaxTransfersPerAddress; ++i) {
            int fd = connectToServer(server_->port(), "", i > 0 ? 4096 : 0);
            timeval wait{20, 0};
            if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            if (fd < 0 || ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                              static_cast<ssize_t>(request.size())) {
                if (fd >= 0) ::close(fd);
                break;
            }
            readers.push_back(fd);
            if (i < HTTPServer::kMaxTransfersPerAddress) {
                // Its answer has begun before the next asks.
                char byte;
                recv(fd, &byte, 1, MSG_PEEK);
                continue;
            }
            char buffer[4096];
            for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
                refused.append(buffer, static_cast<size_t>(n));
        }
    });
    ASSERT_EQ(readers.size(), HTTPServer::kMaxTransfersPerAddress + 1);
    EXPECT_EQ(refused.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << refused.substr(0, 200);
    ::close(readers.back());
    readers.pop_back();
    ASSERT_TRUE(driveUntil([&] { return server_->connectionCount() == readers.size(); }));
    // The first reads a few megabytes of its answer (more than the minimum
    // pace asks in the time below).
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
    // Past the grace, well within every timeout: long enough to tell the pace.
    clock_.advanceSeconds(HTTPServer::kPaceGraceSeconds + 1);
    MainQueue::main().runUntilIdle();
    EXPECT_EQ(server_->connectionCount(), readers.size());

    fetchAPageFirst();
    RawClient browser(server_->port());  // waits in the backlog
    ASSERT_TRUE(browser.connected());
    const std::string page = [&] {
        AllDescriptorsTaken descriptors;
        return getPage(browser);
    }();
    EXPECT_EQ(page.rfind("HTTP/1.1 200 OK", 0), 0u) << page;
    EXPECT_NE(page.find("offered.xls"), std::string::npos);
    EXPECT_EQ(server_->connectionCount(), readers.size() - 1);
    // The reader that kept the pace is still connected (no FIN, no reset).
    tcp_info state{};
    socklen_t stateLength = sizeof state;
    ASSERT_EQ(getsockopt(readers[0], IPPROTO_TCP, TCP_INFO, &state, &stateLength), 0);
    EXPECT_EQ(state.tcpi_state, TCP_ESTABLISHED);
    for (int fd : readers) ::close(fd);
}

// The loopback address 127.0.0.n: a peer of its own.
std::string loopback(int n) {
    return "127.0.0." + std::to_string(n);
}

// An upload as the form sends it: the request head for a file of
// `fileBytes` bytes, then the body: the file part's head, the file, the tail.
const std::string kUploadPartHead =
    "--B\r\n" + dispositionFor("held.xls") + "\r\nContent-Type: application/octet-stream\r\n\r\n";
const std::string kUploadTail = "\r\n--B--\r\n";
std::string uploadHead(uint64_t fileBytes, bool expectContinue) {
    return "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Content-Type: multipart/form-data; boundary=B\r\nContent-Length: " +
           std::to_string(kUploadPartHead.size() + fileBytes + kUploadTail.size()) +
           (expectContinue ? "\r\nExpect: 100-continue" : "") + "\r\n\r\n";
}

// The rest of a browser's upload whose head has had its "100 Continue": the
// body goes, and the server says the file has been uploaded.
void expectUploadCompletes(RawClient& browser, const std::string& file) {
    const std::string reply = whileServing([&] {
        browser.send(kUploadPartHead + file + kUploadTail);
        return browser.readAll();
    });
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK", 0), 0u) << reply.substr(0, 200);
    EXPECT_NE(reply.find("The file has been uploaded successfully."), std::string::npos);
}

// Connections that hold transfers: each is given bytes to send, or a count
// of bytes to read, and `move` does that on all of them at once without
// waiting on any one (a connection the server closes drops out).
class Holders {
  public:
    ~Holders() {
        for (int fd : fds_) {
            if (fd >= 0) ::close(fd);
        }
    }
    // Connects from the loopback address; false when that failed.
    bool add(uint16_t port, const std::string& from, int receiveBuffer) {
        int fd = connectToServer(port, from, receiveBuffer);
        if (fd < 0) return false;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fds_.push_back(fd);
        return true;
    }
    // The holders the server still holds: those whose address is the peer
    // of one of the server's open sockets on `port` (the server runs in this
    // process). Looked at on the server's side because the end of a closed
    // transfer may never reach its holder here: a download the server gave
    // up waits, with its FIN, behind the bytes its holder has not read.
    size_t live(uint16_t port) const {
        std::set<std::pair<uint32_t, uint16_t>> served;
        DIR* fds = opendir("/proc/self/fd");
        if (!fds) return 0;
        while (dirent* entry = readdir(fds)) {
            const int fd = atoi(entry->d_name);
            sockaddr_in local{}, peer{};
            socklen_t localSize = sizeof local, peerSize = sizeof peer;
            if (fd <= 2 || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
                local.sin_family != AF_INET || ntohs(local.sin_port) != port ||
                getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
                continue;
            served.insert({peer.sin_addr.s_addr, peer.sin_port});
        }
        closedir(fds);
        return static_cast<size_t>(std::count_if(fds_.begin(), fds_.end(), [&](int fd) {
            sockaddr_in own{};
            socklen_t size = sizeof own;
            return fd >= 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&own), &size) == 0 &&
                   served.count({own.sin_addr.s_addr, own.sin_port}) > 0;
        }));
    }
    // Sends `first` and `fill` more bytes to each open connection, or reads
    // `toRead` bytes from each; stops after 30 s of real time.
    void move(const std::string& first, size_t fill, size_t toRead) {
        const std::string bytes = first + std::string(fill, 'x');
        std::vector<size_t> sent(fds_.size(), 0), read(fds_.size(), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            std::vector<pollfd> ready;
            std::vector<size_t> which;
            for (size_t i = 0; i < fds_.size(); ++i) {
                if (fds_[i] < 0 || (sent[i] == bytes.size() && read[i] >= toRead)) continue;
                ready.push_back({fds_[i], static_cast<short>(sent[i] < bytes.size() ? POLLOUT : POLLIN), 0});
                which.push_back(i);
            }
            if (ready.empty()) return;
            if (poll(ready.data(), ready.size(), 100) <= 0) continue;
            for (size_t k = 0; k < ready.size(); ++k) {
                if (ready[k].revents == 0) continue;
                const size_t i = which[k];
                char buffer[65536];
                ssize_t n = sent[i] < bytes.size()
                                ? ::send(fds_[i], bytes.data() + sent[i], bytes.size() - sent[i], MSG_NOSIGNAL)
                                : recv(fds_[i], buffer, std::min(sizeof buffer, toRead - read[i]), 0);
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
                if (n <= 0) {
                    ::close(fds_[i]);
                    fds_[i] = -1;
                } else {
                    (sent[i] < bytes.size() ? sent[i] : read[i]) += static_cast<size_t>(n);
                }
            }
        }
    }

  private:
    std::vector<int> fds_;
};

// 300 peers hold transfers on each page and keep well above the minimum
// pace (on the server's clock: they move their bytes, then the clock
// moves on): uploads sending 64 KiB at once and then 5,000 B/s, downloads
// of a large file read at 12,000 B/s; from one address, or spread over 60.
// A browser's page load is still answered within 2 s, from another address
// and from the attackers' own, and a browser's upload whose body starts
// only once one more connection has come completes.
TEST_F(WiFiHostilePeers, TransfersLeavePlacesForPageLoads) {
    DescriptorLimit limit(4096);
    const int kHolders = 300;
    const int kRoundSeconds = 10;
    struct Case {
        bool upload;
        int addresses;  // the holders' addresses: 127.0.0.2 on
    } cases[] = {{true, 1}, {true, 60}, {false, 1}, {false, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.upload ? "upload page, " : "export page, ") + std::to_string(c.addresses) +
                     " address(es)");
        if (c.upload) {
            start();
        } else {
            startExport(1 << 30);
        }
        const uint16_t port = server_->port();
        const std::string title = c.upload ? "<title>Import Contacts</title>" : "<title>Export Contacts</title>";

        Holders holders;
        whileDriving([&] {
            for (int i = 0; i < kHolders; ++i) holders.add(port, loopback(2 + i % c.addresses), c.upload ? 0 : 16384);
            if (c.upload) {
                holders.move(uploadHead(100u << 20, false) + kUploadPartHead, 64 * 1024, 0);
            } else {
                holders.move("GET /offered.xls HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 0, 12000);
            }
        });
        // Transfers take the places they may; the others are refused.
        const size_t held = std::min<size_t>(HTTPServer::kMaxTransfers,
                                             HTTPServer::kMaxTransfersPerAddress * static_cast<size_t>(c.addresses));
        EXPECT_TRUE(driveUntil([&] { return server_->connectionCount() == held; }, 20))
            << server_->connectionCount();

        // A browser's page load, the server's clock standing still.
        auto pageLoad = [&](const std::string& from, const char* when) {
            RawClient browser(port, from);
            browser.setReceiveTimeout(20);
            const auto begin = std::chrono::steady_clock::now();
            const std::string reply = whileServing([&] {
                browser.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
                return browser.readAll();
            });
            const auto took = std::chrono::steady_clock::now() - begin;
            EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK", 0), 0u) << from << " " << when;
            EXPECT_NE(reply.find(title), std::string::npos) << from << " " << when;
            EXPECT_LT(took, std::chrono::seconds(2)) << from << " " << when;
            return reply.rfind("HTTP/1.1 200 OK", 0) == 0;
        };
        bool served = true;
        for (int round = 0; round <= 3 && served; ++round) {
            if (round > 0) {
                whileDriving([&] {
                    if (c.upload) {
                        holders.move("", 5000 * kRoundSeconds, 0);
                    } else {
                        holders.move("", 0, 12000 * kRoundSeconds);
                    }
                });
                clock_.advanceSeconds(kRoundSeconds);
                MainQueue::main().runUntilIdle();
            }
            const std::string when = "after " + std::to_string(round * kRoundSeconds) + " s";
            served = pageLoad(loopback(250), when.c_str()) && pageLoad(loopback(2), when.c_str());
        }
        // Every holder the server took keeps its place.
        EXPECT_TRUE(driveUntil([&] { return holders.live(port) == held; }, 20)) << holders.live(port);

        if (c.upload && served) {
            // A browser's upload: its head, and the body only after "100
            // Continue" and once the server's places are full and one more
            // connection has come.
            RawClient browser(port, loopback(251));
            browser.setReceiveTimeout(20);
            const std::string file(100000, 'f');
            const std::string go = whileServing([&] {
                browser.send(uploadHead(file.size(), true));
                return browser.readSome();
            });
            EXPECT_EQ(go, "HTTP/1.1 100 Continue\r\n\r\n");
            std::vector<std::unique_ptr<RawClient>> crowd;
            whileDriving([&] {
                while (crowd.size() <= HTTPServer::kMaxConnections - held)
                    crowd.push_back(std::make_unique<RawClient>(port, loopback(2)));
            });
            EXPECT_TRUE(driveUntil([&] { return server_->connectionCount() == HTTPServer::kMaxConnections; }, 20));
            expectUploadCompletes(browser, file);
        }
        server_.reset();
        MainQueue::main().runUntilIdle();
    }
}

// Transfers from 14 addresses take every transfer place and one idle
// connection from each of 32 more addresses the rest. A browser's upload
// whose request has arrived, but has not been read yet, when connections
// from 48 further addresses come at once (each taking the place of an idle
// one) keeps its place and completes.
TEST_F(WiFiHostilePeers, ARequestNotReadYetOutlastsACrowdOfNewConnections) {
    DescriptorLimit limit(4096);
    start();
    const uint16_t port = server_->port();
    Holders holders;
    whileDriving([&] {
        for (size_t i = 0; i < HTTPServer::kMaxTransfers; ++i)
            holders.add(port, loopback(2 + static_cast<int>(i / HTTPServer::kMaxTransfersPerAddress)), 0);
        holders.move(uploadHead(100u << 20, false) + kUploadPartHead, 64 * 1024, 0);
    });
    ASSERT_TRUE(driveUntil([&] { return server_->connectionCount() == HTTPServer::kMaxTransfers; }, 20))
        << server_->connectionCount();
    std::vector<std::unique_ptr<RawClient>> idle;
    whileDriving([&] {
        for (size_t i = 0; i < HTTPServer::kMaxConnections - HTTPServer::kMaxTransfers; ++i)
            idle.push_back(std::make_unique<RawClient>(port, loopback(20 + static_cast<int>(i))));
    });
    ASSERT_TRUE(driveUntil([&] { return server_->connectionCount() == HTTPServer::kMaxConnections; }, 20));
    // The browser takes the place of the idle connection that came first.
    RawClient browser(port, loopback(251));
    browser.setReceiveTimeout(20);
    ASSERT_TRUE(driveUntil([&] { return idle[0]->closedByServer(); }, 20));
    MainQueue::main().runUntilIdle();

    // The crowd comes, then the browser's request, while the server's
    // thread does not turn: the crowd is taken first.
    std::vector<std::unique_ptr<RawClient>> crowd;
    for (int i = 0; i < 48; ++i) crowd.push_back(std::make_unique<RawClient>(port, loopback(60 + i)));
    const std::string file(100000, 'f');
    browser.send(uploadHead(file.size(), true));
    const std::string go = whileServing([&] { return browser.readSome(); });
    EXPECT_EQ(go, "HTTP/1.1 100 Continue\r\n\r\n");
    expectUploadCompletes(browser, file);
    server_.reset();
    MainQueue::main().runUntilIdle();
}

// When a place must be made (here: descriptors run out) the slowest body
// gives it up, but not a body within its grace (a browser that waits for
// "100 Continue" has sent nothing yet), nor the only connection of an
// address while another address holds more: a browser's upload that comes
// late, or slowly, completes.
TEST_F(WiFiHostilePeers, AFreshBodyAndAnAddressWithOneConnectionKeepTheirPlaces) {
    DescriptorLimit limit(1024);
    struct Holder {
        int from;          // 127.0.0.n
        size_t sent;       // file bytes sent before the clock moves on
        bool late;         // its head comes only after the clock has moved on
    };
    struct Case {
        const char* what;
        std::vector<Holder> holders;
        size_t closed;     // the one that gives up its place
        size_t browser;    // the one whose upload completes
    } cases[] = {
        {"a body within its grace", {{5, 100, false}, {5, 0, true}}, 0, 1},
        {"the only connection of an address", {{5, 200, false}, {5, 100, false}, {7, 0, false}}, 1, 2},
    };
    const std::string file(5000, 'f');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        std::vector<std::unique_ptr<RawClient>> holders;
        auto begin = [&](size_t i) {
            const Holder& h = c.holders[i];
            RawClient& client = *holders[i];
            client.setReceiveTimeout(20);
            return whileServing([&] {
                client.send(uploadHead(file.size(), true));
                std::string go = client.readSome();
                client.send(kUploadPartHead.substr(0, h.sent ? std::string::npos : 0) + file.substr(0, h.sent));
                return go;
            });
        };
        for (size_t i = 0; i < c.holders.size(); ++i) {
            holders.push_back(std::make_unique<RawClient>(server_->port(), loopback(c.holders[i].from)));
            if (!c.holders[i].late) {
                EXPECT_EQ(begin(i), "HTTP/1.1 100 Continue\r\n\r\n");
            }
        }
        MainQueue::main().runUntilIdle();
        clock_.advanceSeconds(HTTPServer::kPaceGraceSeconds + 1);
        MainQueue::main().runUntilIdle();
        for (size_t i = 0; i < c.holders.size(); ++i) {
            if (c.holders[i].late) {
                EXPECT_EQ(begin(i), "HTTP/1.1 100 Continue\r\n\r\n");
            }
        }
        ASSERT_TRUE(driveUntil([&] { return server_->connectionCount() == c.holders.size(); }));

        fetchAPageFirst();
        RawClient newcomer(server_->port(), loopback(9));  // waits in the backlog
        const std::string page = [&] {
            AllDescriptorsTaken descriptors;
            return getPage(newcomer);
        }();
        EXPECT_TRUE(servedThePage(page)) << page.substr(0, 200);
        for (size_t i = 0; i < c.holders.size(); ++i)
            EXPECT_EQ(holders[i]->closedByServer(), i == c.closed) << i;

        RawClient& browser = *holders[c.browser];
        const Holder& h = c.holders[c.browser];
        const std::string reply = whileServing([&] {
            browser.send((h.sent ? std::string() : kUploadPartHead) + file.substr(h.sent) + kUploadTail);
            return browser.readAll();
        });
        EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK", 0), 0u) << reply.substr(0, 200);
        EXPECT_NE(reply.find("The file has been uploaded successfully."), std::string::npos);
        holders.clear();
        server_.reset();
        MainQueue::main().runUntilIdle();
    }
}

}  // namespace
