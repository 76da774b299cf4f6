// An HTTP/1.1 server of our own on 127.0.0.1 for the cloud client tests and
// the transfer benchmark. It runs in the test's process on one thread, answers
// one request per connection (Connection: close) through a handler, and keeps
// what it received. Bodies are read as they arrive: only the first
// maxStoredBody bytes are kept, all are counted and summed, so a 200 MB upload
// costs no memory. Answers may be generated on the fly, cut short, or hang
// until the client gives up. It stops by itself after kMaxRequests requests or
// kLifetimeSeconds, and when destroyed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// One request as serve() parsed it. The body may hold only a prefix, while bodySize and bodySum
// cover all bytes received, so compare those for uploads larger than the storage cap.
struct FakeRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string path;
    std::string query;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;                            // the first bytes of the body
    int64_t bodySize = 0;
    uint64_t bodySum = 0;  // FNV-1a of the whole body

    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
    bool hasHeader(const std::string& name) const { return headers.count(name) != 0; }
    // A query parameter, percent-decoded ("+" as a space).
    std::string param(const std::string& name) const {
        size_t start = 0;
        // With "a=1&b=2" and name "b", the first pair "a=1" does not match, start moves to 4, and
        // "b=2" gives "2". The first match wins; a name without "=" gives the same empty string as
        // a missing one.
        while (start <= query.size()) {
            size_t amp = query.find('&', start);
            std::string pair = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
            size_t eq = pair.find('=');
            if (decode(pair.substr(0, eq)) == name) {
                return eq == std::string::npos ? std::string() : decode(pair.substr(eq + 1));
            }
            if (amp == std::string::npos) break;
            start = amp + 1;
        }
        return std::string();
    }
    static std::string decode(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            // Needs two characters after the percent sign; a shorter tail is kept as it stands.
            // "%2F" is read as hex 2F, 47, which is "/", and i then skips the two digits.
            if (text[i] == '%' && i + 2 < text.size()) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i] == '+' ? ' ' : text[i];
            }
        }
        return out;
    }
};

// What a handler wants sent. serve() announces the full length even when cutShort or hangAfter
// stops the body earlier, which is how the client can tell that the answer is incomplete.
struct FakeResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int64_t generatedSize = -1;  // >= 0: a body of this many pattern bytes instead of `body`
    int64_t hangAfter = -1;      // >= 0: stop after this many body bytes and wait for the client to go
    bool cutShort = false;       // announce the full length, send half, close

    static FakeResponse json(int status, std::string text) {
        FakeResponse r;
        r.status = status;
        r.headers.emplace_back("Content-Type", "application/json");
        r.body = std::move(text);
        return r;
    }
};

// Takes the running sum and returns the new one, so a body fed in pieces of any size ends with the
// same value as one fed whole, if the first call starts from kFakeSumStart.
inline uint64_t fakeSum(uint64_t sum, const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        sum ^= static_cast<unsigned char>(data[i]);
        sum *= 1099511628211ull;
    }
    return sum;
}
constexpr uint64_t kFakeSumStart = 14695981039346656037ull;

// The byte at a position of a generated body.
inline char fakePatternByte(int64_t i) { return static_cast<char>((i * 131 + 7) & 0xFF); }

// The handler runs on the server's own thread, so anything it shares with the test needs to be
// atomic or locked and must outlive the server. Connections are served one after another: while
// one hangs, the next waits in the listen queue.
class FakeHttpServer {
  public:
    using Handler = std::function<FakeResponse(const FakeRequest&)>;
    static constexpr int kMaxRequests = 5000;
    static constexpr int kLifetimeSeconds = 300;

