#pragma once

#include "QXAudio/CAudioDecoder.h"
#include "QXAudio/CAudioEncoder.h"
#include "QXThreads/CDataBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace SILKTestSupport {

using Packet = std::vector<std::uint8_t>;

// A speech-like test signal at the given rate: glottal pulse trains with a gliding pitch,
// shaped by two formant resonators whose frequencies change from "vowel" to "vowel", with
// pauses of silence between the syllables. Deterministic.
inline std::vector<std::int16_t> speechSignal(int sampleRate, double seconds) {
    struct Vowel {
        double f1, f2;
    };
    static const Vowel vowels[] = {{730, 1090}, {270, 2290}, {530, 1840}, {570, 840}, {440, 1020}, {660, 1720}};
    const int total = static_cast<int>(sampleRate * seconds);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(total), 0);
    const double syllable = 0.30 * sampleRate;  // voiced stretch
    const double pause = 0.12 * sampleRate;      // silence after it
    double phase = 0.0;
    double y1a = 0, y2a = 0, y1b = 0, y2b = 0;
    for (int i = 0; i < total; ++i) {
        const double position = std::fmod(i, syllable + pause);
        const int index = static_cast<int>(i / (syllable + pause));
        double excitation = 0.0;
        if (position < syllable) {
            const double progress = position / syllable;
            const double pitch = 110.0 + 40.0 * std::sin(0.7 * index) + 25.0 * progress;
            phase += pitch / sampleRate;
            if (phase >= 1.0) {
                phase -= 1.0;
                excitation = 1.0;
            }
        }
        // Two resonators in a row, each a two-pole filter at its formant.
        const Vowel& v = vowels[index % 6];
        auto resonate = [&](double input, double f, double bandwidth, double& y1, double& y2) {
            const double r = std::exp(-M_PI * bandwidth / sampleRate);
            const double a1 = 2 * r * std::cos(2 * M_PI * f / sampleRate);
            const double a2 = -r * r;
            const double y = input + a1 * y1 + a2 * y2;
            y2 = y1;
            y1 = y;
            return y;
        };
        const double first = resonate(excitation, v.f1, 90, y1a, y2a);
        const double second = resonate(first, v.f2, 110, y1b, y2b);
        samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::clamp(second * 60.0, -32000.0, 32000.0));
    }
    return samples;
}

// Hands out the bytes of a PCM signal in blocks of a fixed size, borrowed, then an empty
// buffer for the end of capture.
class CBlockProvider : public CAudioEncoder::CInputProvider {
public:
    CBlockProvider(const std::vector<std::int16_t>& samples, std::size_t blockBytes)
        : bytes(reinterpret_cast<const std::uint8_t*>(samples.data())), size(samples.size() * 2),
          blockBytes(blockBytes) {}

    int audioEncoderProvideInput(CDataBuffer& pcm) override {
        const std::size_t n = std::min(blockBytes, size - offset);
        if (n > 0) {
            pcm.setData(const_cast<std::uint8_t*>(bytes + offset), static_cast<std::uint32_t>(n), CDataBuffer::ModeBorrow);
            offset += n;
        }
        ++calls;
        return 0;
    }

    int calls = 0;

private:
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t blockBytes;
    std::size_t offset = 0;
};

// Hands out frames in order (an empty packet stands for a lost frame), then reports the end.
class CFrameProvider : public CAudioDecoder::CInputProvider {
public:
    explicit CFrameProvider(std::vector<Packet> frames) : frames(std::move(frames)) {}

    int audioDecoderProvideInput(CDataBuffer& frame) override {
        ++calls;
        if (next >= frames.size()) {
            return 0;
        }
        Packet& packet = frames[next++];
        if (!packet.empty()) {
            frame.setData(packet.data(), static_cast<std::uint32_t>(packet.size()), CDataBuffer::ModeBorrow);
        }
        return 1;
    }

    int calls = 0;

private:
    std::vector<Packet> frames;
    std::size_t next = 0;
};

// Every packet an encoder pulls from the provider until it reports the end.
inline std::vector<Packet> pullAllPackets(CAudioEncoder& encoder, CAudioEncoder::CInputProvider& provider) {
    std::vector<Packet> packets;
    std::uint8_t space[1275];
    for (;;) {
        CDataBuffer output(space, sizeof(space), CDataBuffer::ModeBorrow);
        const int written = encoder.pullEncode(output, &provider);
        if (written <= 0) {
            return packets;
        }
        packets.emplace_back(space, space + written);
    }
}

} // namespace SILKTestSupport
