#pragma once

#include <cstdint>
#include <string>

namespace TestPlatform {

// Opens a non-blocking TCP listener on the IPv4 host and port (0: one the kernel picks) and
// stores the port it got. Throws std::runtime_error when that fails.
int listenOn(const std::string& host, uint16_t port, uint16_t& boundPort);

} // namespace TestPlatform
