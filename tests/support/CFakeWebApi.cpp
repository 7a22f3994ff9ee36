#include "tests/support/CFakeWebApi.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>

namespace TestSupport {

namespace {

constexpr int readTimeoutMs = 20000;
constexpr size_t maximumHeaderBytes = 64 * 1024;

const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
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
    CRequest request;
    request.method = path.substr(0, path.find(' '));
    path = path.substr(path.find(' ') + 1);
    request.target = path;
    path = path.substr(0, path.find('?'));
    request.path = path;
    for (size_t start = head.find("\r\n") + 2, end; (end = head.find("\r\n", start)) != std::string::npos && end > start;
         start = end + 2) {
        const std::string field = head.substr(start, end - start);
        const size_t colon = field.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string name = field.substr(0, colon);
        for (char& letter : name) {
            letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
        }
        request.headers[name] = field.substr(field.find_first_not_of(' ', colon + 1));
    }
    if (auto length = request.headers.find("content-length"); length != request.headers.end()) {
        const size_t wanted = std::stoul(length->second);
        while (request.body.size() < wanted) {
            const std::string part = peer->read(wanted - request.body.size(), readTimeoutMs);
            if (part.empty()) {
                return;
            }
            request.body += part;
        }
    }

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
    const std::string response = "HTTP/1.1 " + std::to_string(chosen.status) + " " + reasonPhrase(chosen.status) +
                                 "\r\nContent-Type: " + chosen.contentType +
                                 (chosen.withoutLength ? std::string()
                                                       : "\r\nContent-Length: " + std::to_string(chosen.body.size())) +
                                 "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + chosen.body;
    peer->write(response);
    peer->shutdown();
}

} // namespace TestSupport
