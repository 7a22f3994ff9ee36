// The process's sound device: PortAudio's by default, the virtual device with ZELK_AUDIO=virtual,
// its microphone chosen by ZELK_AUDIO_MICROPHONE.
#include "Platform/Audio/CAudioEngine.h"

#include "Platform/Audio/CPortAudioDevice.h"
#include "Platform/Audio/CVirtualAudioDevice.h"

#include "../CTemporaryFolder.h"
#include "AudioStreamTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using AudioStreamTestSupport::SStreamClient;
using AudioStreamTestSupport::startStream;

constexpr double virtualRate = 48000;
constexpr unsigned virtualPeriod = 480;
// What a capture stream takes from the virtual microphone.
constexpr std::size_t capturedFrames = 4800;

// Captures that many frames from the device in real time, through a capture stream.
std::vector<std::int16_t> captureFrom(CAudioDevice* device) {
    SStreamClient client;
    auto stream = startStream(device, client, device->getSampleRate(), true);
    {
        std::unique_lock<std::mutex> lock(client.mutex);
        EXPECT_TRUE(client.changed.wait_for(lock, std::chrono::seconds(60),
                                            [&] { return client.captured.size() >= capturedFrames; }));
    }
    EXPECT_EQ(stream->stop(EAudioStep::StopUnit), 0);
    std::vector<std::int16_t> captured = client.captured;
    captured.resize(std::min(captured.size(), capturedFrames));
    return captured;
}

// Whether the captured samples are the looping signal's, from the start of some period on.
bool capturedFromSignal(const std::vector<std::int16_t>& captured, const std::vector<std::int16_t>& signal) {
    if (captured.empty() || signal.empty()) {
        return false;
    }
    for (std::size_t offset = 0; offset < signal.size(); offset += virtualPeriod) {
        bool same = true;
        for (std::size_t i = 0; i < captured.size() && same; ++i) {
            same = captured[i] == signal[(offset + i) % signal.size()];
        }
        if (same) {
            return true;
        }
    }
    return false;
}

void writeWav(const std::string& path, const std::vector<std::int16_t>& samples, std::uint32_t rate) {
    std::string wav;
    auto le = [&wav](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            wav.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    };
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    wav += "RIFF";
    le(36 + dataBytes, 4);
    wav += "WAVEfmt ";
    le(16, 4);
    le(1, 2);
    le(1, 2);
    le(rate, 4);
    le(rate * 2, 4);
    le(2, 2);
    le(16, 2);
    wav += "data";
    le(dataBytes, 4);
    for (const std::int16_t sample : samples) {
        le(static_cast<std::uint16_t>(sample), 2);
    }
    std::ofstream(path, std::ios::binary) << wav;
}

TEST(CAudioEngineTest, TheEnvironmentSelectsTheDeviceAndItsMicrophone) {
    TestSupport::CTemporaryFolder folder;
    const std::size_t minute = static_cast<std::size_t>(virtualRate * 60);
    // A file at the device's rate whose samples never repeat within a period's reach.
    std::vector<std::int16_t> fileSamples(static_cast<std::size_t>(virtualRate));
    for (std::size_t i = 0; i < fileSamples.size(); ++i) {
        fileSamples[i] = static_cast<std::int16_t>(static_cast<long>((i * 7919) % 60000) - 30000);
    }
    const std::string wavPath = folder.path() + "/microphone.wav";
    writeWav(wavPath, fileSamples, static_cast<std::uint32_t>(virtualRate));
    const std::vector<std::int16_t> speech = CVirtualAudioDevice::speechLike(virtualRate, minute);

    struct Case {
        const char* name;
        std::optional<std::string> audio;
        std::optional<std::string> microphone;
        // The virtual microphone's signal; none for PortAudio's device.
        const std::vector<std::int16_t>* signal;
    };
    const std::vector<std::int16_t> silence = CVirtualAudioDevice::silence(minute);
    const std::vector<std::int16_t> tone = CVirtualAudioDevice::tone(virtualRate, 440, 8000, minute);
    const Case cases[] = {
        {"nothing set: PortAudio", std::nullopt, std::nullopt, nullptr},
        {"another value: PortAudio", std::string("alsa"), std::string("tone"), nullptr},
        {"virtual: speech by default", std::string("virtual"), std::nullopt, &speech},
        {"virtual, silence", std::string("virtual"), std::string("silence"), &silence},
        {"virtual, tone", std::string("virtual"), std::string("tone"), &tone},
        {"virtual, a WAV file", std::string("virtual"), wavPath, &fileSamples},
        {"virtual, an unreadable file: speech", std::string("virtual"), folder.path() + "/missing.wav",
         &speech},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::CEnvironmentGuard audio("ZELK_AUDIO", c.audio);
        TestSupport::CEnvironmentGuard microphone("ZELK_AUDIO_MICROPHONE", c.microphone);
        std::unique_ptr<CAudioDevice> device(CAudioEngine::makeDeviceFromEnvironment());
        ASSERT_NE(device, nullptr);
        if (c.signal == nullptr) {
            EXPECT_NE(dynamic_cast<CPortAudioDevice*>(device.get()), nullptr);
            continue;
        }
        ASSERT_NE(dynamic_cast<CVirtualAudioDevice*>(device.get()), nullptr);
        EXPECT_EQ(device->getSampleRate(), virtualRate);
        EXPECT_EQ(device->getFramesPerPeriod(), virtualPeriod);
        const std::vector<std::int16_t> captured = captureFrom(device.get());
        ASSERT_EQ(captured.size(), capturedFrames);
        EXPECT_TRUE(capturedFromSignal(captured, *c.signal));
    }
}

TEST(CAudioEngineTest, AnInstalledDeviceServesUntilItIsRemovedAndTheDefaultIsMadeOnce) {
    CAudioDevice* const defaultDevice = CAudioEngine::getDevice();
    ASSERT_NE(defaultDevice, nullptr);
    CVirtualAudioDevice installed(16000, 160);
    CAudioEngine::setDevice(&installed);
    EXPECT_EQ(CAudioEngine::getDevice(), &installed);
    CAudioEngine::setDevice(nullptr);
    EXPECT_EQ(CAudioEngine::getDevice(), defaultDevice);
}

} // namespace
