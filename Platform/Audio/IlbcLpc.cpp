#include "Platform/Audio/IlbcLpc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Platform::Ilbc {

namespace {

// Gaussian lag window of 60 Hz at 8 kHz, and the white-noise correction of lag 0.
constexpr double kLagWindowBandwidth = 60.0;
constexpr double kWhiteNoise = 1.0001;

const std::array<double, kOrder + 1>& lagWindow() {
    static const std::array<double, kOrder + 1> window = [] {
        std::array<double, kOrder + 1> w{};
        for (int k = 0; k <= kOrder; ++k) {
            const double x = 2.0 * std::numbers::pi * kLagWindowBandwidth * k / 8000.0;
            w[k] = std::exp(-0.5 * x * x);
        }
        w[0] = kWhiteNoise;
        return w;
    }();
    return window;
}

// The symmetric half polynomials of P(z) = A(z) + z^-11 A(1/z) and Q(z) = A(z) - z^-11 A(1/z)
// without their trivial roots at z = -1 and z = 1: six coefficients each.
void halfPolynomials(const Lpc& a, std::array<double, 6>& p, std::array<double, 6>& q) {
    p[0] = 1.0;
    q[0] = 1.0;
    for (int i = 1; i <= 5; ++i) {
        p[i] = a[i] + a[kOrder + 1 - i] - p[i - 1];
        q[i] = a[i] - a[kOrder + 1 - i] + q[i - 1];
    }
}

// The half polynomial on the unit circle at frequency w, divided by e^-j5w: a real number.
// cos(kw) comes from cos(w) by the Chebyshev recurrence.
double evaluateHalf(const std::array<double, 6>& c, double w) {
    const double x = std::cos(w);
    double previous = 1.0; // cos(0w)
    double current = x;    // cos(1w)
    double sum = c[5] + 2.0 * c[4] * current;
    for (int k = 2; k <= 5; ++k) {
        const double next = 2.0 * x * current - previous;
        previous = current;
        current = next;
        sum += 2.0 * c[5 - k] * current;
    }
    return sum;
}

constexpr int kGridPoints = 256;

// Products (1 - 2 cos(w) z^-1 + z^-2) over the given frequencies.
std::array<double, kOrder + 2> productOfSections(const float* lsf, int first) {
    std::array<double, kOrder + 2> poly{};
    poly[0] = 1.0;
    int degree = 0;
    for (int i = first; i < kOrder; i += 2) {
        const double c = -2.0 * std::cos(static_cast<double>(lsf[i]));
        for (int k = degree + 2; k >= 0; --k) {
            double v = poly[k];
            if (k >= 1) v += c * poly[k - 1];
            if (k >= 2) v += poly[k - 2];
            poly[k] = v;
        }
        degree += 2;
    }
    return poly;
}

} // namespace

void windowedAutocorrelation(const float* x, std::size_t n, std::array<double, kOrder + 1>& r) {
    const auto& window = lagWindow();
    for (int lag = 0; lag <= kOrder; ++lag) {
        double sum = 0.0;
        for (std::size_t i = static_cast<std::size_t>(lag); i < n; ++i) sum += static_cast<double>(x[i]) * x[i - lag];
        r[lag] = sum * window[lag];
    }
}

Lpc levinsonDurbin(const std::array<double, kOrder + 1>& r) {
    Lpc result{};
    result[0] = 1.0f;
    if (!(r[0] > 0.0)) return result;
    std::array<double, kOrder + 1> a{};
    std::array<double, kOrder + 1> previous{};
    a[0] = 1.0;
    double error = r[0];
    for (int i = 1; i <= kOrder; ++i) {
        double acc = r[i];
        for (int j = 1; j < i; ++j) acc += a[j] * r[i - j];
        const double k = -acc / error;
        if (!(std::fabs(k) < 1.0)) break; // numerically singular: keep the order reached
        previous = a;
        for (int j = 1; j < i; ++j) a[j] = previous[j] + k * previous[i - j];
        a[i] = k;
        error *= 1.0 - k * k;
        if (!(error > 0.0)) break;
    }
    for (int i = 0; i <= kOrder; ++i) result[i] = static_cast<float>(a[i]);
    return result;
}

