// The screens' short sounds played through the audio engine on a virtual device run period by
// period: the WAV resource reaches the speaker and the completion follows its end.

#include "Classes/Services/SystemSound.h"
#include "Platform/Audio/CAudioEngine.h"
#include "Platform/Audio/CVirtualAudioDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

int loudest(const std::vector<std::int16_t>& samples) {
    int peak = 0;
    for (std::int16_t sample : samples) {
        peak = std::max(peak, std::abs(int(sample)));
    }
    return peak;
}

TEST(SystemSoundTest, ASoundPlaysToTheSpeakerAndCompletesAtItsEnd) {
    CVirtualAudioDevice device(16000, 160, CVirtualAudioDevice::ModeStep);
    CAudioEngine::setDevice(&device);
    {
        SystemSound sound(QStringLiteral("SOT"));
        std::atomic<int> completions{0};
        sound.setCompletion([&] { ++completions; });
        SystemSound::clearPlayedSounds();
        sound.play();
        // 160 ms of sound: 16 periods of 10 ms, then silence.
        device.advance(10);
        EXPECT_EQ(completions, 0);
        device.advance(10);
        EXPECT_EQ(completions, 1);
        EXPECT_GT(loudest(device.getSpeakerSamples()), 10000);
        EXPECT_EQ(SystemSound::playedSounds(), std::vector<QString>{QStringLiteral("SOT")});
    }
    CAudioEngine::setDevice(nullptr);
}

TEST(SystemSoundTest, AMissingSoundPlaysNothingAndCompletesAtOnce) {
    CVirtualAudioDevice device(16000, 160, CVirtualAudioDevice::ModeStep);
    CAudioEngine::setDevice(&device);
    {
        SystemSound sound(QStringLiteral("no-such-sound"));
        int completions = 0;
        sound.setCompletion([&] { ++completions; });
        sound.play();
        EXPECT_EQ(completions, 1);
        device.advance(5);
        EXPECT_EQ(loudest(device.getSpeakerSamples()), 0);
    }
    CAudioEngine::setDevice(nullptr);
}

} // namespace
