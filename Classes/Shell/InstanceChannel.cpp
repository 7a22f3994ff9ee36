#include "Classes/Shell/InstanceChannel.h"

#include "Classes/Services/AppLog.h"

#include <QtCore/QDir>
#include <QtCore/QJsonDocument>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringDecoder>
#include <QtCore/QTimer>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

namespace {

// A peer that neither finishes nor closes is cut off after this long.
constexpr int idleMilliseconds = 5000;
constexpr int sendMilliseconds = 2000;
const char* const bufferProperty = "zelkMessage";

} // namespace

QString InstanceChannel::defaultPath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    return QDir(folder).filePath(QStringLiteral("zelk.socket"));
}

InstanceChannel::InstanceChannel(QString socketPath, QObject* parent) : QObject(parent), path(std::move(socketPath)) {}

InstanceChannel::~InstanceChannel() {
    if (server != nullptr) {
        server->close();
    }
}

bool InstanceChannel::listen() {
    if (server != nullptr) {
        return server->isListening();
    }
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(4);
    if (!server->listen(path)) {
        // A file left by a program that ended without closing it: nobody answers there.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(sendMilliseconds)) {
            appLog(QStringLiteral("Another instance answers on ") + path);
            return false;
        }
        QLocalServer::removeServer(path);
        if (!server->listen(path)) {
            appLog(QStringLiteral("Cannot listen on ") + path + QStringLiteral(": ") + server->errorString());
            return false;
        }
    }
    connect(server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
    return true;
}

void InstanceChannel::accept() {
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        socket->setProperty(bufferProperty, QByteArray());
        socket->setReadBufferSize(MaximumMessageBytes + 1);
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, [socket] {
            appLog(QStringLiteral("Dropped an unfinished message of another start"));
            socket->abort();
            socket->deleteLater();
        });
        idle->start(idleMilliseconds);
        connect(socket, &QLocalSocket::readyRead, this, [socket] {
            QByteArray buffer = socket->property(bufferProperty).toByteArray();
            buffer += socket->read(MaximumMessageBytes + 1 - buffer.size());
            if (buffer.size() > MaximumMessageBytes) {
                appLog(QStringLiteral("Dropped a message of another start: longer than 64 KiB"));
                socket->setProperty(bufferProperty, QVariant());
                socket->abort();
                socket->deleteLater();
                return;
            }
            socket->setProperty(bufferProperty, buffer);
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { finish(socket); });
    }
}

void InstanceChannel::finish(QLocalSocket* socket) {
    const QVariant stored = socket->property(bufferProperty);
    socket->deleteLater();
    if (!stored.isValid()) {
        return;
    }
    QByteArray buffer = stored.toByteArray();
    buffer += socket->readAll();
    socket->setProperty(bufferProperty, QVariant());
    if (buffer.size() > MaximumMessageBytes) {
        appLog(QStringLiteral("Dropped a message of another start: longer than 64 KiB"));
        return;
    }
    const std::optional<InstanceMessage> message = parse(buffer);
    if (!message) {
        appLog(QStringLiteral("Dropped a malformed message of another start"));
        return;
    }
    emit messageReceived(*message);
}

QByteArray InstanceChannel::encode(const InstanceMessage& message) {
    switch (message.kind) {
    case InstanceMessage::Kind::Show:
        return QByteArrayLiteral("show\n");
    case InstanceMessage::Kind::Open:
        return QByteArrayLiteral("open ") + message.url.toEncoded() + '\n';
    case InstanceMessage::Kind::Push:
        return QByteArrayLiteral("push ") + QJsonDocument(message.payload).toJson(QJsonDocument::Compact) + '\n';
    }
    return QByteArray();
}

std::optional<InstanceMessage> InstanceChannel::parse(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() > MaximumMessageBytes || !bytes.endsWith('\n')) {
        return std::nullopt;
    }
    const QByteArray line = bytes.chopped(1);
    // One line of printable text: no other line feed, no control characters.
    for (const char byte : line) {
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x20 || value == 0x7f) {
            return std::nullopt;
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(line);
    Q_UNUSED(text)
    if (decoder.hasError()) {
        return std::nullopt;
    }
    InstanceMessage message;
    if (line == "show") {
        message.kind = InstanceMessage::Kind::Show;
        return message;
    }
    if (line.startsWith("open ")) {
        const QUrl url = QUrl::fromEncoded(line.mid(5), QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty()) {
            return std::nullopt;
        }
        message.kind = InstanceMessage::Kind::Open;
        message.url = url;
        return message;
    }
    if (line.startsWith("push ")) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.mid(5), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            return std::nullopt;
        }
        message.kind = InstanceMessage::Kind::Push;
        message.payload = document.object();
        return message;
    }
    return std::nullopt;
}

bool InstanceChannel::send(const QString& socketPath, const InstanceMessage& message) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(sendMilliseconds)) {
        return false;
    }
    const QByteArray bytes = encode(message);
    if (bytes.size() > MaximumMessageBytes) {
        appLog(QStringLiteral("Message too long for the running instance"));
        return true;
    }
    socket.write(bytes);
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(sendMilliseconds)) {
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(sendMilliseconds);
    }
    return true;
}
