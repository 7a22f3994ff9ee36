#include "Classes/Shell/InstanceChannel.h"

#include "Classes/Services/AppLog.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QStringDecoder>
#include <QtCore/QTimer>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A peer that neither finishes nor closes is cut off after this long.
constexpr int idleMilliseconds = 5000;
constexpr int sendMilliseconds = 2000;
const char* const bufferProperty = "zelkMessage";
const QString socketName = QStringLiteral("zelk.socket");

// A folder of this user's that nobody else may enter or write to (not a link to one).
bool isPrivateFolder(const QByteArray& path) {
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & (S_IRWXG | S_IRWXO)) == 0 && (info.st_mode & S_IRWXU) == S_IRWXU;
}

enum class SocketFile { Absent, Own, Foreign };

// What sits at the socket's path: nothing, a socket of this user's, or anything else.
SocketFile socketFile(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return errno == ENOENT ? SocketFile::Absent : SocketFile::Foreign;
    }
    return S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid() ? SocketFile::Own : SocketFile::Foreign;
}

} // namespace

QString InstanceChannel::defaultPath() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && isPrivateFolder(runtime)) {
        return QFile::decodeName(runtime) + QLatin1Char('/') + socketName;
    }
    // The temporary folder is shared with every local user: the socket goes in a folder made
    // for it, private from the start. One that someone else made first, or that is open to
    // others, is never used.
    const QByteArray folder =
        QFile::encodeName(QDir::tempPath()) + "/zelk-" + QByteArray::number(static_cast<qulonglong>(::geteuid()));
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        appLog(QStringLiteral("Cannot make the folder ") + QFile::decodeName(folder) +
               QStringLiteral(" for the instance socket: ") + QString::fromLocal8Bit(std::strerror(errno)));
        return QString();
    }
    if (!isPrivateFolder(folder)) {
        appLog(QStringLiteral("Refused the folder ") + QFile::decodeName(folder) +
               QStringLiteral(" for the instance socket: it is not this user's alone"));
        return QString();
    }
    return QFile::decodeName(folder) + QLatin1Char('/') + socketName;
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
    if (path.isEmpty()) {
        appLog(QStringLiteral("No private folder for the instance socket: later starts open a window of their own"));
        return false;
    }
    if (socketFile(path) == SocketFile::Foreign) {
        appLog(QStringLiteral("Refused ") + path + QStringLiteral(": not a socket of this user's"));
        return false;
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
    // Only a socket of this user's may receive the addresses and payloads.
    switch (socketFile(socketPath)) {
    case SocketFile::Absent:
        return false;
    case SocketFile::Foreign:
        appLog(QStringLiteral("Refused ") + socketPath + QStringLiteral(": not a socket of this user's"));
        return false;
    case SocketFile::Own:
        break;
    }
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
