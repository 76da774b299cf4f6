// One running application per home folder. The first process to start for a
// home listens on a local socket named after the user and the home; a
// process started while it runs connects, hands over its URLs (one per line)
// and ends. The running one receives them on the main thread.
//
// The socket lies in the user's runtime folder and only the user may connect.
// A message is read up to kMaxMessageBytes; the rest of a longer one is
// dropped with its connection, and a line that is not UTF-8 is skipped.
// Main thread only.
#pragma once

#include <QLocalServer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class SingleInstance {
  public:
    static constexpr qint64 kMaxMessageBytes = 64 * 1024;
    static constexpr int kConnectTimeoutMs = 2000;

    // The socket name for a home folder (stable, short, per user).
    static QString serverNameFor(const QString& homeRoot);

    explicit SingleInstance(QString serverName);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Becomes the running instance, or finds the one that runs. True when
    // this process is now the running one (it listens); false when another
    // runs (then sendToRunning() reaches it).
    bool claim();

    // Hands the URLs to the running instance (an empty list just wakes it).
    // True when it took the message.
    bool sendToRunning(const QStringList& urls);

    // Called on the running instance for each message, with its URLs.
    void setMessageHandler(std::function<void(const QStringList& urls)> handler) {
        onMessage_ = std::move(handler);
    }

  private:
    void acceptConnections();
    QString name_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void(const QStringList&)> onMessage_;
};
