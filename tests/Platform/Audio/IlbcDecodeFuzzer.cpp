// Frames of any size and content through the decoding converter. The first byte picks the
// mode; then each frame is a length byte and that many bytes (a length of 0 is a lost frame),
// and the requests alternate between sizes that are rarely a multiple of a frame.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/Platform/Audio/IlbcConverterSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const Platform::Ilbc::Mode& mode = (data[0] & 1) ? Platform::Ilbc::kMode30 : Platform::Ilbc::kMode20;
    auto decoder = IlbcConverterSupport::make(IlbcConverterSupport::ilbc(mode), IlbcConverterSupport::pcm());
    if (!decoder) return 0;
    std::vector<std::vector<std::uint8_t>> frames;
    std::size_t at = 1;
    while (at < size) {
        const std::size_t length = data[at++];
        const std::size_t n = length <= size - at ? length : size - at;
        frames.emplace_back(data + at, data + at + n);
        at += n;
    }
    const std::uint32_t requests[] = {371, 1, 160, 999};
    IlbcConverterSupport::decodeAll(*decoder, mode, frames, requests[data[0] >> 1 & 3]);
    return 0;
}
