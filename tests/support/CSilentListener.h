#pragma once

#include "tests/support/CRefusedPort.h"

#include <cstdint>

namespace TestSupport {

// A TCP port on 127.0.0.1 that takes connections (the kernel completes them from the listen
// queue) but never reads or writes: a TLS client opening it waits for a handshake that never
// comes.
class CSilentListener {
public:
    // Throws std::runtime_error when the socket cannot be bound or listen.
    CSilentListener();

    uint16_t port() const { return m_bound.port(); }

private:
    // The bound socket, which listens from construction on.
    CRefusedPort m_bound;
};

} // namespace TestSupport
