#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Platform/Audio/CAudioConverter.h"
#include "Platform/Audio/IlbcFormat.h"

// Descriptions and small drivers for tests of the iLBC converter.
namespace IlbcConverterSupport {

inline Platform::AudioStreamBasicDescription pcm() {
    Platform::AudioStreamBasicDescription d;
    d.sampleRate = 8000.0;
    d.formatID = Platform::kAudioFormatLinearPCM;
    d.formatFlags = 12;
    d.bytesPerPacket = 2;
    d.framesPerPacket = 1;
    d.bytesPerFrame = 2;
    d.channelsPerFrame = 1;
    d.bitsPerChannel = 16;
    return d;
}

inline Platform::AudioStreamBasicDescription ilbc(const Platform::Ilbc::Mode& mode) {
    Platform::AudioStreamBasicDescription d;
    d.sampleRate = 8000.0;
    d.formatID = Platform::kAudioFormatILBC;
    d.bytesPerPacket = static_cast<std::uint32_t>(mode.bytes);
    d.framesPerPacket = static_cast<std::uint32_t>(mode.samples);
    d.channelsPerFrame = 1;
    return d;
}

inline std::unique_ptr<Platform::CAudioConverter> make(const Platform::AudioStreamBasicDescription& from,
                                                       const Platform::AudioStreamBasicDescription& to) {
    std::unique_ptr<Platform::CAudioConverter> converter;
    if (Platform::CAudioConverter::create(from, to, converter) != Platform::kAudioConverterOK) return nullptr;
    return converter;
}

// Encodes the whole signal, handing it over in blocks of the given size.
inline std::vector<std::vector<std::uint8_t>> encodeAll(Platform::CAudioConverter& encoder,
                                                        const Platform::Ilbc::Mode& mode,
                                                        const std::vector<std::int16_t>& signal,
                                                        std::size_t block) {
    std::size_t position = 0;
    Platform::AudioConverterInputProc input = [&](std::uint32_t& packets, const void*& data, std::uint32_t& bytes) {
        const std::size_t n = std::min(block, signal.size() - position);
        data = signal.data() + position;
        bytes = static_cast<std::uint32_t>(n * 2);
        packets = static_cast<std::uint32_t>(n);
        position += n;
        return Platform::kAudioConverterOK;
    };
    std::vector<std::vector<std::uint8_t>> frames;
    for (;;) {
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(mode.bytes));
        Platform::AudioConverterBuffer buffer{1, static_cast<std::uint32_t>(frame.size()), frame.data()};
        std::uint32_t packets = 1;
        if (encoder.fillBuffer(packets, buffer, input) != Platform::kAudioConverterOK || packets == 0) break;
        frames.push_back(frame);
    }
    return frames;
}

// Decodes a list of frames (an empty one is handed over as the empty-frame marker of the
// mode) in requests of the given number of samples.
inline std::vector<std::int16_t> decodeAll(Platform::CAudioConverter& decoder, const Platform::Ilbc::Mode& mode,
                                           const std::vector<std::vector<std::uint8_t>>& frames,
                                           std::uint32_t request) {
    std::size_t next = 0;
    std::vector<std::uint8_t> marker(static_cast<std::size_t>(mode.bytes), 0);
    marker.back() = 1;
    Platform::AudioConverterInputProc input = [&](std::uint32_t& packets, const void*& data, std::uint32_t& bytes) {
        if (next == frames.size()) {
            packets = 0;
            bytes = 0;
            return Platform::kAudioConverterOK;
        }
        const auto& frame = frames[next++].empty() ? marker : frames[next - 1];
        data = frame.data();
        bytes = static_cast<std::uint32_t>(frame.size());
        packets = 1;
        return Platform::kAudioConverterOK;
    };
    std::vector<std::int16_t> out;
    for (;;) {
        std::vector<std::int16_t> block(request);
        Platform::AudioConverterBuffer buffer{1, request * 2, block.data()};
        std::uint32_t packets = request;
        if (decoder.fillBuffer(packets, buffer, input) != Platform::kAudioConverterOK) break;
        out.insert(out.end(), block.begin(), block.begin() + packets);
        if (packets < request) break;
    }
    return out;
}

} // namespace IlbcConverterSupport
