#include "QXAudio/CAUBase.h"

#include "AudioUnitTestSupport.h"
#include "QXThreads/COSStatusException.h"
#include "tests/support/CLogCapture.h"

#include <portaudio.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

using AudioTestSupport::CVirtualDeviceTest;

namespace {

// A unit that renders, per render, the next scripted sample value over the whole buffer, or
// nothing for an empty entry; after the script it renders nothing.
class CScriptedUnit : public CAUBase {
public:
    static constexpr int empty = 1 << 20;

    explicit CScriptedUnit(int mode = ModePlayback) : CAUBase(16000.0f, 1, mode) {
        setStatusCallback(&CScriptedUnit::record, this);
    }
    void script(std::vector<int> values) {
        std::lock_guard<std::mutex> lock(mutex);
        renders.assign(values.begin(), values.end());
    }
    int renderOutput(std::uint32_t*, const AudioTimeStamp*, std::uint32_t, std::uint32_t frameCount,
                     AudioBufferList* data) override {
        int value = empty;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!renders.empty()) {
                value = renders.front();
                renders.pop_front();
            }
        }
        if (value == empty) {
            data->buffers[0].dataByteSize = 0;
            return 0;
        }
        std::int16_t* samples = static_cast<std::int16_t*>(data->buffers[0].data);
        for (std::uint32_t i = 0; i < frameCount; ++i) {
            samples[i] = static_cast<std::int16_t>(value);
        }
        return 0;
    }
    std::vector<int> events() {
        std::lock_guard<std::mutex> lock(mutex);
        return reported;
    }
    int count(int event) {
        const std::vector<int> all = events();
        return static_cast<int>(std::count(all.begin(), all.end(), event));
    }

private:
    static void record(int event, CAUBase*, void* context) {
        CScriptedUnit* unit = static_cast<CScriptedUnit*>(context);
        std::lock_guard<std::mutex> lock(unit->mutex);
        unit->reported.push_back(event);
    }
    std::mutex mutex;
    std::deque<int> renders;
    std::vector<int> reported;
};

class CAUBaseTest : public CVirtualDeviceTest {
protected:
    // Device and unit at 16 kHz with 10 ms periods: one render per period, no conversion.
    void SetUp() override { useDevice(16000, 160); }
};

TEST_F(CAUBaseTest, ConstructionDescribesMono16BitPCMAndIsStopped) {
    CScriptedUnit unit;
    const AudioStreamBasicDescription* format = unit.getFormat().get();
    EXPECT_EQ(format->sampleRate, 16000.0);
    EXPECT_EQ(format->formatID, AudioFormatLinearPCM);
    EXPECT_EQ(format->formatFlags, 12u);
    EXPECT_EQ(format->bitsPerChannel, 16u);
    EXPECT_EQ(format->channelsPerFrame, 1u);
    EXPECT_EQ(format->framesPerPacket, 1u);
    EXPECT_EQ(format->bytesPerPacket, 2u);
    EXPECT_EQ(format->bytesPerFrame, 2u);
    EXPECT_EQ(unit.getStatus(), CAUBase::StatusStopped);
    EXPECT_FALSE(unit.isMuted());
}

