#pragma once

#include <array>
#include <cstddef>

#include "Platform/Audio/IlbcTables.h"

// Linear prediction for the iLBC coder and its loss concealment: windowed autocorrelation,
// the Levinson-Durbin recursion, bandwidth expansion, conversion between predictor
// coefficients and line spectral frequencies (radians, 0 to pi), and the filters that turn
// speech into its prediction residual and back.
namespace Platform::Ilbc {

// Predictor polynomial A(z) = 1 + a1 z^-1 + ... + a10 z^-10; element 0 is 1.
using Lpc = std::array<float, kOrder + 1>;
using Lsf = std::array<float, kOrder>;

// Autocorrelation of n samples for lags 0..order, multiplied by the lag window that
// widens formant peaks, with a touch of white noise on lag 0 so the recursion stays stable.
void windowedAutocorrelation(const float* x, std::size_t n, std::array<double, kOrder + 1>& r);

// Predictor from autocorrelation; a silent input gives the flat predictor.
Lpc levinsonDurbin(const std::array<double, kOrder + 1>& r);

// a_k * chirp^k: moves the poles towards the origin.
Lpc bandwidthExpand(const Lpc& a, float chirp);

// Line spectral frequencies of a stable predictor. Returns false (and leaves lsf alone)
// when the roots cannot all be found, which only happens for a predictor that is not stable.
bool lpcToLsf(const Lpc& a, Lsf& lsf);
Lpc lsfToLpc(const Lsf& lsf);

// Keeps the frequencies ordered and apart, as the decoder does with what it dequantises.
void stabiliseLsf(float* lsf);

// e[n] = x[n] + sum a_k x[n-k]; memory holds the order samples before x (oldest first)
// and is updated.
void analysisFilter(const float* x, std::size_t n, const Lpc& a, float* out,
                    std::array<float, kOrder>& memory);
// y[n] = e[n] - sum a_k y[n-k]; memory holds the order outputs before (oldest first).
void synthesisFilter(const float* e, std::size_t n, const Lpc& a, float* out,
                     std::array<float, kOrder>& memory);

} // namespace Platform::Ilbc
