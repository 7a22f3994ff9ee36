#include "Platform/Audio/IlbcFormat.h"

namespace Platform::Ilbc {

const Mode* modeForBytes(std::size_t bytes) {
    if (bytes == static_cast<std::size_t>(kMode30.bytes)) return &kMode30;
    if (bytes == static_cast<std::size_t>(kMode20.bytes)) return &kMode20;
    return nullptr;
}

int startIndexOf(const Mode& mode, const std::uint8_t* frame) {
    // The start index follows the LSF indices (20 bits per set) in the first class of bits.
    const int first = 20 * mode.lpcSets;
    int value = 0;
    for (int i = 0; i < mode.startBits; ++i) {
        const int bit = first + i;
        value = (value << 1) | ((frame[bit / 8] >> (7 - bit % 8)) & 1);
    }
    return value;
}

bool isDecodableFrame(const Mode& mode, const std::uint8_t* frame, std::size_t bytes) {
    if (bytes != static_cast<std::size_t>(mode.bytes)) return false;
    if ((frame[bytes - 1] & 1) != 0) return false;
    const int start = startIndexOf(mode, frame);
    return start >= 1 && start <= mode.subBlocks - 1;
}

} // namespace Platform::Ilbc
