#include "Platform/Audio/CAudioStream.h"

#include "Platform/Audio/CPortAudioDevice.h"
#include "Platform/Audio/CSampleRing.h"
#include "Platform/Audio/CVirtualAudioDevice.h"

#include "AudioStreamTestSupport.h"

#include <portaudio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using AudioStreamTestSupport::SStreamClient;
using AudioStreamTestSupport::startStream;

TEST(CAudioStreamTest, StepModeRunsOneCaptureAndOneRenderPerPeriodAtTheUnitsRate) {
    CVirtualAudioDevice device(16000, 160);
    device.setMicrophone(CVirtualAudioDevice::tone(16000, 500, 8000, 16000));
    SStreamClient player;
    SStreamClient recorder;
    auto output = startStream(&device, player, 16000, false);
    auto input = startStream(&device, recorder, 16000, true);
    device.advance(3);
    EXPECT_EQ(device.getPeriodsRun(), 3u);
    EXPECT_EQ(device.getSpeakerSamples(), std::vector<std::int16_t>(480, 1000));
    EXPECT_EQ(recorder.captureBlocks, (std::vector<unsigned>{160, 160, 160}));
    const std::vector<std::int16_t> tone = CVirtualAudioDevice::tone(16000, 500, 8000, 480);
    EXPECT_EQ(recorder.captured, tone);
}

TEST(CAudioStreamTest, ConversionBetweenRatesKeepsLevelAndMeasuresItsLatency) {
    struct Case {
        double unitRate;
    };
    for (const Case c : {Case{16000}, Case{8000}}) {
        SCOPED_TRACE(c.unitRate);
        CVirtualAudioDevice device(48000, 480);
        // An impulse at the unit's first frame: where it lands on the speaker is the latency.
        SStreamClient player;
        player.impulse = true;
        auto output = startStream(&device, player, c.unitRate, false);
        device.advance(10);
        const std::vector<std::int16_t> played = device.getSpeakerSamples();
        const auto peak = std::max_element(played.begin(), played.end());
        const long latency = peak - played.begin();
        std::printf("render conversion %g -> 48000 Hz: impulse at sample %ld (%.2f ms)\n", c.unitRate, latency,
                    latency / 48.0);
        EXPECT_LT(latency, 480);
        EXPECT_GT(*peak, 5000);

        // A tone captured at 48 kHz arrives at the unit's rate with its level.
        CVirtualAudioDevice capturing(48000, 480);
        capturing.setMicrophone(CVirtualAudioDevice::tone(48000, 300, 10000, 48000));
        SStreamClient recorder;
        auto input = startStream(&capturing, recorder, c.unitRate, true);
        capturing.advance(50);
        std::lock_guard<std::mutex> lock(recorder.mutex);
        const double expected = c.unitRate / 2;
        EXPECT_NEAR(static_cast<double>(recorder.captured.size()), 0.5 * c.unitRate, c.unitRate / 100);
        EXPECT_NEAR(expected, static_cast<double>(recorder.captured.size()), expected / 50);
        double sum = 0;
        for (std::size_t i = recorder.captured.size() / 2; i < recorder.captured.size(); ++i) {
            sum += static_cast<double>(recorder.captured[i]) * recorder.captured[i];
        }
        const double rms = std::sqrt(sum / (recorder.captured.size() - recorder.captured.size() / 2));
        EXPECT_NEAR(rms, 10000 / std::sqrt(2.0), 300);
        EXPECT_TRUE(std::all_of(recorder.captureBlocks.begin(), recorder.captureBlocks.end(),
                                [](unsigned n) { return n <= CAudioStream::maximumBlockFrames; }));
    }
}

