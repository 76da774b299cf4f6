// One running application per home folder. The first process to start for a
// home listens on a Unix-domain socket named after the user and the home; a
// process started while it runs connects, hands over its URLs (one per line,
// the message ending with an empty line), is answered "ok" and ends. The
// running one receives them on the main thread.
//
// The socket lies in a folder only the user may enter: the user's runtime
// folder ($XDG_RUNTIME_DIR), else "tabulon-<uid>" in the temporary folder,
// made with mode 0700. A folder that is not the user's own, is a link, or
// that others may enter is refused (claim() and sendToRunning() fail, and
// problem() says why): no other user can listen in the user's place or be
// handed the user's files. A socket file left by a run that crashed answers
// nobody and is taken over. A message is read up to kMaxMessageBytes; the
// rest of a longer one is dropped with its connection, and a line that is not
// UTF-8 is skipped.
//
// Plain sockets watched by QSocketNotifier (Qt Core only): a start of the
// application loads no network library for this. Main thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

class QSocketNotifier;

class SingleInstance {
  public:
    static constexpr qint64 kMaxMessageBytes = 64 * 1024;
    static constexpr int kConnectTimeoutMs = 2000;

    // The socket name for a home folder (stable, short, per user).
    static QString serverNameFor(const QString& homeRoot);
    // The folder the sockets lie in (see above), made when missing; empty,
    // with `problem` set, when there is no folder private to the user.
    static std::string socketFolder(std::string& problem);

    explicit SingleInstance(QString serverName);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Becomes the running instance, or finds the one that runs. True when
    // this process is now the running one (it listens); false when another
    // runs (then sendToRunning() reaches it), or when no socket can be made
    // (problem() says why).
    bool claim();

    // Hands the URLs to the running instance (an empty list just wakes it).
    // True when it took the message. Blocks up to kConnectTimeoutMs a step.
    bool sendToRunning(const QStringList& urls);

    // Called on the running instance for each message, with its URLs.
    void setMessageHandler(std::function<void(const QStringList& urls)> handler) {
        onMessage_ = std::move(handler);
    }

    // Why the last claim() or sendToRunning() could not use the socket, or empty.
    const QString& problem() const { return problem_; }

  private:
    struct Connection;
    bool socketPath(std::string& path);
    void acceptConnections();
    void readFrom(int fd);
    void drop(int fd);

    QString name_;
    QString problem_;
    std::string path_;  // the socket this instance listens on
    int listener_ = -1;
    unsigned long boundInode_ = 0;  // the socket file this instance made
    std::unique_ptr<QSocketNotifier> accepting_;
    std::map<int, std::unique_ptr<Connection>> connections_;
    std::function<void(const QStringList&)> onMessage_;
};
