#include "QXAudio/iLBC/CIPhoneIlbcCodec.h"
#include "QXAudio/iLBC/CIPhoneIlbcDecoder.h"
#include "QXAudio/iLBC/CIPhoneIlbcEncoder.h"
#include "QXThreads/CArgumentException.h"
#include "QXThreads/CNotSupportedException.h"
#include "QXThreads/COSStatusException.h"
#include "tests/Platform/Audio/IlbcTestSignals.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

namespace {

CIPhoneIlbcCodec codecInMode(int mode) {
    CIPhoneIlbcCodec codec;
    codec.setMode(mode);
    return codec;
}

// Hands out the signal in blocks of the given sizes, in turn; then nothing.
class CBlockProvider : public CAudioEncoder::CInputProvider {
public:
    CBlockProvider(const std::vector<std::int16_t>& samples, std::vector<std::size_t> sizes)
        : signal(samples), blockSizes(std::move(sizes)) {}

    int audioEncoderProvideInput(CDataBuffer& pcm) override {
        const std::size_t n = std::min(blockSizes[calls++ % blockSizes.size()], signal.size() - position);
        if (n > 0) {
            pcm.setData(const_cast<std::int16_t*>(signal.data() + position), static_cast<std::uint32_t>(n * 2),
                        CDataBuffer::ModeBorrow);
        }
        position += n;
        return 0;
    }

    std::size_t position = 0;

private:
    const std::vector<std::int16_t>& signal;
    std::vector<std::size_t> blockSizes;
    std::size_t calls = 0;
};

// Hands out queued frames (an empty one stands for a lost frame), then reports the end.
class CFrameProvider : public CAudioDecoder::CInputProvider {
public:
    int audioDecoderProvideInput(CDataBuffer& frame) override {
        if (frames.empty()) return 0;
        current = frames.front();
        frames.pop_front();
        if (!current.empty()) {
            frame.setData(current.data(), static_cast<std::uint32_t>(current.size()), CDataBuffer::ModeBorrow);
        }
        return 1;
    }

    std::deque<std::vector<std::uint8_t>> frames;

private:
    std::vector<std::uint8_t> current;
};

std::vector<std::vector<std::uint8_t>> encodeFrames(int mode, const std::vector<std::int16_t>& signal,
                                                    std::vector<std::size_t> blocks) {
    const CIPhoneIlbcCodec codec = codecInMode(mode);
    std::unique_ptr<CAudioEncoder> encoder(codec.createEncoder());
    encoder->reset();
    CBlockProvider provider(signal, std::move(blocks));
    std::vector<std::vector<std::uint8_t>> frames;
    for (;;) {
        CDataBuffer output(64);
        const int bytes = encoder->pullEncode(output, &provider);
        if (bytes == 0) break;
        EXPECT_EQ(bytes, codec.getBytesPerFrame());
        frames.emplace_back(output.getData(), output.getData() + bytes);
    }
    return frames;
}

} // namespace

TEST(CIPhoneIlbcCodecTest, ModesDescribeTheirFrames) {
    struct Case {
        int mode, samples, bytes;
    };
    for (const Case& c : {Case{0, 160, 38}, Case{1, 240, 50}, Case{5, 0, 0}, Case{-1, 0, 0}}) {
        const CIPhoneIlbcCodec codec = codecInMode(c.mode);
        EXPECT_EQ(c.mode, codec.getMode());
        EXPECT_EQ(c.samples, codec.getSamplesPerFrame()) << c.mode;
        EXPECT_EQ(c.bytes, codec.getBytesPerFrame()) << c.mode;
        EXPECT_EQ(8000, codec.getSampleRate());
    }
    EXPECT_EQ(0, CIPhoneIlbcCodec().getMode());
}

TEST(CIPhoneIlbcCodecTest, OnlyTheRateOf8000IsAccepted) {
    CIPhoneIlbcCodec codec;
    EXPECT_NO_THROW(codec.setSampleRate(8000));
    EXPECT_EQ(8000, codec.getSampleRate());
    try {
        codec.setSampleRate(16000);
        FAIL() << "no exception";
    } catch (const QX_Common::CArgumentException& e) {
        EXPECT_EQ("sampleRate", e.getArgument());
        EXPECT_EQ("Exception: sampleRate: Sample rate 16000 is not supported", e.getMessage());
    }
    EXPECT_EQ(8000, codec.getSampleRate());
}

