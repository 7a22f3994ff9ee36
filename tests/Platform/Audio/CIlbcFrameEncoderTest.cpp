#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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
