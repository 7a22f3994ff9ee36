#include "QXAudio/SILK/SILKKit.h"

#include "tests/QXAudio/SILK/SILKTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

using SILKTestSupport::speechSignal;

// The system's settings: 16 kHz in and internally, 20 ms packets, 14 000 bit/s.
SILKKit::EncoderControl systemSettings() {
    return {16000, 16000, 320, 14000, 0, 0, 0, 0};
}

class Encoder {
public:
    Encoder() {
        std::int32_t size = 0;
        EXPECT_EQ(0, SILKKit::getEncoderSize(&size));
        state.assign(static_cast<std::size_t>(size), 0);
        SILKKit::EncoderControl defaults{};
        EXPECT_EQ(0, SILKKit::initEncoder(state.data(), &defaults));
    }

    // Encodes the samples; returns the kit's code and leaves the packet in `packet`.
    int encode(const SILKKit::EncoderControl& control, const std::int16_t* samples, int count, int space = 1275) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(std::max(space, 1)));
        std::int16_t bytes = static_cast<std::int16_t>(space);
        const int code = SILKKit::encode(state.data(), &control, samples, count, out.data(), &bytes);
        packet.assign(out.begin(), out.begin() + bytes);
        return code;
    }

    std::vector<std::uint8_t> state;
    std::vector<std::uint8_t> packet;
};

class Decoder {
public:
    explicit Decoder(int rate = 16000) {
        std::int32_t size = 0;
        EXPECT_EQ(0, SILKKit::getDecoderSize(&size));
        state.assign(static_cast<std::size_t>(size), 0);
        EXPECT_EQ(0, SILKKit::initDecoder(state.data()));
        control.apiSampleRate = rate;
    }

    int decode(const std::vector<std::uint8_t>& payload, int capacity = 1024) {
        samples.assign(static_cast<std::size_t>(capacity), 0);
        std::int16_t count = static_cast<std::int16_t>(capacity);
        const int code = SILKKit::decode(state.data(), &control, 0, payload.data(), static_cast<int>(payload.size()),
                                         samples.data(), &count);
        samples.resize(static_cast<std::size_t>(count));
        return code;
    }

    int conceal(int capacity = 1024) {
        samples.assign(static_cast<std::size_t>(capacity), 0);
        std::int16_t count = static_cast<std::int16_t>(capacity);
        const int code = SILKKit::decode(state.data(), &control, 1, nullptr, 0, samples.data(), &count);
        samples.resize(static_cast<std::size_t>(count));
        return code;
    }

    std::vector<std::uint8_t> state;
    SILKKit::DecoderControl control{};
    std::vector<std::int16_t> samples;
};

TEST(SILKKitTest, InitialisationWritesTheDefaultSettings) {
    Encoder encoder;
    SILKKit::EncoderControl control{};
    ASSERT_EQ(0, SILKKit::initEncoder(encoder.state.data(), &control));
    // The defaults are a complete, valid setting: a packet comes out of them.
    const auto speech = speechSignal(control.apiSampleRate, 0.1);
    EXPECT_EQ(0, encoder.encode(control, speech.data(), control.packetSize));
}

