#pragma once

#include <array>
#include <cstdint>

#include "Platform/Audio/IlbcLpc.h"

namespace Platform {

// Conceals lost iLBC frames the way RFC 3951 (section 4.5) describes, from the decoded
// output alone: the predictor and its residual are estimated from the last output, the
// pitch period is repeated and mixed with noise according to how periodic the signal was,
// and the result goes through the synthesis filter. The gain falls with the length of the
// loss: 1 up to 320 lost samples, then 0.9, 0.7 and 0.5 beyond 320, 640 and 960, and
// silence beyond 1280; within each lost frame it glides from the frame's gain to the next
// one's, and the first decoded frame after a loss is cross-faded in, so that neither end of a
// loss is a step.
class CIlbcConcealer {
public:
    explicit CIlbcConcealer(int frameSamples);

    void reset();

    // Remembers a frame of real output; it ends a loss.
    void addGood(const std::int16_t* pcm, int n);
    // A decoded frame: after a loss its first half is cross-faded from the concealment's
    // continuation into it (in place), then it is remembered as addGood does.
    void resume(std::int16_t* pcm, int n);

    // Writes one frame of concealment (frameSamples samples).
    void conceal(std::int16_t* out);

    // The gain of the lost frame that ends after lostSamples samples of loss.
    static float gainAfter(int lostSamples);

private:
    static constexpr int kHistory = 320;
    static constexpr int kResidualLength = 240;

    void remember(const float* samples, int n);
    void analyse();

    int frameSamples;
    std::array<float, kHistory> history{};
    std::array<float, kResidualLength> residual{};
    Ilbc::Lpc lpc{};
    std::array<float, Ilbc::kOrder> synthesisMemory{};
    int lostFrames = 0;
    int lag = 80;
    float periodicity = 0.0f;
    std::uint32_t seed = 777;
};

} // namespace Platform
