#include "tools/testplatform/CListener.h"

#include "tools/testplatform/CWireFormat.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace TestPlatform {

int listenOn(const std::string& host, uint16_t port, uint16_t& boundPort) {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        throw std::runtime_error(std::string("Unable to open a server socket: ") + std::strerror(errno));
    }
    const int on = 1;
    ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(CWireFormat::ipv4Number(host));
    socklen_t length = sizeof(address);
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(descriptor, 64) != 0 ||
        ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const std::string text = std::strerror(errno);
        ::close(descriptor);
        throw std::runtime_error("Unable to listen on " + host + ":" + std::to_string(port) + ": " + text);
    }
    boundPort = ntohs(address.sin_port);
    return descriptor;
}

} // namespace TestPlatform