TEST(SILKKitTest, EncodeRefusesEachBadSettingWithItsCode) {
    struct Case {
        const char* name;
        std::function<void(SILKKit::EncoderControl&)> spoil;
        int code;
    };
    const Case cases[] = {
        {"API rate 44100", [](auto& c) { c.apiSampleRate = 44100; }, SILKKit::ErrorSampleRate},
        {"API rate 0", [](auto& c) { c.apiSampleRate = 0; }, SILKKit::ErrorSampleRate},
        {"internal rate 48000", [](auto& c) { c.maxInternalSampleRate = 48000; }, SILKKit::ErrorSampleRate},
        {"internal rate 0", [](auto& c) { c.maxInternalSampleRate = 0; }, SILKKit::ErrorSampleRate},
        {"packet 10 ms", [](auto& c) { c.packetSize = 160; }, SILKKit::ErrorPacketSize},
        {"packet 30 ms", [](auto& c) { c.packetSize = 480; }, SILKKit::ErrorPacketSize},
        {"packet 120 ms", [](auto& c) { c.packetSize = 1920; }, SILKKit::ErrorPacketSize},
        {"packet 0", [](auto& c) { c.packetSize = 0; }, SILKKit::ErrorPacketSize},
        {"loss -1", [](auto& c) { c.packetLossPercentage = -1; }, SILKKit::ErrorLossRate},
        {"loss 101", [](auto& c) { c.packetLossPercentage = 101; }, SILKKit::ErrorLossRate},
        {"complexity 3", [](auto& c) { c.complexity = 3; }, SILKKit::ErrorComplexity},
        {"complexity -1", [](auto& c) { c.complexity = -1; }, SILKKit::ErrorComplexity},
        {"FEC 2", [](auto& c) { c.useInbandFEC = 2; }, SILKKit::ErrorInbandFEC},
        {"DTX 2", [](auto& c) { c.useDTX = 2; }, SILKKit::ErrorDTX},
    };
    const auto speech = speechSignal(16000, 0.1);
    for (const Case& c : cases) {
        Encoder encoder;
        SILKKit::EncoderControl control = systemSettings();
        c.spoil(control);
        EXPECT_EQ(c.code, encoder.encode(control, speech.data(), 320)) << c.name;
        EXPECT_TRUE(encoder.packet.empty()) << c.name;
    }
}

TEST(SILKKitTest, EveryAcceptedSettingGivesSILKOnlyPackets) {
    // Each accepted API rate, internal rate, packet length, complexity and extreme bit rate.
    struct Case {
        int apiRate, internalRate, milliseconds, complexity, bitRate;
        int bandwidth;  // in the table-of-contents byte: 0 narrow, 1 medium, 2 wide
    };
    const Case cases[] = {
        {8000, 8000, 20, 0, 14000, 0},     {12000, 12000, 40, 1, 14000, 1}, {16000, 16000, 60, 2, 14000, 2},
        {24000, 24000, 80, 0, 20000, 2},   {48000, 16000, 100, 2, 14000, 2}, {16000, 16000, 20, 0, 1000, 2},
        {16000, 16000, 20, 2, 200000, 2},  {48000, 24000, 20, 2, 200000, 2}, {16000, 8000, 20, 1, 14000, 0},
    };
    for (const Case& c : cases) {
        Encoder encoder;
        const SILKKit::EncoderControl control = {c.apiRate, c.internalRate, c.apiRate * c.milliseconds / 1000,
                                                 c.bitRate, 0, c.complexity, 0, 0};
        const auto speech = speechSignal(c.apiRate, 1.0);
        for (std::size_t at = 0; at + control.packetSize <= speech.size(); at += control.packetSize) {
            ASSERT_EQ(0, encoder.encode(control, speech.data() + at, control.packetSize)) << c.apiRate;
            ASSERT_FALSE(encoder.packet.empty());
            const int config = encoder.packet[0] >> 3;
            ASSERT_LE(config, 11) << "not SILK-only at " << c.apiRate << "/" << c.bitRate;
            EXPECT_EQ(c.bandwidth, config / 4) << c.apiRate << "/" << c.internalRate;
        }
    }
}

TEST(SILKKitTest, ShorterWholeBlocksAreKeptUntilThePacketIsComplete) {
    const auto speech = speechSignal(16000, 0.2);
    Encoder whole;
    Encoder split;
    const SILKKit::EncoderControl control = systemSettings();
    for (int packet = 0; packet < 5; ++packet) {
        const std::int16_t* at = speech.data() + packet * 320;
        ASSERT_EQ(0, whole.encode(control, at, 320));
        ASSERT_EQ(0, split.encode(control, at, 160));
        EXPECT_TRUE(split.packet.empty()) << "half a packet writes nothing";
        ASSERT_EQ(0, split.encode(control, at + 160, 160));
        EXPECT_EQ(whole.packet, split.packet) << packet;
    }
}

