#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

class QLocalServer;
class QLocalSocket;

// What a second start of the program hands the running one: bring the window back, open an
// address, or a push payload.
struct InstanceMessage {
    enum class Kind { Show, Open, Push };
    Kind kind = Kind::Show;
    QUrl url;
    QJsonObject payload;
};

// The running program's socket for later starts of it: a local socket in a folder of the
// user's alone, open to the user only; a socket that is not the user's own is never used. A message is one line of UTF-8 text, "show", "open <address>"
// or "push <JSON object>", ended by a line feed, at most 64 KiB, the connection closed after
// it. Anything else is logged and dropped. Main thread.
class InstanceChannel : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 MaximumMessageBytes = 64 * 1024;

    // The socket's path: "zelk.socket" in the runtime folder ($XDG_RUNTIME_DIR) when it is the
    // user's own and closed to others, else in "zelk-<uid>" of the temporary folder, made with
    // mode 0700. Empty (no socket at all) when that folder exists and is not the user's alone.
    static QString defaultPath();

    explicit InstanceChannel(QString socketPath = defaultPath(), QObject* parent = nullptr);
    ~InstanceChannel() override;

    // Listens, taking over a socket file of the user's that no program answers on any more.
    bool listen();

    static QByteArray encode(const InstanceMessage& message);
    // The message of exactly these bytes, none when they are not one well-formed message.
    static std::optional<InstanceMessage> parse(const QByteArray& bytes);
    // Hands the message to a running program; false when none answered or the socket is not
    // the user's own.
    static bool send(const QString& socketPath, const InstanceMessage& message);

signals:
    void messageReceived(const InstanceMessage& message);

private:
    void accept();
    void finish(QLocalSocket* socket);

    QString path;
    QLocalServer* server = nullptr;
};
