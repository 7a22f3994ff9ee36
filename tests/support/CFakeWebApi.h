#pragma once

#include "tests/support/CTestTlsServer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

// A loopback HTTPS stand-in for the maker's web API: serves on 127.0.0.1 (a port the kernel
// picks) with a certificate of its own test CA, answers each script path as the test set it
// (404 with an empty body otherwise), and records every request line it received. One thread
// accepts, one thread serves each connection; every connection is closed after its answer.
class CFakeWebApi {
public:
    struct CAnswer {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        // Waits this long before answering (cut short when the fake is destroyed).
        int delayMs = 0;
        // Closes the connection without any answer.
        bool closeWithoutAnswer = false;
        // Sends no Content-Length: the body ends where the connection closes.
        bool withoutLength = false;
    };

    // One request as it arrived: its method, target (path and query), path, headers (names in
    // lower case) and body.
    struct CRequest {
        std::string method;
        std::string target;
        std::string path;
        std::map<std::string, std::string> headers;
        std::string body;
    };
    // Answers the requests of a path by looking at each (on the fake's thread).
    using CHandler = std::function<CAnswer(const CRequest&)>;

    CFakeWebApi();
    explicit CFakeWebApi(const CTestTlsServer::COptions& options);
    ~CFakeWebApi();
    CFakeWebApi(const CFakeWebApi&) = delete;
    CFakeWebApi& operator=(const CFakeWebApi&) = delete;

    uint16_t port() const { return m_server.port(); }
    const std::string& caFile() { return m_server.caFile(); }
    // "https://127.0.0.1:<port>" followed by the path prefix, such as "/zelk_app".
    std::string baseUrl(const std::string& prefix = "/zelk_app") const;

    // Sets the answer of a path (without its query), such as "/zelk_app/Login.php".
    void answer(const std::string& path, const CAnswer& answer);

    // Sets a handler for a path in place of a fixed answer.
    void handle(const std::string& path, CHandler handler);
    // The requests received so far, whole, in order.
    std::vector<CRequest> requests() const;

    // The request lines received so far ("GET /zelk_app/Login.php?a=b HTTP/1.1"), in order.
    std::vector<std::string> requestLines() const;
    // How many requests arrived so far (a test on the main thread waits for this while its
    // event loop runs, since the Qt clients need that loop to send).
    size_t requestCount() const;

private:
    void acceptLoop();
    void serve(std::unique_ptr<CTestTlsPeer> peer);

    CTestTlsServer m_server;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<std::string, CAnswer> m_answers;
    std::map<std::string, CHandler> m_handlers;
    std::vector<std::string> m_requestLines;
    std::vector<CRequest> m_requests;
    std::vector<std::thread> m_connections;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
};

} // namespace TestSupport
