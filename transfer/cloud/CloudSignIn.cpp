#include "transfer/cloud/CloudSignIn.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/native/SharedLibrary.h"
#include "platform/native/util_native.h"
#include "transfer/cloud/CloudHttp.h"
#include "transfer/cloud/CloudSession.h"
#include "transfer/cloud/CloudSettings.h"
#include "transfer/cloud/CloudStorageHelper.h"
#include "transfer/cloud/CloudWorkers.h"

extern char** environ;

namespace {

// A sign-in waits this long for its redirect.
constexpr double kPendingSeconds = 600.0;

// Base64 with the URL alphabet and no "=" padding, so the result can stand in a query. Three bytes
// give four characters; a rest of one byte gives two and a rest of two gives three. The single
// byte 0xFF becomes "_w": its top six bits are 63, and the two left over, padded with zeros, make
// 48.
std::string base64Url(const unsigned char* data, size_t size) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    size_t i = 0;
    for (; i + 2 < size; i += 3) {
        unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    if (size - i == 1) {
        unsigned v = data[i] << 16;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
    } else if (size - i == 2) {
        unsigned v = (data[i] << 16) | (data[i + 1] << 8);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
    }
    return out;
}

// The crypto library's random bytes and SHA-256, opened on the first sign-in
// rather than linked: no start of the application needs it before. Null
// when it cannot be opened.
struct Crypto {
    decltype(&::RAND_bytes) randBytes = nullptr;
    decltype(&::EVP_Digest) digest = nullptr;
    decltype(&::EVP_sha256) sha256 = nullptr;

    static const Crypto* shared() {
        // The static initialiser runs once even when several threads arrive together, and a
        // failure is kept as well: after a null result the library is not tried again in this
        // process. The library object is static too, so that the function pointers found in it
        // stay valid.
        static const Crypto* loaded = []() -> const Crypto* {
            static SharedLibrary library;
            static Crypto crypto;
            if (library.open({"libcrypto.so.3"}) == 0 && library.find("RAND_bytes", crypto.randBytes) &&
                library.find("EVP_Digest", crypto.digest) && library.find("EVP_sha256", crypto.sha256))
                return &crypto;
            util_log_native("cloud sign-in: the crypto library cannot be loaded: " + library.error());
            return nullptr;
        }();
        return loaded;
    }
};

// Gives nullopt when the library is missing or RAND_bytes does not return 1; the buffer is then
// still zeros and must not become a token.
std::optional<std::string> randomToken(size_t bytes) {
    const Crypto* crypto = Crypto::shared();
    std::vector<unsigned char> buffer(bytes);
    if (crypto == nullptr || crypto->randBytes(buffer.data(), static_cast<int>(buffer.size())) != 1)
        return std::nullopt;
    return base64Url(buffer.data(), buffer.size());
}

// The hash is taken over the characters of the text, not over the bytes it was encoded from.
// PKCE's S256 method asks for just that, as the service repeats the sum on the verifier it
// receives as text.
std::optional<std::string> sha256Base64Url(const std::string& text) {
    const Crypto* crypto = Crypto::shared();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (crypto == nullptr ||
        crypto->digest(text.data(), text.size(), digest, &length, crypto->sha256(), nullptr) != 1)
        return std::nullopt;
    return base64Url(digest, length);
}

// True means only that the program was started, not that a browser showed the page. The address is
// passed as one argument without a shell, so its "&" and "?" need no quoting.
bool openWithXdgOpen(const std::string& url) {
    pid_t pid = 0;
    std::string program = "xdg-open";
    std::vector<char*> argv = {program.data(), const_cast<char*>(url.c_str()), nullptr};
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) return false;
    // Reap it off the caller's thread; xdg-open returns once the browser has the address.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

struct ParsedUrl {
    std::string base;  // everything before "?" or "#"
    std::map<std::string, std::string> query;
    bool hasFragment = false;
};

// The fragment is cut off first, so a "?" behind "#" does not start a query. Of a repeated name
// the first value stays: "a=1&a=2" gives "1". A name without "=" gets an empty value, and empty
// pairs are skipped. Names and values are decoded only after the split, so an encoded "&" or "="
// stays within its part.
ParsedUrl parseUrl(const std::string& url) {
    ParsedUrl p;
    size_t hash = url.find('#');
    p.hasFragment = hash != std::string::npos;
    std::string head = url.substr(0, hash);
    size_t q = head.find('?');
    p.base = head.substr(0, q);
    if (q == std::string::npos) return p;
    std::string query = head.substr(q + 1);
    size_t start = 0;
    while (start <= query.size()) {
        size_t amp = query.find('&', start);
        std::string pair = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            std::string name = CloudHttp::urlDecode(pair.substr(0, eq), true);
            std::string value = eq == std::string::npos ? std::string() : CloudHttp::urlDecode(pair.substr(eq + 1), true);
            if (!p.query.count(name)) p.query[name] = value;
        }
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return p;
}

// Compares redirect addresses without regard to the case of scheme and host.
std::string normaliseBase(const std::string& base) {
    std::string out = base;
    size_t scheme = out.find("://");
    size_t hostEnd = scheme == std::string::npos ? 0 : out.find('/', scheme + 3);
    if (hostEnd == std::string::npos) hostEnd = out.size();
    for (size_t i = 0; i < hostEnd; ++i) out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    if (!out.empty() && out.back() == '/' && hostEnd < out.size() && out.size() - 1 == hostEnd) out.pop_back();
    return out;
}

// A loopback listener for one sign-in's redirect. Its thread touches only the
// shared state, so the handle may go while a request is being answered.
class LoopbackListener {
  public:
    // Held jointly by the handle and the thread; the last to let go closes the listening socket.
    // origin and deadline are written before the thread starts and only read afterwards, so stop
    // alone has to be atomic.
    struct State {
        int fd = -1;
        std::atomic<bool> stop{false};
        std::string origin;  // "http://127.0.0.1:port"
        Clock::time_point deadline;
        ~State() {
            if (fd >= 0) ::close(fd);
        }
    };

