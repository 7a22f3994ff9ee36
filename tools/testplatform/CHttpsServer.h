#pragma once

#include "tools/testplatform/http/CHttpMessage.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

typedef struct ssl_ctx_st SSL_CTX;

namespace TestPlatform {

// A small HTTPS server of the platform: listens on the platform's host, takes each connection on
// a thread of its own (a browser may hold idle connections open), reads one request, hands it to
// the handler and closes the connection after the answer. Reads and writes are bounded by a
// time-out, so a silent peer holds only its own thread, and only for that long.
class CHttpsServer {
public:
    using CHandler = std::function<CHttpAnswer(const CHttpRequest&)>;

    // The context is the platform's (its server certificate); it must outlive the server.
    CHttpsServer(SSL_CTX* context, CHandler handler);
    ~CHttpsServer();
    CHttpsServer(const CHttpsServer&) = delete;
    CHttpsServer& operator=(const CHttpsServer&) = delete;

    // Listens (port 0: one the kernel picks) and starts accepting. Throws std::runtime_error.
    void start(const std::string& host, uint16_t port);
    // Ends every connection and joins the threads; no handler runs after it returns.
    void stop();
    uint16_t port() const { return m_port; }

private:
    struct CConnection {
        int descriptor = -1;
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    void acceptLoop();
    void serve(CConnection& connection);
    // Joins the connections that have ended.
    void reap();

    SSL_CTX* m_context;
    CHandler m_handler;
    int m_listener = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    uint16_t m_port = 0;
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::list<CConnection> m_connections;
    bool m_stopping = false;
};

} // namespace TestPlatform
