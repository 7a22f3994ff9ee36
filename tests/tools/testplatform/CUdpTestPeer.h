#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace TestPlatformTests {

// A UDP socket on 127.0.0.1 standing in for a client's media socket.
class CUdpTestPeer {
public:
    struct CDatagram {
        std::string bytes;
        uint16_t fromPort = 0;
    };

    CUdpTestPeer();
    ~CUdpTestPeer();
    CUdpTestPeer(const CUdpTestPeer&) = delete;
    CUdpTestPeer& operator=(const CUdpTestPeer&) = delete;

    uint16_t port() const { return m_port; }
    bool sendTo(uint16_t port, const std::string& bytes);
    // The next datagram, or nothing when none came in time.
    std::optional<CDatagram> receive(std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    int m_descriptor = -1;
    uint16_t m_port = 0;
};

} // namespace TestPlatformTests