TEST(CAudioStreamTest, AShortRenderFollowedByMoreAudioIsAnUnderrun) {
    struct Case {
        const char* name;
        std::deque<int> shares;
        unsigned underruns;
    };
    const Case cases[] = {
        {"full renders", {100, 100, 100}, 0},
        {"the stream's end", {100, 50, 0, 0}, 0},
        {"a gap inside the stream", {100, 0, 100}, 1},
        {"two gaps", {100, 50, 100, 0, 0, 100}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVirtualAudioDevice device(16000, 160);
        SStreamClient player;
        player.renderShares = c.shares;
        player.renderShares.push_back(0);
        auto output = startStream(&device, player, 16000, false);
        device.advance(static_cast<unsigned>(c.shares.size()) + 1);
        EXPECT_EQ(device.getUnderruns(), c.underruns);
    }
}

// The ring hands samples over in order across its end, and refuses a write it has no room for
// whole.
TEST(CSampleRingTest, KeepsOrderAcrossItsEndAndRefusesWritesWithoutRoom) {
    struct Step {
        unsigned write;
        bool written;
        unsigned read;
        unsigned got;
    };
    // Capacity 7: every run of writes and reads below crosses the end at a different place.
    const Step steps[] = {
        {5, true, 3, 3},  {4, true, 0, 0},  {2, false, 6, 6}, {7, true, 7, 7},  {6, true, 2, 2},
        {3, true, 10, 7}, {8, false, 1, 0}, {1, true, 1, 1},  {7, true, 0, 0}, {1, false, 9, 7},
    };
    CSampleRing ring(7);
    std::int16_t nextWritten = 0;
    std::int16_t nextRead = 0;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const Step& step = steps[i];
        std::vector<std::int16_t> in(step.write);
        for (std::int16_t& sample : in) {
            sample = nextWritten++;
        }
        EXPECT_EQ(ring.write(in.data(), step.write), step.written);
        if (!step.written) {
            nextWritten = static_cast<std::int16_t>(nextWritten - step.write);
        }
        std::vector<std::int16_t> out(step.read, -1);
        ASSERT_EQ(ring.read(out.data(), step.read), step.got);
        for (unsigned j = 0; j < step.got; ++j) {
            EXPECT_EQ(out[j], nextRead++);
        }
        EXPECT_EQ(ring.available(), static_cast<unsigned>(nextWritten - nextRead));
    }
}

// While the input thread is held in the stream's callback, captures fill the ring (half a
// second) and then find no room: each is dropped whole and counted by the device, and the
// input goes on with the next capture once the thread is free again.
TEST(CAudioStreamTest, CapturesFindingTheRingFullAreDroppedWholeAndCounted) {
    constexpr double rate = 48000;
    constexpr unsigned period = 4800;
    CVirtualAudioDevice device(rate, period, CVirtualAudioDevice::ModeRealTime);
    device.setSpeakerRecording(false);
    // Every sample tells the period it was captured in (from 1).
    std::vector<std::int16_t> microphone(static_cast<std::size_t>(rate * 120));
    for (std::size_t i = 0; i < microphone.size(); ++i) {
        microphone[i] = static_cast<std::int16_t>(i / period + 1);
    }
    device.setMicrophone(microphone);

    SStreamClient client;
    client.held = true;
    auto lastPeriod = [&client] {
        std::lock_guard<std::mutex> lock(client.mutex);
        return client.captured.empty() ? std::int16_t{0} : client.captured.back();
    };
    auto stream = startStream(&device, client, rate, true);

    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto waitFor = [&](const std::function<bool()>& condition) {
        while (!condition()) {
            if (std::chrono::steady_clock::now() > bound) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    };
    ASSERT_TRUE(waitFor([&] { return device.getCaptureDrops() >= 2; }));
    {
        std::lock_guard<std::mutex> lock(client.mutex);
        EXPECT_FALSE(client.captured.empty());
        client.held = false;
    }
    client.changed.notify_all();
    // Once the ring has drained, captures find room again: wait for two whole periods after it.
    const std::int16_t releasedAt = static_cast<std::int16_t>(device.getPeriodsRun() + 1);
    ASSERT_TRUE(waitFor([&] { return lastPeriod() >= releasedAt + 3; }));
    const unsigned drops = device.getCaptureDrops();
    ASSERT_EQ(stream->stop(EAudioStep::StopUnit), 0);

    // Periods delivered: each whole (the last one may be cut by the stop), in order; the ones
    // missing between the first and the last are the drops, nothing else.
    std::vector<std::pair<std::int16_t, std::size_t>> runs;
    for (const std::int16_t sample : client.captured) {
        if (runs.empty() || runs.back().first != sample) {
            runs.push_back({sample, 0});
        }
        ++runs.back().second;
    }
    ASSERT_GE(runs.size(), 3u);
    unsigned missing = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].first);
        if (i + 1 < runs.size()) {
            EXPECT_EQ(runs[i].second, period);
            ASSERT_GT(runs[i + 1].first, runs[i].first);
            missing += static_cast<unsigned>(runs[i + 1].first - runs[i].first - 1);
        }
    }
    std::printf("capture drops while held: %u\n", drops);
    EXPECT_GE(drops, 2u);
    EXPECT_EQ(missing, drops);
}

