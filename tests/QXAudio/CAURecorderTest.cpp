#include "QXAudio/CAURecorder.h"

#include "AudioUnitTestSupport.h"
#include "tests/support/CLogCapture.h"

#include <portaudio.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using AudioTestSupport::CPassThroughEncoder;
using AudioTestSupport::CVirtualDeviceTest;
using AudioTestSupport::SPacketLog;

namespace {

class CAURecorderTest : public CVirtualDeviceTest {
protected:
    // 16 kHz with 10 ms periods: one capture of 160 frames per period, and 20 ms packets.
    void SetUp() override {
        useDevice(16000, 160);
        microphone = CVirtualAudioDevice::speechLike(16000, 16000);
        device->setMicrophone(microphone);
        encoder = std::make_unique<CPassThroughEncoder>(16000, 320);
        recorder = std::make_unique<CAURecorder>(encoder.get());
        recorder->setPacketCallback(&SPacketLog::callback, &packets);
    }
    void TearDown() override {
        encoder->release();
        recorder->stop();
        recorder.reset();
        CVirtualDeviceTest::TearDown();
    }

    std::vector<std::int16_t> microphone;
    std::unique_ptr<CPassThroughEncoder> encoder;
    std::unique_ptr<CAURecorder> recorder;
    SPacketLog packets;
};

// 160-frame captures while the thread takes none: six share each 2048-byte slot, so the
// eight slots hold 48 of them; the 49th is dropped with a warning and counted by the device.
TEST_F(CAURecorderTest, WhileTheThreadIsHeldTheSlotsFillUpBeforeACaptureOverflows) {
    TestSupport::CLogCapture log;
    encoder->hold();
    recorder->start();
    device->advance(48);
    ASSERT_TRUE(encoder->waitForPulls(1));
    EXPECT_EQ(log.text().find("Recorder buffer overflow"), std::string::npos);
    EXPECT_EQ(device->getCaptureDrops(), 0u);
    EXPECT_EQ(recorder->getCapturedFrames(), 48u * 160);
    device->advance(1);
    EXPECT_TRUE(log.waitFor("Recorder buffer overflow"));
    EXPECT_NE(log.text().find("WRN"), std::string::npos);
    EXPECT_EQ(device->getCaptureDrops(), 1u);
    EXPECT_EQ(recorder->getCapturedFrames(), 48u * 160);
}

// The recorder thread stalls (the scheduler gave it no time) for 150 to 400 ms while the
// microphone goes on: nothing of what was said is lost.
TEST_F(CAURecorderTest, AStallOfTheRecorderThreadLosesNoAudio) {
    microphone = CVirtualAudioDevice::speechLike(16000, 3 * 16000);
    device->setMicrophone(microphone);
    // Periods the device has run: the next recording starts at the microphone's next one.
    std::size_t periodsRun = 0;
    for (const unsigned stallPeriods : {15u, 20u, 40u}) {
        SCOPED_TRACE(std::to_string(stallPeriods * 10) + " ms");
        TestSupport::CLogCapture log;
        {
            std::lock_guard<std::mutex> lock(packets.mutex);
            packets.sequenceNumbers.clear();
            packets.payloads.clear();
        }
        encoder->hold();
        recorder->start();
        device->advance(stallPeriods);
        ASSERT_TRUE(encoder->waitForPulls(1));
        encoder->release();
        device->advance(10);
        recorder->stop();
        EXPECT_EQ(log.text().find("Recorder buffer overflow"), std::string::npos);
        EXPECT_EQ(device->getCaptureDrops(), 0u);
        std::vector<std::int16_t> sent;
        {
            std::lock_guard<std::mutex> lock(packets.mutex);
            for (const auto& payload : packets.payloads) {
                sent.insert(sent.end(), payload.begin(), payload.end());
            }
        }
        const std::size_t captured = (stallPeriods + 10) * 160;
        ASSERT_GE(sent.size(), captured);
        const auto first = microphone.begin() + static_cast<long>(periodsRun * 160);
        EXPECT_TRUE(std::equal(first, first + static_cast<long>(captured), sent.begin()));
        periodsRun += stallPeriods + 10;
    }
}

TEST_F(CAURecorderTest, PacketsAreNumberedFromOneAtEveryStart) {
    for (int round = 0; round < 2; ++round) {
        recorder->start();
        device->advance(4);
        ASSERT_TRUE(packets.waitForCount(2));
        recorder->stop();
        std::lock_guard<std::mutex> lock(packets.mutex);
        EXPECT_EQ(packets.sequenceNumbers.front(), 1u);
        for (std::size_t i = 1; i < packets.sequenceNumbers.size(); ++i) {
            EXPECT_EQ(packets.sequenceNumbers[i], packets.sequenceNumbers[i - 1] + 1);
        }
        EXPECT_TRUE(packets.payloads.back().empty());
        packets.sequenceNumbers.clear();
        packets.payloads.clear();
    }
}

TEST_F(CAURecorderTest, ASecondRecordingCarriesOnlyItsOwnCaptures) {
    recorder->start();
    device->advance(4);
    recorder->stop();
    {
        std::lock_guard<std::mutex> lock(packets.mutex);
        packets.payloads.clear();
        packets.sequenceNumbers.clear();
    }
    recorder->start();
    device->advance(2);
    ASSERT_TRUE(packets.waitForCount(1));
    std::lock_guard<std::mutex> lock(packets.mutex);
    // Periods 4 and 5 of the microphone: positions 640 to 959.
    const std::vector<std::int16_t> expected(microphone.begin() + 640, microphone.begin() + 960);
    EXPECT_EQ(packets.payloads.front(), expected);
}

TEST_F(CAURecorderTest, StopWhileTheThreadWaitsEndsWithOneEmptyPacket) {
    recorder->start();
    device->advance(2);
    ASSERT_TRUE(packets.waitForCount(1));
    ASSERT_TRUE(encoder->waitForPulls(2));
    recorder->stop();
    std::lock_guard<std::mutex> lock(packets.mutex);
    const auto emptyCount = std::count_if(packets.payloads.begin(), packets.payloads.end(),
                                          [](const std::vector<std::int16_t>& p) { return p.empty(); });
    EXPECT_EQ(emptyCount, 1);
    EXPECT_TRUE(packets.payloads.back().empty());
    // The silence that flushes the encoder carries no captured sample.
    for (std::size_t i = 1; i + 1 < packets.payloads.size(); ++i) {
        EXPECT_THAT(packets.payloads[i], ::testing::Each(0));
    }
}

TEST_F(CAURecorderTest, StopWithoutACaptureHandsOutNothing) {
    recorder->start();
    recorder->stop();
    EXPECT_TRUE(packets.sequenceNumbers.empty());
    EXPECT_EQ(recorder->getStatus(), CAUBase::StatusStopped);
}

TEST_F(CAURecorderTest, AtReleaseEveryCapturedSampleComesOutBeforeTheEmptyPacket) {
    // Captures pile up behind a held encoder (at most eight slots), then the stop comes.
    encoder->hold();
    recorder->start();
    device->advance(7);
    ASSERT_TRUE(encoder->waitForPulls(1));
    encoder->release();
    recorder->stop();
    std::lock_guard<std::mutex> lock(packets.mutex);
    ASSERT_FALSE(packets.payloads.empty());
    EXPECT_TRUE(packets.payloads.back().empty());
    std::vector<std::int16_t> sent;
    for (const auto& payload : packets.payloads) {
        sent.insert(sent.end(), payload.begin(), payload.end());
    }
    const std::size_t captured = 7 * 160;
    ASSERT_GE(sent.size(), captured);
    EXPECT_TRUE(std::equal(microphone.begin(), microphone.begin() + captured, sent.begin()));
}

TEST_F(CAURecorderTest, AFailedRenderDropsTheCaptureAndFreesItsSlot) {
    TestSupport::CLogCapture log;
    encoder->hold();
    recorder->start();
    device->failStep(EAudioStep::RenderInput, paInternalError);
    device->advance(3);
    EXPECT_TRUE(log.waitFor("Recorder unit render error"));
    device->failStep(EAudioStep::RenderInput, 0);
    // Eight slots are still free.
    device->advance(8);
    EXPECT_EQ(log.text().find("Recorder buffer overflow"), std::string::npos);
}

TEST_F(CAURecorderTest, ConstructionLogsAndCountsTheCapturedLevel) {
    TestSupport::CLogCapture log;
    CPassThroughEncoder other(16000, 320);
    CAURecorder second(&other);
    EXPECT_TRUE(log.waitFor("INITIALIZED RECORFDER AUDIO UNIT"));
    device->setMicrophone(std::vector<std::int16_t>(1600, -600));
    recorder->start();
    device->advance(2);
    EXPECT_FLOAT_EQ(recorder->getAudioLevel(), 0.6f);
}

} // namespace
