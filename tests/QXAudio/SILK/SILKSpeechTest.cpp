#include "QXAudio/SILK/CSILKDecoder.h"
#include "QXAudio/SILK/CSILKEncoder.h"
#include "QXThreads/CDataBuffer.h"
#include "tests/QXAudio/SILK/SILKTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using SILKTestSupport::CBlockProvider;
using SILKTestSupport::CFrameProvider;
using SILKTestSupport::Packet;

constexpr int rate = 16000;
constexpr double seconds = 5.0;

std::vector<Packet> encodeSpeech(const std::vector<std::int16_t>& speech, std::size_t blockBytes) {
    CSILKEncoder encoder(rate);
    encoder.setMaxInternalSampleRate(16000);
    encoder.setPacketSize(20);
    encoder.setBitRate(14000);
    encoder.setUseDTX(0);
    encoder.reset();
    CBlockProvider provider(speech, blockBytes);
    return SILKTestSupport::pullAllPackets(encoder, provider);
}

// Signal-to-noise ratio in dB of the decoded signal against the input delayed by `delay`.
double snr(const std::vector<std::int16_t>& input, const std::vector<std::int16_t>& output, int delay) {
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i + static_cast<std::size_t>(delay) < output.size() && i < input.size(); ++i) {
        const double x = input[i];
        const double y = output[i + static_cast<std::size_t>(delay)];
        signal += x * x;
        noise += (x - y) * (x - y);
    }
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

class SILKSpeechTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        speech = new std::vector<std::int16_t>(SILKTestSupport::speechSignal(rate, seconds));
        packets = new std::vector<Packet>(encodeSpeech(*speech, 640));
    }
    static void TearDownTestSuite() {
        delete speech;
        delete packets;
    }
    static std::vector<std::int16_t>* speech;
    static std::vector<Packet>* packets;
};
std::vector<std::int16_t>* SILKSpeechTest::speech;
std::vector<Packet>* SILKSpeechTest::packets;

TEST_F(SILKSpeechTest, BlockSizesDoNotChangeThePackets) {
    ASSERT_EQ(250u, packets->size());
    for (std::size_t block : {147u, 1000u}) {
        EXPECT_EQ(*packets, encodeSpeech(*speech, block)) << block;
    }
}

TEST_F(SILKSpeechTest, EveryPacketIsSILKOnlyWideBand) {
    for (const Packet& packet : *packets) {
        ASSERT_FALSE(packet.empty());
        EXPECT_EQ(9, packet[0] >> 3) << "SILK-only, wide band, 20 ms";
    }
}

TEST_F(SILKSpeechTest, MeanRateIsNearTheTarget) {
    std::size_t bytes = 0;
    for (const Packet& packet : *packets) {
        bytes += packet.size();
    }
    const double bitsPerSecond = bytes * 8 / seconds;
    RecordProperty("bitsPerSecond", static_cast<int>(bitsPerSecond));
    std::printf("mean rate %.0f bit/s\n", bitsPerSecond);
    EXPECT_GE(bitsPerSecond, 7000);
    EXPECT_LE(bitsPerSecond, 15400);
}

TEST_F(SILKSpeechTest, DecodedSpeechFollowsTheInput) {
    CSILKDecoder decoder(rate);
    decoder.reset();
    CFrameProvider provider(*packets);
    std::vector<std::int16_t> output(speech->size());
    CDataBuffer pcm(output.data(), static_cast<std::uint32_t>(output.size() * 2), CDataBuffer::ModeBorrow);
    ASSERT_EQ(static_cast<int>(output.size() * 2), decoder.pullDecode(pcm, &provider));
    int bestDelay = 0;
    double best = -100;
    for (int delay = 0; delay <= 480; ++delay) {
        const double value = snr(*speech, output, delay);
        if (value > best) {
            best = value;
            bestDelay = delay;
        }
    }
    RecordProperty("delaySamples", bestDelay);
    RecordProperty("snrCentiBel", static_cast<int>(best * 10));
    std::printf("codec delay %d samples, SNR %.1f dB\n", bestDelay, best);
    EXPECT_GE(best, 3.0);
}

} // namespace
