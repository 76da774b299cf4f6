#include "transfer/wifi/HTTPServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NetworkInterfaces.h"
#include "platform/native/util_native.h"
#include "transfer/wifi/WiFiNetwork.h"
#include "transfer/wifi/WiFiPortRegistry.h"

namespace {

// epoll keys of the two fixed descriptors; connections count up from kFirstPeerKey.
constexpr uint64_t kListenKey = 0;
constexpr uint64_t kWakeKey = 1;
constexpr uint64_t kFirstPeerKey = 2;

constexpr size_t kReadBufferSize = 256 * 1024;
// Work done for one socket in one task before the others get their turn.
constexpr size_t kReadsPerTurn = 4;
constexpr size_t kSendBytesPerTurn = 4 * 1024 * 1024;
constexpr size_t kAcceptsPerTurn = 64;
constexpr size_t kMaxHeadBytes = 64 * 1024;
// How often the idle connections are looked for.
constexpr double kSweepSeconds = 5;

std::string errnoText(int error) {
    return std::strerror(error);
}

std::string serverLowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::string();
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// Content-Length: decimal digits only, no sign, no overflow.
bool parseLength(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 19) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    value = v;
    return true;
}

const char* reasonPhrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 411: return "Length Required";
        case 413: return "Content Too Large";
        case 431: return "Request Header Fields Too Large";
        case 503: return "Service Unavailable";
        default: return "Internal Server Error";
    }
}

void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// One browser connection: its socket, its connection object and where its
// current request stands.
struct Peer {
    enum class State {
        Head,     // gathering a request head
        Body,     // handing body bytes to the connection
        Sending,  // sending an answer (or waiting for the turn to start it)
    };

    uint64_t key = 0;
    int fd = -1;
    uint32_t address = 0;  // the browser's IPv4 address, host order
    // When the connection began to wait for a request head (accepted, or its
    // last answer sent), and when bytes last went either way.
    Clock::time_point waitingSince;
    Clock::time_point lastActive;
    std::unique_ptr<HTTPConnection> connection;
    State state = State::Head;
    // Received bytes not yet taken: those of in from inPos on (the rest of
    // a head, a body's bytes, the requests that came with this one).
    // Requests are taken from it in place; the bytes taken are dropped when
    // nothing is left or before more are added, so each received byte is
    // copied a bounded number of times however many requests come at once.
    std::string in;
    size_t inPos = 0;
    // Where the search for the end of the head goes on (an index of in).
    size_t headScanned = 0;
    uint64_t bodyRemaining = 0;
    // The body's pace: when it began and what has come of it, and the same
    // since the start of the current rate window.
    Clock::time_point bodyStart;
    uint64_t bodyReceived = 0;
    Clock::time_point windowStart;
    uint64_t windowBytes = 0;
    // The answer's pace: when its sending began and what has been written
    // to the socket since.
    Clock::time_point answerStart;
    uint64_t answerWritten = 0;
    bool keepAlive = true;
    bool awaitingTurn = false;  // an answer is ready; its sending task is queued
    // What is to be sent: the bytes of out from outPos, then fileRemaining
    // bytes of fileFd from fileOffset.
    std::string out;
    size_t outPos = 0;
    int fileFd = -1;
    off_t fileOffset = 0;
    uint64_t fileRemaining = 0;

    ~Peer() {
        // The connection object goes first: it may still hold files of its own.
        connection.reset();
        closeFd(fileFd);
        closeFd(fd);
    }
    bool hasOutput() const { return outPos < out.size() || fileRemaining > 0; }
    // Waiting for a request, or in the middle of its head: nothing of the
    // browser's is lost when it is closed.
    bool idle() const { return state == State::Head && !awaitingTurn && !hasOutput(); }
    // Bytes the browser sent that wait in the socket, not read yet: its
    // request has arrived (the server reads it at the connection's turn).
    bool inputWaiting() const {
        int waiting = 0;
        return ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0;
    }
    // Taking a body, or sending a file: what may hold a place for long.
    bool transfer() const { return state == State::Body || (state == State::Sending && fileFd >= 0); }
    Clock::time_point transferStart() const { return state == State::Body ? bodyStart : answerStart; }
};

// Field names are tokens: a name with white space (before its colon, or a
// folded line's leading space) or any other separator is a malformed request.
bool isFieldName(const std::string& line, size_t length) {
    if (length == 0) return false;
    for (size_t i = 0; i < length; ++i) {
        const char c = line[i];
        const bool token = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
        if (!token || c == '\0') return false;
    }
    return true;
}

// Sent with the "503" of a transfer beyond its address's share or beyond the
// places that are not kept for pages.
constexpr const char* kTooManyTransfersText = "Too many transfers at once; try again in a moment.";

}  // namespace

