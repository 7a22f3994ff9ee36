#pragma once

// The audio the SILK benchmarks share: 5 s of the speech-like test signal at 16 kHz, the
// encoder settings of the floor (20 ms packets at 14 000 bit/s) and the packets they give.
#include "QXAudio/SILK/CSILKEncoder.h"
#include "tests/QXAudio/SILK/SILKTestSupport.h"

#include <vector>

namespace SILKBenchSupport {

using SILKTestSupport::Packet;

constexpr int rate = 16000;
constexpr int packetSamples = 320;

inline const std::vector<std::int16_t>& speech() {
    static const std::vector<std::int16_t> samples = SILKTestSupport::speechSignal(rate, 5.0);
    return samples;
}

inline void configure(CSILKEncoder& encoder) {
    encoder.setMaxInternalSampleRate(16000);
    encoder.setPacketSize(20);
    encoder.setBitRate(14000);
    encoder.setUseDTX(0);
}

inline const std::vector<Packet>& packets() {
    static const std::vector<Packet> encoded = [] {
        CSILKEncoder encoder(rate);
        configure(encoder);
        SILKTestSupport::CBlockProvider provider(speech(), 640);
        return SILKTestSupport::pullAllPackets(encoder, provider);
    }();
    return encoded;
}

} // namespace SILKBenchSupport
