/*
 * Lets one process per user and home folder own a Unix socket and take lists of addresses from
 * later starts. claim() makes a process the listener; from then on socket notifiers on the event
 * loop lead to acceptConnections() and readFrom(), which hands complete messages to onMessage_.
 * sendToRunning() is the other end and blocks, with a timeout on each wait, until the listener
 * answers. Both ends find the socket through socketPath(), so they must be given the same server
 * name. connections_ is keyed by descriptor and owns what belongs to each one.
 */
#include "platform/ui/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/native/util.h"

namespace {

// Deletes a notifier once the event loop is back: one may end its own connection.
struct LaterDeleter {
    // Disabled at once because the descriptor is closed right after this, and a live notifier must
    // not watch a closed number.
    void operator()(QSocketNotifier* notifier) const {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
};

// A descriptor closed with its owner.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor to the caller, who must close it; the destructor then finds -1 and does
    // nothing.
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// True when `folder` is a real folder (not a link) of this user that nobody
// else may enter, read or write.
bool isPrivateFolder(const std::string& folder, std::string& problem) {
    struct stat st {};
    // lstat looks at the link itself, so a link to a folder fails the folder test below.
    if (::lstat(folder.c_str(), &st) != 0) {
        problem = folder + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        problem = folder + " is not a folder";
        return false;
    }
    if (st.st_uid != ::getuid()) {
        problem = folder + " belongs to another user";
        return false;
    }
    // The mask covers the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and is
    // refused.
    if ((st.st_mode & 077) != 0) {
        problem = folder + " may be entered by other users";
        return false;
    }
    return true;
}

// Waits up to the timeout for `events` on `fd`: true when they came.
bool waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int n;
    do {
        n = ::poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    // A hang-up or an error also ends the wait with true, so the caller's next call on the
    // descriptor learns what happened. A timeout gives false.
    return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
}

bool fillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // A path that exactly fills the array is refused too, which leaves room for the closing zero
    // byte set by memset. With the 108 bytes Linux has, 107 is the longest path.
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// A connection to the socket at `path` within the timeout, or -1.
int connectTo(const std::string& path, int timeoutMs) {
    sockaddr_un address;
    if (!fillAddress(path, address)) return -1;
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) return -1;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN) return -1;
        if (!waitFor(fd.get(), POLLOUT, timeoutMs)) return -1;
        int error = 0;
        socklen_t size = sizeof(error);
        // Becoming writable tells that a pending connect has finished, not that it succeeded; the
        // outcome is in SO_ERROR.
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return -1;
    }
    return fd.release();
}

}  // namespace

// One accepted connection and the bytes read from it so far. The order of members matters: they
// are destroyed from last to first, so the notifier is switched off before the descriptor it
// watches is closed.
struct SingleInstance::Connection {
    Descriptor fd;
    std::unique_ptr<QSocketNotifier, LaterDeleter> notifier;
    QByteArray buffer;
    explicit Connection(int descriptor) : fd(descriptor) {}
};

// The same home folder gives the same name in each run, and different homes get separate
// instances. The digest is cut to 16 hex digits to keep the socket path short: for user 1000 the
// name has 8 + 4 + 1 + 16 = 29 characters.
QString SingleInstance::serverNameFor(const QString& homeRoot) {
    const QByteArray digest = QCryptographicHash::hash(homeRoot.toUtf8(), QCryptographicHash::Sha256);
    return QString("tabulon-%1-%2").arg(getuid()).arg(QString::fromLatin1(digest.toHex().left(16)));
}

std::string SingleInstance::socketFolder(std::string& problem) {
    problem.clear();
    // The runtime folder, when the session has one that is really private.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        // A runtime folder that does not qualify is no error; its problem is discarded and the
        // temporary folder is tried.
        std::string ignored;
        if (isPrivateFolder(runtime, ignored)) return runtime;
    }
    const std::string folder =
        QDir::cleanPath(QDir::tempPath()).toStdString() + "/tabulon-" + std::to_string(::getuid());
    // A folder left from an earlier run is fine here. The check below decides about it, whoever
    // made it.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = folder + ": " + std::strerror(errno);
        return std::string();
    }
    return isPrivateFolder(folder, problem) ? folder : std::string();
}

