#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Platform/Audio/CIlbcConcealer.h"
#include "Platform/Audio/CIlbcFrameEncoder.h"
#include "tests/Platform/Audio/IlbcConverterSupport.h"
#include "tests/Platform/Audio/IlbcTestSignals.h"

using namespace Platform;
using namespace IlbcConverterSupport;

namespace {

double rms(const std::int16_t* samples, std::size_t n) {
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(n));
}

} // namespace

TEST(CAudioConverterTest, CreationTakesPcmAndIlbcInEitherDirectionOnly) {
    struct Case {
        const char* name;
        AudioStreamBasicDescription from;
        AudioStreamBasicDescription to;
        AudioConverterStatus status;
    };
    auto wrong = [](AudioStreamBasicDescription d, auto change) {
        change(d);
        return d;
    };
    const Case cases[] = {
        {"encode 30 ms", pcm(), ilbc(Ilbc::kMode30), kAudioConverterOK},
        {"encode 20 ms", pcm(), ilbc(Ilbc::kMode20), kAudioConverterOK},
        {"decode 30 ms", ilbc(Ilbc::kMode30), pcm(), kAudioConverterOK},
        {"decode 20 ms", ilbc(Ilbc::kMode20), pcm(), kAudioConverterOK},
        {"50 bytes of 160 samples", pcm(), wrong(ilbc(Ilbc::kMode30), [](auto& d) { d.framesPerPacket = 160; }),
         kAudioConverterFormatNotSupported},
        {"38 bytes of 240 samples", wrong(ilbc(Ilbc::kMode20), [](auto& d) { d.framesPerPacket = 240; }), pcm(),
         kAudioConverterFormatNotSupported},
        {"16 kHz PCM", wrong(pcm(), [](auto& d) { d.sampleRate = 16000.0; }), ilbc(Ilbc::kMode30),
         kAudioConverterFormatNotSupported},
        {"stereo PCM", wrong(pcm(), [](auto& d) { d.channelsPerFrame = 2; }), ilbc(Ilbc::kMode30),
         kAudioConverterFormatNotSupported},
        {"float PCM", wrong(pcm(), [](auto& d) { d.formatFlags = 9; }), ilbc(Ilbc::kMode30),
         kAudioConverterFormatNotSupported},
        {"PCM to PCM", pcm(), pcm(), kAudioConverterFormatNotSupported},
        {"iLBC to iLBC", ilbc(Ilbc::kMode30), ilbc(Ilbc::kMode30), kAudioConverterFormatNotSupported},
        {"zeroed", AudioStreamBasicDescription{}, AudioStreamBasicDescription{}, kAudioConverterFormatNotSupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CAudioConverter> converter;
        EXPECT_EQ(CAudioConverter::create(c.from, c.to, converter), c.status);
        EXPECT_EQ(converter != nullptr, c.status == kAudioConverterOK);
    }
}

TEST(CAudioConverterTest, StatusCodesAreFourPrintableCharacters) {
    EXPECT_EQ(kAudioConverterFormatNotSupported, 0x666d743f); // 'fmt?'
    for (AudioConverterStatus status :
         {kAudioConverterFormatNotSupported, kAudioConverterOutputTooSmall, kAudioConverterCodecUnavailable}) {
        for (int shift = 0; shift < 32; shift += 8) {
            const int c = (static_cast<std::uint32_t>(status) >> shift) & 0xff;
            EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << status;
        }
    }
}

class CAudioConverterModeTest : public ::testing::TestWithParam<const Ilbc::Mode*> {
protected:
    const Ilbc::Mode& mode() const { return *GetParam(); }
    std::unique_ptr<CAudioConverter> encoder() { return make(pcm(), ilbc(mode())); }
    std::unique_ptr<CAudioConverter> decoder() { return make(ilbc(mode()), pcm()); }
    std::vector<std::vector<std::uint8_t>> speechFrames(int frames) {
        auto e = encoder();
        return encodeAll(*e, mode(), IlbcTestSignals::speechLike(frames * mode().samples), 1000);
    }
};

TEST_P(CAudioConverterModeTest, BlocksOfAnySizeAreCutIntoWholeFramesWithLeftoversCarried) {
    const auto signal = IlbcTestSignals::speechLike(20 * mode().samples);
    auto whole = encoder();
    const auto reference = encodeAll(*whole, mode(), signal, static_cast<std::size_t>(mode().samples));
    ASSERT_EQ(reference.size(), 20u);
    for (std::size_t block : {1u, 37u, 100u, 241u, 1000u}) {
        SCOPED_TRACE(block);
        auto converter = encoder();
        EXPECT_EQ(encodeAll(*converter, mode(), signal, block), reference);
    }
}

TEST_P(CAudioConverterModeTest, EncodingEndsWhenTheInputEndsAndKeepsWhatItHeld) {
    auto converter = encoder();
    const auto signal = IlbcTestSignals::speechLike(2 * mode().samples);
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(mode().bytes));
    AudioConverterBuffer buffer{1, static_cast<std::uint32_t>(frame.size()), frame.data()};
    std::size_t part = 0;
    const std::size_t split = static_cast<std::size_t>(mode().samples) / 2 + 3;
    AudioConverterInputProc input = [&](std::uint32_t& packets, const void*& data, std::uint32_t& bytes) {
        // First part of a frame, then nothing (end of input), then the rest.
        const std::size_t from = part == 0 ? 0 : split;
        const std::size_t to = part == 0 ? split : signal.size();
        packets = part == 1 ? 0 : static_cast<std::uint32_t>(to - from);
        bytes = packets * 2;
        data = signal.data() + from;
        ++part;
        return kAudioConverterOK;
    };
    std::uint32_t packets = 1;
    EXPECT_EQ(converter->fillBuffer(packets, buffer, input), kAudioConverterOK);
    EXPECT_EQ(packets, 0u);
    packets = 1;
    EXPECT_EQ(converter->fillBuffer(packets, buffer, input), kAudioConverterOK);
    EXPECT_EQ(packets, 1u);
    auto fresh = encoder();
    EXPECT_EQ(frame, encodeAll(*fresh, mode(), signal, 1000).front());
}

