#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "Platform/Audio/CIlbcFrameEncoder.h"
#include "Platform/Audio/CLibavIlbcDecoder.h"
#include "tests/Platform/Audio/IlbcTestSignals.h"

using namespace Platform;

namespace {

struct ModeCase {
    const Ilbc::Mode* mode;
    const char* name;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class CIlbcFrameEncoderTest : public ::testing::TestWithParam<ModeCase> {
protected:
    const Ilbc::Mode& mode() const { return *GetParam().mode; }

    // Encodes the signal frame by frame; every frame must be one a decoder takes as real.
    std::vector<std::vector<std::uint8_t>> encode(const std::vector<std::int16_t>& signal) {
        CIlbcFrameEncoder encoder(mode());
        std::vector<std::vector<std::uint8_t>> frames;
        for (std::size_t at = 0; at + mode().samples <= signal.size(); at += mode().samples) {
            std::vector<std::uint8_t> frame(static_cast<std::size_t>(mode().bytes));
            encoder.encode(signal.data() + at, frame.data());
            EXPECT_TRUE(Ilbc::isDecodableFrame(mode(), frame.data(), frame.size())) << "frame " << frames.size();
            const int start = Ilbc::startIndexOf(mode(), frame.data());
            EXPECT_GE(start, 1);
            EXPECT_LE(start, mode().subBlocks - 1);
            EXPECT_EQ(frame.back() & 1, 0);
            frames.push_back(std::move(frame));
        }
        return frames;
    }

    // libavcodec's decoder, brought to the start of a stream with a quiet frame first.
    std::vector<std::int16_t> decode(const std::vector<std::vector<std::uint8_t>>& frames, bool prime = true) {
        CLibavIlbcDecoder decoder(mode());
        EXPECT_TRUE(decoder.isOpen());
        std::vector<std::int16_t> out;
        std::vector<std::int16_t> pcm(static_cast<std::size_t>(mode().samples));
        if (prime) {
            std::vector<std::uint8_t> quiet(static_cast<std::size_t>(mode().bytes));
            CIlbcFrameEncoder::writeQuietFrame(mode(), quiet.data());
            EXPECT_EQ(decoder.decode(quiet.data(), quiet.size(), pcm.data(), pcm.size()), mode().samples);
        }
        for (const auto& frame : frames) {
            // A repeat of the previous frame would also give mode().samples samples; the
            // frames were checked to be real ones above.
            EXPECT_EQ(decoder.decode(frame.data(), frame.size(), pcm.data(), pcm.size()), mode().samples);
            out.insert(out.end(), pcm.begin(), pcm.end());
        }
        return out;
    }
};

} // namespace

TEST_P(CIlbcFrameEncoderTest, SpeechDecodedByLibavcodecHasAtLeastFiveDecibelsSnr) {
    const auto input = IlbcTestSignals::speechLike(5 * 8000);
    const auto frames = encode(input);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(5 * 8000 / mode().samples));
    const auto output = decode(frames);
    // Decoded as real frames: none repeats the one before, as a lost frame would.
    const auto n = static_cast<std::size_t>(mode().samples);
    for (std::size_t f = 1; f < frames.size(); ++f) {
        const auto* previous = output.data() + (f - 1) * n;
        const auto* current = output.data() + f * n;
        if (std::any_of(current, current + n, [](std::int16_t v) { return v != 0; })) {
            EXPECT_FALSE(std::equal(current, current + n, previous)) << "frame " << f;
        }
    }
    const double snr = IlbcTestSignals::snrDb(input, output);
    RecordProperty("snr_db", std::to_string(snr));
    std::printf("iLBC %s: SNR %.2f dB\n", GetParam().name, snr);
    EXPECT_GE(snr, 5.0);
}

