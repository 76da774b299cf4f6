// A small HTTP/1.1 server for the pages served on the local network. It
// listens on one IPv4 address and port, makes one connection object per
// browser connection (the connection class, see HTTPConnection.h) and drives
// it through that class's hooks. It serves nothing by itself: every answer
// comes from the connection object.
//
// Threads: the server object, its connections and every hook belong to the
// thread that drives the main queue given at construction (the main thread in
// the application, the test's thread in tests). One watcher thread per
// running server waits in epoll for sockets that are ready and posts one task
// per ready socket to that queue; the task does the reading, parsing and
// writing. Each socket is watched one-shot and re-armed only when its task has
// run, so the watcher never runs ahead of the main thread: a socket's unread
// bytes stay in the kernel until the main thread wants them, which bounds the
// memory of an upload by one read buffer (256 KiB) however large it is.
// An I/O thread was chosen over adding socket watching to MainQueue: the main
// queue is driven by whatever host loop runs it (Qt's event loop in the
// application, a plain loop in tests), and a thread that only posts keeps the
// server independent of that host.
//
// Answers: the response of a request is sent from a task queued behind
// whatever the hooks posted meanwhile, so a notification posted by a hook on
// the same queue reaches its observers before the browser gets the page.
// A Kind::None answer is "404 Not Found"; a method the connection refuses is
// "405 Method Not Allowed"; a body the connection has no use for
// (HTTPConnection::acceptsBody) "413 Content Too Large", before a byte of it
// is read; a malformed head "400", a head above 64 KiB "431", a body in
// chunked encoding "411", a transfer beyond the bounds below "503"; those
// six close the connection.
// Connections are kept alive between requests as HTTP/1.1 allows.
//
// Bounds: a connection is closed when its request head has not come complete
// within the request timeout of the connection starting to wait for it
// (accepted, or its last answer sent), or when no byte has moved either way
// for the idle timeout, or when its body comes slower than
// kMinBodyBytesPerSecond over a window of kBodyRateWindowSeconds (a peer
// that announces a large body and sends a byte now and then would otherwise
// hold its place for as long as it likes); all on the process clock.
// Transfers (a body being taken, a file being sent) hold at most
// kMaxTransfers places, so that kPlacesKeptForPages are left for page loads
// and the answers to uploads, and one peer address at most
// kMaxTransfersPerAddress (a browser uses a page at a time); a transfer
// beyond either is answered "503" and its connection closed, except that,
// with every transfer place taken, an address holding two or more fewer than
// another takes the place of that address's newest transfer. At most
// kMaxConnections are open: a new one then takes the place of the one that
// has waited longest for a request, else of the one whose body has come, or
// whose answer the browser has taken while the socket was full, slowest
// since it began, if that is below the minimum rate and it began more than
// kPaceGraceSeconds ago (a peer that asks for a large file and reads it a
// trickle at a time would otherwise hold its place as long as it keeps a
// byte moving); either taken from the address that holds the most
// connections, and a slow one never the only connection of an address while
// another holds more. It waits in the backlog while all are busy and keep
// their pace.
// When the process runs out of descriptors the same happens; when nothing
// can be closed, accepting rests (logged once) until a connection closes or
// a second has passed.
//
// Peers: only a peer in the subnet of the interface that owns the listening
// address, or on the loopback network, is served; any other connection is
// closed at once, since the pages are meant for a device on the same network.
//
// Result codes: kHTTPServerOk (0) or one of the negative codes below; the
// text of the last failure is lastErrorText().
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/MainQueue.h"
#include "transfer/wifi/HTTPConnection.h"

constexpr int32_t kHTTPServerOk = 0;
// No connection class, or no address to listen on, or an address that is not IPv4.
constexpr int32_t kHTTPServerErrInvalidArgument = -1;
// The port is taken on that address; the server stays stopped and start() may be tried again.
constexpr int32_t kHTTPServerErrAddressInUse = -2;
// The address is not one of this machine's.
constexpr int32_t kHTTPServerErrAddressNotAvailable = -3;
// The system refused a socket, epoll, eventfd or thread.
constexpr int32_t kHTTPServerErrSystem = -4;
// start() while the server runs.
constexpr int32_t kHTTPServerErrRunning = -5;
// Another server of this process holds the port (WiFiPortRegistry.h);
// portHolder() describes it. start() may be tried again once it has stopped.
constexpr int32_t kHTTPServerErrPortHeld = -6;

class HTTPServer {
  public:
    using ConnectionFactory = std::function<std::unique_ptr<HTTPConnection>(HTTPServer&)>;

    // The queue must outlive the server.
    explicit HTTPServer(MainQueue& queue = MainQueue::main());
    // Stops the server.
    ~HTTPServer();
    HTTPServer(const HTTPServer&) = delete;
    HTTPServer& operator=(const HTTPServer&) = delete;

    // The class whose objects serve the connections.
    template <class Connection>
    void setConnectionClass() {
        setConnectionFactory(
            [](HTTPServer& server) { return std::make_unique<Connection>(server); });
    }
    void setConnectionFactory(ConnectionFactory factory);