SingleInstance::SingleInstance(QString serverName) : name_(std::move(serverName)) {}

SingleInstance::~SingleInstance() {
    // Connections and the accepting notifier go before the listener is closed, so no notifier is
    // left on a closed descriptor.
    connections_.clear();
    accepting_.reset();
    if (listener_ >= 0) {
        ::close(listener_);
        // Removes the socket unless a later instance has taken its place.
        struct stat st {};
        if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == boundInode_)
            ::unlink(path_.c_str());
    }
}

// Sets problem_ on failure and clears it on success, so after a later step it does not hold an old
// message.
bool SingleInstance::socketPath(std::string& path) {
    std::string problem;
    const std::string folder = socketFolder(problem);
    if (folder.empty()) {
        problem_ = QString::fromStdString("no private folder for the single-instance socket: " + problem);
        return false;
    }
    path = folder + "/" + name_.toStdString();
    sockaddr_un address;
    if (!fillAddress(path, address)) {
        problem_ = QString::fromStdString("the single-instance socket's path is too long: " + path);
        return false;
    }
    problem_.clear();
    return true;
}

// Returns false in two different cases: problem_ is empty when another instance answered, and
// holds a text when the socket could not be set up. On success this object owns the listener until
// it is destroyed.
bool SingleInstance::claim() {
    std::string path;
    if (!socketPath(path)) return false;
    // Two starts at once: the lock lets one probe, take over and listen
    // before the other probes.
    Descriptor lock(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    // If the lock file cannot be opened, the claim goes on without the lock. Otherwise the lock is
    // held until this function returns, by which time the socket is listening and the next start's
    // probe will be answered.
    if (lock.get() >= 0) {
        while (::flock(lock.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    {
        // A live listener answers; a socket file left by a crashed run does not.
        Descriptor probe(connectTo(path, kConnectTimeoutMs));
        if (probe.get() >= 0) return false;
    }
    ::unlink(path.c_str());
    sockaddr_un address;
    // The result needs no check, since socketPath() has already fitted this same path into an
    // address.
    fillAddress(path, address);
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0 || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        problem_ = QString::fromStdString("cannot make the single-instance socket " + path + ": " + std::strerror(errno));
        return false;
    }
    ::chmod(path.c_str(), 0600);
    struct stat st {};
    if (::listen(fd.get(), 16) != 0 || ::lstat(path.c_str(), &st) != 0) {
        problem_ = QString::fromStdString("cannot listen on " + path + ": " + std::strerror(errno));
        ::unlink(path.c_str());
        return false;
    }
    // Remembered so that the destructor can tell its own socket file from one a later instance has
    // put at the same path.
    boundInode_ = st.st_ino;
    path_ = path;
    // Ownership moves to the object only after all steps that can fail; on the earlier returns the
    // local descriptor closes itself.
    listener_ = fd.release();
    accepting_ = std::make_unique<QSocketNotifier>(listener_, QSocketNotifier::Read);
    QObject::connect(accepting_.get(), &QSocketNotifier::activated, accepting_.get(),
                     [this] { acceptConnections(); });
    return true;
}

void SingleInstance::acceptConnections() {
    // One notification can stand for several waiting connections, so they are taken until accept4
    // finds none. The listener is non-blocking, which is what ends the loop.
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;  // none waiting (EAGAIN), or one gone before it was taken
        }
        auto connection = std::make_unique<Connection>(fd);
        connection->notifier.reset(new QSocketNotifier(fd, QSocketNotifier::Read));
        // The handler captures the number and not the connection, so readFrom() can look it up and
        // find it gone.
        QObject::connect(connection->notifier.get(), &QSocketNotifier::activated, connection->notifier.get(),
                         [this, fd] { readFrom(fd); });
        connections_[fd] = std::move(connection);
    }
}

// Erasing closes the descriptor and disables its notifier. The notifier object lives until the
// event loop runs again, so this may be called from inside its own signal.
void SingleInstance::drop(int fd) { connections_.erase(fd); }

// Collects what has arrived on one connection and acts once the message is complete; until then
// the bytes wait in the connection's buffer for the next notification.
void SingleInstance::readFrom(int fd) {
    auto found = connections_.find(fd);
    if (found == connections_.end()) return;
    Connection& connection = *found->second;
    char chunk[16 * 1024];
    bool ended = false;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n > 0) {
            connection.buffer.append(chunk, n);
            // Checked after each chunk, so a sender that does not stop cannot grow the buffer
            // without bound. A message of exactly the limit is still accepted.
            if (connection.buffer.size() > kMaxMessageBytes) {
                drop(fd);
                return;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        ended = true;  // the other end has gone (or failed)
        break;
    }
    // A message ends with an empty line; an incomplete one is dropped with its connection.
    const QByteArray& buffer = connection.buffer;
    // Two addresses arrive as "a\nb\n\n", which ends with an empty line. With no addresses the
    // whole message is a single "\n", hence the second test; it reaches the handler as an empty
    // list.
    const bool complete = buffer.endsWith("\n\n") || buffer == "\n";
    if (!complete) {
        if (ended) drop(fd);
        return;
    }
    QStringList urls;
    for (const QByteArray& line : buffer.split('\n')) {
        const std::string bytes = line.trimmed().toStdString();
        // Blank lines, including the closing one, and lines that are not UTF-8 are skipped without
        // failing the rest of the message.
        if (bytes.empty() || !util_is_utf8(bytes)) continue;
        urls << QString::fromStdString(bytes);
    }
    // Emptied so that a further message on this connection starts afresh. If the sender has
    // already gone there is nobody to answer, and the connection is dropped, but its addresses are
    // still handled.
    connection.buffer.clear();
    // The answer is three bytes on a fresh connection: it fits the socket's buffer.
    if (!ended) (void)!::send(fd, "ok\n", 3, MSG_NOSIGNAL);
    else drop(fd);
    // The handler may run the event loop (and so end this connection): the
    // connection is not touched after it.
    if (onMessage_) onMessage_(urls);
}

// True only when the running instance has confirmed the message with "ok". False covers both no
// listener and an exchange that broke off, so the addresses may have arrived even then.
bool SingleInstance::sendToRunning(const QStringList& urls) {
    std::string path;
    if (!socketPath(path)) return false;
    Descriptor fd(connectTo(path, kConnectTimeoutMs));
    if (fd.get() < 0) return false;
    QByteArray message;
    for (const QString& url : urls) {
        // A line break separates addresses in the message, so an address containing one cannot be
        // sent and is left out.
        if (url.contains('\n')) continue;
        message += url.toUtf8() + '\n';
    }
    message += '\n';
    qsizetype sent = 0;
    while (sent < message.size()) {
        // A send may take just part of the message, so each round continues from what is already
        // sent. MSG_NOSIGNAL turns a vanished listener into an error return instead of a signal
        // that would end the process.
        const ssize_t n = ::send(fd.get(), message.constData() + sent, static_cast<size_t>(message.size() - sent),
                                 MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The socket's buffer is full; sending resumes when the listener has read some of it.
            if (!waitFor(fd.get(), POLLOUT, kConnectTimeoutMs)) return false;
        } else {
            return false;
        }
    }
    QByteArray reply;
    // The answer may come in pieces, so reading goes on until its line break. The timeout applies
    // to each wait, not to the whole exchange.
    while (!reply.contains('\n')) {
        if (!waitFor(fd.get(), POLLIN, kConnectTimeoutMs)) return false;
        char chunk[64];
        const ssize_t n = ::read(fd.get(), chunk, sizeof(chunk));
        if (n > 0) {
            reply.append(chunk, n);
        } else if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        } else {
            // The connection ended or failed; what has arrived so far decides the result, and an
            // empty reply counts as failure.
            break;
        }
    }
    return reply.startsWith("ok");
}
