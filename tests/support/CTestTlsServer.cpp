#include "tests/support/CTestTlsServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace TestSupport {

CTestTlsServer::CTestTlsServer() : CTestTlsServer(COptions{}) {}

CTestTlsServer::CTestTlsServer(const COptions& options) {
    CTestCertificates::CIssued issued;
    if (options.untrusted) {
        CTestCertificates stranger("Unknown Test CA");
        issued = stranger.issueServer(options.dnsNames, options.ipAddresses, options.commonName);
    } else {
        issued = m_certificates.issueServer(options.dnsNames, options.ipAddresses, options.commonName);
    }
    m_context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    bool ready = SSL_CTX_use_certificate(m_context, issued.certificate) == 1 &&
                 SSL_CTX_use_PrivateKey(m_context, issued.key) == 1;
    X509_free(issued.certificate);
    EVP_PKEY_free(issued.key);
    if (!ready) {
        SSL_CTX_free(m_context);
        throw std::runtime_error("Unable to load the test server certificate");
    }

    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        int error = errno;
        if (m_listener >= 0) {
            ::close(m_listener);
        }
        SSL_CTX_free(m_context);
        throw std::runtime_error(std::string("Unable to listen: ") + std::strerror(error));
    }
    m_port = ntohs(address.sin_port);
}

CTestTlsServer::~CTestTlsServer() {
    ::close(m_listener);
    SSL_CTX_free(m_context);
}

std::unique_ptr<CTestTlsPeer> CTestTlsServer::accept(int timeoutMs) {
    pollfd entry{m_listener, POLLIN, 0};
    int ready = ::poll(&entry, 1, timeoutMs);
    if (ready <= 0) {
        m_lastError = ready == 0 ? "No client connected in time" : std::strerror(errno);
        return nullptr;
    }
    int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        m_lastError = std::string("accept: ") + std::strerror(errno);
        return nullptr;
    }
    auto peer = std::make_unique<CTestTlsPeer>(fd, SSL_new(m_context));
    if (!peer->handshake(timeoutMs)) {
        m_lastError = peer->lastError();
        return nullptr;
    }
    return peer;
}

} // namespace TestSupport
