#include "Platform/Audio/CIlbcFrameEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace Platform {

using namespace Ilbc;

namespace {

constexpr float kSynthesisChirp = 0.9025f;
constexpr float kWeightingChirp = 0.4222f;

// Bits of one index in each of the three classes, most significant bits first.
using ClassBits = std::array<int, 3>;

struct BitLayout {
    std::array<ClassBits, 6> lsf;
    ClassBits start;
    std::array<ClassBits, kStages> extraIndex;
    std::array<ClassBits, kStages> extraGain;
    std::array<std::array<ClassBits, kStages>, 4> index;
    std::array<std::array<ClassBits, kStages>, 4> gain;
};

constexpr ClassBits kStateFirstBits{1, 0, 0};
constexpr ClassBits kScaleBits{6, 0, 0};
constexpr ClassBits kStateSampleBits{0, 1, 2};

constexpr BitLayout kLayout30{
    {{{6, 0, 0}, {7, 0, 0}, {7, 0, 0}, {6, 0, 0}, {7, 0, 0}, {7, 0, 0}}},
    {3, 0, 0},
    {{{4, 2, 1}, {0, 0, 7}, {0, 0, 7}}},
    {{{1, 1, 3}, {1, 1, 2}, {0, 0, 3}}},
    {{{{{6, 1, 1}, {0, 0, 7}, {0, 0, 7}}},
      {{{0, 7, 1}, {0, 0, 8}, {0, 0, 8}}},
      {{{0, 7, 1}, {0, 0, 8}, {0, 0, 8}}},
      {{{0, 7, 1}, {0, 0, 8}, {0, 0, 8}}}}},
    {{{{{1, 2, 2}, {1, 2, 1}, {0, 0, 3}}},
      {{{0, 2, 3}, {0, 2, 2}, {0, 0, 3}}},
      {{{0, 1, 4}, {0, 1, 3}, {0, 0, 3}}},
      {{{0, 1, 4}, {0, 1, 3}, {0, 0, 3}}}}},
};

constexpr BitLayout kLayout20{
    {{{6, 0, 0}, {7, 0, 0}, {7, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    {2, 0, 0},
    {{{6, 0, 1}, {0, 0, 7}, {0, 0, 7}}},
    {{{2, 0, 3}, {1, 1, 2}, {0, 0, 3}}},
    {{{{{7, 0, 1}, {0, 0, 7}, {0, 0, 7}}},
      {{{0, 0, 8}, {0, 0, 8}, {0, 0, 8}}},
      {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
      {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}}},
    {{{{{1, 2, 2}, {1, 1, 2}, {0, 0, 3}}},
      {{{1, 1, 3}, {0, 2, 2}, {0, 0, 3}}},
      {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
      {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}}},
};

struct Choice {
    std::array<int, kStages> index{};
    std::array<int, kStages> gain{};
};

// Every index of one frame.
struct FrameFields {
    std::array<int, 6> lsf{};
    int start = 1;
    int stateFirst = 1;
    int scale = 0;
    std::array<int, kStateLength> state{};
    Choice extra;
    std::array<Choice, 4> coded{};
};

// Writes fields most significant bit first.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* out) : bytes(out) {}

    // The part of value that belongs to class c of its layout.
    void put(int value, const ClassBits& bits, int c) {
        if (bits[c] == 0) return;
        int shift = 0;
        for (int later = c + 1; later < 3; ++later) shift += bits[later];
        const int part = (value >> shift) & ((1 << bits[c]) - 1);
        for (int i = bits[c] - 1; i >= 0; --i) putBit((part >> i) & 1);
    }
    void putBit(int bit) {
        if (bit) bytes[position / 8] |= static_cast<std::uint8_t>(0x80 >> (position % 8));
        ++position;
    }

private:
    std::uint8_t* bytes;
    int position = 0;
};

// The entry of an ascending table nearest value / scale (scale > 0); the lower on a tie.
template <std::size_t N>
int nearestIndex(const std::array<float, N>& table, float scale, float value) {
    const float target = value / scale;
    const auto above = std::lower_bound(table.begin(), table.end(), target);
    if (above == table.begin()) return 0;
    if (above == table.end()) return static_cast<int>(N) - 1;
    const int i = static_cast<int>(above - table.begin());
    return target - table[i - 1] <= table[i] - target ? i - 1 : i;
}

// Split vector quantisation of one LSF set against the format's codebook.
void quantiseLsf(const Lsf& lsf, int* indices, Lsf& quantised) {
    int offset = 0;  // into the codebook
    int position = 0;// into the LSF set
    for (int split = 0; split < 3; ++split) {
        const int dim = kLsfSplitDims[split];
        const int size = kLsfSplitSizes[split];
        int best = 0;
        float bestError = 0.0f;
        for (int entry = 0; entry < size; ++entry) {
            float error = 0.0f;
            for (int d = 0; d < dim; ++d) {
                const float diff = lsf[position + d] - kLsfCodebook[offset + entry * dim + d];
                error += diff * diff;
            }
            if (entry == 0 || error < bestError) {
                bestError = error;
                best = entry;
            }
        }
        indices[split] = best;
        for (int d = 0; d < dim; ++d) quantised[position + d] = kLsfCodebook[offset + best * dim + d];
        offset += size * dim;
        position += dim;
    }
}

Lpc interpolate(const Lsf& a, const Lsf& b, float weightOfA) {
    Lsf mixed{};
    for (int i = 0; i < kOrder; ++i) mixed[i] = weightOfA * a[i] + (1.0f - weightOfA) * b[i];
    return lsfToLpc(mixed);
}

// y = x filtered by the pole-zero filter num(z)/den(z) from zero state.
void poleZeroFilter(const float* x, int n, const float* num, const Lpc& den, float* y) {
    for (int i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (int k = 0; k <= kOrder && k <= i; ++k) sum += num[k] * x[i - k];
        for (int k = 1; k <= kOrder && k <= i; ++k) sum -= den[k] * y[i - k];
        y[i] = sum;
    }
}

// The all-pass numerator of the start state filter: den's coefficients reversed.
std::array<float, kOrder + 1> reversedCoefficients(const Lpc& a) {
    std::array<float, kOrder + 1> num{};
    for (int k = 0; k < kOrder; ++k) num[k] = a[kOrder - k];
    num[kOrder] = a[0];
    return num;
}

// Decodes the start state exactly as a decoder does: the quantised samples, reversed,
// through the all-pass filter, folded back over the state length and reversed again.
void constructState(int scale, const int* samples, const Lpc& a, int length, float* out) {
    const float peak = std::pow(10.0f, kStatePeakLog[scale]) / 4.5f;
    std::array<float, 2 * kStateLength> in{};
    std::array<float, 2 * kStateLength> filtered{};
    for (int k = 0; k < length; ++k) in[k] = peak * kStateQuantiser[samples[length - 1 - k]];
    const auto num = reversedCoefficients(a);
    poleZeroFilter(in.data(), 2 * length, num.data(), a, filtered.data());
    for (int k = 0; k < length; ++k) out[k] = filtered[length - 1 - k] + filtered[2 * length - 1 - k];
}

// Quantises the start state: the residual through the all-pass filter (folded over the state
// length), normalised by its quantised peak, and each sample to the nearest of 8 levels.
void quantiseState(const float* residual, const Lpc& a, int length, int& scale, int* samples) {
    std::array<float, 2 * kStateLength> in{};
    std::array<float, 2 * kStateLength> filtered{};
    std::copy(residual, residual + length, in.begin());
    const auto num = reversedCoefficients(a);
    poleZeroFilter(in.data(), 2 * length, num.data(), a, filtered.data());
    float peak = 0.0f;
    for (int k = 0; k < length; ++k) {
        filtered[k] += filtered[k + length];
        peak = std::max(peak, std::fabs(filtered[k]));
    }
    scale = nearestIndex(kStatePeakLog, 1.0f, std::log10(std::max(peak, 10.0f)));
    const float normalise = 4.5f / std::pow(10.0f, kStatePeakLog[scale]);
    for (int k = 0; k < length; ++k) samples[k] = nearestIndex(kStateQuantiser, 1.0f, filtered[k] * normalise);
}

// ---- The adaptive codebook -------------------------------------------------------------

constexpr int kMaxTarget = kSubLength;
constexpr int kMaxCandidates = 256;

// How many vectors a codebook over lMem samples of memory holds for a target of len samples:
// the plain vectors (one per lag), for whole sub-blocks also the vectors that repeat a short
// lag, and the same again taken from the filtered memory.
struct CodebookShape {
    int plain;
    int base;
    int total;
};

CodebookShape shapeOf(int lMem, int len) {
    const int plain = lMem - len + 1;
    const int base = plain + (len == kSubLength ? kSubLength / 2 : 0);
    return {plain, base, 2 * base};
}

// The memory through the codebook's widening filter, centred on its middle taps.
void filterMemory(const float* mem, int lMem, float* out) {
    for (int m = 0; m < lMem; ++m) {
        float sum = 0.0f;
        for (int i = 0; i < kFilterLength; ++i) {
            const int j = m + kFilterHalf - i;
            if (j >= 0 && j < lMem) sum += kCodebookFilter[i] * mem[j];
        }
        out[m] = sum;
    }
}

// Vector j of the unfiltered half of a codebook built on source (plain or filtered memory).
void halfVector(const float* source, int lMem, int len, const CodebookShape& shape, int j, float* out) {
    if (j < shape.plain) {
        const int k = j + len;
        std::copy(source + lMem - k, source + lMem - k + len, out);
        return;
    }
    // A lag shorter than the target: the last k/2 samples repeated, blended over 5 samples.
    const int k = 2 * (j - shape.plain) + len;
    const int high = k / 2;
    const int low = high - 5;
    for (int n = 0; n < low; ++n) out[n] = source[lMem - high + n];
    float alpha = 0.0f;
    for (int n = low; n < high; ++n) {
        out[n] = (1.0f - alpha) * source[lMem - high + n] + alpha * source[lMem - k + n];
        alpha += 0.2f;
    }
    for (int n = high; n < len; ++n) out[n] = source[lMem - k + n];
}

void codebookVector(const float* mem, const float* filtered, int lMem, int len, int index, float* out) {
    const CodebookShape shape = shapeOf(lMem, len);
    if (index < shape.base) halfVector(mem, lMem, len, shape, index, out);
    else halfVector(filtered, lMem, len, shape, index - shape.base, out);
}

// The gains a decoder takes from the gain indices: each stage scaled by the one before.
std::array<float, kStages> dequantiseGains(const std::array<int, kStages>& gain) {
    std::array<float, kStages> g{};
    g[0] = kGainStage1[gain[0]];
    g[1] = std::max(std::fabs(g[0]), 0.1f) * kGainStage2[gain[1]];
    g[2] = std::max(std::fabs(g[1]), 0.1f) * kGainStage3[gain[2]];
    return g;
}

// The first coded sub-block has 7 bits for its second and third stage: lags up to 83 and the
// vectors from 108 to 171 and from 236 on.
bool inShortSet(int index) { return index < 44 || (index >= 108 && index < 172) || index >= 236; }
int packShort(int index) { return index < 44 ? index : (index < 172 ? index - 64 : index - 128); }

float stageGain(int stage, int gainIndex, float scale) {
    if (stage == 0) return scale * kGainStage1[gainIndex];
    if (stage == 1) return scale * kGainStage2[gainIndex];
    return scale * kGainStage3[gainIndex];
}

int nearestGain(int stage, float scale, float gain) {
    if (stage == 0) return nearestIndex(kGainStage1, scale, gain);
    if (stage == 1) return nearestIndex(kGainStage2, scale, gain);
    return nearestIndex(kGainStage3, scale, gain);
}


// Three-stage search of the target in the perceptually weighted domain: memory and target
// go through 1/A(z/0.4222) as one signal, and each stage picks the vector and quantised gain
// that remove the most error energy from what the stages before left.
Choice searchCodebook(const float* target, int len, const float* mem, int lMem, const Lpc& weight,
                      bool shortSet) {
    std::array<float, kCodebookMemory + kMaxTarget> weighted{};
    std::array<float, kOrder> state{};
    std::array<float, kCodebookMemory + kMaxTarget> joined{};
    std::copy(mem, mem + lMem, joined.begin());
    std::copy(target, target + len, joined.begin() + lMem);
    synthesisFilter(joined.data(), static_cast<std::size_t>(lMem + len), weight, weighted.data(), state);

    std::array<float, kCodebookMemory> filtered{};
    filterMemory(weighted.data(), lMem, filtered.data());

    const CodebookShape shape = shapeOf(lMem, len);
    static thread_local std::array<float, kMaxCandidates * kMaxTarget> vectors;
    std::array<float, kMaxCandidates> energy{};
    for (int c = 0; c < shape.total; ++c) {
        float* v = vectors.data() + c * len;
        codebookVector(weighted.data(), filtered.data(), lMem, len, c, v);
        float e = 0.0f;
        for (int n = 0; n < len; ++n) e += v[n] * v[n];
        energy[c] = e;
    }

    std::array<float, kMaxTarget> remaining{};
    std::copy(weighted.begin() + lMem, weighted.begin() + lMem + len, remaining.begin());
    Choice choice;
    float scale = 1.0f;
    for (int stage = 0; stage < kStages; ++stage) {
        int bestIndex = -1;
        int bestGain = 0;
        float bestGainValue = 0.0f;
        float bestReduction = 0.0f;
        for (int c = 0; c < shape.total; ++c) {
            if (energy[c] <= 1e-6f) continue;
            if (shortSet && stage > 0 && !inShortSet(c)) continue;
            const float* v = vectors.data() + c * len;
            float cross = 0.0f;
            for (int n = 0; n < len; ++n) cross += remaining[n] * v[n];
            const int gi = nearestGain(stage, scale, cross / energy[c]);
            const float g = stageGain(stage, gi, scale);
            const float reduction = 2.0f * g * cross - g * g * energy[c];
            if (bestIndex < 0 || reduction > bestReduction) {
                bestIndex = c;
                bestGain = gi;
                bestGainValue = g;
                bestReduction = reduction;
            }
        }
        if (bestIndex < 0) {
            // Nothing but silence to choose from: the smallest gain of any vector.
            bestIndex = 0;
            bestGain = stage == 0 ? 0 : nearestGain(stage, scale, 0.0f);
            bestGainValue = 0.0f;
        } else {
            const float* v = vectors.data() + bestIndex * len;
            for (int n = 0; n < len; ++n) remaining[n] -= bestGainValue * v[n];
        }
        choice.index[stage] = bestIndex;
        choice.gain[stage] = bestGain;
        scale = std::max(std::fabs(stageGain(stage, bestGain, scale)), 0.1f);
    }
    return choice;
}

// What a decoder makes of a choice.
void constructCodebook(const Choice& choice, const float* mem, int lMem, int len, float* out) {
    std::array<float, kCodebookMemory> filtered{};
    filterMemory(mem, lMem, filtered.data());
    const auto gains = dequantiseGains(choice.gain);
    std::array<float, kMaxTarget> v{};
    std::fill(out, out + len, 0.0f);
    for (int stage = 0; stage < kStages; ++stage) {
        codebookVector(mem, filtered.data(), lMem, len, choice.index[stage], v.data());
        for (int n = 0; n < len; ++n) out[n] += gains[stage] * v[n];
    }
}

// Packing: every field's most significant bits in the first class, the rest in the later
// ones; the last bit (empty frame) stays 0.
void pack(const Mode& m, const FrameFields& f, std::uint8_t* frame) {
    const BitLayout& layout = m.lpcSets == 2 ? kLayout30 : kLayout20;
    std::memset(frame, 0, static_cast<std::size_t>(m.bytes));
    BitWriter writer(frame);
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 3 * m.lpcSets; ++k) writer.put(f.lsf[k], layout.lsf[k], c);
        writer.put(f.start, layout.start, c);
        writer.put(f.stateFirst, kStateFirstBits, c);
        writer.put(f.scale, kScaleBits, c);
        for (int k = 0; k < m.stateShortLength; ++k) writer.put(f.state[k], kStateSampleBits, c);
        for (int s = 0; s < kStages; ++s) writer.put(f.extra.index[s], layout.extraIndex[s], c);
        for (int s = 0; s < kStages; ++s) writer.put(f.extra.gain[s], layout.extraGain[s], c);
        for (int sub = 0; sub < m.codedSubBlocks; ++sub) {
            for (int s = 0; s < kStages; ++s) {
                const int index = (sub == 0 && s > 0) ? packShort(f.coded[sub].index[s]) : f.coded[sub].index[s];
                writer.put(index, layout.index[sub][s], c);
            }
        }
        for (int sub = 0; sub < m.codedSubBlocks; ++sub) {
            for (int s = 0; s < kStages; ++s) writer.put(f.coded[sub].gain[s], layout.gain[sub][s], c);
        }
    }
}

} // namespace

CIlbcFrameEncoder::CIlbcFrameEncoder(const Mode& mode) : frameMode(mode) { reset(); }

void CIlbcFrameEncoder::reset() {
    highPassInput.fill(0.0f);
    highPassOutput.fill(0.0f);
    lpcBuffer.fill(0.0f);
    analysisMemory.fill(0.0f);
    previousLsf = kLsfMean;
    previousQuantisedLsf = kLsfMean;
}

void CIlbcFrameEncoder::highPass(const std::int16_t* pcm, float* out) {
    // Second-order high-pass at about 90 Hz that keeps DC and hum out of the analysis.
    constexpr float b0 = 0.92727436f, b1 = -1.8544941f, b2 = 0.92727436f;
    constexpr float a1 = -1.9059465f, a2 = 0.9114024f;
    for (int i = 0; i < frameMode.samples; ++i) {
        const float x = pcm[i];
        const float y = b0 * x + b1 * highPassInput[0] + b2 * highPassInput[1] - a1 * highPassOutput[0] -
                        a2 * highPassOutput[1];
        highPassInput[1] = highPassInput[0];
        highPassInput[0] = x;
        highPassOutput[1] = highPassOutput[0];
        highPassOutput[0] = y;
        out[i] = y;
    }
}

void CIlbcFrameEncoder::analyse(const float* speech, Lsf* lsf) {
    const int n = frameMode.samples;
    std::memmove(lpcBuffer.data(), lpcBuffer.data() + n, sizeof(float) * (kLpcBufferLength - n));
    std::copy(speech, speech + n, lpcBuffer.begin() + (kLpcBufferLength - n));

    // A Hann window over the first 240 samples for the first of two sets, and for the last
    // set an asymmetric window over the last 240 that rises slowly and falls in 40 samples.
    static const auto windows = [] {
        std::array<std::array<float, kAnalysisLength>, 2> w{};
        for (int i = 0; i < kAnalysisLength; ++i) {
            w[0][i] = 0.5f * (1.0f - std::cos(2.0f * std::numbers::pi_v<float> * (i + 1) / (kAnalysisLength + 1)));
            if (i < 200) {
                const float s = std::sin(0.5f * std::numbers::pi_v<float> * (i + 1) / 200.0f);
                w[1][i] = s * s;
            } else {
                w[1][i] = std::cos(0.5f * std::numbers::pi_v<float> * (i - 199) / 41.0f);
            }
        }
        return w;
    }();

    for (int set = 0; set < frameMode.lpcSets; ++set) {
        const bool last = set == frameMode.lpcSets - 1;
        const float* source = lpcBuffer.data() + (last ? kLpcBufferLength - kAnalysisLength : 0);
        const auto& window = windows[last ? 1 : 0];
        std::array<float, kAnalysisLength> windowed{};
        for (int i = 0; i < kAnalysisLength; ++i) windowed[i] = source[i] * window[i];
        std::array<double, kOrder + 1> r{};
        windowedAutocorrelation(windowed.data(), kAnalysisLength, r);
        const Lpc a = bandwidthExpand(levinsonDurbin(r), kSynthesisChirp);
        if (!lpcToLsf(a, lsf[set])) lsf[set] = set > 0 ? lsf[set - 1] : previousLsf;
    }
}

void CIlbcFrameEncoder::encode(const std::int16_t* pcm, std::uint8_t* frame) {
    const Mode& m = frameMode;
    const int subBlocks = m.subBlocks;
    const int length = m.stateShortLength;
    const int diff = kStateLength - length;

    std::array<float, kMaxSamples> speech{};
    highPass(pcm, speech.data());

    // LPC analysis, quantisation and interpolation over the sub-blocks.
    std::array<Lsf, 2> lsf{};
    analyse(speech.data(), lsf.data());
    std::array<int, 6> lsfIndex{};
    std::array<Lsf, 2> quantised{};
    for (int set = 0; set < m.lpcSets; ++set) {
        quantiseLsf(lsf[set], lsfIndex.data() + 3 * set, quantised[set]);
        stabiliseLsf(quantised[set].data());
    }
    std::array<Lpc, kMaxSubBlocks> synthesis{};
    std::array<Lpc, kMaxSubBlocks> weighting{};
    if (m.lpcSets == 2) {
        static constexpr std::array<float, 6> kWeights{0.5f, 1.0f, 2.0f / 3.0f, 1.0f / 3.0f, 0.0f, 0.0f};
        synthesis[0] = interpolate(previousQuantisedLsf, quantised[0], kWeights[0]);
        weighting[0] = bandwidthExpand(interpolate(previousLsf, lsf[0], kWeights[0]), kWeightingChirp);
        for (int i = 1; i < subBlocks; ++i) {
            synthesis[i] = interpolate(quantised[0], quantised[1], kWeights[i]);
            weighting[i] = bandwidthExpand(interpolate(lsf[0], lsf[1], kWeights[i]), kWeightingChirp);
        }
    } else {
        static constexpr std::array<float, 4> kWeights{0.75f, 0.5f, 0.25f, 0.0f};
        for (int i = 0; i < subBlocks; ++i) {
            synthesis[i] = interpolate(previousQuantisedLsf, quantised[0], kWeights[i]);
            weighting[i] = bandwidthExpand(interpolate(previousLsf, lsf[0], kWeights[i]), kWeightingChirp);
        }
    }
    previousLsf = lsf[m.lpcSets - 1];
    previousQuantisedLsf = quantised[m.lpcSets - 1];

    // The prediction residual, sub-block by sub-block with the quantised predictors.
    std::array<float, kMaxSamples> residual{};
    for (int i = 0; i < subBlocks; ++i) {
        analysisFilter(speech.data() + i * kSubLength, kSubLength, synthesis[i], residual.data() + i * kSubLength,
                       analysisMemory);
    }

    // The start state goes where two neighbouring sub-blocks carry the most energy, the
    // middle of the frame slightly preferred.
    static constexpr std::array<float, 6> kPlaceWeights{0.9f, 0.95f, 1.0f, 1.0f, 0.95f, 0.9f};
    int start = 1;
    float bestEnergy = -1.0f;
    for (int n = 1; n < subBlocks; ++n) {
        float energy = 0.0f;
        for (int i = (n - 1) * kSubLength; i < (n + 1) * kSubLength; ++i) energy += residual[i] * residual[i];
        energy *= kPlaceWeights[n - 1 + (subBlocks == 4 ? 1 : 0)];
        if (energy > bestEnergy) {
            bestEnergy = energy;
            start = n;
        }
    }
    const int stateBase = (start - 1) * kSubLength;
    float firstEnergy = 0.0f;
    float lastEnergy = 0.0f;
    for (int i = 0; i < length; ++i) {
        firstEnergy += residual[stateBase + i] * residual[stateBase + i];
        lastEnergy += residual[stateBase + diff + i] * residual[stateBase + diff + i];
    }
    int stateFirst = firstEnergy > lastEnergy ? 1 : 0;
    const int startPosition = stateBase + (stateFirst ? 0 : diff);

    std::array<float, kMaxSamples> decoded{};
    int scale = 0;
    std::array<int, kStateLength> stateSamples{};
    quantiseState(residual.data() + startPosition, synthesis[start - 1], length, scale, stateSamples.data());
    constructState(scale, stateSamples.data(), synthesis[start - 1], length, decoded.data() + startPosition);

    // The rest of the two start sub-blocks, from the codebook over the decoded state.
    std::array<float, kCodebookMemory> mem{};
    Choice extra;
    if (stateFirst) {
        std::copy(decoded.begin() + startPosition, decoded.begin() + startPosition + length,
                  mem.end() - length);
        extra = searchCodebook(residual.data() + startPosition + length, diff, mem.data() + kCodebookMemory -
                               kStateCodebookMemory, kStateCodebookMemory, weighting[start], false);
        constructCodebook(extra, mem.data() + kCodebookMemory - kStateCodebookMemory, kStateCodebookMemory, diff,
                          decoded.data() + startPosition + length);
    } else {
        std::array<float, kStateLength> reversed{};
        for (int k = 0; k < diff; ++k) reversed[k] = residual[startPosition - 1 - k];
        for (int k = 0; k < length; ++k) mem[kCodebookMemory - 1 - k] = decoded[startPosition + k];
        extra = searchCodebook(reversed.data(), diff, mem.data() + kCodebookMemory - kStateCodebookMemory,
                               kStateCodebookMemory, weighting[start - 1], false);
        std::array<float, kStateLength> rebuilt{};
        constructCodebook(extra, mem.data() + kCodebookMemory - kStateCodebookMemory, kStateCodebookMemory, diff,
                          rebuilt.data());
        for (int k = 0; k < diff; ++k) decoded[startPosition - 1 - k] = rebuilt[k];
    }

    // The sub-blocks after the start state, forwards in time, then those before it, backwards.
    std::array<Choice, 4> coded{};
    int count = 0;
    const int forward = subBlocks - start - 1;
    if (forward > 0) {
        mem.fill(0.0f);
        std::copy(decoded.begin() + stateBase, decoded.begin() + stateBase + kStateLength, mem.end() - kStateLength);
        for (int sub = 0; sub < forward; ++sub) {
            const int block = start + 1 + sub;
            float* out = decoded.data() + block * kSubLength;
            coded[count] = searchCodebook(residual.data() + block * kSubLength, kSubLength, mem.data(),
                                          kCodebookMemory, weighting[block], count == 0);
            constructCodebook(coded[count], mem.data(), kCodebookMemory, kSubLength, out);
            std::memmove(mem.data(), mem.data() + kSubLength, sizeof(float) * (kCodebookMemory - kSubLength));
            std::copy(out, out + kSubLength, mem.end() - kSubLength);
            ++count;
        }
    }
    const int backward = start - 1;
    if (backward > 0) {
        mem.fill(0.0f);
        const int available = std::min(kSubLength * (subBlocks + 1 - start), kCodebookMemory);
        for (int k = 0; k < available; ++k) mem[kCodebookMemory - 1 - k] = decoded[stateBase + k];
        std::array<float, kMaxSamples> reversedResidual{};
        std::array<float, kMaxSamples> reversedDecoded{};
        for (int n = 0; n < kSubLength * backward; ++n) reversedResidual[n] = residual[stateBase - 1 - n];
        for (int sub = 0; sub < backward; ++sub) {
            float* out = reversedDecoded.data() + sub * kSubLength;
            coded[count] = searchCodebook(reversedResidual.data() + sub * kSubLength, kSubLength, mem.data(),
                                          kCodebookMemory, weighting[start - 2 - sub], count == 0);
            constructCodebook(coded[count], mem.data(), kCodebookMemory, kSubLength, out);
            std::memmove(mem.data(), mem.data() + kSubLength, sizeof(float) * (kCodebookMemory - kSubLength));
            std::copy(out, out + kSubLength, mem.end() - kSubLength);
            ++count;
        }
        for (int n = 0; n < kSubLength * backward; ++n) decoded[stateBase - 1 - n] = reversedDecoded[n];
    }

    FrameFields fields;
    std::copy(lsfIndex.begin(), lsfIndex.end(), fields.lsf.begin());
    fields.start = start;
    fields.stateFirst = stateFirst;
    fields.scale = scale;
    fields.state = stateSamples;
    fields.extra = extra;
    fields.coded = coded;
    pack(m, fields, frame);
}

void CIlbcFrameEncoder::writeQuietFrame(const Mode& mode, std::uint8_t* frame) {
    // The LSFs nearest the mean, a start state at the smallest scale with levels that
    // alternate around zero, and the smallest gains: a frame of near silence.
    FrameFields fields;
    Lsf ignored{};
    for (int set = 0; set < mode.lpcSets; ++set) quantiseLsf(kLsfMean, fields.lsf.data() + 3 * set, ignored);
    for (int k = 0; k < kStateLength; ++k) fields.state[k] = 3 + (k & 1);
    const Choice quiet{{0, 0, 0}, {0, 7, 3}};
    fields.extra = quiet;
    fields.coded.fill(quiet);
    pack(mode, fields, frame);
}

} // namespace Platform
