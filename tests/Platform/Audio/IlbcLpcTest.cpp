#include <gtest/gtest.h>

#include <cmath>

#include "Platform/Audio/IlbcLpc.h"

using namespace Platform::Ilbc;

namespace {

// Predictors of a few resonant signals, made the way the encoder makes them.
Lpc predictorOf(double frequency, double damping) {
    std::array<float, 240> x{};
    std::uint32_t seed = 5;
    double y1 = 0.0, y2 = 0.0;
    const double a1 = 2.0 * damping * std::cos(2.0 * M_PI * frequency / 8000.0);
    for (auto& v : x) {
        seed = seed * 1103515245u + 12345u;
        const double e = static_cast<double>((seed >> 16) & 0x7fff) / 16384.0 - 1.0;
        const double y = e + a1 * y1 - damping * damping * y2;
        y2 = y1;
        y1 = y;
        v = static_cast<float>(y);
    }
    std::array<double, kOrder + 1> r{};
    windowedAutocorrelation(x.data(), x.size(), r);
    return bandwidthExpand(levinsonDurbin(r), 0.9025f);
}

} // namespace

TEST(IlbcLpcTest, LineSpectralFrequenciesGiveTheirPredictorBack) {
    for (const auto& [frequency, damping] : {std::pair{300.0, 0.9}, {1200.0, 0.95}, {2500.0, 0.8}, {3700.0, 0.9}}) {
        SCOPED_TRACE(frequency);
        const Lpc a = predictorOf(frequency, damping);
        Lsf lsf{};
        ASSERT_TRUE(lpcToLsf(a, lsf));
        for (int i = 1; i < kOrder; ++i) EXPECT_LT(lsf[i - 1], lsf[i]);
        const Lpc back = lsfToLpc(lsf);
        for (int i = 0; i <= kOrder; ++i) EXPECT_NEAR(back[i], a[i], 1e-4);
    }
}

TEST(IlbcLpcTest, TheMeanFrequenciesAreAFixedPoint) {
    Lsf back{};
    ASSERT_TRUE(lpcToLsf(lsfToLpc(kLsfMean), back));
    for (int i = 0; i < kOrder; ++i) EXPECT_NEAR(back[i], kLsfMean[i], 1e-4);
}

TEST(IlbcLpcTest, SilenceGivesTheFlatPredictor) {
    const Lpc a = levinsonDurbin({});
    EXPECT_EQ(a[0], 1.0f);
    for (int i = 1; i <= kOrder; ++i) EXPECT_EQ(a[i], 0.0f);
}

TEST(IlbcLpcTest, StabilisingSeparatesCrossedAndCloseFrequencies) {
    Lsf lsf{0.30f, 0.28f, 0.60f, 0.61f, 1.2f, 1.5f, 1.8f, 2.1f, 2.5f, 3.2f};
    stabiliseLsf(lsf.data());
    for (int i = 1; i < kOrder; ++i) EXPECT_LT(lsf[i - 1], lsf[i]);
}

// The decoder's check, in two passes: of a crossed pair the lower frequency stays and the
// upper one moves to half the minimum gap above it; a pair too close moves apart by half the
// gap each way (so the crossed pair, still too close after the first pass, moves apart in
// the second).
TEST(IlbcLpcTest, StabilisingMovesFrequenciesAsTheDecodersCheckDoes) {
    struct Case {
        const char* name;
        float lower;
        float upper;
        float lowerAfter;
        float upperAfter;
    };
    const Case cases[] = {
        {"crossed", 0.30f, 0.28f, 0.2805f, 0.339f},
        {"too close", 0.60f, 0.61f, 0.5805f, 0.6295f},
        {"apart", 0.60f, 0.70f, 0.60f, 0.70f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pair in the middle of frequencies far enough from it and from each other.
        Lsf lsf{0.1f, 0.2f, c.lower, c.upper, 1.2f, 1.5f, 1.8f, 2.1f, 2.5f, 2.9f};
        stabiliseLsf(lsf.data());
        EXPECT_NEAR(lsf[2], c.lowerAfter, 1e-5);
        EXPECT_NEAR(lsf[3], c.upperAfter, 1e-5);
    }
}

TEST(IlbcLpcTest, SynthesisUndoesAnalysisAcrossCalls) {
    const Lpc a = predictorOf(800.0, 0.9);
    std::array<float, 80> x{};
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::sin(0.3 * i) * 1000.0);
    std::array<float, 80> e{};
    std::array<float, 80> y{};
    std::array<float, kOrder> analysisMemory{};
    std::array<float, kOrder> synthesisMemory{};
    // In two halves, so the memories carry the filters across.
    for (int half = 0; half < 2; ++half) {
        analysisFilter(x.data() + 40 * half, 40, a, e.data() + 40 * half, analysisMemory);
        synthesisFilter(e.data() + 40 * half, 40, a, y.data() + 40 * half, synthesisMemory);
    }
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(y[i], x[i], 0.05);
}
