#include "tests/support/CFakeWebApi.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace TestSupport {

namespace {

constexpr int readTimeoutMs = 20000;
constexpr size_t maximumHeaderBytes = 64 * 1024;

const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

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
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
        const std::string byte = peer->read(1, readTimeoutMs);
        if (byte.empty() || head.size() > maximumHeaderBytes) {
            return; // the client went away (or sent no request)
        }
        head += byte;
    }
    const std::string line = head.substr(0, head.find("\r\n"));
    std::string path = line.substr(0, line.rfind(' '));
    path = path.substr(path.find(' ') + 1);
    path = path.substr(0, path.find('?'));

    CAnswer chosen{404, "", "text/plain", 0, false};
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_requestLines.push_back(line);
        if (auto found = m_answers.find(path); found != m_answers.end()) {
            chosen = found->second;
        }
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
    const std::string response = "HTTP/1.1 " + std::to_string(chosen.status) + " " + reasonPhrase(chosen.status) +
                                 "\r\nContent-Type: " + chosen.contentType +
                                 "\r\nContent-Length: " + std::to_string(chosen.body.size()) +
                                 "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + chosen.body;
    peer->write(response);
    peer->shutdown();
}

} // namespace TestSupport
