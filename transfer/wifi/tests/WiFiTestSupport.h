// Shared by the Wi-Fi page tests: a fresh application home for the process
// (made before main, the Wi-Fi interface set to the loopback so the pages
// show 127.0.0.1), an HTTP client over libcurl, multipart bodies as browsers
// send them, and a driver that runs a client on its own thread while the
// test's thread drives the main queue (where the server and its hooks run).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/MainQueue.h"
#include "platform/native/util_log.h"

// The process's fresh home and its temporary folder.
const std::string& wifiTestHome();
std::string wifiTestTmp();

// Reads or writes a whole file.
std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);
// Names in a folder, sorted (dot files included).
std::vector<std::string> folderEntries(const std::string& path);

// Bytes that look like a spreadsheet with traps: CR, LF, "--" runs, NULs.
std::string sampleBytes(size_t size, uint32_t seed);

struct HttpResult {
    long status = 0;       // 0 when the request failed
    std::string body;
    std::string error;     // libcurl's message when status is 0
};

// GET (or HEAD when head is set).
HttpResult httpGet(const std::string& url, bool head = false);
// POST of a body with the given Content-Type.
HttpResult httpPost(const std::string& url, const std::string& contentType,
                    const std::string& body);
// A form POST built by libcurl: one file field "file" with the name and bytes,
// and, when withSubmit, the submit field "Submit" = "Import" after it.
HttpResult httpPostForm(const std::string& url, const std::string& fileName,
                        const std::string& bytes, bool withSubmit);

// A multipart body as a browser sends the upload form: the file part with the
// given Content-Disposition line, then (withSubmit) the submit field's part,
// then the closing delimiter.
std::string multipartBody(const std::string& boundary, const std::string& dispositionLine,
                          const std::string& bytes, bool withSubmit);
std::string dispositionFor(const std::string& fileName);

// Runs work on a thread of its own while the calling thread drives the main
// queue; gives work's result once it has finished and the queue is idle.
template <class Work>
auto whileServing(Work work) -> decltype(work()) {
    using Result = decltype(work());
    std::atomic<bool> done{false};
    Result result{};
    std::thread client([&] {
        result = work();
        done.store(true);
        MainQueue::main().post([] {});  // wakes the driving loop
    });
    MainQueue::main().runUntil([&] { return done.load(); }, std::chrono::seconds(120));
    client.join();
    MainQueue::main().runUntilIdle();
    return result;
}

// Standard error (where the log goes) into a file for a test, and back; the
// log, quiet by default, is on meanwhile.
class LogCapture {
  public:
    LogCapture() : path_(wifiTestTmp() + "/../log-capture.txt"), wasOn_(util_log_enabled()) {
        util_log_set_enabled(true);
        fflush(stderr);
        saved_ = dup(2);
        int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, 2);
        close(fd);
        // Opened now: read while every other descriptor may be taken.
        reader_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    }
    ~LogCapture() {
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        close(reader_);
        util_log_set_enabled(wasOn_);
    }
    std::string text() const {
        fflush(stderr);
        std::string out;
        char buffer[4096];
        for (off_t at = 0;;) {
            ssize_t n = pread(reader_, buffer, sizeof buffer, at);
            if (n <= 0) return out;
            out.append(buffer, static_cast<size_t>(n));
            at += n;
        }
    }

  private:
    std::string path_;
    bool wasOn_;
    int saved_ = -1;
    int reader_ = -1;
};

// True when running in CI (CI=true), where a missing independent program fails.
bool runningInCI();

// A blocking TCP connection to the server on 127.0.0.1, made from the given
// loopback address (127.0.0.2, ...: another peer) when one is given, with a
// receive buffer of that many bytes when receiveBuffer is above 0 (set before
// connecting, so that the window stays small). -1 when it failed.
inline int connectToServer(uint16_t port, const std::string& from = std::string(),
                           int receiveBuffer = 0) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (!from.empty()) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        if (inet_pton(AF_INET, from.c_str(), &source.sin_addr) != 1 ||
            bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A plain TCP client for what curl will not send: pipelined requests, a body
// cut short; from 127.0.0.1, or from the loopback address given.
class RawClient {
  public:
    explicit RawClient(uint16_t port, const std::string& from = std::string())
        : fd_(connectToServer(port, from)), connected_(fd_ >= 0) {}
    ~RawClient() { close(); }
    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    void send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }
    // Gives up a read after this much real time (a server that never answers
    // ends the test instead of hanging it).
    void setReceiveTimeout(int seconds) {
        timeval limit{seconds, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    // True when the server has closed the connection (or reset it) and
    // nothing is left to read.
    bool closedByServer() {
        char byte;
        ssize_t n = recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    // What one read gives (empty when closed or timed out).
    std::string readSome() {
        char buffer[4096];
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }
    // Reads until the server closes the connection.
    std::string readAll() {
        std::string out;
        char buffer[4096];
        for (;;) {
            ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return out;
            out.append(buffer, static_cast<size_t>(n));
        }
    }
    void shutdownSending() { shutdown(fd_, SHUT_WR); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
};
