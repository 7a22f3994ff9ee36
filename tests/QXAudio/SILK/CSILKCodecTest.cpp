#include "QXAudio/SILK/CSILKCodec.h"
#include "QXAudio/SILK/CSILKDecoder.h"
#include "QXAudio/SILK/CSILKEncoder.h"

#include "AudioCodec.pb.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(CSILKCodecTest, IsTheProtocolsCodecSixteen) {
    EXPECT_EQ(16, AUDIO_CODEC_SILK);
}

TEST(CSILKCodecTest, StartsAt44100Hertz) {
    CSILKCodec codec;
    EXPECT_EQ(44100, codec.getSampleRate());
    EXPECT_EQ(882, codec.getSamplesPerFrame());
    EXPECT_EQ(1764, codec.getBytesPerFrame());
}

TEST(CSILKCodecTest, FramesAreTwentyMillisecondsOfPCM) {
    struct Case {
        int rate, samples, bytes;
    };
    const Case cases[] = {{16000, 320, 640}, {8000, 160, 320}, {48000, 960, 1920}, {11025, 220, 441}, {0, 0, 0}};
    for (const Case& c : cases) {
        CSILKCodec codec;
        codec.setSampleRate(c.rate);
        EXPECT_EQ(c.rate, codec.getSampleRate());
        EXPECT_EQ(c.samples, codec.getSamplesPerFrame()) << c.rate;
        EXPECT_EQ(c.bytes, codec.getBytesPerFrame()) << c.rate;
    }
}

TEST(CSILKCodecTest, MakesCodersForItsRate) {
    CSILKCodec codec;
    codec.setSampleRate(16000);
    std::unique_ptr<CAudioEncoder> encoder(codec.createEncoder());
    std::unique_ptr<CAudioDecoder> decoder(codec.createDecoder());
    ASSERT_NE(nullptr, dynamic_cast<CSILKEncoder*>(encoder.get()));
    ASSERT_NE(nullptr, dynamic_cast<CSILKDecoder*>(decoder.get()));
    EXPECT_EQ(16000, encoder->getSampleRate());
    EXPECT_EQ(16000, static_cast<CSILKEncoder*>(encoder.get())->getControl().apiSampleRate);
    EXPECT_EQ(16000, decoder->getSampleRate());
}

} // namespace
