#pragma once

#include <cstdint>

namespace TestSupport {

// A TCP port on 127.0.0.1 that takes connections (the kernel completes them from the listen
// queue) but never reads or writes: a TLS client opening it waits for a handshake that never
// comes.
class CSilentListener {
public:
    // Throws std::runtime_error when no socket can be bound.
    CSilentListener();
    ~CSilentListener();
    CSilentListener(const CSilentListener&) = delete;
    CSilentListener& operator=(const CSilentListener&) = delete;

    uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

} // namespace TestSupport