TEST(SILKKitTest, InputLengthMustBeWholeTenMillisecondsWithinThePacket) {
    const auto speech = speechSignal(16000, 0.2);
    const SILKKit::EncoderControl control = systemSettings();
    struct Case {
        const char* name;
        std::vector<int> counts;  // calls in a row; the last one's code is checked
        int code;
    };
    const Case cases[] = {
        {"not whole 10 ms", {100}, SILKKit::ErrorInputLength},
        {"longer than a packet", {480}, SILKKit::ErrorInputLength},
        {"overflows the kept blocks", {160, 320}, SILKKit::ErrorInputLength},
        {"negative", {-160}, SILKKit::ErrorInputLength},
        {"nothing", {0}, SILKKit::ErrorNone},
    };
    for (const Case& c : cases) {
        Encoder encoder;
        int code = 0;
        for (int count : c.counts) {
            code = encoder.encode(control, speech.data(), count);
        }
        EXPECT_EQ(c.code, code) << c.name;
        EXPECT_TRUE(encoder.packet.empty()) << c.name;
    }
}

TEST(SILKKitTest, APacketLongerThanTheSpaceIsRefusedNotShrunk) {
    const auto speech = speechSignal(16000, 0.2);
    Encoder encoder;
    // Past the start, where packets are at least a few bytes long.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(0, encoder.encode(systemSettings(), speech.data() + i * 320, 320));
    }
    EXPECT_EQ(SILKKit::ErrorPayloadSpace, encoder.encode(systemSettings(), speech.data() + 5 * 320, 320, 2));
    EXPECT_TRUE(encoder.packet.empty());
    ASSERT_EQ(0, encoder.encode(systemSettings(), speech.data() + 6 * 320, 320));
    EXPECT_GT(encoder.packet.size(), 2u);
}

// Speech after digital silence: its first packets are the longest of a stream. A cap codes
// them at a lower rate to fit, and what comes out still decodes as speech.
TEST(SILKKitTest, ACappedStreamKeepsEveryPacketWithinTheCap) {
    std::vector<std::int16_t> signal(16000 / 2, 0);
    const auto speech = speechSignal(16000, 2.0);
    signal.insert(signal.end(), speech.begin(), speech.end());
    const int caps[] = {0, 100, 60, 40};
    std::size_t uncappedLongest = 0;
    for (int cap : caps) {
        SCOPED_TRACE(cap);
        Encoder encoder;
        ASSERT_EQ(SILKKit::ErrorNone, SILKKit::setMaxPacketBytes(encoder.state.data(), cap));
        Decoder decoder;
        std::size_t longest = 0;
        double energy = 0;
        for (std::size_t at = 0; at + 320 <= signal.size(); at += 320) {
            ASSERT_EQ(0, encoder.encode(systemSettings(), signal.data() + at, 320));
            ASSERT_FALSE(encoder.packet.empty());
            longest = std::max(longest, encoder.packet.size());
            ASSERT_EQ(0, decoder.decode(encoder.packet));
            for (std::int16_t v : decoder.samples) energy += static_cast<double>(v) * v;
        }
        if (cap == 0) {
            uncappedLongest = longest;
        } else {
            EXPECT_LE(longest, static_cast<std::size_t>(cap));
        }
        EXPECT_GT(energy, 0.0);
    }
    // Without a cap the onset is longer than the smaller caps: they bind.
    EXPECT_GT(uncappedLongest, 60u);
    Encoder encoder;
    EXPECT_EQ(SILKKit::ErrorPayloadSpace, SILKKit::setMaxPacketBytes(encoder.state.data(), -1));
    EXPECT_EQ(SILKKit::ErrorInternalEncoder, SILKKit::setMaxPacketBytes(nullptr, 100));
}

TEST(SILKKitTest, WithDTXSilenceSendsNothing) {
    SILKKit::EncoderControl control = systemSettings();
    control.useDTX = 1;
    Encoder encoder;
    const std::vector<std::int16_t> silence(320, 0);
    int empty = 0;
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(0, encoder.encode(control, silence.data(), 320));
        EXPECT_NE(1u, encoder.packet.size());
        empty += encoder.packet.empty() ? 1 : 0;
    }
    EXPECT_GT(empty, 30);
}

