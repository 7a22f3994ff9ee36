#include "tools/testplatform/CHttpsServer.h"

#include "tools/testplatform/CListener.h"

#include "QXThreads/ThreadName.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace TestPlatform {

namespace {

// How long a connection may stay silent while its request or answer is under way.
constexpr int ioTimeoutSeconds = 15;

} // namespace

CHttpsServer::CHttpsServer(SSL_CTX* context, CHandler handler)
    : m_context(context), m_handler(std::move(handler)) {}

CHttpsServer::~CHttpsServer() {
    stop();
}

void CHttpsServer::start(const std::string& host, uint16_t port) {
    m_listener = listenOn(host, port, m_port);
    int wake[2];
    if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        const std::string text = std::strerror(errno);
        ::close(m_listener);
        m_listener = -1;
        throw std::runtime_error("Unable to make the web server's wake-up pipe: " + text);
    }
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];
    m_acceptor = std::thread([this] { acceptLoop(); });
}

void CHttpsServer::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        for (CConnection& connection : m_connections) {
            ::shutdown(connection.descriptor, SHUT_RDWR);
        }
    }
    if (m_wakeWrite >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeWrite, &byte, 1);
    }
    if (m_acceptor.joinable()) {
        m_acceptor.join();
    }
    // No new connection comes now; the ones left end at their shut-down sockets.
    for (CConnection& connection : m_connections) {
        if (connection.thread.joinable()) {
            connection.thread.join();
        }
    }
    m_connections.clear();
    for (int* descriptor : {&m_listener, &m_wakeRead, &m_wakeWrite}) {
        if (*descriptor >= 0) {
            ::close(*descriptor);
            *descriptor = -1;
        }
    }
}

void CHttpsServer::acceptLoop() {
    QX_Thread::setCurrentThreadName("TestPlatformWeb");
    for (;;) {
        pollfd descriptors[] = {{m_listener, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        if (::poll(descriptors, 2, 1000) < 0 && errno != EINTR) {
            return;
        }
        reap();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) {
            return;
        }
        if ((descriptors[0].revents & POLLIN) == 0) {
            continue;
        }
        const int descriptor = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (descriptor < 0) {
            continue;
        }
        const timeval timeout{ioTimeoutSeconds, 0};
        ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
        CConnection& connection = m_connections.emplace_back();
        connection.descriptor = descriptor;
        connection.thread = std::thread([this, &connection] { serve(connection); });
    }
}

void CHttpsServer::serve(CConnection& connection) {
    QX_Thread::setCurrentThreadName("TestPlatformWeb");
    // A peer that went away must not end the process through SIGPIPE on a write.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    SSL* ssl = SSL_new(m_context);
    if (ssl != nullptr && SSL_set_fd(ssl, connection.descriptor) == 1 && SSL_accept(ssl) == 1) {
        const std::optional<CHttpRequest> request = readHttpRequest([ssl](std::size_t count) {
            std::string bytes(count, '\0');
            const int read = SSL_read(ssl, bytes.data(), static_cast<int>(count));
            bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
            return bytes;
        });
        if (request) {
            const std::string answer = formatHttpAnswer(m_handler(*request));
            std::size_t sent = 0;
            while (sent < answer.size()) {
                const int written = SSL_write(ssl, answer.data() + sent, static_cast<int>(answer.size() - sent));
                if (written <= 0) {
                    break;
                }
                sent += static_cast<std::size_t>(written);
            }
            SSL_shutdown(ssl);
        }
    }
    SSL_free(ssl);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ::close(connection.descriptor);
        connection.descriptor = -1;
    }
    connection.finished = true;
}

void CHttpsServer::reap() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto connection = m_connections.begin(); connection != m_connections.end();) {
        if (connection->finished) {
            connection->thread.join();
            connection = m_connections.erase(connection);
        } else {
            ++connection;
        }
    }
}

} // namespace TestPlatform