TEST(CIPhoneIlbcCodecTest, CodersCarryTheTabledDescriptions) {
    for (int mode : {0, 1}) {
        const CIPhoneIlbcCodec codec = codecInMode(mode);
        std::unique_ptr<CIPhoneIlbcEncoder> encoder(static_cast<CIPhoneIlbcEncoder*>(codec.createEncoder()));
        std::unique_ptr<CIPhoneIlbcDecoder> decoder(static_cast<CIPhoneIlbcDecoder*>(codec.createDecoder()));
        EXPECT_EQ(8000, encoder->getSampleRate());
        EXPECT_EQ(8000, decoder->getSampleRate());
        EXPECT_EQ(mode, decoder->getMode());
        for (const auto* pcm : {encoder->getPCMDescription().get(), decoder->getPCMDescription().get()}) {
            EXPECT_EQ(8000.0, pcm->sampleRate);
            EXPECT_EQ(0x6C70636Du, pcm->formatID); // lpcm
            EXPECT_EQ(12u, pcm->formatFlags);
            EXPECT_EQ(2u, pcm->bytesPerPacket);
            EXPECT_EQ(1u, pcm->framesPerPacket);
            EXPECT_EQ(2u, pcm->bytesPerFrame);
            EXPECT_EQ(1u, pcm->channelsPerFrame);
            EXPECT_EQ(16u, pcm->bitsPerChannel);
            EXPECT_EQ(0u, pcm->reserved);
        }
        for (const auto* ilbc : {encoder->getIlbcDescription().get(), decoder->getIlbcDescription().get()}) {
            EXPECT_EQ(8000.0, ilbc->sampleRate);
            EXPECT_EQ(0x696C6263u, ilbc->formatID); // ilbc
            EXPECT_EQ(0u, ilbc->formatFlags);
            EXPECT_EQ(static_cast<std::uint32_t>(codec.getBytesPerFrame()), ilbc->bytesPerPacket);
            EXPECT_EQ(static_cast<std::uint32_t>(codec.getSamplesPerFrame()), ilbc->framesPerPacket);
            EXPECT_EQ(0u, ilbc->bytesPerFrame);
            EXPECT_EQ(1u, ilbc->channelsPerFrame);
            EXPECT_EQ(0u, ilbc->bitsPerChannel);
            EXPECT_EQ(0u, ilbc->reserved);
        }
    }
}

TEST(CIPhoneIlbcCodecTest, AModeWithoutFramesCannotMakeCoders) {
    const CIPhoneIlbcCodec codec = codecInMode(5);
    for (int which = 0; which < 2; ++which) {
        try {
            if (which == 0) delete codec.createEncoder();
            else delete codec.createDecoder();
            FAIL() << "no exception";
        } catch (const COSStatusException& e) {
            EXPECT_EQ(0x666d743f, e.getStatus()); // 'fmt?'
            EXPECT_NE(std::string::npos, e.getMessage().find("Unable to create audio converter: 'fmt?'"));
        }
    }
}

TEST(CIPhoneIlbcEncoderTest, EveryPullGivesOneFrameWhateverTheBlockSizes) {
    const auto signal = IlbcTestSignals::speechLike(30 * 240);
    for (int mode : {0, 1}) {
        const auto reference = encodeFrames(mode, signal, {mode == 1 ? 240u : 160u});
        ASSERT_EQ(signal.size() / (mode == 1 ? 240u : 160u), reference.size());
        for (const auto& blocks : std::vector<std::vector<std::size_t>>{{1}, {100}, {371}, {512, 7, 333}}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", first block " << blocks[0]);
            EXPECT_EQ(reference, encodeFrames(mode, signal, blocks));
        }
    }
}

TEST(CIPhoneIlbcEncoderTest, AnEmptyBlockEndsThePullWithNothingAndKeepsWhatWasHeld) {
    const auto signal = IlbcTestSignals::speechLike(2 * 240);
    std::unique_ptr<CAudioEncoder> encoder(codecInMode(1).createEncoder());
    std::vector<std::int16_t> firstPart(signal.begin(), signal.begin() + 150);
    std::vector<std::int16_t> rest(signal.begin() + 150, signal.end());
    CDataBuffer output(50);
    CBlockProvider first(firstPart, {150});
    EXPECT_EQ(0, encoder->pullEncode(output, &first)); // 150 samples held, then nothing
    CBlockProvider second(rest, {1000});
    EXPECT_EQ(50, encoder->pullEncode(output, &second));
    EXPECT_EQ(std::vector<std::uint8_t>(output.getData(), output.getData() + 50),
              encodeFrames(1, signal, {240}).front());
}

