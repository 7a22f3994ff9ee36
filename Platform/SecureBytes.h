#pragma once

#include <cstdint>
#include <vector>

namespace Platform {

// Bytes handed across the key store and crypto layers. Anything that held key material is
// wiped with cleanse() before it is let go, so that freed memory keeps no private key.
using Bytes = std::vector<std::uint8_t>;

// Overwrites every byte with zeros in a way the compiler may not drop, then empties.
void cleanse(Bytes& bytes);
void cleanse(void* data, std::size_t length);

} // namespace Platform