TEST(CAudioStreamTest, AFailedStepReturnsItsStatusAndOthersPass) {
    CVirtualAudioDevice device(16000, 160);
    device.failStep(EAudioStep::InitializeGraph, paInsufficientMemory);
    SStreamClient player;
    CAudioStream* raw = nullptr;
    ASSERT_EQ(CAudioStream::create(&device, EAudioStep::CreateGraph, &raw), 0);
    std::unique_ptr<CAudioStream> stream(raw);
    EXPECT_EQ(stream->enable(EAudioStep::AddOutputNode, false, true), 0);
    EXPECT_EQ(stream->setFormat(EAudioStep::SetOutputStreamFormat, 16000, 1), 0);
    EXPECT_EQ(stream->setFormat(EAudioStep::SetOutputStreamFormat, 16000, 2), paInvalidChannelCount);
    EXPECT_EQ(stream->initialize(EAudioStep::InitializeGraph), paInsufficientMemory);
    device.failStep(EAudioStep::InitializeGraph, 0);
    EXPECT_EQ(stream->initialize(EAudioStep::InitializeGraph), 0);
    EXPECT_STREQ(audioStepName(EAudioStep::OpenGraph), "OpenGraph");
}

TEST(CAudioStreamTest, WithoutASoundCardPortAudioFailsWithDeviceUnavailable) {
    CPortAudioDevice device;
    if (Pa_GetDeviceCount() > 0) {
        GTEST_SKIP() << "this machine has a sound device";
    }
    EXPECT_EQ(device.checkAvailable(false, true), paDeviceUnavailable);
    SStreamClient player;
    CAudioStream* raw = nullptr;
    ASSERT_EQ(CAudioStream::create(&device, EAudioStep::CreateGraph, &raw), 0);
    std::unique_ptr<CAudioStream> stream(raw);
    stream->enable(EAudioStep::AddOutputNode, false, true);
    EXPECT_EQ(stream->checkDevice(EAudioStep::OpenGraph), paDeviceUnavailable);
    stream->setFormat(EAudioStep::SetOutputStreamFormat, 16000, 1);
    EXPECT_EQ(stream->initialize(EAudioStep::InitializeGraph), paDeviceUnavailable);
}

TEST(CVirtualAudioDeviceTest, WavFilesAreReadAndConvertedToTheDevicesRate) {
    char name[] = "/tmp/zelk-wav-XXXXXX";
    const int descriptor = mkstemp(name);
    ASSERT_GE(descriptor, 0);
    const std::vector<std::int16_t> samples = CVirtualAudioDevice::tone(16000, 400, 9000, 1600);
    auto le = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    };
    std::string wav = "RIFF";
    le(wav, 36 + 3200, 4);
    wav += "WAVEfmt ";
    le(wav, 16, 4);
    le(wav, 1, 2);
    le(wav, 1, 2);
    le(wav, 16000, 4);
    le(wav, 32000, 4);
    le(wav, 2, 2);
    le(wav, 16, 2);
    wav += "data";
    le(wav, 3200, 4);
    for (std::int16_t s : samples) {
        le(wav, static_cast<std::uint16_t>(s), 2);
    }
    ASSERT_EQ(write(descriptor, wav.data(), wav.size()), static_cast<ssize_t>(wav.size()));
    close(descriptor);
    std::vector<std::int16_t> read;
    ASSERT_TRUE(CVirtualAudioDevice::readWav(name, 16000, read));
    EXPECT_EQ(read, samples);
    ASSERT_TRUE(CVirtualAudioDevice::readWav(name, 48000, read));
    EXPECT_NEAR(static_cast<double>(read.size()), 4800, 60);
    std::remove(name);
    EXPECT_FALSE(CVirtualAudioDevice::readWav(name, 16000, read));
}

} // namespace
