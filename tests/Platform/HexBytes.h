#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

// The bytes a text of hex digit pairs spells, for published test vectors.
inline std::vector<std::uint8_t> fromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

} // namespace TestSupport