struct HTTPServer::Run : std::enable_shared_from_this<HTTPServer::Run> {
    HTTPServer& server;
    MainQueue& queue;
    int listenFd = -1;
    int epollFd = -1;
    int wakeFd = -1;
    uint32_t localAddress = 0;  // host order
    uint32_t localMask = 0xFFFFFFFFu;
    std::thread watcher;
    std::atomic<bool> stopping{false};
    std::map<uint64_t, std::unique_ptr<Peer>> peers;
    uint64_t nextKey = kFirstPeerKey;
    std::vector<char> buffer;
    MainQueue::TimerId sweepTimer = 0;
    MainQueue::TimerId resumeTimer = 0;
    // Accepting waits for a descriptor to be freed; said once per shortage.
    bool acceptPaused = false;
    bool shortageLogged = false;
    bool capLogged = false;
    uint64_t inputCopied = 0;

    Run(HTTPServer& s, MainQueue& q) : server(s), queue(q) {}
    ~Run() {
        peers.clear();
        closeFd(listenFd);
        closeFd(wakeFd);
        closeFd(epollFd);
    }

    // ---- the watcher thread
    void watch() {
        std::weak_ptr<Run> weak = weak_from_this();
        epoll_event events[64];
        while (!stopping.load()) {
            int count = epoll_wait(epollFd, events, 64, -1);
            if (count < 0) {
                if (errno == EINTR) continue;
                util_log_native("HTTP server: epoll_wait failed: " + errnoText(errno));
                return;
            }
            for (int i = 0; i < count; ++i) {
                uint64_t key = events[i].data.u64;
                if (key == kWakeKey) continue;  // the loop condition decides
                uint32_t mask = events[i].events;
                queue.post([weak, key, mask] {
                    if (std::shared_ptr<Run> run = weak.lock()) run->handle(key, mask);
                });
            }
        }
    }

    // ---- main thread
    void handle(uint64_t key, uint32_t mask) {
        if (stopping.load()) return;
        if (key == kListenKey) {
            acceptPeers();
            return;
        }
        auto found = peers.find(key);
        if (found == peers.end()) return;  // closed since the event
        Peer& peer = *found->second;
        if (mask & EPOLLERR) {
            closePeer(peer);
            return;
        }
        if (peer.awaitingTurn) {
            // Only a hang-up can arrive here; the queued sending task re-arms.
            if (mask & EPOLLHUP) closePeer(peer);
            return;
        }
        if (peer.hasOutput()) {
            if (!flush(peer)) return;  // closed
        }
        if (peer.state == Peer::State::Sending && !peer.hasOutput()) {
            if (!finishAnswer(peer)) return;
        }
        if ((peer.state == Peer::State::Head || peer.state == Peer::State::Body) &&
            (mask & (EPOLLIN | EPOLLHUP | EPOLLRDHUP))) {
            if (!readFrom(peer)) return;
        }
        arm(peer);
    }

