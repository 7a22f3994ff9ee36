#pragma once

// The baseline of the transport benchmarks: a blocking OpenSSL client that verifies the test
// server as the stream connection service does (TLS 1.2 or later, the test CA, host name
// "localhost"), with Nagle off. It connects while the server accepts, and hands the server's
// side of the connection to the benchmark.

#include "bench/BlockingTlsRead.h"
#include "tests/support/CTestTlsServer.h"

#include <arpa/inet.h>
#include <future>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

class CBareTlsClient {
public:
    explicit CBareTlsClient(TestSupport::CTestTlsServer& server) {
        context = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_load_verify_locations(context, server.caFile().c_str(), nullptr);
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(server.port());
        auto accepted = std::async(std::launch::async, [&] { return server.accept(); });
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            throw std::runtime_error("connect failed");
        }
        ssl = SSL_new(context);
        SSL_set1_host(ssl, "localhost");
        SSL_set_fd(ssl, fd);
        if (SSL_connect(ssl) != 1) {
            throw std::runtime_error("handshake failed");
        }
        serverSide = accepted.get();
        if (!serverSide) {
            throw std::runtime_error(server.lastError());
        }
    }
    ~CBareTlsClient() {
        SSL_free(ssl);
        ::close(fd);
        SSL_CTX_free(context);
    }
    CBareTlsClient(const CBareTlsClient&) = delete;
    CBareTlsClient& operator=(const CBareTlsClient&) = delete;

    // The server's side of the connection; the caller keeps it no longer than this client.
    std::unique_ptr<TestSupport::CTestTlsPeer> takeServerSide() { return std::move(serverSide); }

    bool readExactly(char* buffer, size_t count) { return BenchWire::readExactly(ssl, buffer, count); }

    SSL* ssl = nullptr;

private:
    SSL_CTX* context = nullptr;
    int fd = -1;
    std::unique_ptr<TestSupport::CTestTlsPeer> serverSide;
};
