#pragma once

#include "tools/testplatform/CFrameReader.h"

#include <cstdint>
#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace TestPlatform {

// One accepted TLS connection of a platform server, driven by the platform's event loop: a
// non-blocking socket, its OpenSSL session, the bytes waiting to be written and the reader of
// incoming frames. It also numbers what the platform sends on it (transport sequence numbers and
// the request ids of calls made to the client).
class CTlsServerConnection {
public:
    // Takes over the accepted descriptor (made non-blocking here).
    CTlsServerConnection(int id, int descriptor, SSL_CTX* context, int serverIndex, uint16_t peerPort);
    ~CTlsServerConnection();
    CTlsServerConnection(const CTlsServerConnection&) = delete;
    CTlsServerConnection& operator=(const CTlsServerConnection&) = delete;

    int id() const { return m_id; }
    int descriptor() const { return m_descriptor; }
    // -1 for the control server, else the broadcast server's index.
    int serverIndex() const { return m_serverIndex; }
    uint16_t peerPort() const { return m_peerPort; }
    bool isEstablished() const { return m_established; }

    // What poll should wait for.
    short pollEvents() const;
    // Advances the handshake, reads every decrypted byte into the frame reader and writes what
    // is queued. False when the connection has ended; endReason() then says why.
    bool handleEvents();
    // Queues bytes for the peer (held until the handshake is done) and writes what it can.
    // False when the connection has ended.
    bool send(const std::string& bytes);
    const std::string& endReason() const { return m_endReason; }

    CFrameReader& reader() { return m_reader; }
    // The sequence numbers of the reliable messages sent on the connection and the request ids
    // of the calls made to its client, each counting from 1.
    uint32_t nextSequence() { return ++m_sendSequence; }
    uint32_t nextRequestId() { return ++m_requestId; }

private:
    bool fail(const std::string& reason);
    bool flush();

    int m_id;
    int m_descriptor;
    SSL* m_ssl = nullptr;
    int m_serverIndex;
    uint16_t m_peerPort;
    bool m_established = false;
    bool m_wantWrite = false;
    std::string m_output;
    std::string m_endReason;
    CFrameReader m_reader;
    uint32_t m_sendSequence = 0;
    uint32_t m_requestId = 0;
};

} // namespace TestPlatform
