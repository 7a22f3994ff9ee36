#include "Platform/Audio/CIlbcEncodingConverter.h"

#include <cstring>

namespace Platform {

CIlbcEncodingConverter::CIlbcEncodingConverter(const Ilbc::Mode& mode) : encoder(mode) {
    pending.reserve(4 * static_cast<std::size_t>(mode.samples));
}

AudioConverterStatus CIlbcEncodingConverter::fillBuffer(std::uint32_t& packets, AudioConverterBuffer& output,
                                                        const AudioConverterInputProc& input) {
    const Ilbc::Mode& mode = encoder.mode();
    const std::uint32_t wanted = packets;
    packets = 0;
    const auto frameSamples = static_cast<std::size_t>(mode.samples);
    const auto frameBytes = static_cast<std::uint32_t>(mode.bytes);
    if (wanted > 0 && (output.data == nullptr || output.byteSize < frameBytes)) return kAudioConverterOutputTooSmall;
    auto* out = static_cast<std::uint8_t*>(output.data);
    while (packets < wanted && (packets + 1) * frameBytes <= output.byteSize) {
        while (pending.size() - held < frameSamples) {
            std::uint32_t count = static_cast<std::uint32_t>(frameSamples - (pending.size() - held));
            const void* data = nullptr;
            std::uint32_t bytes = 0;
            const AudioConverterStatus status = input(count, data, bytes);
            if (status != kAudioConverterOK) return status;
            const std::size_t samples = std::min<std::size_t>(count, bytes / sizeof(std::int16_t));
            if (samples == 0 || data == nullptr) return kAudioConverterOK;
            // Drop what has been encoded before growing the buffer.
            if (held > 0) {
                pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(held));
                held = 0;
            }
            const std::size_t before = pending.size();
            pending.resize(before + samples);
            std::memcpy(pending.data() + before, data, samples * sizeof(std::int16_t));
        }
        encoder.encode(pending.data() + held, out + static_cast<std::size_t>(packets) * frameBytes);
        held += frameSamples;
        ++packets;
    }
    return kAudioConverterOK;
}

} // namespace Platform