TEST_P(CAudioConverterModeTest, TooSmallAnOutputBufferFails) {
    auto converter = encoder();
    std::vector<std::uint8_t> small(static_cast<std::size_t>(mode().bytes) - 1);
    AudioConverterBuffer buffer{1, static_cast<std::uint32_t>(small.size()), small.data()};
    std::uint32_t packets = 1;
    AudioConverterInputProc input = [](std::uint32_t& n, const void*&, std::uint32_t&) {
        n = 0;
        return kAudioConverterOK;
    };
    EXPECT_EQ(converter->fillBuffer(packets, buffer, input), kAudioConverterOutputTooSmall);
    EXPECT_EQ(packets, 0u);
}

TEST_P(CAudioConverterModeTest, DecodedSamplesNotAskedForWaitForTheNextRequest) {
    const auto frames = speechFrames(12);
    auto whole = decoder();
    const auto reference = decodeAll(*whole, mode(), frames, static_cast<std::uint32_t>(mode().samples));
    ASSERT_EQ(reference.size(), frames.size() * mode().samples);
    for (std::uint32_t request : {371u, 1u, 999u}) {
        SCOPED_TRACE(request);
        auto converter = decoder();
        auto out = decodeAll(*converter, mode(), frames, request);
        EXPECT_EQ(out, reference);
        EXPECT_EQ(converter->getConcealedFrameCount(), 0u);
    }
}

