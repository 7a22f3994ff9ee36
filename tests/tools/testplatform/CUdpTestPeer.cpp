#include "tests/tools/testplatform/CUdpTestPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestPlatformTests {

// The address is zeroed, so port 0 lets the kernel choose a free port, which getsockname then
// reads back for port().
CUdpTestPeer::CUdpTestPeer() {
    m_descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(m_descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
}

CUdpTestPeer::~CUdpTestPeer() {
    ::close(m_descriptor);
}

// Returns true only when the whole datagram was handed to the kernel; delivery itself is not
// confirmed.
bool CUdpTestPeer::sendTo(uint16_t port, const std::string& bytes) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return ::sendto(m_descriptor, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address),
                    sizeof(address)) == static_cast<ssize_t>(bytes.size());
}

// Waits at most timeout for one datagram. The 65536-byte buffer holds any UDP payload, and the
// string is then shrunk to the received size. A zero-length datagram yields an empty bytes string,
// not nothing.
std::optional<CUdpTestPeer::CDatagram> CUdpTestPeer::receive(std::chrono::milliseconds timeout) {
    pollfd readable{m_descriptor, POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(timeout.count())) != 1) {
        return std::nullopt;
    }
    std::string buffer(65536, '\0');
    sockaddr_in source{};
    socklen_t length = sizeof(source);
    const ssize_t count = ::recvfrom(m_descriptor, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&source), &length);
    if (count < 0) {
        return std::nullopt;
    }
    buffer.resize(static_cast<std::size_t>(count));
    return CDatagram{buffer, ntohs(source.sin_port)};
}

} // namespace TestPlatformTests