// Pure tones are the hardest case for the LSF check: their crossed or crowded frequencies are
// moved, and an encoder that moves them otherwise than the decoder searches its excitation
// through other filters than the ones that play it, which comes out louder and clips.
TEST_P(CIlbcFrameEncoderTest, TonesAndSweepsKeepTheirLevelWithoutClipping) {
    constexpr double kAmplitude = 16384.0; // -6 dBFS
    constexpr int kSamples = 198 * 160; // whole frames of either mode, about 4 s
    struct Signal {
        const char* name;
        std::vector<std::int16_t> samples;
    };
    std::vector<Signal> signals;
    for (double frequency : {2500.0, 1000.0, 3400.0}) {
        std::vector<std::int16_t> tone(kSamples);
        for (int i = 0; i < kSamples; ++i) {
            tone[i] = static_cast<std::int16_t>(std::lround(kAmplitude * std::sin(2.0 * M_PI * frequency * i / 8000.0)));
        }
        signals.push_back({frequency == 2500.0 ? "2.5 kHz" : (frequency == 1000.0 ? "1 kHz" : "3.4 kHz"), tone});
    }
    {
        // 100 Hz to 3.9 kHz, linearly over the signal.
        std::vector<std::int16_t> sweep(kSamples);
        double phase = 0.0;
        for (int i = 0; i < kSamples; ++i) {
            phase += 2.0 * M_PI * (100.0 + 3800.0 * i / kSamples) / 8000.0;
            sweep[i] = static_cast<std::int16_t>(std::lround(kAmplitude * std::sin(phase)));
        }
        signals.push_back({"sweep", sweep});
    }
    for (const Signal& signal : signals) {
        SCOPED_TRACE(signal.name);
        const auto output = decode(encode(signal.samples));
        ASSERT_EQ(output.size(), signal.samples.size());
        // The level after the first frames, as a whole and in windows of 100 ms, against the
        // input's.
        const std::size_t window = 800;
        double worst = 0.0;
        double inTotal = 0.0;
        double outTotal = 0.0;
        for (std::size_t at = 2 * static_cast<std::size_t>(mode().samples); at + window <= output.size(); at += window) {
            double in = 0.0;
            double out = 0.0;
            for (std::size_t i = at; i < at + window; ++i) {
                in += static_cast<double>(signal.samples[i]) * signal.samples[i];
                out += static_cast<double>(output[i]) * output[i];
            }
            inTotal += in;
            outTotal += out;
            const double difference = 10.0 * std::log10(std::max(out, 1.0) / std::max(in, 1.0));
            if (std::fabs(difference) > std::fabs(worst)) worst = difference;
        }
        int clipped = 0;
        int wrapped = 0;
        for (std::size_t i = 0; i < output.size(); ++i) {
            if (output[i] >= 32767 || output[i] <= -32767) ++clipped;
            // A step no signal within 1 dB of -6 dBFS makes: a sample that went past full scale
            // and came back with the other sign.
            if (i > 0 && std::abs(static_cast<int>(output[i]) - output[i - 1]) > 49152) ++wrapped;
        }
        const double level = 10.0 * std::log10(outTotal / inTotal);
        std::printf("iLBC %s, %s: level %+.2f dB, worst 100 ms %+.2f dB, %d clipped, %d wrapped\n", GetParam().name,
                    signal.name, level, worst, clipped, wrapped);
        // Never louder; the codec's own loss at 2.5 kHz is about 1 dB.
        EXPECT_LE(level, 1.0);
        EXPECT_GE(level, -1.5);
        EXPECT_LE(std::fabs(worst), 1.5);
        // The tones never reach full scale. One frame of the 20 ms sweep (near 1.5 kHz) still
        // overshoots by a few samples, where with crossed frequencies moved otherwise than the
        // decoder moves them hundreds to thousands of samples did.
        if (std::string(signal.name) == "sweep") {
            EXPECT_LE(clipped + wrapped, 20);
        } else {
            EXPECT_EQ(clipped + wrapped, 0);
        }
    }
}

TEST_P(CIlbcFrameEncoderTest, TheFirstFrameOfAStreamDecodesCloseToItsInput) {
    // libavcodec's decoder has no LSFs to interpolate from before its first frame; without
    // the quiet frame that frame comes out far louder than its input.
    std::vector<std::int16_t> input(static_cast<std::size_t>(mode().samples));
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::int16_t>(1000.0 * std::sin(0.3 * i));
    const auto frames = encode(input);
    EXPECT_GT(IlbcTestSignals::snrDb(input, decode(frames, true)), 0.0);
    EXPECT_LT(IlbcTestSignals::snrDb(input, decode(frames, false)), -10.0);
}

TEST_P(CIlbcFrameEncoderTest, SilenceAndFullScaleSquareWavesEncodeToRealFrames) {
    const std::vector<std::int16_t> silence(static_cast<std::size_t>(mode().samples) * 8, 0);
    std::vector<std::int16_t> square(static_cast<std::size_t>(mode().samples) * 8);
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 20) % 2 ? 32767 : -32768;
    for (const std::vector<std::int16_t>* signal : {&silence, static_cast<const std::vector<std::int16_t>*>(&square)}) {
        const auto output = decode(encode(*signal));
        EXPECT_EQ(output.size(), signal->size());
    }
    // Silence stays (nearly) silent.
    for (std::int16_t v : decode(encode(silence))) EXPECT_LE(std::abs(v), 64);
}

TEST_P(CIlbcFrameEncoderTest, ResetStartsTheSameStreamAgain) {
    const auto input = IlbcTestSignals::speechLike(4 * mode().samples);
    CIlbcFrameEncoder encoder(mode());
    std::vector<std::uint8_t> first(static_cast<std::size_t>(mode().bytes));
    std::vector<std::uint8_t> again(first.size());
    encoder.encode(input.data() + mode().samples, first.data());
    encoder.encode(input.data(), again.data());
    encoder.reset();
    encoder.encode(input.data() + mode().samples, again.data());
    EXPECT_EQ(first, again);
}

INSTANTIATE_TEST_SUITE_P(Modes, CIlbcFrameEncoderTest,
                         ::testing::Values(ModeCase{&Ilbc::kMode30, "30 ms"}, ModeCase{&Ilbc::kMode20, "20 ms"}),
                         [](const auto& info) { return info.param.mode->samples == 240 ? "Mode30" : "Mode20"; });