    explicit FakeHttpServer(Handler handler, size_t maxStoredBody = 4u << 20)
        : handler_(std::move(handler)), maxStored_(maxStoredBody) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, so servers can run side by side; getsockname
        // below reads back the one chosen.
        addr.sin_port = 0;
        int yes = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // port_ is set before the thread starts and not written again, so port() and base() need
        // no lock. If bind or listen fails, port_ stays 0, no thread runs and listening() is
        // false.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 16) == 0) {
            socklen_t len = sizeof addr;
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
            port_ = ntohs(addr.sin_port);
            thread_ = std::thread([this] { run(); });
        }
    }
    ~FakeHttpServer() {
        // Raising stop_ first lets the wait loops end at their next check. The join has to come
        // before the members go, since the thread uses the mutex, the list and the handler.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    bool listening() const { return port_ != 0; }
    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    std::vector<FakeRequest> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    std::vector<FakeRequest> requestsTo(const std::string& path) const {
        std::vector<FakeRequest> out;
        // Goes through requests(), which locks mutex_ by itself; holding the lock here as well
        // would deadlock, as std::mutex is not recursive.
        for (const FakeRequest& r : requests()) {
            if (r.path == path) out.push_back(r);
        }
        return out;
    }
    size_t requestCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_.size();
    }
    // True while a hanging answer or a stalled body waits for its client.
    bool hanging() const { return hanging_; }
    // Stops reading request bodies after this many bytes and waits for the
    // client to give up (negative: read everything).
    void stallBodiesAfter(int64_t bytes) { stallAfter_ = bytes; }

  private:
    void run() {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kLifetimeSeconds);
        int served = 0;
        while (!stop_ && served < kMaxRequests && std::chrono::steady_clock::now() < end) {
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, 20) <= 0) continue;
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            serve(client);
            ::close(client);
            ++served;
        }
    }

    // Reads up to `want` bytes into buf within the stop flag; 0 on close or stop.
    ssize_t readSome(int client, char* buf, size_t want) {
        // The idle count starts anew with each call, so the 500 polls of 20 ms bound one silent
        // gap, not a whole body.
        for (int idle = 0; !stop_ && idle < 500; ++idle) {  // at most ~10 s of silence
            pollfd pfd{client, POLLIN, 0};
            int ready = ::poll(&pfd, 1, 20);
            if (ready < 0) return 0;
            if (ready == 0) continue;
            ssize_t n = ::recv(client, buf, want, 0);
            return n < 0 ? 0 : n;
        }
        return 0;
    }

    bool sendAll(int client, const char* data, size_t size) {
        while (size > 0 && !stop_) {
            pollfd pfd{client, POLLOUT, 0};
            if (::poll(&pfd, 1, 20) <= 0) continue;
            // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
            // client that has hung up into an error return; without it SIGPIPE could end the test
            // program.
            ssize_t n = ::send(client, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return size == 0;
    }

    // Reads one request, records it, asks the handler and sends the answer. Returning early drops
    // the connection, as run() closes the socket either way.
    void serve(int client) {
        std::string head;
        char buf[65536];
        size_t headEnd;
        // Searches the whole text again after each read, so a blank line split between two reads
        // is still found.
        while ((headEnd = head.find("\r\n\r\n")) == std::string::npos) {
            if (head.size() > 65536) return;
            ssize_t n = readSome(client, buf, sizeof buf);
            if (n <= 0) return;
            head.append(buf, static_cast<size_t>(n));
        }
        // The last read may already hold the first body bytes; they are no longer on the socket
        // and have to be counted from here.
        std::string rest = head.substr(headEnd + 4);
        head.resize(headEnd);
        FakeRequest req;
        size_t lineEnd = head.find("\r\n");
        std::string requestLine = head.substr(0, lineEnd);
        size_t sp1 = requestLine.find(' ');
        size_t sp2 = requestLine.find(' ', sp1 + 1);
        if (sp1 == std::string::npos || sp2 == std::string::npos) return;
        req.method = requestLine.substr(0, sp1);
        req.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t q = req.target.find('?');
        req.path = req.target.substr(0, q);
        req.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
        size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            size_t e = head.find("\r\n", pos);
            std::string line = head.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                std::transform(name.begin(), name.end(), name.begin(), ::tolower);
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                req.headers[name] = value;
            }
            if (e == std::string::npos) break;
            pos = e + 2;
        }
        // A client that sent this header may hold its body back until told to go on, so the reply
        // has to precede the body reads; 25 is its length in bytes.
        if (req.header("expect") == "100-continue") sendAll(client, "HTTP/1.1 100 Continue\r\n\r\n", 25);

        uint64_t sum = kFakeSumStart;
        auto take = [&](const char* data, size_t size) {
            req.bodySize += static_cast<int64_t>(size);
            sum = fakeSum(sum, data, size);
            // Past the cap only the storing stops: with a cap of 10 and 8 bytes kept, a piece of 5
            // adds 2 to body but 5 to bodySize.
            if (req.body.size() < maxStored_) req.body.append(data, std::min(size, maxStored_ - req.body.size()));
        };
        if (!req.header("content-length").empty()) {
            int64_t length = std::stoll(req.header("content-length"));
            int64_t have = std::min<int64_t>(length, static_cast<int64_t>(rest.size()));
            take(rest.data(), static_cast<size_t>(have));
            while (req.bodySize < length) {
                // Checked between reads, so the count can pass the limit by part of a read. A
                // stalled request is neither recorded nor given to the handler.
                if (stallAfter_ >= 0 && req.bodySize >= stallAfter_) {
                    waitForClientToGo(client, buf, sizeof buf);
                    return;
                }
                ssize_t n = readSome(client, buf, static_cast<size_t>(std::min<int64_t>(sizeof buf, length - req.bodySize)));
                if (n <= 0) return;
                take(buf, static_cast<size_t>(n));
            }
        } else if (req.header("transfer-encoding") == "chunked") {
            std::string data = rest;
            while (true) {
                size_t e;
                while ((e = data.find("\r\n")) == std::string::npos) {
                    ssize_t n = readSome(client, buf, sizeof buf);
                    if (n <= 0) return;
                    data.append(buf, static_cast<size_t>(n));
                }
                size_t size = std::stoul(data.substr(0, e), nullptr, 16);
                data.erase(0, e + 2);
                // The chunk and its closing line break must both be present before either is
                // taken. "5\r\nhello\r\n" gives size 5, erases 3 characters, takes "hello" and
                // erases 7; size 0 ends the body.
                while (data.size() < size + 2) {
                    ssize_t n = readSome(client, buf, sizeof buf);
                    if (n <= 0) return;
                    data.append(buf, static_cast<size_t>(n));
                }
                take(data.data(), size);
                data.erase(0, size + 2);
                if (size == 0) break;
            }
        }
        req.bodySum = sum;
        {
            // Recorded before the handler runs, so a test that has its answer finds the request in
            // the list; the lock ends with this block, which lets a handler call requests()
            // itself.
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(req);
        }
        FakeResponse res = handler_(req);
        int64_t length = res.generatedSize >= 0 ? res.generatedSize : static_cast<int64_t>(res.body.size());
        std::string out = "HTTP/1.1 " + std::to_string(res.status) + " X\r\nConnection: close\r\nContent-Length: " +
                          std::to_string(length) + "\r\n";
        for (const auto& [name, value] : res.headers) out += name + ": " + value + "\r\n";
        out += "\r\n";
        if (!sendAll(client, out.data(), out.size())) return;
        int64_t limit = length;
        // With length 1048576, cutShort sends 524288 bytes; hangAfter 1024 lowers the limit to
        // 1024 and keeps the connection open afterwards.
        if (res.cutShort) limit = length / 2;
        if (res.hangAfter >= 0) limit = std::min(limit, res.hangAfter);
        if (res.generatedSize >= 0) {
            // One 64 KB buffer is refilled for each piece, so a large generated body is not held
            // whole in memory.
            std::vector<char> chunk(1 << 16);
            for (int64_t sent = 0; sent < limit && !stop_;) {
                size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(chunk.size()), limit - sent));
                for (size_t i = 0; i < n; ++i) chunk[i] = fakePatternByte(sent + static_cast<int64_t>(i));
                if (!sendAll(client, chunk.data(), n)) return;
                sent += static_cast<int64_t>(n);
            }
        } else if (!sendAll(client, res.body.data(), static_cast<size_t>(limit))) {
            return;
        }
        if (res.hangAfter >= 0) waitForClientToGo(client, buf, sizeof buf);
    }

    void waitForClientToGo(int client, char* buf, size_t size) {
        // Tests poll hanging() to learn that a transfer has reached its stall, and later that the
        // client has hung up.
        hanging_ = true;
        while (!stop_) {  // until the client closes its end
            pollfd pfd{client, POLLIN, 0};
            // Data that still arrives is read and dropped; a result of 0, the client's close, or
            // an error ends the wait.
            if (::poll(&pfd, 1, 20) > 0 && ::recv(client, buf, size, 0) <= 0) break;
        }
        hanging_ = false;
    }

    Handler handler_;
    size_t maxStored_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> hanging_{false};
    std::atomic<int64_t> stallAfter_{-1};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<FakeRequest> requests_;
};
