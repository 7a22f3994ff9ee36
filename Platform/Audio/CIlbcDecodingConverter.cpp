#include "Platform/Audio/CIlbcDecodingConverter.h"

#include <algorithm>
#include <cstring>

#include "Platform/Audio/CIlbcFrameEncoder.h"

namespace Platform {

CIlbcDecodingConverter::CIlbcDecodingConverter(const Ilbc::Mode& frameMode)
    : mode(frameMode), decoder(frameMode), concealer(frameMode.samples),
      frameOutput(static_cast<std::size_t>(frameMode.samples)), delivered(frameOutput.size()) {
    // libavcodec's decoder starts without LSFs to interpolate from, which makes the first
    // frame of a stream blow up; a quiet frame gives it the ones a stream starts from.
    std::uint8_t quiet[64];
    CIlbcFrameEncoder::writeQuietFrame(mode, quiet);
    decoder.decode(quiet, static_cast<std::size_t>(mode.bytes), frameOutput.data(), frameOutput.size());
}

void CIlbcDecodingConverter::decodeFrame(const std::uint8_t* frame, std::size_t bytes) {
    const std::size_t n = frameOutput.size();
    bool real = Ilbc::isDecodableFrame(mode, frame, bytes);
    if (bytes != static_cast<std::size_t>(mode.bytes)) ++wrongSizeFrames;
    if (real) {
        const int samples = decoder.decode(frame, bytes, frameOutput.data(), n);
        real = samples == static_cast<int>(n);
    }
    if (real) {
        concealer.resume(frameOutput.data(), static_cast<int>(n));
    } else {
        ++concealedFrames;
        concealer.conceal(frameOutput.data());
    }
    delivered = 0;
}

AudioConverterStatus CIlbcDecodingConverter::fillBuffer(std::uint32_t& packets, AudioConverterBuffer& output,
                                                        const AudioConverterInputProc& input) {
    const std::uint32_t wanted = std::min<std::uint32_t>(packets, output.byteSize / sizeof(std::int16_t));
    packets = 0;
    if (output.data == nullptr) return wanted == 0 ? kAudioConverterOK : kAudioConverterOutputTooSmall;
    auto* out = static_cast<std::int16_t*>(output.data);
    while (packets < wanted) {
        if (delivered == frameOutput.size()) {
            std::uint32_t count = 1;
            const void* data = nullptr;
            std::uint32_t bytes = 0;
            const AudioConverterStatus status = input(count, data, bytes);
            if (status != kAudioConverterOK) return status;
            if (count == 0 || bytes == 0 || data == nullptr) break;
            decodeFrame(static_cast<const std::uint8_t*>(data), bytes);
        }
        const std::size_t take = std::min<std::size_t>(wanted - packets, frameOutput.size() - delivered);
        std::memcpy(out + packets, frameOutput.data() + delivered, take * sizeof(std::int16_t));
        delivered += take;
        packets += static_cast<std::uint32_t>(take);
    }
    return kAudioConverterOK;
}

} // namespace Platform
