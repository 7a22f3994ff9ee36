#include "tests/support/CFakeWebApi.h"

#include "tools/testplatform/http/CHttpMessage.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace TestSupport {

namespace {

constexpr int readTimeoutMs = 20000;

} // namespace

CFakeWebApi::CFakeWebApi() : CFakeWebApi(CTestTlsServer::COptions{}) {}

CFakeWebApi::CFakeWebApi(const CTestTlsServer::COptions& options)
    : m_server(options), m_acceptor([this] { acceptLoop(); }) {}

CFakeWebApi::~CFakeWebApi() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    // Wakes the acceptor from its wait with a connection that closes at once.
    int waker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (waker >= 0) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)::connect(waker, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::close(waker);
    }
    m_acceptor.join();
    for (auto& connection : m_connections) {
        connection.join();
    }
}

std::string CFakeWebApi::baseUrl(const std::string& prefix) const {
    return "https://127.0.0.1:" + std::to_string(port()) + prefix;
}

void CFakeWebApi::answer(const std::string& path, const CAnswer& answer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers[path] = answer;
}

void CFakeWebApi::handle(const std::string& path, CHandler handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handlers[path] = std::move(handler);
}

std::vector<CFakeWebApi::CRequest> CFakeWebApi::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::vector<std::string> CFakeWebApi::requestLines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requestLines;
}

size_t CFakeWebApi::requestCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requestLines.size();
}

void CFakeWebApi::acceptLoop() {
    while (!m_stopping) {
        std::unique_ptr<CTestTlsPeer> peer = m_server.accept(readTimeoutMs);
        if (m_stopping) {
            break;
        }
        if (!peer) {
            continue; // a failed handshake (such as a client refusing the certificate)
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connections.emplace_back([this, held = peer.release()] { serve(std::unique_ptr<CTestTlsPeer>(held)); });
    }
}

void CFakeWebApi::serve(std::unique_ptr<CTestTlsPeer> peer) {
    const std::optional<TestPlatform::CHttpRequest> received =
        TestPlatform::readHttpRequest([&peer](size_t count) { return peer->read(count, readTimeoutMs); });
    if (!received) {
        return; // the client went away (or sent no whole request)
    }
    CRequest request{received->method, received->target, received->path, received->headers, received->body};
    const std::string line = request.method + " " + request.target + " HTTP/1.1";
    const std::string& path = request.path;

    CAnswer chosen{404, "", "text/plain", 0, false};
    CHandler handler;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_requestLines.push_back(line);
        m_requests.push_back(request);
        if (auto found = m_answers.find(path); found != m_answers.end()) {
            chosen = found->second;
        }
        if (auto found = m_handlers.find(path); found != m_handlers.end()) {
            handler = found->second;
        }
    }
    if (handler) {
        chosen = handler(request);
    }
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (chosen.delayMs > 0) {
            m_changed.wait_for(lock, std::chrono::milliseconds(chosen.delayMs), [this] { return m_stopping.load(); });
        }
        if (m_stopping) {
            return;
        }
    }
    if (chosen.closeWithoutAnswer) {
        peer->reset();
        return;
    }
    const std::string response = TestPlatform::formatHttpAnswer(
        TestPlatform::CHttpAnswer{chosen.status, chosen.body, chosen.contentType, chosen.withoutLength});
    peer->write(response);
    peer->shutdown();
}

} // namespace TestSupport
