#include "QXAudio/SILK/CSILKEncoder.h"

#include "QXAudio/SILK/CSILKException.h"
#include "QXThreads/CDataBuffer.h"
#include "tests/QXAudio/SILK/SILKTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using SILKTestSupport::CBlockProvider;
using SILKTestSupport::speechSignal;

// Configured as the audio controller configures it.
void configure(CSILKEncoder& encoder) {
    encoder.setMaxInternalSampleRate(16000);
    encoder.setPacketSize(20);
    encoder.setBitRate(14000);
    encoder.setUseDTX(0);
}

// Gives a fixed list of blocks, then empty buffers.
class CListProvider : public CAudioEncoder::CInputProvider {
public:
    explicit CListProvider(std::vector<std::vector<std::uint8_t>> blocks) : blocks(std::move(blocks)) {}
    int audioEncoderProvideInput(CDataBuffer& pcm) override {
        ++calls;
        if (next < blocks.size()) {
            auto& block = blocks[next++];
            pcm.setData(block.data(), static_cast<std::uint32_t>(block.size()), CDataBuffer::ModeBorrow);
        }
        return 0;
    }
    std::vector<std::vector<std::uint8_t>> blocks;
    std::size_t next = 0;
    int calls = 0;
};

std::vector<std::uint8_t> speechBytes(std::size_t offsetBytes, std::size_t n) {
    static const auto speech = speechSignal(16000, 1.0);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(speech.data());
    return std::vector<std::uint8_t>(bytes + offsetBytes, bytes + offsetBytes + n);
}

TEST(CSILKEncoderTest, ConstructionKeepsOnlyTheAPIRate) {
    CSILKEncoder encoder(16000);
    const SILKKit::EncoderControl& c = encoder.getControl();
    EXPECT_EQ(16000, c.apiSampleRate);
    EXPECT_EQ(0, c.maxInternalSampleRate);
    EXPECT_EQ(0, c.packetSize);
    EXPECT_EQ(0, c.bitRate);
    EXPECT_EQ(0, c.packetLossPercentage);
    EXPECT_EQ(0, c.complexity);
    EXPECT_EQ(0, c.useInbandFEC);
    EXPECT_EQ(0, c.useDTX);
}

TEST(CSILKEncoderTest, SettersStoreTheirFields) {
    CSILKEncoder encoder(16000);
    configure(encoder);
    encoder.setUseDTX(1);
    const SILKKit::EncoderControl& c = encoder.getControl();
    EXPECT_EQ(16000, c.maxInternalSampleRate);
    EXPECT_EQ(320, c.packetSize);
    EXPECT_EQ(14000, c.bitRate);
    EXPECT_EQ(1, c.useDTX);
    encoder.setPacketSize(60);
    EXPECT_EQ(960, encoder.getControl().packetSize);
}

TEST(CSILKEncoderTest, SettingsSurviveAReset) {
    CSILKEncoder encoder(16000);
    configure(encoder);
    const SILKKit::EncoderControl before = encoder.getControl();
    encoder.reset();
    encoder.prepare();
    const SILKKit::EncoderControl after = encoder.getControl();
    EXPECT_EQ(0, std::memcmp(&before, &after, sizeof(before)));
    // And the reset encoder codes a stream exactly as a new one does.
    CSILKEncoder fresh(16000);
    configure(fresh);
    const auto speech = speechSignal(16000, 0.5);
    CBlockProvider warmUp(speech, 640);
    SILKTestSupport::pullAllPackets(encoder, warmUp);
    encoder.reset();
    CBlockProvider again(speech, 640);
    CBlockProvider first(speech, 640);
    EXPECT_EQ(SILKTestSupport::pullAllPackets(fresh, first), SILKTestSupport::pullAllPackets(encoder, again));
}

// The cap is the kit's state, which a reset starts afresh: the encoder puts it back.
TEST(CSILKEncoderTest, ThePacketCapHoldsAcrossResets) {
    CSILKEncoder encoder(16000);
    configure(encoder);
    encoder.setMaxPacketBytes(30);
    EXPECT_EQ(30, encoder.getMaxPacketBytes());
    std::vector<std::int16_t> signal(8000, 0);
    const auto speech = speechSignal(16000, 1.0);
    signal.insert(signal.end(), speech.begin(), speech.end());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        encoder.reset();
        encoder.prepare();
        CBlockProvider provider(signal, 640);
        const auto packets = SILKTestSupport::pullAllPackets(encoder, provider);
        ASSERT_EQ(packets.size(), signal.size() / 320);
        for (const auto& packet : packets) EXPECT_LE(packet.size(), 30u);
    }
    EXPECT_THROW(encoder.setMaxPacketBytes(-1), CSILKException);
}

TEST(CSILKEncoderTest, AThousandBytesGiveOnePacketAndLeave360) {
    CSILKEncoder encoder(16000);
    configure(encoder);
    CListProvider provider({speechBytes(0, 1000), speechBytes(1000, 280)});
    std::uint8_t space[1275];
    CDataBuffer output(space, sizeof(space), CDataBuffer::ModeBorrow);
    EXPECT_GT(encoder.pullEncode(output, &provider), 0);
    EXPECT_EQ(1, provider.calls);
    EXPECT_EQ(360, encoder.getQueuedBytes());
    // The next packet takes the 360 kept bytes and 280 new ones.
    EXPECT_GT(encoder.pullEncode(output, &provider), 0);
    EXPECT_EQ(2, provider.calls);
    EXPECT_EQ(0, encoder.getQueuedBytes());
}

