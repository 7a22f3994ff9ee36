#include "Platform/Audio/CIlbcConcealer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Platform {

using namespace Ilbc;

namespace {

constexpr int kMinLag = 20;
constexpr int kMaxLag = 120;
constexpr int kCorrelationLength = 60;

std::int16_t toSample(float v) {
    return static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0f, 32767.0f)));
}

} // namespace

CIlbcConcealer::CIlbcConcealer(int samples) : frameSamples(samples) { reset(); }

void CIlbcConcealer::reset() {
    history.fill(0.0f);
    residual.fill(0.0f);
    lpc.fill(0.0f);
    lpc[0] = 1.0f;
    synthesisMemory.fill(0.0f);
    lostFrames = 0;
    lag = 80;
    periodicity = 0.0f;
    seed = 777;
}

float CIlbcConcealer::gainAfter(int lostSamples) {
    // Tested from the longest loss down, so that every step is reached.
    if (lostSamples > 4 * 320) return 0.0f;
    if (lostSamples > 3 * 320) return 0.5f;
    if (lostSamples > 2 * 320) return 0.7f;
    if (lostSamples > 320) return 0.9f;
    return 1.0f;
}

void CIlbcConcealer::remember(const float* samples, int n) {
    std::memmove(history.data(), history.data() + n, sizeof(float) * (kHistory - n));
    std::copy(samples, samples + n, history.end() - n);
}

void CIlbcConcealer::addGood(const std::int16_t* pcm, int n) {
    n = std::min(n, kHistory);
    std::array<float, kHistory> samples{};
    for (int i = 0; i < n; ++i) samples[i] = pcm[i];
    remember(samples.data(), n);
    lostFrames = 0;
}

void CIlbcConcealer::analyse() {
    // The predictor of the last 240 samples of output.
    const float* recent = history.data() + kHistory - kResidualLength;
    std::array<float, kResidualLength> windowed{};
    for (int i = 0; i < kResidualLength; ++i) {
        const float w = 0.5f - 0.5f * std::cos(6.2831853f * (i + 1) / (kResidualLength + 1));
        windowed[i] = recent[i] * w;
    }
    std::array<double, kOrder + 1> r{};
    windowedAutocorrelation(windowed.data(), kResidualLength, r);
    lpc = bandwidthExpand(levinsonDurbin(r), 0.9025f);

    // Its residual, with the samples before as filter memory.
    std::array<float, kOrder> memory{};
    std::copy(recent - kOrder, recent, memory.begin());
    analysisFilter(recent, kResidualLength, lpc, residual.data(), memory);

    // The pitch period: the lag whose copy best matches the residual's last 60 samples,
    // and the normalised correlation there as the periodicity.
    float bestMeasure = -1.0f;
    const float* tail = residual.data() + kResidualLength - kCorrelationLength;
    float tailEnergy = 0.0f;
    for (int i = 0; i < kCorrelationLength; ++i) tailEnergy += tail[i] * tail[i];
    periodicity = 0.0f;
    for (int candidate = kMinLag; candidate <= kMaxLag; ++candidate) {
        float cross = 0.0f;
        float energy = 0.0f;
        for (int i = 0; i < kCorrelationLength; ++i) {
            cross += tail[i] * tail[i - candidate];
            energy += tail[i - candidate] * tail[i - candidate];
        }
        if (energy <= 0.0f) continue;
        const float measure = cross * cross / energy;
        if (cross > 0.0f && measure > bestMeasure) {
            bestMeasure = measure;
            lag = candidate;
            periodicity = tailEnergy > 0.0f ? cross / std::sqrt(energy * tailEnergy) : 0.0f;
        }
    }
    std::copy(history.end() - kOrder, history.end(), synthesisMemory.begin());
}

void CIlbcConcealer::conceal(std::int16_t* out) {
    if (lostFrames == 0) analyse();
    ++lostFrames;
    // The frame's own gain at its start, falling over the frame to the next frame's, so that
    // the level never jumps from one lost frame to the next (a jump is a click).
    const int n = frameSamples;
    const float startGain = gainAfter(lostFrames * n);
    const float endGain = gainAfter((lostFrames + 1) * n);

    std::array<float, kResidualLength> excitation{};
    std::array<float, kResidualLength> noise{};
    if (startGain > 0.0f) {
        // Periodic part weighted by how periodic the signal was; a lag shorter than 80 is
        // doubled so that one pitch cycle is not repeated over and over.
        const float root = std::sqrt(std::max(periodicity, 0.0f));
        const float pitchShare = root > 0.7f ? 1.0f : (root > 0.4f ? (root - 0.4f) / 0.3f : 0.0f);
        const int useLag = lag < 80 ? 2 * lag : lag;
        float energy = 0.0f;
        for (int i = 0; i < n; ++i) {
            seed = (seed * 69069u + 1u) & 0x7fffffffu;
            const int randomLag = 50 + static_cast<int>(seed % 70u);
            int pick = i - randomLag;
            noise[i] = pick < 0 ? residual[kResidualLength + pick] : noise[pick];
            pick = i - useLag;
            const float periodic = pick < 0 ? residual[kResidualLength + pick] : excitation[pick];
            excitation[i] = pitchShare * periodic + (1.0f - pitchShare) * noise[i];
            energy += excitation[i] * excitation[i];
        }
        // Too quiet to carry a pitch: noise alone.
        if (std::sqrt(energy / n) < 30.0f) {
            std::copy(noise.begin(), noise.begin() + n, excitation.begin());
        }
    }

    // The next loss continues from this one, before its gain.
    std::memmove(residual.data(), residual.data() + n, sizeof(float) * (kResidualLength - n));
    std::copy(excitation.begin(), excitation.begin() + n, residual.end() - n);

    std::array<float, kResidualLength> speech{};
    if (startGain > 0.0f) {
        for (int i = 0; i < n; ++i) {
            excitation[i] *= startGain + (endGain - startGain) * static_cast<float>(i + 1) / static_cast<float>(n);
        }
        synthesisFilter(excitation.data(), static_cast<std::size_t>(n), lpc, speech.data(), synthesisMemory);
    } else {
        synthesisMemory.fill(0.0f);
    }
    for (int i = 0; i < n; ++i) out[i] = toSample(speech[i]);
    remember(speech.data(), n);
}

void CIlbcConcealer::resume(std::int16_t* pcm, int n) {
    if (lostFrames > 0) {
        // Where the concealment would have gone on, faded out under the decoded frame faded
        // in: the decoder comes back with its state from before the loss, and a cut from one
        // to the other would be a step.
        std::array<std::int16_t, kHistory> bridge{};
        conceal(bridge.data());
        const int length = std::min(n, frameSamples) / 2;
        for (int i = 0; i < length; ++i) {
            const float w = 0.5f - 0.5f * std::cos(3.14159265f * static_cast<float>(i + 1) / static_cast<float>(length + 1));
            pcm[i] = toSample(w * pcm[i] + (1.0f - w) * bridge[i]);
        }
    }
    addGood(pcm, n);
}

} // namespace Platform
