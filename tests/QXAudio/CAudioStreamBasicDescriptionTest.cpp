#include "QXAudio/CAudioStreamBasicDescription.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

bool sameBytes(const AudioStreamBasicDescription& a, const AudioStreamBasicDescription& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

TEST(CAudioStreamBasicDescriptionTest, FreshDescriptionIsAllZero) {
    CAudioStreamBasicDescription description;
    const AudioStreamBasicDescription zero{};
    EXPECT_TRUE(sameBytes(*description.get(), zero));
    EXPECT_EQ(0.0, description.getSampleRate());
    EXPECT_EQ(0u, description.getBitsPerChannel());
    EXPECT_EQ(0u, description.getBytesPerPacket());
}

TEST(CAudioStreamBasicDescriptionTest, GetGivesTheAddressTheSettersWrite) {
    CAudioStreamBasicDescription description;
    AudioStreamBasicDescription* raw = description.get();
    EXPECT_EQ(raw, description.get());
    description.setBytesPerPacket(50);
    EXPECT_EQ(50u, raw->bytesPerPacket);
    raw->bitsPerChannel = 16;
    EXPECT_EQ(16u, description.getBitsPerChannel());
}

// Each setter, applied to a fresh description, changes its own field and nothing else.
TEST(CAudioStreamBasicDescriptionTest, EachSetterStoresOneField) {
    struct Case {
        const char* name;
        std::function<void(CAudioStreamBasicDescription&)> set;
        std::function<void(AudioStreamBasicDescription&)> expect;
    };
    const Case cases[] = {
        {"sampleRate", [](auto& d) { d.setSampleRate(8000.0); }, [](auto& e) { e.sampleRate = 8000.0; }},
        {"formatID", [](auto& d) { d.setFormatID(AudioFormatiLBC); }, [](auto& e) { e.formatID = AudioFormatiLBC; }},
        {"formatFlags", [](auto& d) { d.setFormatFlags(12); }, [](auto& e) { e.formatFlags = 12; }},
        {"bytesPerPacket", [](auto& d) { d.setBytesPerPacket(50); }, [](auto& e) { e.bytesPerPacket = 50; }},
        {"framesPerPacket", [](auto& d) { d.setFramesPerPacket(240); }, [](auto& e) { e.framesPerPacket = 240; }},
        {"bytesPerFrame", [](auto& d) { d.setBytesPerFrame(2); }, [](auto& e) { e.bytesPerFrame = 2; }},
        {"channelsPerFrame", [](auto& d) { d.setChannelsPerFrame(1); }, [](auto& e) { e.channelsPerFrame = 1; }},
        {"bitsPerChannel", [](auto& d) { d.setBitsPerChannel(16); }, [](auto& e) { e.bitsPerChannel = 16; }},
    };
    for (const Case& c : cases) {
        CAudioStreamBasicDescription description;
        c.set(description);
        AudioStreamBasicDescription expected{};
        c.expect(expected);
        EXPECT_TRUE(sameBytes(*description.get(), expected)) << c.name;
    }
}

TEST(CAudioStreamBasicDescriptionTest, FormatConstantsAreTheirFourCharacterCodes) {
    EXPECT_EQ(0x6C70636Du, AudioFormatLinearPCM); // "lpcm"
    EXPECT_EQ(0x696C6263u, AudioFormatiLBC);      // "ilbc"
    EXPECT_EQ(12u, AudioFormatFlagIsSignedInteger | AudioFormatFlagIsPacked);
}

} // namespace