    // The name the connection classes tell their servers apart by ("importlocal").
    void setName(const std::string& name) { name_ = name; }
    const std::string& name() const { return name_; }

    // Who runs the server, in English words for the user ("the old version's
    // Import tab"); another server refused the same port is told this. Empty:
    // the name.
    void setHolder(const std::string& holder) { holder_ = holder; }
    // After kHTTPServerErrPortHeld: the holder of the port; empty otherwise.
    const std::string& portHolder() const { return portHolder_; }

    // The port to listen on (0: any free port). While the server runs, port()
    // gives the port it listens on.
    void setPort(uint16_t port) { port_ = port; }
    uint16_t port() const { return run_ ? boundPort_ : port_; }

    // The IPv4 address to listen on, in dotted form. Empty (the default): the
    // address of the configured Wi-Fi interface at start (WiFiNetwork.h).
    void setInterfaceAddress(const std::string& address) { interfaceAddress_ = address; }
    // The address the running server listens on; empty while stopped.
    const std::string& listeningAddress() const { return listeningAddress_; }

    // Whether the owner takes uploads now: while `busy` answers true (it is
    // asked on the server's thread once an upload's body has come), the
    // upload connections store nothing and answer "503" with the failure
    // page saying another file is being imported (WiFiUploadConnection.h).
    // An owner with such a rule is busy as well while a notice of a stored
    // upload is on its way to it (noticeOnItsWay()): it takes that file
    // when the notice arrives, so a second upload finished in the same turn
    // of the queue would be told it was taken and then not be read.
    // Empty (the default): never busy.
    void setBusy(std::function<bool()> busy) { busy_ = std::move(busy); }
    bool isBusy() const { return busy_ && (noticesOnTheirWay_->load() > 0 || busy_()); }
    // Counts a notice to the owner as on its way until the returned call has
    // been made (once, from any thread, also after the server has gone).
    std::function<void()> noticeOnItsWay();

    // The file a download page offers (full path); stored only when it
    // differs. While the server runs, the file is known as offered
    // (WiFiPortRegistry), so that no upload replaces it.
    void setFilePath(const std::string& path);
    const std::string& filePath() const { return filePath_; }

    // Opens the listening socket and starts serving. kHTTPServerOk or a code
    // above; on failure nothing stays open and start() may be called again.
    int32_t start();
    // Closes the listening socket and every connection at once (an upload in
    // progress is abandoned) and joins the watcher. Safe when stopped. Must
    // not be called from inside a connection's hook.
    void stop();
    bool isRunning() const { return run_ != nullptr; }
    std::string lastErrorText() const { return lastErrorText_; }

    // Browser connections open right now.
    size_t connectionCount() const;
    // Bytes of the browsers' input that the server has copied between its
    // own buffers since it started (each byte kept for a later step counts
    // once per copy). Requests are taken from the input in place, so this
    // stays within a small multiple of what the browsers sent, also when one
    // sends thousands of requests at once.
    uint64_t inputBytesCopied() const;

    // The bounds above.
    static constexpr size_t kMaxConnections = 256;
    static constexpr int kRequestTimeoutSeconds = 30;
    static constexpr int kIdleTimeoutSeconds = 60;
    // The slowest pace of a body that keeps its connection, over a window as
    // long as the idle timeout (a body that stops altogether is closed at the
    // same time either way): a browser on the same network sends far faster,
    // even on a weak link. At the cap, also the pace below which an answer's
    // reader gives up its place.
    static constexpr double kMinBodyBytesPerSecond = 4096;
    static constexpr double kBodyRateWindowSeconds = kIdleTimeoutSeconds;
    // A body or answer this young is not closed for its pace: a browser may
    // wait for "100 Continue", or its link start slowly, before bytes move.
    static constexpr double kPaceGraceSeconds = 10;
    // The places transfers may hold, and those one address may hold of them.
    static constexpr size_t kPlacesKeptForPages = 32;
    static constexpr size_t kMaxTransfers = kMaxConnections - kPlacesKeptForPages;
    static constexpr size_t kMaxTransfersPerAddress = 16;

    // The peer rule: an IPv4 peer is served when it is on the loopback
    // network (127.0.0.0/8) or in the listening address's subnet. Addresses
    // and mask in host byte order.
    static bool isLocalPeer(uint32_t peer, uint32_t listening, uint32_t netmask);

  private:
    struct Run;
    int32_t startListening();

    MainQueue& queue_;
    ConnectionFactory factory_;
    std::string name_;
    std::string holder_;
    std::string portHolder_;
    // The port claimed in the registry while running (0: none).
    uint16_t claimedPort_ = 0;
    uint16_t port_ = 0;
    uint16_t boundPort_ = 0;
    std::string interfaceAddress_;
    std::string listeningAddress_;
    std::string filePath_;
    std::function<bool()> busy_;
    std::shared_ptr<std::atomic<int>> noticesOnTheirWay_ = std::make_shared<std::atomic<int>>(0);
    std::string lastErrorText_;
    std::shared_ptr<Run> run_;
};