    void acceptPeers() {
        if (acceptPaused) return;
        for (size_t i = 0; i < kAcceptsPerTurn; ++i) {
            // At the cap, the longest idle connection makes room for the new
            // one; with none idle, the new one waits in the backlog.
            if (peers.size() >= HTTPServer::kMaxConnections) {
                if (!connectionWaiting()) break;
                if (makeRoom()) continue;
                if (!capLogged) {
                    util_log_native("HTTP server " + server.name() + ": " +
                                    std::to_string(peers.size()) +
                                    " connections are open and busy; new ones wait");
                    capLogged = true;
                }
                pauseAccepting();
                return;
            }
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&from), &fromLength,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                int error = errno;
                if (error == EINTR || error == ECONNABORTED) continue;
                if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                    // Out of descriptors (or memory): the longest idle
                    // connection gives its descriptor to the new one; with
                    // none idle, accepting rests until one is freed.
                    // (The system refuses before it looks for a waiting
                    // connection, so one is looked for first.)
                    if (!connectionWaiting()) break;
                    if (makeRoom()) continue;
                    if (!shortageLogged) {
                        util_log_native("HTTP server " + server.name() + ": accept failed: " +
                                        errnoText(error) + "; new connections wait");
                        shortageLogged = true;
                    }
                    pauseAccepting();
                    return;
                }
                if (error != EAGAIN && error != EWOULDBLOCK)
                    util_log_native("HTTP server " + server.name() + ": accept failed: " +
                                    errnoText(error));
                break;
            }
            shortageLogged = false;
            if (from.sin_family != AF_INET ||
                !HTTPServer::isLocalPeer(ntohl(from.sin_addr.s_addr), localAddress, localMask)) {
                char text[INET_ADDRSTRLEN] = {0};
                inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
                util_log_native("HTTP server " + server.name() + ": refused a connection from " +
                                text + " (outside the local network)");
                ::close(fd);
                continue;
            }
            auto peer = std::make_unique<Peer>();
            peer->key = nextKey++;
            peer->fd = fd;
            peer->address = ntohl(from.sin_addr.s_addr);
            peer->waitingSince = peer->lastActive = Clock::current().now();
            peer->connection = server.factory_(server);
            if (!peer->connection) continue;  // the peer's destructor closes the socket
            epoll_event event{};
            event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
            event.data.u64 = peer->key;
            if (epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) != 0) {
                util_log_native("HTTP server: cannot watch a connection: " + errnoText(errno));
                continue;
            }
            uint64_t key = peer->key;
            peers.emplace(key, std::move(peer));
        }
        armListening();
    }

    // True when a connection waits to be accepted.
    bool connectionWaiting() const {
        pollfd ready{listenFd, POLLIN, 0};
        return poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN);
    }

    void armListening() {
        epoll_event event{};
        event.events = EPOLLIN | EPOLLONESHOT;
        event.data.u64 = kListenKey;
        epoll_ctl(epollFd, EPOLL_CTL_MOD, listenFd, &event);
    }

    // Stops watching the listening socket until a connection closes or, at
    // the latest, a second has passed: a socket that stays ready while
    // nothing can be accepted would otherwise keep this thread busy.
    void pauseAccepting() {
        if (acceptPaused) return;
        acceptPaused = true;
        std::weak_ptr<Run> weak = weak_from_this();
        resumeTimer = queue.postAfterSeconds(1.0, [weak] {
            if (std::shared_ptr<Run> run = weak.lock()) {
                run->resumeTimer = 0;
                run->resumeAccepting();
            }
        });
    }

    void resumeAccepting() {
        if (!acceptPaused || stopping.load()) return;
        acceptPaused = false;
        if (resumeTimer != 0) queue.cancel(resumeTimer);
        resumeTimer = 0;
        armListening();
    }

    // Closes a connection for one that waits to be accepted: the one that has
    // waited longest for a request, else the slowest body, or answer taken,
    // below the minimum rate; either of the address that holds the most
    // connections. False when every connection is busy and keeps its pace.
    bool makeRoom() { return closeOldestIdle() || closeSlowest(); }

    // Picks the connection to close for room: of those that `score` gives a
    // value (the lowest is closed first), one of the address holding the
    // most connections. With spareOnlyOnes, the only connection of an
    // address is never picked while another address holds more: a peer that
    // opens many cannot push out a browser busy with one.
    template <class Score>
    Peer* pickVictim(Score score, bool spareOnlyOnes) {
        std::map<uint32_t, size_t> held;
        size_t most = 0;
        for (auto& entry : peers) most = std::max(most, ++held[entry.second->address]);
        Peer* victim = nullptr;
        size_t victimHeld = 0;
        double victimScore = 0;
        for (auto& entry : peers) {
            Peer& p = *entry.second;
            const size_t n = held[p.address];
            if (spareOnlyOnes && n == 1 && most > 1) continue;
            const std::optional<double> value = score(p);
            if (!value) continue;
            if (!victim || n > victimHeld || (n == victimHeld && *value < victimScore)) {
                victim = &p;
                victimHeld = n;
                victimScore = *value;
            }
        }
        return victim;
    }

    // Closes the connection that has waited longest for a request (nothing
    // of its browser's is lost). One whose request has arrived but waits for
    // its turn to be read is not waiting: a crowd of connections opened at
    // once would otherwise close a browser's request before it is read.
    // False when every connection is busy with a request.
    bool closeOldestIdle() {
        Peer* oldest = pickVictim([](const Peer& p) -> std::optional<double> {
            if (!p.idle() || p.inputWaiting()) return std::nullopt;
            return std::chrono::duration<double>(p.waitingSince.time_since_epoch()).count();
        }, false);
        if (!oldest) return false;
        peers.erase(oldest->key);
        return true;
    }

    // Bytes per second of a body since it began; a body younger than a
    // second counts as a second old, so that a standing clock still orders
    // them.
    static double bodyRate(const Peer& p, Clock::time_point now) {
        const double seconds =
            std::max(1.0, std::chrono::duration<double>(now - p.bodyStart).count());
        return static_cast<double>(p.bodyReceived) / seconds;
    }

    // Bytes per second the browser has taken of its answer since the answer
    // began: what was written to the socket less what the socket still
    // holds unacknowledged (the kernel's buffers take the first bytes at
    // once, whatever the browser's pace). Counted like a body's rate.
    static double answerRate(const Peer& p, Clock::time_point now) {
        uint64_t taken = p.answerWritten;
        int queued = 0;
        if (ioctl(p.fd, SIOCOUTQ, &queued) == 0 && queued > 0)
            taken -= std::min<uint64_t>(taken, static_cast<uint64_t>(queued));
        const double seconds =
            std::max(1.0, std::chrono::duration<double>(now - p.answerStart).count());
        return static_cast<double>(taken) / seconds;
    }

    // Closes the connection whose body comes slowest, or whose answer the
    // browser takes slowest while the socket is full, when that is below
    // the minimum rate. A body or answer within its grace is left alone:
    // its pace is not known yet (a browser that waits for "100 Continue"
    // before its body, a slow start). False when there is none.
    bool closeSlowest() {
        const Clock::time_point now = Clock::current().now();
        const auto grace = std::chrono::duration<double>(HTTPServer::kPaceGraceSeconds);
        Peer* slowest = pickVictim([&](const Peer& p) -> std::optional<double> {
            const bool blockedAnswer =
                p.state == Peer::State::Sending && !p.awaitingTurn && p.hasOutput();
            if (p.state != Peer::State::Body && !blockedAnswer) return std::nullopt;
            if (now - (blockedAnswer ? p.answerStart : p.bodyStart) < grace) return std::nullopt;
            const double rate = blockedAnswer ? answerRate(p, now) : bodyRate(p, now);
            if (rate >= HTTPServer::kMinBodyBytesPerSecond) return std::nullopt;
            return rate;
        }, true);
        if (!slowest) return false;
        peers.erase(slowest->key);
        return true;
    }

    // Whether a transfer (a body, or a file answer) may start on the peer:
    // its address holds fewer than its share, and a place is left beside
    // those kept for pages. When none is left, a peer whose address holds
    // fewer transfers than another by two or more takes the place of that
    // address's newest transfer.
    bool admitTransfer(const Peer& peer) {
        std::map<uint32_t, size_t> held;
        size_t total = 0;
        for (auto& entry : peers) {
            const Peer& p = *entry.second;
            if (&p == &peer || !p.transfer()) continue;
            ++held[p.address];
            ++total;
        }
        const size_t own = held.count(peer.address) ? held[peer.address] : 0;
        if (own >= HTTPServer::kMaxTransfersPerAddress) return false;
        if (total < HTTPServer::kMaxTransfers) return true;
        auto heaviest = std::max_element(held.begin(), held.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        });
        if (heaviest == held.end() || heaviest->second < own + 2) return false;
        Peer* newest = nullptr;
        for (auto& entry : peers) {
            Peer& p = *entry.second;
            if (&p == &peer || !p.transfer() || p.address != heaviest->first) continue;
            if (!newest || p.transferStart() > newest->transferStart()) newest = &p;
        }
        closePeer(*newest);
        return true;
    }

    // True when a body has come slower than the minimum rate over its last
    // full window; a body that kept the pace starts a new window.
    static bool bodyTooSlow(Peer& p, Clock::time_point now) {
        if (p.state != Peer::State::Body) return false;
        const double seconds = std::chrono::duration<double>(now - p.windowStart).count();
        if (seconds < HTTPServer::kBodyRateWindowSeconds) return false;
        if (static_cast<double>(p.windowBytes) < HTTPServer::kMinBodyBytesPerSecond * seconds)
            return true;
        p.windowStart = now;
        p.windowBytes = 0;
        return false;
    }

    // Closes the connections that have waited too long for a request (its
    // head incomplete, or none sent at all), have moved no byte for too
    // long, or send their body slower than the minimum rate, then looks
    // again a few seconds later.
    void sweep() {
        sweepTimer = 0;
        if (stopping.load()) return;
        const Clock::time_point now = Clock::current().now();
        const auto headLimit = std::chrono::seconds(HTTPServer::kRequestTimeoutSeconds);
        const auto idleLimit = std::chrono::seconds(HTTPServer::kIdleTimeoutSeconds);
        std::vector<uint64_t> expired;
        for (auto& entry : peers) {
            Peer& p = *entry.second;
            if ((p.idle() && now - p.waitingSince >= headLimit) || now - p.lastActive >= idleLimit ||
                bodyTooSlow(p, now))
                expired.push_back(entry.first);
        }
        for (uint64_t key : expired) peers.erase(key);
        if (peers.size() < HTTPServer::kMaxConnections) capLogged = false;
        if (!expired.empty()) resumeAccepting();
        scheduleSweep();
    }

    void scheduleSweep() {
        std::weak_ptr<Run> weak = weak_from_this();
        sweepTimer = queue.postAfterSeconds(kSweepSeconds, [weak] {
            if (std::shared_ptr<Run> run = weak.lock()) run->sweep();
        });
    }

    void arm(Peer& peer) {
        // While an answer is pending, a browser that has only shut its sending
        // side still gets the answer: only a full hang-up is watched then.
        uint32_t events = EPOLLONESHOT;
        if (peer.state != Peer::State::Sending) events |= EPOLLIN | EPOLLRDHUP;
        if (!peer.awaitingTurn && peer.hasOutput()) events |= EPOLLOUT;
        epoll_event event{};
        event.events = events;
        event.data.u64 = peer.key;
        if (epoll_ctl(epollFd, EPOLL_CTL_MOD, peer.fd, &event) != 0) closePeer(peer);
    }

    void closePeer(Peer& peer) {
        peers.erase(peer.key);  // the Peer's destructor releases everything
        if (peers.size() < HTTPServer::kMaxConnections) capLogged = false;
        resumeAccepting();  // a descriptor and a place are free again
    }

    // Reads what the socket holds (a few buffers at most) and feeds it to the
    // request parser. False when the peer was closed.
    bool readFrom(Peer& peer) {
        if (buffer.size() != kReadBufferSize) buffer.resize(kReadBufferSize);
        for (size_t i = 0; i < kReadsPerTurn; ++i) {
            ssize_t n = recv(peer.fd, buffer.data(), buffer.size(), 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
                closePeer(peer);
                return false;
            }
            if (n == 0) {  // the browser went away
                closePeer(peer);
                return false;
            }
            peer.lastActive = Clock::current().now();
            if (!feed(peer, buffer.data(), static_cast<size_t>(n))) return false;
            if (peer.state == Peer::State::Sending) return true;
        }
        return true;
    }

    // Takes received bytes: a body's bytes go straight to the connection
    // when nothing is waiting before them; the rest is kept in the peer's
    // input and taken from there. False when the peer was closed.
    bool feed(Peer& peer, const char* data, size_t size) {
        if (peer.state == Peer::State::Body && peer.inPos == peer.in.size()) {
            const size_t take = static_cast<size_t>(
                std::min<uint64_t>(peer.bodyRemaining, static_cast<uint64_t>(size)));
            takeBody(peer, data, take);
            data += take;
            size -= take;
            if (size == 0) return true;
        }
        // Drop what has been taken before adding (what remains is at most an
        // unfinished head or what came while an answer was sent).
        if (peer.inPos > 0) {
            peer.in.erase(0, peer.inPos);
            inputCopied += peer.in.size();
            peer.headScanned -= std::min(peer.headScanned, peer.inPos);
            peer.inPos = 0;
        }
        peer.in.append(data, size);
        inputCopied += size;
        return process(peer);
    }

    // Hands body bytes to the connection; answers once the body is complete.
    void takeBody(Peer& peer, const char* data, size_t size) {
        peer.connection->processBodyData(data, size);
        peer.bodyRemaining -= size;
        peer.bodyReceived += size;
        peer.windowBytes += size;
        if (peer.bodyRemaining == 0) answer(peer);
    }

    // Takes requests from the peer's input until it is used up or an answer
    // is to be sent. False when the peer was closed.
    bool process(Peer& peer) {
        while (peer.inPos < peer.in.size()) {
            if (peer.state == Peer::State::Sending) return true;
            if (peer.state == Peer::State::Body) {
                const size_t take = static_cast<size_t>(std::min<uint64_t>(
                    peer.bodyRemaining, static_cast<uint64_t>(peer.in.size() - peer.inPos)));
                const size_t at = peer.inPos;
                peer.inPos += take;
                takeBody(peer, peer.in.data() + at, take);
                continue;
            }
            // Empty lines before a request line are skipped (some browsers
            // send a line end after a POST body).
            while (peer.inPos + 1 < peer.in.size() && peer.in[peer.inPos] == '\r' &&
                   peer.in[peer.inPos + 1] == '\n')
                peer.inPos += 2;
            const size_t from = std::max(peer.inPos, peer.headScanned >= 3 ? peer.headScanned - 3 : 0);
            const size_t end = peer.in.find("\r\n\r\n", from);
            if (end == std::string::npos) {
                peer.headScanned = peer.in.size();
                if (peer.in.size() - peer.inPos > kMaxHeadBytes) return refuse(peer, 431);
                break;
            }
            if (end + 4 - peer.inPos > kMaxHeadBytes) return refuse(peer, 431);
            // The head with the last line's end.
            const std::string head = peer.in.substr(peer.inPos, end + 2 - peer.inPos);
            peer.inPos = end + 4;
            peer.headScanned = peer.inPos;
            if (!startRequest(peer, head)) return false;
        }
        if (peer.inPos == peer.in.size()) {
            peer.in.clear();
            peer.inPos = 0;
            peer.headScanned = 0;
        }
        return true;
    }

    // Parses the gathered head and starts the request. False when the peer was closed.
    bool startRequest(Peer& peer, const std::string& head) {
        HTTPRequest request;
        size_t lineEnd = head.find("\r\n");
        std::string requestLine = head.substr(0, lineEnd);
        size_t firstSpace = requestLine.find(' ');
        size_t secondSpace = firstSpace == std::string::npos
                                 ? std::string::npos
                                 : requestLine.find(' ', firstSpace + 1);
        if (secondSpace == std::string::npos || firstSpace == 0 ||
            secondSpace == firstSpace + 1 ||
            requestLine.find(' ', secondSpace + 1) != std::string::npos)
            return refuse(peer, 400);
        request.method = requestLine.substr(0, firstSpace);
        request.path = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        request.version = requestLine.substr(secondSpace + 1);
        if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0")
            return refuse(peer, 400);

        size_t pos = lineEnd + 2;
        while (pos < head.size()) {
            size_t end = head.find("\r\n", pos);
            std::string line = head.substr(pos, end - pos);
            pos = end + 2;
            size_t colon = line.find(':');
            if (colon == std::string::npos || !isFieldName(line, colon)) return refuse(peer, 400);
            request.headers.emplace_back(serverLowerAscii(line.substr(0, colon)),
                                         trimmed(line.substr(colon + 1)));
        }

        if (request.hasHeader("transfer-encoding")) return refuse(peer, 411);
        uint64_t length = 0;
        bool haveLength = false;
        for (const auto& field : request.headers) {
            if (field.first != "content-length") continue;
            uint64_t value = 0;
            if (!parseLength(field.second, value) || (haveLength && value != length))
                return refuse(peer, 400);
            length = value;
            haveLength = true;
        }
        request.bodyLength = length;

        std::string connectionField = serverLowerAscii(request.header("connection"));
        peer.keepAlive = request.version == "HTTP/1.1" ? connectionField != "close"
                                                       : connectionField == "keep-alive";

        peer.connection->request() = request;
        if (!peer.connection->supportsMethod(request.method, request.path))
            return refuse(peer, 405);
        // A body the connection has no use for is never read.
        if (length > 0 && !peer.connection->acceptsBody(request.method, request.path, length))
            return refuse(peer, 413, peer.connection->refusalMessage());
        if (length > 0 && !admitTransfer(peer)) return refuse(peer, 503, kTooManyTransfersText);

        if (length > 0) {
            peer.state = Peer::State::Body;
            peer.bodyRemaining = length;
            peer.bodyStart = peer.windowStart = Clock::current().now();
            peer.bodyReceived = peer.windowBytes = 0;
            if (serverLowerAscii(request.header("expect")) == "100-continue") {
                peer.out += "HTTP/1.1 100 Continue\r\n\r\n";
                return flush(peer);
            }
            return true;
        }
        answer(peer);
        return true;
    }

    // Asks the connection for its answer and queues the task that sends it.
    void answer(Peer& peer) {
        HTTPConnection& connection = *peer.connection;
        std::string method = connection.request().method;
        std::string path = connection.request().path;
        HTTPResponse response = connection.httpResponseForMethod(method, path);
        bool headOnly = method == "HEAD";
        if (response.kind == HTTPResponse::Kind::File && !headOnly && !admitTransfer(peer)) {
            response.kind = HTTPResponse::Kind::Data;
            response.status = 503;
            response.data = kTooManyTransfersText;
            response.contentType = "text/plain; charset=UTF-8";
            peer.keepAlive = false;
        }

        int status = 200;
        uint64_t length = 0;
        if (response.kind == HTTPResponse::Kind::File) {
            int fd = ::open(response.filePath.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat info{};
            if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
                length = static_cast<uint64_t>(info.st_size);
                if (!headOnly) {
                    peer.fileFd = fd;
                    peer.fileOffset = 0;
                    peer.fileRemaining = length;
                    fd = -1;
                }
            } else {
                status = 404;
            }
            closeFd(fd);
        } else if (response.kind == HTTPResponse::Kind::Data) {
            length = response.data.size();
            status = response.status;
        } else {
            status = 404;
        }
        // A page goes under its own status; a file or nothing only under "200".
        const bool withBody = status == 200 || response.kind == HTTPResponse::Kind::Data;

        std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) +
                           "\r\n";
        if (withBody) head += "Content-Type: " + response.contentType + "\r\n";
        head += "Content-Length: " + std::to_string(withBody ? length : 0) + "\r\n";
        if (!peer.keepAlive) {
            head += "Connection: close\r\n";
        } else if (connection.request().version == "HTTP/1.0") {
            head += "Connection: keep-alive\r\n";
        }
        head += "\r\n";
        peer.out += head;
        if (response.kind == HTTPResponse::Kind::Data && !headOnly)
            peer.out += response.data;

        peer.state = Peer::State::Sending;
        peer.awaitingTurn = true;
        peer.answerStart = Clock::current().now();
        peer.answerWritten = 0;
        std::weak_ptr<Run> weak = weak_from_this();
        uint64_t key = peer.key;
        queue.post([weak, key] {
            std::shared_ptr<Run> run = weak.lock();
            if (!run || run->stopping.load()) return;
            auto found = run->peers.find(key);
            if (found == run->peers.end()) return;
            Peer& p = *found->second;
            p.awaitingTurn = false;
            if (!run->flush(p)) return;
            if (!p.hasOutput() && !run->finishAnswer(p)) return;
            run->arm(p);
        });
    }

    // Sends what is pending, within this turn's share. False when the peer was closed.
    bool flush(Peer& peer) {
        size_t sent = 0;
        while (peer.outPos < peer.out.size()) {
            ssize_t n = send(peer.fd, peer.out.data() + peer.outPos, peer.out.size() - peer.outPos,
                             MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
                closePeer(peer);
                return false;
            }
            peer.outPos += static_cast<size_t>(n);
            peer.answerWritten += static_cast<uint64_t>(n);
            sent += static_cast<size_t>(n);
            peer.lastActive = Clock::current().now();
        }
        peer.out.clear();
        peer.outPos = 0;
        while (peer.fileRemaining > 0 && sent < kSendBytesPerTurn) {
            size_t step = static_cast<size_t>(
                std::min<uint64_t>(peer.fileRemaining, static_cast<uint64_t>(1024 * 1024)));
            ssize_t n = sendfile(peer.fd, peer.fileFd, &peer.fileOffset, step);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
                closePeer(peer);
                return false;
            }
            if (n == 0) {  // the file shrank under us: the announced length cannot be kept
                closePeer(peer);
                return false;
            }
            peer.fileRemaining -= static_cast<uint64_t>(n);
            peer.answerWritten += static_cast<uint64_t>(n);
            sent += static_cast<size_t>(n);
            peer.lastActive = Clock::current().now();
        }
        if (peer.fileRemaining == 0) closeFd(peer.fileFd);
        return true;
    }

    // The answer has gone out: close, or go on with the next request. False when closed.
    bool finishAnswer(Peer& peer) {
        if (!peer.keepAlive) {
            shutdown(peer.fd, SHUT_WR);
            closePeer(peer);
            return false;
        }
        peer.state = Peer::State::Head;
        peer.waitingSince = Clock::current().now();
        return process(peer);
    }

    // Answers an unusable request with its status (and the message, as
    // plain text, when there is one) and closes afterwards.
    bool refuse(Peer& peer, int status, const std::string& message = std::string()) {
        peer.keepAlive = false;
        peer.in.clear();
        peer.inPos = 0;
        peer.headScanned = 0;
        peer.state = Peer::State::Sending;
        peer.out += "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
        if (!message.empty()) peer.out += "Content-Type: text/plain; charset=UTF-8\r\n";
        peer.out += "Content-Length: " + std::to_string(message.size()) +
                    "\r\nConnection: close\r\n\r\n" + message;
        if (!flush(peer)) return false;
        if (!peer.hasOutput()) {
            finishAnswer(peer);
            return false;
        }
        return true;
    }
};