Lpc bandwidthExpand(const Lpc& a, float chirp) {
    Lpc out{};
    float factor = 1.0f;
    for (int i = 0; i <= kOrder; ++i) {
        out[i] = a[i] * factor;
        factor *= chirp;
    }
    return out;
}

bool lpcToLsf(const Lpc& a, Lsf& lsf) {
    std::array<double, 6> p{};
    std::array<double, 6> q{};
    halfPolynomials(a, p, q);
    Lsf found{};
    int count = 0;
    for (const auto* poly : {&p, &q}) {
        double previousW = 0.0;
        double previousValue = evaluateHalf(*poly, 0.0);
        for (int g = 1; g <= kGridPoints && count < kOrder; ++g) {
            const double w = std::numbers::pi * g / kGridPoints;
            const double value = evaluateHalf(*poly, w);
            if ((previousValue < 0.0) != (value < 0.0)) {
                double low = previousW;
                double high = w;
                double lowValue = previousValue;
                for (int step = 0; step < 20; ++step) {
                    const double middle = 0.5 * (low + high);
                    const double middleValue = evaluateHalf(*poly, middle);
                    if ((middleValue < 0.0) == (lowValue < 0.0)) {
                        low = middle;
                        lowValue = middleValue;
                    } else {
                        high = middle;
                    }
                }
                found[count++] = static_cast<float>(0.5 * (low + high));
            }
            previousW = w;
            previousValue = value;
        }
    }
    if (count != kOrder) return false;
    std::sort(found.begin(), found.end());
    lsf = found;
    return true;
}

Lpc lsfToLpc(const Lsf& lsf) {
    // P takes the even-numbered frequencies (the lowest one first), Q the odd ones.
    auto p = productOfSections(lsf.data(), 0);
    auto q = productOfSections(lsf.data(), 1);
    Lpc a{};
    a[0] = 1.0f;
    for (int i = 1; i <= kOrder; ++i) {
        const double pi = p[i] + p[i - 1]; // times (1 + z^-1)
        const double qi = q[i] - q[i - 1]; // times (1 - z^-1)
        a[i] = static_cast<float>(0.5 * (pi + qi));
    }
    return a;
}

void stabiliseLsf(float* lsf) {
    constexpr float kMinimumGap = 0.039f; // about 50 Hz
    constexpr float kHalfStep = 0.0195f;
    constexpr float kHighest = 3.14f;
    constexpr float kLowest = 0.01f;
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < kOrder - 1; ++k) {
            if (lsf[k + 1] - lsf[k] < kMinimumGap) {
                if (lsf[k + 1] < lsf[k]) {
                    // Crossed: the lower one stays and the upper one moves up past it, as every
                    // decoder's check does; the encoder must search with the decoder's filters.
                    lsf[k + 1] = lsf[k] + kHalfStep;
                } else {
                    lsf[k] -= kHalfStep;
                    lsf[k + 1] += kHalfStep;
                }
            }
            lsf[k] = std::clamp(lsf[k], kLowest, kHighest);
        }
    }
}

void analysisFilter(const float* x, std::size_t n, const Lpc& a, float* out,
                    std::array<float, kOrder>& memory) {
    for (std::size_t i = 0; i < n; ++i) {
        float sum = x[i];
        for (int k = 1; k <= kOrder; ++k) {
            const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(i) - k;
            sum += a[k] * (j >= 0 ? x[j] : memory[kOrder + j]);
        }
        out[i] = sum;
    }
    for (int k = 0; k < kOrder; ++k) {
        const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(n) - kOrder + k;
        memory[k] = j >= 0 ? x[j] : memory[kOrder + j];
    }
}

void synthesisFilter(const float* e, std::size_t n, const Lpc& a, float* out,
                     std::array<float, kOrder>& memory) {
    std::array<float, kOrder> previous = memory;
    for (std::size_t i = 0; i < n; ++i) {
        float sum = e[i];
        for (int k = 1; k <= kOrder; ++k) {
            const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(i) - k;
            sum -= a[k] * (j >= 0 ? out[j] : previous[kOrder + j]);
        }
        out[i] = sum;
    }
    for (int k = 0; k < kOrder; ++k) {
        const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(n) - kOrder + k;
        memory[k] = j >= 0 ? out[j] : previous[kOrder + j];
    }
}

} // namespace Platform::Ilbc