TEST(SILKKitTest, DecodeRefusesBadRatesOversizeAndBadPayloads) {
    struct Case {
        const char* name;
        int rate;
        std::vector<std::uint8_t> payload;
        int capacity;
        int code;
    };
    // A valid 120 ms SILK packet: three 40 ms frames, code 3 with count 3.
    Encoder encoder;
    const auto speech = speechSignal(16000, 0.1);
    ASSERT_EQ(0, encoder.encode({16000, 16000, 640, 14000, 0, 0, 0, 0}, speech.data(), 640));
    std::vector<std::uint8_t> forty = encoder.packet;
    ASSERT_EQ(0, forty[0] & 3);
    std::vector<std::uint8_t> hundredTwenty = {static_cast<std::uint8_t>(forty[0] | 3), 3};
    for (int i = 0; i < 3; ++i) {
        hundredTwenty.insert(hundredTwenty.end(), forty.begin() + 1, forty.end());
    }
    const Case cases[] = {
        {"rate 44100", 44100, forty, 1024, SILKKit::ErrorSampleRate},
        {"1025 bytes", 16000, std::vector<std::uint8_t>(1025, 0x48), 1024, SILKKit::ErrorPayloadSize},
        {"garbage", 16000, std::vector<std::uint8_t>(16, 0xFF), 1024, SILKKit::ErrorPayloadBitErrors},
        {"empty", 16000, {}, 1024, SILKKit::ErrorPayloadBitErrors},
        {"120 ms into 1024 samples", 16000, hundredTwenty, 1024, SILKKit::ErrorPayloadBitErrors},
        {"40 ms into 320 samples", 16000, forty, 320, SILKKit::ErrorPayloadBitErrors},
        {"120 ms into 1920 samples", 16000, hundredTwenty, 1920, SILKKit::ErrorNone},
    };
    for (const Case& c : cases) {
        Decoder decoder(c.rate);
        EXPECT_EQ(c.code, decoder.decode(c.payload, c.capacity)) << c.name;
        if (c.code != 0) {
            EXPECT_TRUE(decoder.samples.empty()) << c.name;
        }
    }
}

TEST(SILKKitTest, DecodeFillsTheFrameFieldsAndConcealsTheLastPacketsLength) {
    Decoder decoder;
    // Before any packet, concealment is 20 ms long.
    ASSERT_EQ(0, decoder.conceal());
    EXPECT_EQ(320u, decoder.samples.size());

    Encoder encoder;
    const auto speech = speechSignal(16000, 0.2);
    const SILKKit::EncoderControl control = {16000, 16000, 960, 14000, 0, 0, 0, 0};
    ASSERT_EQ(0, encoder.encode(control, speech.data(), 960));
    decoder.control.moreInternalFrames = 7;
    decoder.control.inbandFECOffset = 7;
    ASSERT_EQ(0, decoder.decode(encoder.packet));
    EXPECT_EQ(960u, decoder.samples.size());
    EXPECT_EQ(960, decoder.control.frameSize * decoder.control.framesPerPacket);
    EXPECT_EQ(0, decoder.control.moreInternalFrames);
    EXPECT_EQ(0, decoder.control.inbandFECOffset);
    ASSERT_EQ(0, decoder.conceal());
    EXPECT_EQ(960u, decoder.samples.size());
    // Concealment that does not fit the output is refused.
    EXPECT_EQ(SILKKit::ErrorPayloadBitErrors, decoder.conceal(900));
}

TEST(SILKKitTest, ADecoderRecoversAfterABadPayload) {
    Encoder encoder;
    const auto speech = speechSignal(16000, 0.2);
    Decoder decoder;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(0, encoder.encode(systemSettings(), speech.data() + i * 320, 320));
        if (i == 2) {
            EXPECT_EQ(SILKKit::ErrorPayloadBitErrors, decoder.decode(std::vector<std::uint8_t>(16, 0xFF)));
        }
        ASSERT_EQ(0, decoder.decode(encoder.packet)) << i;
        EXPECT_EQ(320u, decoder.samples.size());
    }
}

} // namespace