HTTPServer::HTTPServer(MainQueue& queue) : queue_(queue) {}

HTTPServer::~HTTPServer() {
    stop();
}

void HTTPServer::setFilePath(const std::string& path) {
    if (path == filePath_) return;
    filePath_ = path;
    if (run_) WiFiPortRegistry::shared().offer(this, filePath_);
}

std::function<void()> HTTPServer::noticeOnItsWay() {
    noticesOnTheirWay_->fetch_add(1);
    return [count = noticesOnTheirWay_] { count->fetch_sub(1); };
}

void HTTPServer::setConnectionFactory(ConnectionFactory factory) {
    factory_ = std::move(factory);
}

bool HTTPServer::isLocalPeer(uint32_t peer, uint32_t listening, uint32_t netmask) {
    if ((peer >> 24) == 127) return true;
    return (peer & netmask) == (listening & netmask);
}

size_t HTTPServer::connectionCount() const {
    return run_ ? run_->peers.size() : 0;
}

uint64_t HTTPServer::inputBytesCopied() const {
    return run_ ? run_->inputCopied : 0;
}

int32_t HTTPServer::start() {
    if (run_) {
        lastErrorText_ = "The server is already running";
        return kHTTPServerErrRunning;
    }
    // The port is claimed within the process first, so that a second page
    // server of ours learns who holds it instead of a bare "in use".
    std::string heldBy;
    if (!WiFiPortRegistry::shared().claim(port_, this, holder_.empty() ? name_ : holder_, &heldBy)) {
        portHolder_ = heldBy;
        lastErrorText_ = "Port " + std::to_string(port_) + " is in use by " + heldBy;
        return kHTTPServerErrPortHeld;
    }
    portHolder_.clear();
    const int32_t result = startListening();
    if (result == kHTTPServerOk) {
        claimedPort_ = port_;
        WiFiPortRegistry::shared().offer(this, filePath_);
    } else {
        WiFiPortRegistry::shared().release(port_, this);
    }
    return result;
}

