#pragma once

#include "tests/support/CTestCertificates.h"
#include "tests/support/CTestTlsPeer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace TestSupport {

// A TLS server for tests: listens on 127.0.0.1 on a port the kernel picks, with a certificate
// made at run time, and hands each accepted connection to the test as a peer whose raw bytes
// it reads and writes. Each accept() blocks the calling thread, so the client side has to run
// on another thread (or loop).
class CTestTlsServer {
public:
    struct COptions {
        // What the server certificate names.
        std::vector<std::string> dnsNames{"localhost"};
        std::vector<std::string> ipAddresses{"127.0.0.1"};
        // Sign the server certificate with a second CA that caFile() does not hold.
        bool untrusted = false;
        // The subject's common name; empty: the first DNS name.
        std::string commonName;
    };

    CTestTlsServer();
    explicit CTestTlsServer(const COptions& options);
    ~CTestTlsServer();
    CTestTlsServer(const CTestTlsServer&) = delete;
    CTestTlsServer& operator=(const CTestTlsServer&) = delete;

    uint16_t port() const { return m_port; }
    // The trust anchor a client should use for this server: the test CA.
    const std::string& caFile() { return m_certificates.caFile(); }

    // Waits for a client and completes the handshake. Null when none came in time or the
    // handshake failed; lastError() then says why.
    std::unique_ptr<CTestTlsPeer> accept(int timeoutMs = 20000);
    const std::string& lastError() const { return m_lastError; }

private:
    CTestCertificates m_certificates;
    SSL_CTX* m_context = nullptr;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::string m_lastError;
};

} // namespace TestSupport