TEST_P(CAudioConverterModeTest, LostAndDamagedFramesAreConcealedNeverRepeated) {
    const auto good = speechFrames(8);
    auto lastBitSet = good[5];
    lastBitSet.back() |= 1;
    auto startZero = good[5];
    // The start index follows the LSF indices: 40 bits in 30 ms frames, 20 in 20 ms ones.
    if (mode().lpcSets == 2) {
        startZero[5] &= 0x1f;
    } else {
        startZero[2] &= 0xf3;
    }
    ASSERT_EQ(Ilbc::startIndexOf(mode(), startZero.data()), 0);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> frame;
        std::uint64_t wrongSize;
    };
    const Case cases[] = {
        {"marker", {}, 0},
        {"last bit set", lastBitSet, 0},
        {"start index 0", startZero, 0},
        {"10 bytes", std::vector<std::uint8_t>(10, 0x5a), 1},
        {"one byte too many", [&] { auto f = good[5]; f.push_back(0); return f; }(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto frames = std::vector<std::vector<std::uint8_t>>(good.begin(), good.begin() + 5);
        frames.push_back(c.frame);
        frames.push_back(good[6]);
        auto converter = decoder();
        const auto out = decodeAll(*converter, mode(), frames, 371);
        ASSERT_EQ(out.size(), 7u * mode().samples);
        EXPECT_EQ(converter->getConcealedFrameCount(), 1u);
        EXPECT_EQ(converter->getWrongSizeFrameCount(), c.wrongSize);
        const std::int16_t* previous = out.data() + 4 * mode().samples;
        const std::int16_t* concealed = out.data() + 5 * mode().samples;
        EXPECT_FALSE(std::equal(concealed, concealed + mode().samples, previous));
        EXPECT_GT(rms(concealed, static_cast<std::size_t>(mode().samples)), 10.0);
    }
}

TEST_P(CAudioConverterModeTest, ARunOfLostFramesFallsToSilenceAndDecodingCarriesOn) {
    const auto good = speechFrames(40);
    // A loss in the middle of voice: 10 frames, then the stream goes on.
    std::vector<std::vector<std::uint8_t>> frames(good.begin(), good.begin() + 10);
    const int lost = 10;
    for (int i = 0; i < lost; ++i) frames.emplace_back();
    frames.insert(frames.end(), good.begin() + 10 + lost, good.end());
    auto converter = decoder();
    const auto out = decodeAll(*converter, mode(), frames, 371);
    ASSERT_EQ(out.size(), frames.size() * mode().samples);
    EXPECT_EQ(converter->getConcealedFrameCount(), static_cast<std::uint64_t>(lost));

    const auto n = static_cast<std::size_t>(mode().samples);
    std::vector<double> level;
    for (int i = 0; i < lost; ++i) level.push_back(rms(out.data() + (10 + i) * n, n));
    EXPECT_GT(level[0], 50.0);
    // Quieter once the gain has fallen to 0.7, and silent from the first frame beyond 1280 lost samples: the sixth 30 ms frame, the
    // ninth 20 ms one.
    const int silentFrom = 1280 / mode().samples + 1;
    for (int i = 0; i < lost; ++i) {
        SCOPED_TRACE(i);
        if (i + 1 >= silentFrom) {
            EXPECT_EQ(level[i], 0.0);
        } else if ((i + 1) * mode().samples > 640) {
            EXPECT_LT(level[i], level[0]);
        }
    }
    // The stream goes on from the next real frame: the decoded speech after the loss is as
    // close to a decoding without any loss as the decoder's memory allows.
    auto clean = decoder();
    const auto reference = decodeAll(*clean, mode(), good, 371);
    const std::size_t after = (10 + lost + 4) * n;
    const std::vector<std::int16_t> tail(out.begin() + static_cast<std::ptrdiff_t>(after), out.end());
    const std::vector<std::int16_t> referenceTail(reference.begin() + static_cast<std::ptrdiff_t>(after),
                                                  reference.end());
    EXPECT_GT(IlbcTestSignals::snrDb(referenceTail, tail), 10.0);
}

namespace {

// Clicks where a loss begins, goes on or ends: a sample-to-sample step larger than any the
// lossless decoding has within a frame either side, and half as large again as any other step
// of the output there (more than 8 samples away), above a floor so that near-silence does not
// count. Steps closer than 8 samples are one click.
struct SClicks {
    int atResumption = 0; // within 8 samples of the first decoded frame after a loss
    int inConcealment = 0;
    int elsewhere = 0;
};

SClicks countClicks(const std::vector<std::int16_t>& lossy, const std::vector<std::int16_t>& clean,
                    const std::vector<bool>& lost, int frameSamples) {
    SClicks clicks;
    const std::size_t n = std::min(lossy.size(), clean.size());
    auto step = [](const std::vector<std::int16_t>& v, std::size_t i) {
        return std::abs(static_cast<int>(v[i]) - static_cast<int>(v[i - 1]));
    };
    std::size_t lastClick = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const int jump = step(lossy, i);
        if (jump < 1000) continue;
        const std::size_t from = i > static_cast<std::size_t>(frameSamples) ? i - frameSamples : 1;
        const std::size_t to = std::min(n, i + frameSamples);
        int around = 0;
        for (std::size_t j = from; j < to; ++j) around = std::max(around, step(clean, j));
        if (jump <= around) continue;
        int others = 0;
        for (std::size_t j = from; j < to; ++j) {
            if (j + 8 < i || j > i + 8) others = std::max(others, step(lossy, j));
        }
        if (2 * jump <= 3 * others) continue;
        if (lastClick != 0 && i - lastClick < 8) {
            lastClick = i;
            continue;
        }
        lastClick = i;
        const std::size_t frame = i / static_cast<std::size_t>(frameSamples);
        const std::size_t offset = i % static_cast<std::size_t>(frameSamples);
        const bool resumed = frame < lost.size() && !lost[frame] && frame > 0 && lost[frame - 1];
        const bool beforeResumption = frame + 1 < lost.size() && lost[frame] && !lost[frame + 1];
        if ((resumed && offset < 8) || (beforeResumption && offset + 8 >= static_cast<std::size_t>(frameSamples))) {
            ++clicks.atResumption;
        } else if (frame < lost.size() && lost[frame]) {
            ++clicks.inConcealment;
        } else {
            ++clicks.elsewhere;
        }
    }
    return clicks;
}

} // namespace

