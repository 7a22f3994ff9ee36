// The process's sound device: PortAudio's by default, the virtual device with ZELK_AUDIO=virtual,
// its microphone chosen by ZELK_AUDIO_MICROPHONE.
#include "Platform/Audio/CAudioEngine.h"

#include "Platform/Audio/CPortAudioDevice.h"
#include "Platform/Audio/CVirtualAudioDevice.h"

#include "../CTemporaryFolder.h"
#include "AudioStreamTestSupport.h"
#include "tests/support/ThreadSwitches.h"

#include <gtest/gtest.h>
#include <portaudio.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// What the action writes to standard error.
std::string standardErrorOf(const std::function<void()>& action) {
    TestSupport::CTemporaryFolder folder;
    const std::string path = folder.path() + "/stderr";
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(file, 0);
    ::dup2(file, STDERR_FILENO);
    action();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    std::ifstream written(path);
    return std::string((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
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

// The minute of generated speech is made as the capture reaches it, not before the device is
// handed out: making it whole held up the app's window for seconds at every start.
TEST(CAudioEngineTest, TheSpeechMicrophoneIsMadeAsTheCaptureReachesIt) {
    for (const std::optional<std::string> choice : {std::optional<std::string>(), std::optional<std::string>("speech")}) {
        SCOPED_TRACE(choice.value_or("default"));
        TestSupport::CEnvironmentGuard audio("ZELK_AUDIO", std::string("virtual"));
        TestSupport::CEnvironmentGuard microphone("ZELK_AUDIO_MICROPHONE", choice);
        std::unique_ptr<CAudioDevice> device(CAudioEngine::makeDeviceFromEnvironment());
        auto* virtualDevice = dynamic_cast<CVirtualAudioDevice*>(device.get());
        ASSERT_NE(virtualDevice, nullptr);
        // The device's threads may have run a few periods by now, never a second's worth.
        EXPECT_LT(virtualDevice->getMicrophoneSamplesMade(), static_cast<std::size_t>(virtualRate));
        const std::vector<std::int16_t> captured = captureFrom(device.get());
        const std::size_t made = virtualDevice->getMicrophoneSamplesMade();
        EXPECT_GE(made, capturedFrames);
        EXPECT_LT(made, static_cast<std::size_t>(virtualRate * 60));
        // What was captured is the signal's own, from where the clock stood when the capture
        // began (the device's first seconds).
        const std::vector<std::int16_t> speech =
            CVirtualAudioDevice::speechLike(virtualRate, static_cast<std::size_t>(virtualRate * 5));
        EXPECT_TRUE(capturedFromSignal(captured, speech));
    }
}

// A signal made piece by piece loops over its frames, as a whole sequence would: each lap makes
// the source anew at its beginning.
TEST(CVirtualAudioDeviceTest, AMicrophoneSignalMadeOnDemandLoopsOverItsFrames) {
    CVirtualAudioDevice device(16000, 160, CVirtualAudioDevice::ModeStep);
    const std::size_t frames = 1000;
    std::size_t made = 0;
    int sources = 0;
    // Each sample is its position in the signal, from 1.
    device.setMicrophoneSignal(
        [&made, &sources] {
            ++sources;
            return [&made, next = std::size_t{0}](std::int16_t* samples, std::size_t count) mutable {
                for (std::size_t i = 0; samples != nullptr && i < count; ++i) {
                    samples[i] = static_cast<std::int16_t>(next + i + 1);
                }
                made += samples != nullptr ? count : 0;
                next += count;
            };
        },
        frames, true);
    EXPECT_EQ(device.getMicrophoneSamplesMade(), 0u);
    SStreamClient client;
    auto stream = startStream(&device, client, 16000, true);
    device.advance(2);
    EXPECT_EQ(device.getMicrophoneSamplesMade(), 320u);
    device.advance(10);
    EXPECT_EQ(made, 12u * 160);
    EXPECT_EQ(sources, 2);
    EXPECT_EQ(stream->stop(EAudioStep::StopUnit), 0);
    std::lock_guard<std::mutex> lock(client.mutex);
    ASSERT_GE(client.captured.size(), 10u * 160);
    for (std::size_t i = 0; i < client.captured.size(); ++i) {
        ASSERT_EQ(client.captured[i], static_cast<std::int16_t>(i % frames + 1)) << i;
    }
}

// In real time the device's threads rest while no stream runs: nothing wakes them, and the
// microphone's signal is not made for nobody. A stream started later hears the signal where
// the clock stands, and the threads rest again once it stops.
TEST(CVirtualAudioDeviceTest, InRealTimeTheThreadsRestWhileNoStreamRuns) {
    const auto beforeTheDevice = std::chrono::steady_clock::now();
    CVirtualAudioDevice device(virtualRate, virtualPeriod, CVirtualAudioDevice::ModeRealTime);
    device.setSpeakerRecording(false);
    // Each sample tells the period of the signal it belongs to, from 1; a 60 s loop.
    const std::size_t frames = static_cast<std::size_t>(virtualRate * 60);
    device.setMicrophoneSignal(
        [] {
            return [next = std::size_t{0}](std::int16_t* samples, std::size_t count) mutable {
                for (std::size_t i = 0; samples != nullptr && i < count; ++i) {
                    samples[i] = static_cast<std::int16_t>((next + i) / virtualPeriod + 1);
                }
                next += count;
            };
        },
        frames, true);
    const auto devicePeriods = [] {
        std::uint64_t switches = 0;
        for (const auto& [thread, counts] : TestSupport::processSwitches()) {
            if (counts.name == "VirtualCapture" || counts.name == "VirtualRender") {
                switches += counts.total();
            }
        }
        return switches;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::uint64_t before = devicePeriods();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_LE(devicePeriods() - before, 2u) << "100 periods a second each while resting";
    EXPECT_EQ(device.getMicrophoneSamplesMade(), 0u);

    SStreamClient client;
    auto stream = startStream(&device, client, virtualRate, true);
    {
        std::unique_lock<std::mutex> lock(client.mutex);
        ASSERT_TRUE(client.changed.wait_for(lock, std::chrono::seconds(60),
                                            [&] { return client.captured.size() >= 4 * virtualPeriod; }));
    }
    const double sinceTheDevice =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - beforeTheDevice).count();
    EXPECT_EQ(stream->stop(EAudioStep::StopUnit), 0);
    {
        std::lock_guard<std::mutex> lock(client.mutex);
        // Periods follow the clock: the first heard comes after the 0.8 s rested, never later
        // than the clock has reached since the device was made.
        const int firstPeriod = client.captured.front();
        EXPECT_GE(firstPeriod, 80) << "the periods of the rest run no stream";
        EXPECT_LE(firstPeriod, static_cast<int>(sinceTheDevice * virtualRate / virtualPeriod) + 1);
    }
    EXPECT_LT(device.getMicrophoneSamplesMade(), frames / 10) << "only what a stream heard is made";

    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::uint64_t stopped = devicePeriods();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LE(devicePeriods() - stopped, 2u) << "the threads rest again once the stream stops";
}

// PortAudio starts again at every rescan of the devices; ALSA and JACK, under it, wrote a line
// for every device they did not find (a hundred and more per start without a sound card).
TEST(CPortAudioDeviceTest, StartingAndRescanningWritesNothingToStandardError) {
    const std::string text = standardErrorOf([] {
        CPortAudioDevice device;
        device.rescanInput();
        device.probeOutput();
        device.checkAvailable(true, true);
    });
    EXPECT_EQ(text, "");
}

// A microphone file that was asked for and cannot be played is refused with its reason; no
// other signal goes out in its place, and playback is not affected.
TEST(CAudioEngineTest, AnUnreadableMicrophoneFileIsRefusedWithItsReason) {
    TestSupport::CTemporaryFolder folder;
    const std::string notWav = folder.path() + "/notes.wav";
    std::ofstream(notWav) << "not a sound file";
    const std::string unreadable = folder.path() + "/locked.wav";
    writeWav(unreadable, CVirtualAudioDevice::tone(virtualRate, 440, 8000, 4800), static_cast<std::uint32_t>(virtualRate));
    ::chmod(unreadable.c_str(), 0);
    const bool lockedOut = ::access(unreadable.c_str(), R_OK) != 0; // not so for root
    for (const std::string& path : {folder.path() + "/missing.wav", notWav, folder.path(), unreadable}) {
        if (path == unreadable && !lockedOut) {
            continue;
        }
        SCOPED_TRACE(path);
        TestSupport::CEnvironmentGuard audio("ZELK_AUDIO", std::string("virtual"));
        TestSupport::CEnvironmentGuard microphone("ZELK_AUDIO_MICROPHONE", path);
        std::unique_ptr<CAudioDevice> device;
        const std::string text = standardErrorOf([&] { device.reset(CAudioEngine::makeDeviceFromEnvironment()); });
        ASSERT_NE(dynamic_cast<CVirtualAudioDevice*>(device.get()), nullptr);
        EXPECT_NE(text.find("ZELK_AUDIO_MICROPHONE: cannot read \"" + path + "\""), std::string::npos) << text;
        EXPECT_EQ(device->checkAvailable(true, false), paDeviceUnavailable);
        EXPECT_EQ(device->checkAvailable(false, true), paNoError);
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
