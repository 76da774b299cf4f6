#include "platform/ui/SingleInstance.h"

#include <QCryptographicHash>
#include <QLocalSocket>
#include <QPointer>
#include <unistd.h>

#include "platform/native/util.h"

QString SingleInstance::serverNameFor(const QString& homeRoot) {
    const QByteArray digest = QCryptographicHash::hash(homeRoot.toUtf8(), QCryptographicHash::Sha256);
    return QString("tabulon-%1-%2").arg(getuid()).arg(QString::fromLatin1(digest.toHex().left(16)));
}

SingleInstance::SingleInstance(QString serverName) : name_(std::move(serverName)) {}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
}

bool SingleInstance::claim() {
    {
        // A live listener answers; a socket file left by a crashed run does not.
        QLocalSocket probe;
        probe.connectToServer(name_);
        if (probe.waitForConnected(kConnectTimeoutMs)) {
            probe.disconnectFromServer();
            return false;
        }
    }
    QLocalServer::removeServer(name_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        server_.reset();
        return false;
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(),
                     [this] { acceptConnections(); });
    return true;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        QPointer<QLocalSocket> guard(socket);
        auto finish = [this, buffer, guard] {
            QStringList urls;
            for (const QByteArray& line : buffer->split('\n')) {
                const std::string bytes = line.trimmed().toStdString();
                if (bytes.empty() || !util_is_utf8(bytes)) continue;
                urls << QString::fromStdString(bytes);
            }
            buffer->clear();
            if (guard) guard->write("ok\n");
            if (onMessage_) onMessage_(urls);
        };
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, finish] {
            *buffer += socket->readAll();
            if (buffer->size() > kMaxMessageBytes) {
                buffer->clear();
                socket->abort();
                return;
            }
            // A message ends with an empty line.
            if (buffer->endsWith("\n\n") || *buffer == "\n") finish();
        });
    }
}

bool SingleInstance::sendToRunning(const QStringList& urls) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
    QByteArray message;
    for (const QString& url : urls) {
        if (url.contains('\n')) continue;
        message += url.toUtf8() + '\n';
    }
    message += '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(kConnectTimeoutMs)) return false;
    if (!socket.waitForReadyRead(kConnectTimeoutMs)) return false;
    const bool taken = socket.readAll().startsWith("ok");
    socket.disconnectFromServer();
    return taken;
}