TEST(CSILKEncoderTest, TheEndOfInputReturnsZeroAndKeepsWhatIsQueued) {
    CSILKEncoder encoder(16000);
    configure(encoder);
    CListProvider provider({speechBytes(0, 300)});
    std::uint8_t space[1275];
    CDataBuffer output(space, sizeof(space), CDataBuffer::ModeBorrow);
    EXPECT_EQ(0, encoder.pullEncode(output, &provider));
    EXPECT_EQ(300, encoder.getQueuedBytes());
    provider.blocks.push_back(speechBytes(300, 340));
    EXPECT_GT(encoder.pullEncode(output, &provider), 0);
    EXPECT_EQ(0, encoder.getQueuedBytes());

    CListProvider more({speechBytes(0, 300)});
    EXPECT_EQ(0, encoder.pullEncode(output, &more));
    encoder.reset();
    EXPECT_EQ(0, encoder.getQueuedBytes());
}

TEST(CSILKEncoderTest, FlushReturnsZero) {
    CSILKEncoder encoder(16000);
    EXPECT_EQ(0, encoder.flush());
}

// Each kit code the encoder can meet, reached through one bad input, with its exact text.
TEST(CSILKEncoderTest, KitFailuresThrowWithTheirTexts) {
    struct Case {
        std::function<void(CSILKEncoder&)> spoil;
        int pcmBytes;
        int outputBytes;
        int code;
        std::string text;
    };
    const Case cases[] = {
        {[](auto&) {}, 300, 1275, -1,
         "Input length is not a multiplum of 10 ms, or length is longer than the packet length"},
        {[](auto& e) { e.setMaxInternalSampleRate(44100); }, 640, 1275, -2,
         "Sampling frequency not 8000, 12000, 16000 or 24000 Hertz"},
        {[](auto& e) { e.setPacketSize(30); }, 640, 1275, -3, "Packet size not 20, 40, 60, 80 or 100 ms"},
        {[](auto& e) { e.setUseDTX(2); }, 640, 1275, -8, "DTX setting not valid, use 0 or 1"},
        {[](auto&) {}, 640, 2, -4, "Allocated payload buffer too short"},
        {[](auto&) {}, 640, 0, -4, "Allocated payload buffer too short"},
    };
    const auto speech = speechSignal(16000, 0.5);
    for (const Case& c : cases) {
        CSILKEncoder encoder(16000);
        configure(encoder);
        c.spoil(encoder);
        // Past the first packets, which can be very short.
        std::vector<std::uint8_t> warm(1275);
        for (int i = 0; c.code == -4 && i < 5; ++i) {
            CDataBuffer pcm(const_cast<std::int16_t*>(speech.data() + 320 * i), 640, CDataBuffer::ModeBorrow);
            CDataBuffer out(warm.data(), 1275, CDataBuffer::ModeBorrow);
            encoder.encode(pcm, out);
        }
        std::vector<std::uint8_t> space(static_cast<std::size_t>(c.outputBytes) + 1);
        CDataBuffer pcm(const_cast<std::int16_t*>(speech.data() + 1600), static_cast<std::uint32_t>(c.pcmBytes),
                        CDataBuffer::ModeBorrow);
        CDataBuffer output(space.data(), static_cast<std::uint32_t>(c.outputBytes), CDataBuffer::ModeBorrow);
        try {
            encoder.encode(pcm, output);
            ADD_FAILURE() << "no failure for code " << c.code;
        } catch (const CSILKException& e) {
            EXPECT_EQ(c.code, e.getCode());
            EXPECT_EQ("Exception: Failed to encode: " + c.text, e.getMessage());
            EXPECT_EQ("SILK Exception", e.getName());
        }
    }
}

// The settings the setters do not reach are checked too.
TEST(CSILKEncoderTest, TheKitsOtherSettingCodesHaveTheirTexts) {
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {0, "No error"},
        {-5, "Loss rate not between 0 and 100 percent"},
        {-6, "Complexity setting not valid, use 0, 1 or 2"},
        {-7, "Inband FEC setting not valid, use 0 or 1"},
        {-8, "DTX setting not valid, use 0 or 1"},
        {-9, "Internal encoder error"},
        {-10, "Output sampling frequency lower than internal decoded sampling frequency"},
        {-11, "Payload size exceeded the maximum allowed 1024 bytes"},
        {-12, "Payload has bit errors"},
        {-13, "Unknown error"},
        {1, "Unknown error"},
    };
    for (const Case& c : cases) {
        const CSILKException e("Failed to encode", c.code);
        EXPECT_EQ(c.code, e.getCode());
        EXPECT_EQ(std::string("Exception: Failed to encode: ") + c.text, e.getMessage());
    }
    EXPECT_NO_THROW(CSILKException::check(0, "Failed to encode"));
    try {
        CSILKException::check(-77, "Failed to decode");
        ADD_FAILURE();
    } catch (const QX_Common::CException& e) {
        EXPECT_EQ("Exception: Failed to decode: Unknown error", e.getMessage());
        EXPECT_EQ(-77, dynamic_cast<const CSILKException&>(e).getCode());
    }
}

} // namespace