TEST(CIPhoneIlbcEncoderTest, AResetDropsTheSamplesHeld) {
    const auto signal = IlbcTestSignals::speechLike(3 * 240);
    std::unique_ptr<CAudioEncoder> encoder(codecInMode(1).createEncoder());
    std::vector<std::int16_t> noise(100, 12345);
    CBlockProvider held(noise, {100});
    CDataBuffer output(50);
    EXPECT_EQ(0, encoder->pullEncode(output, &held));
    encoder->reset();
    CBlockProvider provider(signal, {240});
    EXPECT_EQ(50, encoder->pullEncode(output, &provider));
    EXPECT_EQ(std::vector<std::uint8_t>(output.getData(), output.getData() + 50),
              encodeFrames(1, signal, {240}).front());
}

TEST(CIPhoneIlbcEncoderTest, EncodeTakesExactlyOneFrame) {
    const auto signal = IlbcTestSignals::speechLike(240);
    std::unique_ptr<CAudioEncoder> encoder(codecInMode(1).createEncoder());
    CDataBuffer pcm(const_cast<std::int16_t*>(signal.data()), 480, CDataBuffer::ModeBorrow);
    CDataBuffer output(50);
    EXPECT_EQ(50, encoder->encode(pcm, output));
    EXPECT_EQ(std::vector<std::uint8_t>(output.getData(), output.getData() + 50),
              encodeFrames(1, signal, {240}).front());
    EXPECT_EQ(0, encoder->flush());
}

TEST(CIPhoneIlbcEncoderTest, AnOutputBufferTooSmallForAFrameCannotBeConverted) {
    const auto signal = IlbcTestSignals::speechLike(240);
    std::unique_ptr<CAudioEncoder> encoder(codecInMode(1).createEncoder());
    CDataBuffer pcm(const_cast<std::int16_t*>(signal.data()), 480, CDataBuffer::ModeBorrow);
    CDataBuffer output(10);
    try {
        encoder->encode(pcm, output);
        FAIL() << "no exception";
    } catch (const COSStatusException& e) {
        EXPECT_NE(std::string::npos, e.getMessage().find("Could not convert buffer: 'otsz'"));
    }
}

TEST(CIPhoneIlbcDecoderTest, DecodeAndConcealAreNotOffered) {
    std::unique_ptr<CAudioDecoder> decoder(codecInMode(1).createDecoder());
    CDataBuffer frame(50);
    CDataBuffer pcm(480);
    try {
        decoder->decode(frame, pcm);
        FAIL() << "no exception";
    } catch (const QX_Common::CNotSupportedException& e) {
        EXPECT_EQ("decode", e.getArgument());
        EXPECT_EQ("Exception: decode: Decoding operation is not supported", e.getMessage());
    }
    try {
        decoder->conceal(pcm);
        FAIL() << "no exception";
    } catch (const QX_Common::CNotSupportedException& e) {
        EXPECT_EQ("decode", e.getArgument());
        EXPECT_EQ("Exception: decode: Concealing operation is not supported", e.getMessage());
    }
}

TEST(CIPhoneIlbcDecoderTest, RequestsOf742BytesPullWholeFramesAndKeepTheRest) {
    const auto signal = IlbcTestSignals::speechLike(20 * 240);
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        const CIPhoneIlbcCodec codec = codecInMode(mode);
        std::unique_ptr<CAudioDecoder> decoder(codec.createDecoder());
        decoder->reset();
        CFrameProvider provider;
        for (auto& f : encodeFrames(mode, signal, {240})) provider.frames.push_back(f);
        const std::size_t total = provider.frames.size() * codec.getSamplesPerFrame() * 2;
        std::size_t delivered = 0;
        for (;;) {
            CDataBuffer pcm(742);
            const int bytes = decoder->pullDecode(pcm, &provider);
            delivered += static_cast<std::size_t>(bytes);
            if (bytes < 742) break;
        }
        EXPECT_EQ(total, delivered);
    }
}

