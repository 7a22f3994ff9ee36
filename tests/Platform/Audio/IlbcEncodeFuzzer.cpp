// PCM of any content through the encoding converter, handed over in blocks of varying size;
// every frame it writes must be a real frame of the mode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/Platform/Audio/IlbcConverterSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const Platform::Ilbc::Mode& mode = (data[0] & 1) ? Platform::Ilbc::kMode30 : Platform::Ilbc::kMode20;
    auto encoder = IlbcConverterSupport::make(IlbcConverterSupport::pcm(), IlbcConverterSupport::ilbc(mode));
    if (!encoder) return 0;
    std::vector<std::int16_t> pcm((size - 1) / 2);
    if (!pcm.empty()) std::memcpy(pcm.data(), data + 1, pcm.size() * 2);
    const std::size_t block = 1 + (data[0] >> 1) * 7u;
    for (const auto& frame : IlbcConverterSupport::encodeAll(*encoder, mode, pcm, block)) {
        if (!Platform::Ilbc::isDecodableFrame(mode, frame.data(), frame.size())) std::abort();
    }
    return 0;
}
