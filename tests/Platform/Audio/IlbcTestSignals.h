#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

// Test signals for the iLBC converter: a speech-like signal (a glottal pulse train through
// three formant resonators, with a pitch glide and pauses) and the signal-to-noise ratio
// of a decoded copy against its input.
namespace IlbcTestSignals {

inline std::vector<std::int16_t> speechLike(int samples, unsigned seed = 1) {
    std::vector<double> raw(static_cast<std::size_t>(samples));
    struct Resonator {
        double a1, a2, y1 = 0, y2 = 0;
        Resonator(double frequency, double bandwidth) {
            const double r = std::exp(-std::numbers::pi * bandwidth / 8000.0);
            a1 = 2.0 * r * std::cos(2.0 * std::numbers::pi * frequency / 8000.0);
            a2 = -r * r;
        }
        double step(double x) {
            const double y = x + a1 * y1 + a2 * y2;
            y2 = y1;
            y1 = y;
            return y;
        }
    };
    Resonator formants[3] = {{700, 130}, {1220, 70}, {2600, 160}};
    double phase = 0.0;
    unsigned noise = seed;
    for (int i = 0; i < samples; ++i) {
        const double t = i / 8000.0;
        // 0.8 s of voice, 0.2 s of pause.
        const bool voiced = std::fmod(t, 1.0) < 0.8;
        const double pitch = 110.0 + 40.0 * std::sin(2.0 * std::numbers::pi * 0.7 * t);
        phase += pitch / 8000.0;
        double excitation = 0.0;
        if (phase >= 1.0) {
            phase -= 1.0;
            excitation = voiced ? 1.0 : 0.0;
        }
        noise = noise * 1103515245u + 12345u;
        excitation += voiced ? 0.02 * (static_cast<double>((noise >> 16) & 0x7fff) / 16384.0 - 1.0) : 0.0;
        double y = excitation;
        for (auto& f : formants) y = f.step(y);
        raw[static_cast<std::size_t>(i)] = y;
    }
    // Scaled to a peak of 12000, a loud talker.
    double peak = 1e-9;
    for (double v : raw) peak = std::max(peak, std::fabs(v));
    std::vector<std::int16_t> out(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) out[i] = static_cast<std::int16_t>(std::lround(raw[i] * 12000.0 / peak));
    return out;
}

inline double snrDb(const std::vector<std::int16_t>& reference, const std::vector<std::int16_t>& decoded,
                    int lag = 0) {
    double signal = 0.0;
    double error = 0.0;
    for (std::size_t i = 0; i + lag < decoded.size() && i < reference.size(); ++i) {
        const double r = reference[i];
        const double d = decoded[i + static_cast<std::size_t>(lag)];
        signal += r * r;
        error += (r - d) * (r - d);
    }
    return 10.0 * std::log10(signal / std::max(error, 1e-9));
}

} // namespace IlbcTestSignals
