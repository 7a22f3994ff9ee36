// Drives the SILK kit's decoder with arbitrary payloads and losses: the first byte picks the
// output rate and the output space, then each chunk is a length byte and that many payload
// bytes (a length of 0 conceals a lost packet; 255 takes a two-byte length, reaching past
// the 1024-byte limit). Whatever the input, the decoder must answer with one of its codes and
// never write past the space it was given.
#include "QXAudio/SILK/SILKKit.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr int rates[] = {8000, 12000, 16000, 24000, 48000, 44100};
constexpr int capacities[] = {1024, 320, 960, 2880, 0, 5760};

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    std::int32_t stateSize = 0;
    require(SILKKit::getDecoderSize(&stateSize) == 0);
    std::vector<std::uint8_t> state(static_cast<std::size_t>(stateSize));
    require(SILKKit::initDecoder(state.data()) == 0);
    SILKKit::DecoderControl control{};
    control.apiSampleRate = rates[data[0] % 6];
    const int capacity = capacities[(data[0] / 6) % 6];
    // One guard sample past the space shows any write beyond it.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(capacity) + 1);
    std::size_t at = 1;
    while (at < size) {
        std::size_t length = data[at++];
        if (length == 255 && at + 2 <= size) {
            length = static_cast<std::size_t>(data[at]) << 8 | data[at + 1];
            at += 2;
        }
        length = std::min(length, size - at);
        samples[static_cast<std::size_t>(capacity)] = 0x5A5A;
        std::int16_t count = static_cast<std::int16_t>(capacity);
        const int code = SILKKit::decode(state.data(), &control, length == 0 ? 1 : 0, data + at,
                                         static_cast<std::int32_t>(length), samples.data(), &count);
        require(code == 0 || code == SILKKit::ErrorSampleRate || code == SILKKit::ErrorPayloadSize ||
                code == SILKKit::ErrorPayloadBitErrors);
        require(count >= 0 && count <= capacity);
        require(code == 0 || count == 0);
        require(samples[static_cast<std::size_t>(capacity)] == 0x5A5A);
        at += length;
    }
    return 0;
}
