#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform {

// One-shot message digests. Each writes its digest into out (16, 20 or 32 bytes) and answers
// false when the digest could not be computed.
bool md5Digest(const std::uint8_t* data, std::size_t length, std::uint8_t* out);
bool sha1Digest(const std::uint8_t* data, std::size_t length, std::uint8_t* out);
bool sha256Digest(const std::uint8_t* data, std::size_t length, std::uint8_t* out);

} // namespace Platform
