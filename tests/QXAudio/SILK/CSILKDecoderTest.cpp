#include "QXAudio/SILK/CSILKDecoder.h"

#include "QXAudio/SILK/CSILKEncoder.h"
#include "QXAudio/SILK/CSILKException.h"
#include "QXThreads/CDataBuffer.h"
#include "tests/QXAudio/SILK/SILKTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using SILKTestSupport::CBlockProvider;
using SILKTestSupport::CFrameProvider;
using SILKTestSupport::Packet;

// Twenty 20 ms packets of the speech signal at the system's settings.
const std::vector<Packet>& speechPackets() {
    static const std::vector<Packet> packets = [] {
        CSILKEncoder encoder(16000);
        encoder.setMaxInternalSampleRate(16000);
        encoder.setPacketSize(20);
        encoder.setBitRate(14000);
        const auto speech = SILKTestSupport::speechSignal(16000, 0.4);
        CBlockProvider provider(speech, 640);
        return SILKTestSupport::pullAllPackets(encoder, provider);
    }();
    return packets;
}

std::vector<Packet> packets(std::size_t n, std::size_t from = 0) {
    return std::vector<Packet>(speechPackets().begin() + from, speechPackets().begin() + from + n);
}

long energy(const std::vector<std::uint8_t>& pcm) {
    long sum = 0;
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        std::int16_t s;
        std::memcpy(&s, &pcm[i], 2);
        sum += std::labs(s);
    }
    return sum;
}

// Pulls `want` bytes; returns what was delivered.
std::vector<std::uint8_t> pull(CSILKDecoder& decoder, CFrameProvider& provider, int want) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(want));
    CDataBuffer pcm(bytes.data(), static_cast<std::uint32_t>(want), CDataBuffer::ModeBorrow);
    bytes.resize(static_cast<std::size_t>(decoder.pullDecode(pcm, &provider)));
    return bytes;
}

TEST(CSILKDecoderTest, ARequestOf742BytesPullsTwoFramesAndKeeps538) {
    ASSERT_EQ(20u, speechPackets().size());
    CSILKDecoder decoder(16000);
    CFrameProvider provider(packets(4));
    EXPECT_EQ(742u, pull(decoder, provider, 742).size());
    EXPECT_EQ(2, provider.calls);
    EXPECT_EQ(538, decoder.getQueuedBytes());
    EXPECT_EQ(742u, pull(decoder, provider, 742).size());
    EXPECT_EQ(3, provider.calls) << "the second request needs only one more frame";
    EXPECT_EQ(1178 - 742, decoder.getQueuedBytes());
}

TEST(CSILKDecoderTest, ALostFrameIsConcealedAndThePullGoesOn) {
    CSILKDecoder decoder(16000);
    std::vector<Packet> frames = packets(6);
    frames[4].clear();
    CFrameProvider provider(frames);
    ASSERT_EQ(4 * 640u, pull(decoder, provider, 4 * 640).size());
    const auto concealed = pull(decoder, provider, 640);
    ASSERT_EQ(640u, concealed.size()) << "320 samples of concealment";
    EXPECT_GT(energy(concealed), 0) << "concealment is not silence";
    EXPECT_EQ(640u, pull(decoder, provider, 640).size()) << "the next packet still decodes";
}

TEST(CSILKDecoderTest, ConcealBeforeAnyPacketGivesTwentyMilliseconds) {
    CSILKDecoder decoder(16000);
    std::vector<std::uint8_t> bytes(2048);
    CDataBuffer pcm(bytes.data(), 2048, CDataBuffer::ModeBorrow);
    EXPECT_EQ(640, decoder.conceal(pcm));
}

// At the end of the stream the PCM still queued is delivered, and nothing is concealed.
TEST(CSILKDecoderTest, TheEndOfInputDeliversWhatIsQueued) {
    CSILKDecoder decoder(16000);
    CFrameProvider provider(packets(3));
    ASSERT_EQ(742u, pull(decoder, provider, 742).size());
    ASSERT_EQ(538, decoder.getQueuedBytes());
    EXPECT_EQ(742u, pull(decoder, provider, 742).size());
    const auto last = pull(decoder, provider, 742);
    EXPECT_EQ(3u * 640 - 2 * 742, last.size()) << "the last words reach the output";
    EXPECT_EQ(0, decoder.getQueuedBytes());
    EXPECT_EQ(0u, pull(decoder, provider, 742).size());
}

TEST(CSILKDecoderTest, BadPayloadsThrowAndTheNextGoodPacketStillDecodes) {
    struct Case {
        Packet bad;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {Packet(16, 0xFF), -12, "Exception: Failed to decode: Payload has bit errors"},
        {Packet(1500, 0x48), -11, "Exception: Failed to decode: Payload size exceeded the maximum allowed 1024 bytes"},
    };
    for (const Case& c : cases) {
        CSILKDecoder decoder(16000);
        CFrameProvider provider({speechPackets()[0], c.bad, speechPackets()[1]});
        EXPECT_EQ(640u, pull(decoder, provider, 640).size());
        try {
            pull(decoder, provider, 640);
            ADD_FAILURE() << c.code;
        } catch (const CSILKException& e) {
            EXPECT_EQ(c.code, e.getCode());
            EXPECT_EQ(c.text, e.getMessage());
        }
        EXPECT_EQ(640u, pull(decoder, provider, 640).size());
    }
}

TEST(CSILKDecoderTest, AnUnsupportedRateThrowsOnDecode) {
    CSILKDecoder decoder(44100);
    std::vector<std::uint8_t> bytes(2048);
    CDataBuffer pcm(bytes.data(), 2048, CDataBuffer::ModeBorrow);
    CDataBuffer frame(const_cast<std::uint8_t*>(speechPackets()[0].data()),
                      static_cast<std::uint32_t>(speechPackets()[0].size()), CDataBuffer::ModeBorrow);
    try {
        decoder.decode(frame, pcm);
        ADD_FAILURE();
    } catch (const CSILKException& e) {
        EXPECT_EQ(-2, e.getCode());
        EXPECT_EQ("Exception: Failed to decode: Sampling frequency not 8000, 12000, 16000 or 24000 Hertz",
                  e.getMessage());
    }
}

TEST(CSILKDecoderTest, ResetDropsQueuedPCMAndRestartsTheStream) {
    CSILKDecoder decoder(16000);
    CFrameProvider provider(packets(2));
    pull(decoder, provider, 742);
    decoder.reset();
    decoder.prepare();
    EXPECT_EQ(0, decoder.getQueuedBytes());
    // Decoding from the start again gives the same PCM as a new decoder.
    CSILKDecoder fresh(16000);
    CFrameProvider again(packets(2));
    CFrameProvider first(packets(2));
    EXPECT_EQ(pull(fresh, first, 1280), pull(decoder, again, 1280));
}

// Requests that do not line up with the frames keep the queue at its working size instead of
// growing it on every request (100 s of playback).
TEST(CSILKDecoderTest, TheQueueStaysBoundedOverALongStream) {
    CSILKDecoder decoder(16000);
    std::vector<Packet> frames;
    for (int i = 0; i < 5000; ++i) {
        frames.push_back(speechPackets()[static_cast<std::size_t>(i) % speechPackets().size()]);
    }
    CFrameProvider provider(frames);
    int delivered = 0;
    for (;;) {
        const auto got = pull(decoder, provider, 742);
        if (got.empty()) {
            break;
        }
        delivered += static_cast<int>(got.size());
    }
    EXPECT_EQ(5000 * 640, delivered);
    EXPECT_LE(decoder.getQueueCapacity(), 2048);
}

} // namespace
