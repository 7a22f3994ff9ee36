#pragma once

#include <array>

// The fixed tables of the iLBC bit stream (RFC 3951). The decoder holds the same numbers, so
// they are part of the format: the LSF codebook, the scalar quantisers of the start state and
// of the codebook gains, and the filter that widens the adaptive codebook.
namespace Platform::Ilbc {

constexpr int kOrder = 10;          // LPC filter order
constexpr int kSubLength = 40;      // samples per sub-block
constexpr int kStateLength = 80;    // two sub-blocks hold the start state
constexpr int kStages = 3;          // codebook stages per target
constexpr int kCodebookMemory = 147;
constexpr int kStateCodebookMemory = 85;
constexpr int kFilterHalf = 4;
constexpr int kFilterLength = 2 * kFilterHalf;

// Split vector quantiser of one LSF set: three parts of 3, 3 and 4 coefficients.
constexpr std::array<int, 3> kLsfSplitDims{3, 3, 4};
constexpr std::array<int, 3> kLsfSplitSizes{64, 128, 128};
extern const std::array<float, 64 * 3 + 128 * 3 + 128 * 4> kLsfCodebook;
// The LSF set a stream starts from.
extern const std::array<float, kOrder> kLsfMean;

// The start state: 3-bit sample quantiser and the 6-bit table of log10 peak values.
extern const std::array<float, 8> kStateQuantiser;
extern const std::array<float, 64> kStatePeakLog;

// Gains of the three codebook stages (5, 4 and 3 bits).
extern const std::array<float, 32> kGainStage1;
extern const std::array<float, 16> kGainStage2;
extern const std::array<float, 8> kGainStage3;

// Filter of the widened half of an adaptive codebook.
extern const std::array<float, kFilterLength> kCodebookFilter;

} // namespace Platform::Ilbc
