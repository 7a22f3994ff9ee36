#pragma once

#include <QtCore/QByteArray>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace TestSupport {

// A TCP port on 127.0.0.1 without TLS that keeps every byte sent to it and never answers: what
// a client would hand to anyone on the way when it speaks in the clear. Main thread.
class PlainListener {
public:
    PlainListener() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] { received += socket->readAll(); });
            }
        });
    }

    quint16 port() const { return server.serverPort(); }

    int connections = 0;
    QByteArray received;

private:
    QTcpServer server;
};

} // namespace TestSupport