    // Listens on 127.0.0.1 at the port (0: any free one).
    static std::unique_ptr<LoopbackListener> start(int port, double seconds) {
        auto state = std::make_shared<State>();
        state->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (state->fd < 0) return nullptr;
        // Lets a fixed port be bound again while closed connections of an earlier sign-in still
        // linger on it.
        int yes = 1;
        ::setsockopt(state->fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        if (::bind(state->fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(state->fd, static_cast<int>(kMaxClients)) != 0) {
            return nullptr;
        }
        // With port 0 the system picks the port at bind, so the real number has to be asked for
        // before the origin can be written.
        socklen_t len = sizeof addr;
        ::getsockname(state->fd, reinterpret_cast<sockaddr*>(&addr), &len);
        state->origin = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
        state->deadline = Clock::current().now() + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(seconds));
        auto listener = std::unique_ptr<LoopbackListener>(new LoopbackListener(state));
        listener->thread_ = std::thread([state] { run(state); });
        return listener;
    }

    // A redirect that the listener itself receives ends here on the listener's own thread, by way
    // of answer and handleOpenUrl. A thread cannot join itself, so it is detached and leaves run
    // by the stop flag, with State kept alive by its own pointer. Any other caller waits for the
    // thread to end, and so must not hold the registry's mutex.
    ~LoopbackListener() {
        state_->stop = true;
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else if (thread_.joinable()) {
            thread_.join();
        }
    }

    const std::string& origin() const { return state_->origin; }

  private:
    explicit LoopbackListener(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // Connections read at once; one more pushes out the one open longest, so
    // programs that open connections and send nothing cannot hold back the
    // browser's redirect.
    static constexpr size_t kMaxClients = 16;
    // A request head must come within this time (real time: it is the
    // network's) and this size; a connection past either is refused.
    static constexpr std::chrono::seconds kHeadTime{5};
    static constexpr size_t kMaxHead = 16384;

    // One accepted connection. run owns the descriptor and closes it when the entry leaves the
    // list. Entries stay in order of arrival, so the front one has been open longest.
    struct Client {
        int fd = -1;
        std::string head;
        std::chrono::steady_clock::time_point since;
    };

    // Serves every connection side by side: each poll round reads what has
    // come on each one and answers the ones whose head is whole, too long,
    // ended by the peer or out of time.
    static void run(std::shared_ptr<State> state) {
        std::vector<Client> clients;
        std::vector<pollfd> fds;
        while (!state->stop) {
            if (Clock::current().now() > state->deadline) break;
            // Entry 0 is the listening socket and client i sits at i + 1. The client list must not
            // change between here and the end of the read loop, or the answers of poll would be
            // matched to the wrong connections.
            fds.assign(1, pollfd{state->fd, POLLIN, 0});
            for (const Client& c : clients) fds.push_back(pollfd{c.fd, POLLIN, 0});
            // The 100 ms limit bounds how long a set stop flag, the deadline or a client's head
            // time goes unnoticed when nothing arrives.
            if (::poll(fds.data(), fds.size(), 100) < 0) continue;
            const auto now = std::chrono::steady_clock::now();
            size_t kept = 0;
            for (size_t i = 0; i < clients.size(); ++i) {
                Client& c = clients[i];
                bool ended = false;
                // Any event counts, not only POLLIN: after a hang-up or an error recv reports the
                // end, and the client is dropped instead of waking poll again and again.
                if (fds[i + 1].revents != 0) {
                    char buffer[2048];
                    // One read a round for each client. The size is tested after appending, so a
                    // head can grow to 16383 + 2048 = 18431 bytes before it is closed.
                    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
                    if (n > 0) {
                        c.head.append(buffer, static_cast<size_t>(n));
                    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                        ended = true;
                    }
                }
                const bool whole = c.head.find("\r\n\r\n") != std::string::npos;
                if (whole || ended || c.head.size() >= kMaxHead || now - c.since > kHeadTime) {
                    // Only the request line counts: what came of the head is read, whole or not.
                    answer(*state, c.fd, c.head);
                    ::close(c.fd);
                    continue;
                }
                // Moves the clients that stay down over the closed ones and keeps their order; the
                // resize below cuts off what is left over.
                if (kept != i) clients[kept] = std::move(c);
                ++kept;
            }
            clients.resize(kept);
            // stop is looked at again because an answer above may have taken the redirect and
            // destroyed the listener's handle; no new connection is wanted then.
            if (state->stop || (fds[0].revents & POLLIN) == 0) continue;
            // Non-blocking, so that a recv with nothing to read returns at once instead of holding
            // up the other clients.
            const int fd = ::accept4(state->fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) continue;
            // The longest-open client is answered by what it has sent so far, then closed; the new
            // one takes its place and the count stays at 16.
            if (clients.size() >= kMaxClients) {
                answer(*state, clients.front().fd, clients.front().head);
                ::close(clients.front().fd);
                clients.erase(clients.begin());
            }
            clients.push_back(Client{fd, std::string(), now});
        }
        // Connections still open are closed without an answer. The listening socket is left to
        // State's destructor.
        for (const Client& c : clients) ::close(c.fd);
    }

    // Answers a request head (or what came of it) by its request line.
    static void answer(State& state, int client, const std::string& head) {
        bool taken = false;
        // From "GET /cb?code=x HTTP/1.1" the target is "/cb?code=x", the text between the first
        // two spaces. Joined to the origin it gives a full address that handleOpenUrl can compare
        // with the one begin registered. Other methods, and targets that do not start with "/",
        // get the 400 answer.
        if (head.rfind("GET ", 0) == 0) {
            size_t end = head.find(' ', 4);
            std::string target = head.substr(4, end == std::string::npos ? std::string::npos : end - 4);
            if (!target.empty() && target.front() == '/') {
                taken = CloudSignIn::handleOpenUrl(state.origin + target);
            }
        }
        std::string text = taken ? "Sign-in finished. You may close this window and return to Tabulon."
                                 : "This sign-in is not expected. Please start it again from Tabulon.";
        std::string out = std::string("HTTP/1.1 ") + (taken ? "200 OK" : "400 Bad Request") +
                          "\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
                          "Connection: close\r\nContent-Length: " +
                          std::to_string(text.size()) + "\r\n\r\n" + text;
        // A fresh connection's send buffer holds the short answer; a peer
        // that reads nothing cannot make the listener wait.
        ::send(client, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    std::shared_ptr<State> state_;
    std::thread thread_;
};

// One sign-in between begin and its redirect. It leaves the registry by being claimed in
// handleOpenUrl, dropped by cancel or replaced by a newer one. The verifier stays here until the
// exchange; the browser is given only its hash.
struct Pending {
    int32_t cloudType = 0;
    std::string state;
    std::string verifier;
    std::string redirectUri;
    // A copy from the time of begin, so the code is exchanged with the token address and client id
    // that the sign-in started with, even if the defaults have changed since.
    CloudServiceSettings settings;
    CloudSignIn::Completion completion;
    std::unique_ptr<LoopbackListener> listener;
    Clock::time_point deadline;
};

// The map is keyed by cloud type, so a service has at most one sign-in waiting. The mutex covers
// pending and hook.
struct Registry {
    std::mutex mutex;
    std::map<int32_t, std::unique_ptr<Pending>> pending;
    CloudSignIn::BrowserHook hook;
    // Workers of the code exchanges; joined when the process ends.
    CloudWorkers workers;
};

Registry& registry() {
    static Registry r;  // its workers are joined when the process ends
    return r;
}

// Reports an outcome on the main queue, whichever thread found it. Dropbox alone also gets a
// notification, posted before the completion runs; a cancel carries the error details there as a
// failure does. sender is passed along as a bare address and is not dereferenced here.
void finish(int32_t cloudType, CloudSignIn::Completion completion, CloudAuthResult result, const void* sender) {
    MainQueue::main().post([cloudType, completion = std::move(completion), result, sender] {
        if (cloudType == kCloudTypeDropbox) {
            NotificationUserInfo info;
            info["authResult"] = std::string(result.kind == CloudAuthResult::kSuccess  ? "success"
                                             : result.kind == CloudAuthResult::kCancel ? "cancel"
                                                                                        : "error");
            if (result.kind != CloudAuthResult::kSuccess && result.error) {
                info["errorDescription"] = result.error->description;
                info["errorCode"] = static_cast<int64_t>(result.error->code);
                info["errorStatus"] = static_cast<int64_t>(result.error->httpStatus);
            }
            NotificationCenter::defaultCenter().post(QXDropboxAuthResultNotification, sender, info);
        }
        if (completion) completion(result);
    });
}

CloudAuthResult failure(CloudErrorPtr error) { return CloudAuthResult{CloudAuthResult::kError, std::move(error), {}}; }

std::string joinQuery(const std::string& address, const std::string& query) {
    return address + (address.find('?') == std::string::npos ? "?" : "&") + query;
}

}  // namespace

void CloudSignIn::setBrowserHook(BrowserHook hook) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.hook = std::move(hook);
}

int32_t CloudSignIn::begin(int32_t cloudType, Completion completion) {
    CloudServiceSettings settings = CloudServiceSettings::load(cloudType);
    // A refusal is told twice: by the returned code and, through finish, to the completion. It
    // passes on a copy, so the completion remains usable for a later refusal.
    auto refuse = [&](int32_t code, const std::string& text) {
        util_log_native("cloud sign-in: not started, code " + std::to_string(code));
        finish(cloudType, completion, failure(makeCloudError(code, 0, text)), nullptr);
        return code;
    };
    // The service's earlier sign-in is dropped before anything is checked, so it is gone even when
    // this one is then refused.
    cancel(cloudType);
    if (settings.clientId.empty()) {
        // Says where the registration goes, so that the person can give one.
        return refuse(kCloudErrAuth, "This build has no application registration for the service. Its id goes in "
                                     "the setting \"" + CloudServiceSettings::settingKey(cloudType, "client_id") +
                                     "\" of Library/Preferences/defaults.json (the README says how to register one).");
    }
    if (!cloudAddressAllowed(settings.authorizeUrl) || !cloudAddressAllowed(settings.tokenUrl)) {
        return refuse(kCloudErrInsecure, "The address is refused: only https, or http to this computer.");
    }
    auto pending = std::make_unique<Pending>();
    pending->cloudType = cloudType;
    // 32 bytes give a state of 43 characters, and 48 bytes give a verifier of 64, within the 43 to
    // 128 that PKCE allows.
    std::optional<std::string> state = randomToken(32);
    std::optional<std::string> verifier = randomToken(48);
    std::optional<std::string> challenge = verifier ? sha256Base64Url(*verifier) : std::nullopt;
    if (!state || !verifier || !challenge) return refuse(kCloudErrAuth, "The sign-in cannot be prepared.");
    pending->state = *state;
    pending->verifier = *verifier;
    pending->settings = settings;
    pending->completion = completion;
    pending->deadline = Clock::current().now() + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(kPendingSeconds));

    // No redirect address, or one on this computer: our own loopback listener.
    std::string redirect = settings.redirectUri;
    // An http address that passes cloudAddressAllowed must be a loopback one. For other redirects,
    // such as https or a scheme of the application's own, no listener is made, and the answer has
    // to be brought to handleOpenUrl by its receiver.
    bool loopback = redirect.empty() || (redirect.rfind("http://", 0) == 0 && cloudAddressAllowed(redirect));
    if (loopback) {
        int port = 0;
        std::string path = "/oauth2/callback";
        if (!redirect.empty()) {
            ParsedUrl p = parseUrl(redirect);
            std::string rest = p.base.substr(7);
            size_t slash = rest.find('/');
            std::string authority = rest.substr(0, slash);
            path = slash == std::string::npos ? "/" : rest.substr(slash);
            size_t colon = authority.rfind(':');
            port = colon == std::string::npos ? 80 : std::atoi(authority.c_str() + colon + 1);
        }
        pending->listener = LoopbackListener::start(port, kPendingSeconds);
        if (!pending->listener) return refuse(kCloudErrAuth, "The sign-in cannot listen for its answer.");
        redirect = pending->listener->origin() + path;
    }
    pending->redirectUri = redirect;

    std::vector<std::pair<std::string, std::string>> query = {{"response_type", "code"},
                                                              {"client_id", settings.clientId},
                                                              {"redirect_uri", redirect},
                                                              {"state", pending->state},
                                                              {"code_challenge", *challenge},
                                                              {"code_challenge_method", "S256"}};
    // Dropbox and Google hand out a refresh token only when offline access is asked for; without
    // one the session would end with its first access token.
    if (cloudType == kCloudTypeDropbox) query.emplace_back("token_access_type", "offline");
    if (cloudType == kCloudTypeGoogleDrive) {
        query.emplace_back("scope", "https://www.googleapis.com/auth/drive.file");
        query.emplace_back("access_type", "offline");
    }
    std::string address = joinQuery(settings.authorizeUrl, CloudHttp::formEncode(query));

    // The sign-in is registered before the browser opens, because the redirect may come back
    // before the opening call returns. The hook is copied and called outside the lock, so it may
    // itself call handleOpenUrl. After the move below, pending is null and must not be used.
    BrowserHook hook;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        hook = r.hook;
        r.pending[cloudType] = std::move(pending);
    }
    util_log_native("cloud sign-in: started for type " + std::to_string(cloudType));
    bool opened = hook ? hook(address) : openWithXdgOpen(address);
    if (!opened) {
        // Takes the entry back out and stops its listener. cancel does not call the completion;
        // the refusal on the next line does.
        cancel(cloudType);
        return refuse(kCloudErrAuth, "The browser cannot be opened for the sign-in.");
    }
    return 0;
}

// True means that the redirect belonged to a waiting sign-in and was used up, even when it carries
// the service's refusal; how the sign-in ended is told by finish. The address is matched first,
// then state, deadline and form. A redirect that fails one of these leaves the entry in place, so
// the right one can still arrive.
bool CloudSignIn::handleOpenUrl(const std::string& url, const void* sender) {
    ParsedUrl parsed = parseUrl(url);
    std::unique_ptr<Pending> taken;
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        for (auto it = r.pending.begin(); it != r.pending.end(); ++it) {
            Pending& p = *it->second;
            if (normaliseBase(parseUrl(p.redirectUri).base) != normaliseBase(parsed.base)) continue;
            auto state = parsed.query.find("state");
            if (state == parsed.query.end() || state->second != p.state) {
                util_log_native("cloud sign-in: redirect refused, state does not match");
                return false;
            }
            if (Clock::current().now() > p.deadline) {
                util_log_native("cloud sign-in: redirect refused, the sign-in has expired");
                return false;
            }
            // Only the authorisation-code form; a token in the redirect is never taken.
            if (parsed.hasFragment || parsed.query.count("access_token") || parsed.query.count("token") ||
                (!parsed.query.count("code") && !parsed.query.count("error"))) {
                util_log_native("cloud sign-in: redirect refused, not an authorisation code");
                return false;
            }
            // Claimed and erased under the lock, so the same redirect delivered again finds
            // nothing. The erase makes the iterator invalid, hence the break.
            taken = std::move(it->second);
            r.pending.erase(it);
            break;
        }
    }
    if (!taken) return false;
    int32_t cloudType = taken->cloudType;
    if (parsed.query.count("error")) {
        std::string error = parsed.query["error"];
        util_log_native("cloud sign-in: refused by the service for type " + std::to_string(cloudType));
        CloudAuthResult result;
        // access_denied is OAuth's answer when the user declines, so it is reported as a cancel
        // and not as a failure.
        if (error == "access_denied") {
            result.kind = CloudAuthResult::kCancel;
            result.error = makeCloudError(kCloudErrAuth, 0, "The sign-in was cancelled.");
        } else {
            result = failure(makeCloudError(kCloudErrAuth, 0, "The service refused the sign-in."));
        }
        finish(cloudType, std::move(taken->completion), result, sender);
        std::unique_ptr<LoopbackListener> listener = std::move(taken->listener);
        return true;
    }
    std::string code = parsed.query["code"];
    // Shared ownership keeps the worker's lambda copyable, which a captured unique_ptr would not.
    std::shared_ptr<Pending> shared(taken.release());
    // Taken out of the shared entry so that the listener ends when this call returns. Left inside,
    // it would keep its port until the worker had finished the exchange.
    std::unique_ptr<LoopbackListener> listener = std::move(shared->listener);
    // The exchange waits on the network, so it runs on a worker and the caller goes on at once.
    // For the listener's thread this means that the browser gets its page before the outcome is
    // known.
    r.workers.start([shared, code, sender] {
        std::string scope;
        CloudErrorPtr error = CloudSession::exchangeCode(shared->cloudType, shared->settings, code, shared->verifier,
                                                         shared->redirectUri, &scope);
        util_log_native("cloud sign-in: type " + std::to_string(shared->cloudType) +
                        (error ? " failed, status " + std::to_string(error->httpStatus) : " signed in"));
        finish(shared->cloudType, shared->completion,
               error ? failure(error) : CloudAuthResult{CloudAuthResult::kSuccess, nullptr, scope}, sender);
    });
    return true;
}

// Turns false as soon as the redirect is claimed, even while the code exchange is still running.
bool CloudSignIn::pending(int32_t cloudType) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.pending.count(cloudType) != 0;
}

// Drops a waiting sign-in without calling its completion; an exchange already under way goes on.
// dropped is declared outside the locked block because destroying it joins the listener's thread,
// which may be waiting for this mutex in handleOpenUrl. Destroyed under the lock, the two would
// wait for each other for ever.
void CloudSignIn::cancel(int32_t cloudType) {
    std::unique_ptr<Pending> dropped;
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.pending.find(cloudType);
        if (it == r.pending.end()) return;
        dropped = std::move(it->second);
        r.pending.erase(it);
    }
}