int32_t HTTPServer::startListening() {
    if (!factory_) {
        lastErrorText_ = "No connection class";
        return kHTTPServerErrInvalidArgument;
    }
    std::string address = interfaceAddress_.empty() ? wifi_local_ipv4_address() : interfaceAddress_;
    if (address.empty()) {
        lastErrorText_ = "No network address to serve on";
        return kHTTPServerErrInvalidArgument;
    }
    in_addr bindAddress{};
    if (inet_pton(AF_INET, address.c_str(), &bindAddress) != 1) {
        lastErrorText_ = "Not an IPv4 address: " + address;
        return kHTTPServerErrInvalidArgument;
    }

    auto run = std::make_shared<Run>(*this, queue_);
    run->localAddress = ntohl(bindAddress.s_addr);
    for (const NetworkInterfaces::Address& entry : NetworkInterfaces::ipv4Addresses()) {
        in_addr mask{};
        if (entry.ipv4 == address && inet_pton(AF_INET, entry.netmask.c_str(), &mask) == 1) {
            run->localMask = ntohl(mask.s_addr);
            break;
        }
    }

    run->listenFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (run->listenFd < 0) {
        lastErrorText_ = "Cannot open a socket: " + errnoText(errno);
        return kHTTPServerErrSystem;
    }
    int one = 1;
    // A port whose last connections linger in TIME_WAIT can be listened on again at once.
    setsockopt(run->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr = bindAddress;
    where.sin_port = htons(port_);
    if (bind(run->listenFd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        int error = errno;
        if (error == EADDRINUSE) {
            lastErrorText_ = "Port " + std::to_string(port_) + " is already in use on " + address;
            return kHTTPServerErrAddressInUse;
        }
        if (error == EADDRNOTAVAIL) {
            lastErrorText_ = "The address " + address + " is not an address of this machine";
            return kHTTPServerErrAddressNotAvailable;
        }
        lastErrorText_ = "Cannot listen on " + address + ":" + std::to_string(port_) + ": " +
                         errnoText(error);
        return kHTTPServerErrSystem;
    }
    if (listen(run->listenFd, 64) != 0) {
        int error = errno;
        lastErrorText_ = error == EADDRINUSE ? "Port " + std::to_string(port_) +
                                                   " is already in use on " + address
                                             : "Cannot listen: " + errnoText(error);
        return error == EADDRINUSE ? kHTTPServerErrAddressInUse : kHTTPServerErrSystem;
    }
    sockaddr_in bound{};
    socklen_t boundLength = sizeof bound;
    getsockname(run->listenFd, reinterpret_cast<sockaddr*>(&bound), &boundLength);

    run->epollFd = epoll_create1(EPOLL_CLOEXEC);
    run->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (run->epollFd < 0 || run->wakeFd < 0) {
        lastErrorText_ = "Cannot watch sockets: " + errnoText(errno);
        return kHTTPServerErrSystem;
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.u64 = kListenKey;
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = kWakeKey;
    if (epoll_ctl(run->epollFd, EPOLL_CTL_ADD, run->listenFd, &event) != 0 ||
        epoll_ctl(run->epollFd, EPOLL_CTL_ADD, run->wakeFd, &wake) != 0) {
        lastErrorText_ = "Cannot watch sockets: " + errnoText(errno);
        return kHTTPServerErrSystem;
    }
    try {
        Run* raw = run.get();
        run->watcher = std::thread([raw] { raw->watch(); });
    } catch (const std::system_error& e) {
        lastErrorText_ = std::string("Cannot start the server's thread: ") + e.what();
        return kHTTPServerErrSystem;
    }
    boundPort_ = ntohs(bound.sin_port);
    listeningAddress_ = address;
    lastErrorText_.clear();
    run->scheduleSweep();
    run_ = std::move(run);
    return kHTTPServerOk;
}

void HTTPServer::stop() {
    if (!run_) return;
    std::shared_ptr<Run> run = std::move(run_);
    run->stopping.store(true);
    uint64_t one = 1;
    ssize_t written = write(run->wakeFd, &one, sizeof one);
    (void)written;
    if (run->watcher.joinable()) run->watcher.join();
    for (MainQueue::TimerId timer : {run->sweepTimer, run->resumeTimer}) {
        if (timer != 0) queue_.cancel(timer);
    }
    // Closing the listening socket first refuses new browsers at once.
    closeFd(run->listenFd);
    run->peers.clear();
    listeningAddress_.clear();
    WiFiPortRegistry::shared().release(claimedPort_, this);
    WiFiPortRegistry::shared().withdraw(this);
    claimedPort_ = 0;
    // Tasks still queued hold only weak references and find the run gone.
}