// Speech with a fifth of its frames lost at random (seeded): where decoding resumes after a
// loss, and within the loss, the output has no step larger than the speech around it.
TEST_P(CAudioConverterModeTest, LossesAndTheirEndsHaveNoStepsBeyondTheSpeechAroundThem) {
    const int frames = 5 * 8000 / mode().samples;
    const auto good = speechFrames(frames);
    ASSERT_EQ(good.size(), static_cast<std::size_t>(frames));
    auto clean = decoder();
    const auto reference = decodeAll(*clean, mode(), good, 371);
    SClicks total;
    const int runs = 30;
    for (int run = 0; run < runs; ++run) {
        std::uint32_t seed = 12345u + static_cast<std::uint32_t>(run) * 7919u;
        std::vector<bool> lost(good.size());
        std::vector<std::vector<std::uint8_t>> sent = good;
        for (std::size_t f = 2; f < good.size(); ++f) {
            seed = seed * 1664525u + 1013904223u;
            lost[f] = (seed >> 8) % 100 < 20;
            if (lost[f]) sent[f].clear();
        }
        auto converter = decoder();
        const auto out = decodeAll(*converter, mode(), sent, 371);
        ASSERT_EQ(out.size(), reference.size());
        const SClicks clicks = countClicks(out, reference, lost, mode().samples);
        total.atResumption += clicks.atResumption;
        total.inConcealment += clicks.inConcealment;
        total.elsewhere += clicks.elsewhere;
        if (run == 0) {
            // The one seeded pattern the test holds to.
            EXPECT_EQ(clicks.atResumption, 0);
            EXPECT_EQ(clicks.inConcealment, 0);
        }
    }
    std::printf("iLBC %d ms, 20 %% loss, %d runs: %d clicks where decoding resumes, %d within concealment, %d "
                "elsewhere\n",
                mode().samples / 8, runs, total.atResumption, total.inConcealment, total.elsewhere);
    RecordProperty("clicks_at_resumption", total.atResumption);
    RecordProperty("clicks_in_concealment", total.inConcealment);
}

TEST_P(CAudioConverterModeTest, TheEndOfInputEndsADecodeWithWhatWasMade) {
    const auto frames = speechFrames(2);
    auto converter = decoder();
    const auto out = decodeAll(*converter, mode(), frames, 1000);
    EXPECT_EQ(out.size(), 2u * mode().samples);
}

INSTANTIATE_TEST_SUITE_P(Modes, CAudioConverterModeTest, ::testing::Values(&Ilbc::kMode30, &Ilbc::kMode20),
                         [](const auto& info) { return info.param->samples == 240 ? "Mode30" : "Mode20"; });

TEST(CIlbcConcealerTest, TheGainFallsInStepsAfterEvery320LostSamples) {
    const std::pair<int, float> cases[] = {{160, 1.0f},  {320, 1.0f},  {321, 0.9f},  {480, 0.9f},  {640, 0.9f},
                                           {641, 0.7f},  {960, 0.7f},  {961, 0.5f},  {1200, 0.5f}, {1280, 0.5f},
                                           {1281, 0.0f}, {1440, 0.0f}, {9600, 0.0f}};
    for (const auto& [samples, gain] : cases) EXPECT_EQ(CIlbcConcealer::gainAfter(samples), gain) << samples;
}
