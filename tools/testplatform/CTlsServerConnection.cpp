#include "tools/testplatform/CTlsServerConnection.h"

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <unistd.h>

namespace TestPlatform {

namespace {

std::string openSslErrors() {
    std::string text;
    while (unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof(buffer));
        if (!text.empty()) {
            text += "; ";
        }
        text += buffer;
    }
    return text.empty() ? std::string("no detail") : text;
}

} // namespace

CTlsServerConnection::CTlsServerConnection(int id, int descriptor, SSL_CTX* context, int serverIndex,
                                           uint16_t peerPort)
    : m_id(id), m_descriptor(descriptor), m_serverIndex(serverIndex), m_peerPort(peerPort) {
    const int flags = ::fcntl(descriptor, F_GETFL, 0);
    ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
    m_ssl = SSL_new(context);
    if (m_ssl != nullptr) {
        SSL_set_fd(m_ssl, descriptor);
        SSL_set_accept_state(m_ssl);
    }
}

CTlsServerConnection::~CTlsServerConnection() {
    if (m_ssl != nullptr) {
        SSL_free(m_ssl);
    }
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
}

short CTlsServerConnection::pollEvents() const {
    return static_cast<short>(POLLIN | (m_wantWrite ? POLLOUT : 0));
}

bool CTlsServerConnection::fail(const std::string& reason) {
    if (m_endReason.empty()) {
        m_endReason = reason;
    }
    return false;
}

bool CTlsServerConnection::handleEvents() {
    if (m_ssl == nullptr) {
        return fail("Unable to create a TLS session");
    }
    m_wantWrite = false;
    if (!m_established) {
        ERR_clear_error();
        const int result = SSL_do_handshake(m_ssl);
        if (result != 1) {
            const int error = SSL_get_error(m_ssl, result);
            if (error == SSL_ERROR_WANT_READ) {
                return true;
            }
            if (error == SSL_ERROR_WANT_WRITE) {
                m_wantWrite = true;
                return true;
            }
            return fail("TLS handshake failed: " + openSslErrors());
        }
        m_established = true;
    }
    // Read until OpenSSL has nothing left: poll does not wake for bytes it already decrypted.
    char buffer[16384];
    for (;;) {
        ERR_clear_error();
        const int count = SSL_read(m_ssl, buffer, sizeof(buffer));
        if (count > 0) {
            m_reader.feed(buffer, static_cast<std::size_t>(count));
            continue;
        }
        const int error = SSL_get_error(m_ssl, count);
        if (error == SSL_ERROR_WANT_READ) {
            break;
        }
        if (error == SSL_ERROR_WANT_WRITE) {
            m_wantWrite = true;
            break;
        }
        if (error == SSL_ERROR_ZERO_RETURN) {
            return fail("closed by the peer");
        }
        if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
            return fail("connection ended by the peer");
        }
        return fail("read failed: " + openSslErrors());
    }
    return flush();
}

bool CTlsServerConnection::send(const std::string& bytes) {
    m_output += bytes;
    return m_established ? flush() : true;
}

bool CTlsServerConnection::flush() {
    while (!m_output.empty()) {
        ERR_clear_error();
        const int size = static_cast<int>(std::min<std::size_t>(m_output.size(), INT_MAX));
        const int count = SSL_write(m_ssl, m_output.data(), size);
        if (count > 0) {
            m_output.erase(0, static_cast<std::size_t>(count));
            continue;
        }
        const int error = SSL_get_error(m_ssl, count);
        if (error == SSL_ERROR_WANT_WRITE) {
            m_wantWrite = true;
            return true;
        }
        if (error == SSL_ERROR_WANT_READ) {
            return true;
        }
        return fail("write failed: " + openSslErrors());
    }
    return true;
}

} // namespace TestPlatform
