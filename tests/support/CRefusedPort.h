#pragma once

#include <cstdint>

namespace TestSupport {

// A port on 127.0.0.1 that refuses connections for as long as this object lives: a socket bound
// to a port the kernel picks, never listening.
class CRefusedPort {
public:
    // Throws std::runtime_error when no socket can be bound.
    CRefusedPort();
    ~CRefusedPort();
    CRefusedPort(const CRefusedPort&) = delete;
    CRefusedPort& operator=(const CRefusedPort&) = delete;

    uint16_t port() const { return m_port; }
    // The bound socket, for a helper that builds on it.
    int descriptor() const { return m_fd; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

} // namespace TestSupport
