#include "tests/support/CSilentListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace TestSupport {

CSilentListener::CSilentListener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_fd, 16) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        int error = errno;
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        throw std::runtime_error(std::string("Unable to open a silent listener: ") + std::strerror(error));
    }
    m_port = ntohs(address.sin_port);
}

CSilentListener::~CSilentListener() {
    ::close(m_fd);
}

} // namespace TestSupport
