#include "tests/support/CTestTlsPeer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestSupport {

namespace {

using CClock = std::chrono::steady_clock;

int remainingMs(CClock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - CClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::string sslErrorText() {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return "connection closed";
    }
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof(buffer));
    return buffer;
}

} // namespace

CTestTlsPeer::CTestTlsPeer(int fd, SSL* ssl) : m_fd(fd), m_ssl(ssl) {
    m_output = BIO_new(BIO_s_mem());
    BIO* input = BIO_new_socket(fd, BIO_NOCLOSE);
    SSL_set_bio(m_ssl, input, m_output);
    SSL_set_accept_state(m_ssl);
}

CTestTlsPeer::~CTestTlsPeer() {
    closeSocket();
    SSL_free(m_ssl);
}

void CTestTlsPeer::closeSocket() {
    if (!m_closed) {
        ::close(m_fd);
        m_closed = true;
    }
}

bool CTestTlsPeer::waitFor(short events, int timeoutMs) {
    pollfd entry{m_fd, events, 0};
    return ::poll(&entry, 1, timeoutMs) > 0;
}

bool CTestTlsPeer::flushOutput(int timeoutMs) {
    auto deadline = CClock::now() + std::chrono::milliseconds(timeoutMs);
    char* data = nullptr;
    long length = BIO_get_mem_data(m_output, &data);
    size_t sent = 0;
    while (sent < static_cast<size_t>(length)) {
        ssize_t result = ::send(m_fd, data + sent, static_cast<size_t>(length) - sent, MSG_NOSIGNAL);
        if (result > 0) {
            sent += static_cast<size_t>(result);
        } else if (result < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitFor(POLLOUT, remainingMs(deadline)) && remainingMs(deadline) == 0) {
                m_lastError = "send timed out";
                return false;
            }
        } else {
            m_lastError = std::string("send: ") + std::strerror(errno);
            return false;
        }
    }
    (void)BIO_reset(m_output);
    return true;
}

bool CTestTlsPeer::handshake(int timeoutMs) {
    auto deadline = CClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        ERR_clear_error();
        int result = SSL_accept(m_ssl);
        if (!flushOutput(remainingMs(deadline))) {
            return false;
        }
        if (result == 1) {
            return true;
        }
        if (SSL_get_error(m_ssl, result) != SSL_ERROR_WANT_READ) {
            m_lastError = "handshake: " + sslErrorText();
            return false;
        }
        if (!waitFor(POLLIN, remainingMs(deadline))) {
            m_lastError = "handshake timed out";
            return false;
        }
    }
}

bool CTestTlsPeer::write(const std::string& bytes, int timeoutMs) {
    size_t offset = 0;
    while (offset < bytes.size()) {
        // The memory buffer takes everything; flushing in pieces keeps it small.
        size_t chunk = std::min<size_t>(bytes.size() - offset, 256 * 1024);
        if (SSL_write(m_ssl, bytes.data() + offset, static_cast<int>(chunk)) <= 0) {
            m_lastError = "write: " + sslErrorText();
            return false;
        }
        offset += chunk;
        if (!flushOutput(timeoutMs)) {
            return false;
        }
    }
    return true;
}

bool CTestTlsPeer::writeRecordsInOneBurst(const std::vector<std::string>& records, int timeoutMs) {
    for (const auto& record : records) {
        if (SSL_write(m_ssl, record.data(), static_cast<int>(record.size())) <= 0) {
            m_lastError = "write: " + sslErrorText();
            return false;
        }
    }
    return flushOutput(timeoutMs);
}

std::string CTestTlsPeer::read(size_t count, int timeoutMs) {
    std::string received;
    receive(count, timeoutMs, [&](const char* bytes, size_t length) { received.append(bytes, length); });
    return received;
}

std::vector<std::string> CTestTlsPeer::readRecords(size_t count, int timeoutMs) {
    // One read takes at most one record's bytes, and the buffer holds the largest record.
    std::vector<std::string> records;
    receive(count, timeoutMs, [&](const char* bytes, size_t length) { records.emplace_back(bytes, length); });
    return records;
}

size_t CTestTlsPeer::discard(size_t count, int timeoutMs) {
    return receive(count, timeoutMs, [](const char*, size_t) {});
}

size_t CTestTlsPeer::receive(size_t count, int timeoutMs, const std::function<void(const char*, size_t)>& take) {
    auto deadline = CClock::now() + std::chrono::milliseconds(timeoutMs);
    size_t received = 0;
    char buffer[16384];
    while (received < count) {
        ERR_clear_error();
        int wanted = static_cast<int>(std::min(sizeof(buffer), count - received));
        int result = SSL_read(m_ssl, buffer, wanted);
        if (result > 0) {
            take(buffer, static_cast<size_t>(result));
            received += static_cast<size_t>(result);
            continue;
        }
        if (SSL_get_error(m_ssl, result) != SSL_ERROR_WANT_READ) {
            m_lastError = "read: " + sslErrorText();
            break;
        }
        flushOutput(remainingMs(deadline));
        if (!waitFor(POLLIN, remainingMs(deadline))) {
            m_lastError = "read timed out";
            break;
        }
    }
    return received;
}

bool CTestTlsPeer::waitForClose(int timeoutMs) {
    auto deadline = CClock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[16384];
    for (;;) {
        ERR_clear_error();
        int result = SSL_read(m_ssl, buffer, sizeof(buffer));
        if (result > 0) {
            continue;
        }
        int error = SSL_get_error(m_ssl, result);
        if (error != SSL_ERROR_WANT_READ) {
            ERR_clear_error();
            return true;
        }
        if (!waitFor(POLLIN, remainingMs(deadline))) {
            return false;
        }
    }
}

void CTestTlsPeer::shutdown() {
    if (m_closed) {
        return;
    }
    ERR_clear_error();
    SSL_shutdown(m_ssl);
    flushOutput(5000);
    closeSocket();
}

void CTestTlsPeer::reset() {
    if (m_closed) {
        return;
    }
    linger option{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &option, sizeof(option));
    closeSocket();
}

} // namespace TestSupport
