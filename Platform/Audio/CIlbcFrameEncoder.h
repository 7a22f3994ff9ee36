#pragma once

#include <array>
#include <cstdint>

#include "Platform/Audio/IlbcFormat.h"
#include "Platform/Audio/IlbcLpc.h"

namespace Platform {

// Our iLBC encoder (RFC 3951), one frame at a time: input high-pass filter, LPC analysis with
// split vector quantisation and interpolation of the LSFs, the scalar-quantised start state,
// the three-stage adaptive codebook search with quantised gains, and the packing of the
// indices into the format's bit order. Every frame it writes is a real frame: its empty-frame
// bit is 0 and its start index is valid.
class CIlbcFrameEncoder {
public:
    explicit CIlbcFrameEncoder(const Ilbc::Mode& mode);

    const Ilbc::Mode& mode() const { return frameMode; }

    // Back to the state of a new stream.
    void reset();

    // Encodes mode().samples samples into mode().bytes bytes.
    void encode(const std::int16_t* pcm, std::uint8_t* frame);

    // A real frame of near silence whose LSFs are those a stream starts from. A decoder
    // that starts from other LSFs (libavcodec's starts from none) is brought to the
    // state of a new stream by decoding it.
    static void writeQuietFrame(const Ilbc::Mode& mode, std::uint8_t* frame);

private:
    static constexpr int kMaxSamples = 240;
    static constexpr int kMaxSubBlocks = 6;
    static constexpr int kAnalysisLength = 240;
    static constexpr int kLpcBufferLength = 300;

    void highPass(const std::int16_t* pcm, float* out);
    void analyse(const float* speech, Ilbc::Lsf* lsf);

    Ilbc::Mode frameMode;
    // High-pass filter state: the last two inputs and outputs.
    std::array<float, 2> highPassInput{};
    std::array<float, 2> highPassOutput{};
    std::array<float, kLpcBufferLength> lpcBuffer{};
    std::array<float, Ilbc::kOrder> analysisMemory{};
    Ilbc::Lsf previousLsf{};
    Ilbc::Lsf previousQuantisedLsf{};
};

} // namespace Platform