TEST_F(CAUBaseTest, LevelIsTheMeanAbsoluteSampleOverAThousand) {
    struct Case {
        int value;
        int periods;
        float level;
    };
    // -32768 over 200 000 samples: a 32-bit sum would have wrapped and read low.
    const Case cases[] = {{500, 1, 0.5f}, {-500, 3, 0.5f}, {1200, 1, 1.0f}, {-32768, 1250, 1.0f}, {0, 2, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CScriptedUnit unit;
        unit.script(std::vector<int>(static_cast<std::size_t>(c.periods), c.value));
        unit.start();
        device->advance(static_cast<unsigned>(c.periods));
        EXPECT_FLOAT_EQ(unit.getAudioLevel(), c.level);
        // The reading reset the counters.
        EXPECT_EQ(unit.getAudioLevel(), 0.0f);
        unit.stop();
    }
}

TEST_F(CAUBaseTest, LevelWithoutSamplesIsZeroAndKeepsTheCounters) {
    CScriptedUnit unit;
    EXPECT_EQ(unit.getAudioLevel(), 0.0f);
    unit.script({500, CScriptedUnit::empty, 500});
    unit.start();
    device->advance(1);
    unit.setMeteringEnabled(false);
    device->advance(1);
    unit.setMeteringEnabled(true);
    device->advance(1);
    // An empty render and a render while metering was off add nothing.
    EXPECT_FLOAT_EQ(unit.getAudioLevel(), 0.5f);
    unit.stop();
}

TEST_F(CAUBaseTest, MuteSilencesTheOutputButNotTheLevel) {
    CScriptedUnit unit;
    unit.setMuted(true);
    unit.script({700, 700});
    unit.start();
    device->advance(2);
    const std::vector<std::int16_t> played = device->getSpeakerSamples();
    ASSERT_EQ(played.size(), 320u);
    EXPECT_THAT(played, ::testing::Each(0));
    EXPECT_FLOAT_EQ(unit.getAudioLevel(), 0.7f);
    unit.stop();
}

TEST_F(CAUBaseTest, GainStoredWhileStoppedIsAppliedAtTheNextStart) {
    CScriptedUnit unit;
    unit.setGain(0.5f);
    unit.script({1000});
    unit.start();
    device->advance(1);
    const std::vector<std::int16_t> played = device->getSpeakerSamples();
    EXPECT_THAT(played, ::testing::Each(500));
    unit.setGain(2.0f);
    unit.script({1000});
    device->advance(1);
    EXPECT_EQ(device->getSpeakerSamples().back(), 2000);
    unit.stop();
}

TEST_F(CAUBaseTest, OneNoMoreAudioEventPerStretchOfEmptyRenders) {
    CScriptedUnit unit;
    const int e = CScriptedUnit::empty;
    unit.script({100, e, e, 100, e, 100});
    unit.start();
    device->advance(6);
    unit.stop();
    EXPECT_EQ(unit.events(), (std::vector<int>{0, 2, 2, 1}));
}

TEST_F(CAUBaseTest, StopWhileNotRunningLogsAndStillReportsStopped) {
    TestSupport::CLogCapture log;
    CScriptedUnit unit;
    unit.stop();
    EXPECT_TRUE(log.waitFor("NTC") && log.waitFor("Stopping audio unit wwhile not playing"));
    EXPECT_EQ(unit.events(), std::vector<int>{1});
    EXPECT_EQ(unit.getStatus(), CAUBase::StatusStopped);
}

TEST_F(CAUBaseTest, HaltTearsDownWithoutEvent) {
    CScriptedUnit unit;
    unit.start();
    unit.halt();
    EXPECT_EQ(unit.getStatus(), CAUBase::StatusHalted);
    EXPECT_EQ(unit.events(), std::vector<int>{0});
}

struct SFailingStep {
    int mode;
    EAudioStep step;
    const char* text;
};

class CAUBaseStartFailureTest : public CAUBaseTest, public ::testing::WithParamInterface<SFailingStep> {};

TEST_P(CAUBaseStartFailureTest, ThrowsTheStepsTextAndStatusAndLeavesTheStatus) {
    const SFailingStep& failing = GetParam();
    SCOPED_TRACE(audioStepName(failing.step));
    const int status = paDeviceUnavailable;
    device->failStep(failing.step, status);
    CScriptedUnit unit(failing.mode);
    try {
        unit.start();
        FAIL() << "no exception";
    } catch (const COSStatusException& exception) {
        EXPECT_EQ(exception.getMessage(), "Exception: " + std::string(failing.text) + ": -9985");
        EXPECT_EQ(exception.getStatus(), status);
    }
    EXPECT_EQ(unit.getStatus(), CAUBase::StatusStopped);
    EXPECT_EQ(unit.events(), std::vector<int>{0});
    // Nothing of the failed build plays.
    device->failStep(failing.step, 0);
    device->advance(1);
    EXPECT_EQ(device->getSpeakerSamples().size(), 160u);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CAUBaseStartFailureTest,
    ::testing::Values(
        SFailingStep{CAUBase::ModePlayback, EAudioStep::CreateGraph, "Unable to create audio graph"},
        SFailingStep{CAUBase::ModePlayback, EAudioStep::AddOutputNode, "Unable to create io node"},
        SFailingStep{CAUBase::ModePlayback, EAudioStep::AddMixerNode, "Unable to create mixer node"},
        SFailingStep{CAUBase::ModePlayback, EAudioStep::OpenGraph, "Unable to open graph"},
        SFailingStep{CAUBase::ModePlayback, EAudioStep::GetMixerUnit, "Unable to obtain mixer unit"},
        SFailingStep{CAUBase::ModePlayback, EAudioStep::SetMixerBusCount, "Unable to set mixer bus count"},
        SFailingStep{CAUBase::ModePlayback, EAudioStep::SetOutputStreamFormat, "Unable to set output stream format"},
        SFailingStep{CAUBase::ModePlayback, EAudioStep::SetSampleRate, "Unable to set sample rate"},
        SFailingStep{CAUBase::ModePlayback, EAudioStep::SetPlaybackCallback, "Unable to register playback callback"},
        SFailingStep{CAUBase::ModePlayback, EAudioStep::ConnectMixer, "Unable to connect mixer to io"},
        SFailingStep{CAUBase::ModePlayback, EAudioStep::InitializeGraph, "Unable to initialize graph"},
        SFailingStep{CAUBase::ModePlayback, EAudioStep::StartGraph, "Unable to start audio unit"},
        SFailingStep{CAUBase::ModePlayback, EAudioStep::GetRunningStatus, "Unable to get graph running status"},
        SFailingStep{CAUBase::ModePlayback, EAudioStep::SetGain, "Unable to set graph gain"},
        SFailingStep{CAUBase::ModeRecord, EAudioStep::InstantiateUnit, "Unable to instantiate audio unit"},
        SFailingStep{CAUBase::ModeRecord, EAudioStep::EnableInput, "Unable to activate recording on audio unit"},
        SFailingStep{CAUBase::ModeRecord, EAudioStep::DisableOutput, "Unable to deactivate playback on audio unit"},
        SFailingStep{CAUBase::ModeRecord, EAudioStep::SetRecordingCallback, "Unable to register recording callback"},
        SFailingStep{CAUBase::ModeRecord, EAudioStep::SetInputStreamFormat, "Unable to set input stream format"},
        SFailingStep{CAUBase::ModeRecord, EAudioStep::InitializeUnit, "Unable to initialize audio unit"},
        SFailingStep{CAUBase::ModeRecord, EAudioStep::StartUnit, "Unable to start audio unit"},
        SFailingStep{CAUBase::ModeRecordAndPlayback, EAudioStep::EnableOutput, "Unable to activate playback on audio unit"},
        SFailingStep{CAUBase::ModeRecordAndPlayback, EAudioStep::SetPlaybackCallback,
                     "Unable to register playback callback"},
        SFailingStep{CAUBase::ModeRecordAndPlayback, EAudioStep::SetOutputStreamFormat,
                     "Unable to set output stream format"}));

TEST_F(CAUBaseTest, RefusedMaximumSliceAndBufferAllocationAreIgnored) {
    device->failStep(EAudioStep::SetMaximumFramesPerSlice, paInternalError);
    device->failStep(EAudioStep::SetNoBufferAllocation, paInternalError);
    CScriptedUnit player;
    CScriptedUnit recorder(CAUBase::ModeRecord);
    player.start();
    recorder.start();
    EXPECT_TRUE(player.isRunning());
    EXPECT_TRUE(recorder.isRunning());
    player.stop();
    recorder.stop();
}

TEST_F(CAUBaseTest, FailuresOfStopAndGainThrowTheirTexts) {
    struct Case {
        int mode;
        EAudioStep step;
        bool gain;
        const char* text;
    };
    const Case cases[] = {
        {CAUBase::ModePlayback, EAudioStep::StopGraph, false, "Unable to get stop graph: -9986"},
        {CAUBase::ModePlayback, EAudioStep::GetRunningStatus, false, "Unable to get graph running status: -9986"},
        {CAUBase::ModePlayback, EAudioStep::SetGain, true, "Unable to set graph gain: -9986"},
        {CAUBase::ModeRecord, EAudioStep::StopUnit, false, "Unable to stop audio unit: -9986"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CScriptedUnit unit(c.mode);
        unit.start();
        device->failStep(c.step, paInternalError);
        try {
            if (c.gain) {
                unit.setGain(0.3f);
            } else {
                unit.stop();
            }
            FAIL() << "no exception";
        } catch (const COSStatusException& exception) {
            EXPECT_EQ(exception.getMessage(), "Exception: " + std::string(c.text));
        }
        device->failStep(c.step, 0);
        unit.halt();
    }
}

TEST_F(CAUBaseTest, WithoutADeviceTheStartFailsWithDeviceUnavailable) {
    device->setAvailable(false);
    const std::pair<int, const char*> cases[] = {{CAUBase::ModePlayback, "Unable to open graph: -9985"},
                                                 {CAUBase::ModeRecord, "Unable to instantiate audio unit: -9985"}};
    for (const auto& [mode, text] : cases) {
        CScriptedUnit unit(mode);
        try {
            unit.start();
            FAIL() << "no exception";
        } catch (const COSStatusException& exception) {
            EXPECT_EQ(exception.getMessage(), "Exception: " + std::string(text));
        }
        EXPECT_EQ(unit.getStatus(), CAUBase::StatusStopped);
    }
}

} // namespace
