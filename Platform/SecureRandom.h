#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform {

// Fills out with bytes from the operating system's cryptographically secure generator.
// Answers a SecurityStatus.
int secureRandomBytes(std::uint8_t* out, std::size_t length);

} // namespace Platform