TEST(CIPhoneIlbcDecoderTest, ARunOfLostFramesIsConcealedFrameByFrame) {
    const auto signal = IlbcTestSignals::speechLike(10 * 240);
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        const CIPhoneIlbcCodec codec = codecInMode(mode);
        const auto frameBytes = static_cast<std::uint32_t>(codec.getSamplesPerFrame() * 2);
        std::unique_ptr<CAudioDecoder> decoder(codec.createDecoder());
        CFrameProvider provider;
        auto frames = encodeFrames(mode, signal, {240});
        for (std::size_t i = 0; i < 4; ++i) provider.frames.push_back(frames[i]);
        for (int i = 0; i < 8; ++i) provider.frames.emplace_back(); // lost
        provider.frames.push_back(frames[4]);
        // One frame per request: every lost frame gives one frame of concealment.
        for (int i = 0; i < 13; ++i) {
            CDataBuffer pcm(frameBytes);
            EXPECT_EQ(static_cast<int>(frameBytes), decoder->pullDecode(pcm, &provider)) << i;
        }
        CDataBuffer pcm(frameBytes);
        EXPECT_EQ(0, decoder->pullDecode(pcm, &provider));
    }
}

TEST(CIPhoneIlbcDecoderTest, TheEndOfInputGivesFewerBytesThanAsked) {
    const auto signal = IlbcTestSignals::speechLike(2 * 240);
    std::unique_ptr<CAudioDecoder> decoder(codecInMode(1).createDecoder());
    CFrameProvider provider;
    for (auto& f : encodeFrames(1, signal, {240})) provider.frames.push_back(f);
    CDataBuffer pcm(2000);
    EXPECT_EQ(960, decoder->pullDecode(pcm, &provider));
    EXPECT_EQ(0, decoder->pullDecode(pcm, &provider));
}

TEST(CIPhoneIlbcDecoderTest, AResetDropsDecodedSamplesNotYetDelivered) {
    const auto signal = IlbcTestSignals::speechLike(4 * 240);
    std::unique_ptr<CAudioDecoder> decoder(codecInMode(1).createDecoder());
    CFrameProvider provider;
    for (auto& f : encodeFrames(1, signal, {240})) provider.frames.push_back(f);
    CDataBuffer pcm(100);
    EXPECT_EQ(100, decoder->pullDecode(pcm, &provider)); // one frame pulled, 380 bytes held
    decoder->reset();
    provider.frames.clear();
    EXPECT_EQ(0, decoder->pullDecode(pcm, &provider));
}

TEST(CIPhoneIlbcDecoderTest, FramesOfTheWrongSizeAreLoggedOncePerStreamAndNotWhileDecoding) {
    const auto signal = IlbcTestSignals::speechLike(2 * 240);
    const auto good = encodeFrames(1, signal, {240});
    std::unique_ptr<CAudioDecoder> decoder(codecInMode(1).createDecoder());
    auto countLines = [](const std::string& out) {
        std::size_t lines = 0;
        for (std::size_t at = out.find("not 50 bytes"); at != std::string::npos; at = out.find("not 50 bytes", at + 1)) {
            ++lines;
        }
        return lines;
    };
    // Lines written while decoding (on the render thread) and then by the stream's stop.
    auto decodeAndStop = [&] {
        CFrameProvider provider;
        provider.frames = {good[0], std::vector<std::uint8_t>(10, 0x33), std::vector<std::uint8_t>(51, 0), good[1]};
        testing::internal::CaptureStdout();
        CDataBuffer pcm(4 * 480);
        EXPECT_EQ(4 * 480, decoder->pullDecode(pcm, &provider));
        const std::size_t decoding = countLines(testing::internal::GetCapturedStdout());
        testing::internal::CaptureStdout();
        decoder->logNotices();
        return std::make_pair(decoding, countLines(testing::internal::GetCapturedStdout()));
    };
    EXPECT_EQ(std::make_pair(std::size_t{0}, std::size_t{1}), decodeAndStop());
    EXPECT_EQ(std::make_pair(std::size_t{0}, std::size_t{0}), decodeAndStop());
    decoder->reset();
    EXPECT_EQ(std::make_pair(std::size_t{0}, std::size_t{1}), decodeAndStop());
}
