// A recorded message played into its cell from the loopback platform, through the real client,
// the audio controller and the playback coordinator, on a virtual sound device run period by
// period: the cell shows the length, then counts; a pause and a second play ask the platform to
// start where the pause was; a recording the platform does not know gives the not-found alert.

#include "Classes/Audio/AUAudioController.h"
#include "Classes/Channel/AudioRecordingMessageCell.h"
#include "Classes/Channel/ModalAudioController.h"
#include "Classes/Services/AlertView.h"

#include "AudioRecordingPlayback.pb.h"
#include "Platform/Audio/CAudioEngine.h"
#include "Platform/Audio/CAudioSession.h"
#include "Platform/Audio/CVirtualAudioDevice.h"
#include "QXAudio/CAUPlayer.h"
#include "QXAudio/SILK/CSILKEncoder.h"
#include "QXThreads/CDataBuffer.h"
#include "tests/Classes/support/ManualTimerService.h"
#include "tests/Client/TalkTestSupport.h"
#include "tests/support/QtTestSupport.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Status = AudioRecordingMessageCell::Status;

const char* const recordingService = "GandryClientAudioRecordingService";
constexpr int sampleRate = 16000;
// 20 ms frames of the whisper codec.
constexpr int samplesPerFrame = 320;
constexpr uint32_t recordedFrames = 750;

// Speech coded as the audio controller codes a whisper, one payload a frame.
std::vector<std::string> codedSpeech(uint32_t frames) {
    CSILKEncoder encoder(sampleRate);
    encoder.setMaxInternalSampleRate(sampleRate);
    encoder.setPacketSize(20);
    encoder.setBitRate(14000);
    encoder.setUseDTX(0);
    encoder.prepare();
    std::vector<std::int16_t> speech = CVirtualAudioDevice::speechLike(sampleRate, frames * samplesPerFrame);
    std::vector<std::string> payloads;
    std::vector<char> space(1275);
    for (uint32_t frame = 0; frame < frames; ++frame) {
        CDataBuffer pcm(speech.data() + frame * samplesPerFrame, samplesPerFrame * 2, CDataBuffer::ModeBorrow);
        CDataBuffer output(space.data(), static_cast<uint32_t>(space.size()), CDataBuffer::ModeBorrow);
        const int written = encoder.encode(pcm, output);
        // An empty payload would close the stream.
        payloads.emplace_back(space.data(), static_cast<std::size_t>(std::max(written, 1)));
    }
    return payloads;
}

// The start offsets of the playback requests the platform received, in order.
std::vector<uint32_t> requestedOffsets(const TestPlatform::CTestPlatform& platform) {
    std::vector<uint32_t> offsets;
    for (const auto& entry : ClientTests::requestsAt(platform, recordingService, 2)) {
        AudioRecordingPlaybackRequest request;
        offsets.push_back(request.ParseFromString(entry.rpc.payload) ? request.start_offset_millis() : ~0u);
    }
    return offsets;
}

class RecordingPlaybackEndToEndTest : public ::testing::Test {
protected:
    RecordingPlaybackEndToEndTest()
        : fixture(ClientTests::accountOptions()), device(sampleRate, samplesPerFrame / 2, CVirtualAudioDevice::ModeStep) {
        CAudioEngine::setDevice(&device);
    }
    ~RecordingPlaybackEndToEndTest() override {
        cell.reset();
        coordinator.setAudioController(nullptr);
        if (listener != nullptr) {
            listener->client->setEventCallback(nullptr, nullptr);
        }
        audio.reset();
        QCoreApplication::processEvents();
        session.reset();
        CAudioEngine::setDevice(nullptr);
    }

    // Alice records an offline whisper of coded speech for bob, who signs in with the voice path
    // and the coordinator set up.
    void SetUp() override {
        ClientTests::CTalker* alice = fixture.tuned(100, "alice");
        listener = fixture.add();
        ASSERT_NE(alice, nullptr);
        ASSERT_TRUE(listener->signIn("bob", "secret"));
        const uint32_t aliceId = alice->client->getGandryId();
        const size_t from = alice->count();
        ASSERT_EQ(1, alice->client->requestOfflineFriendWhisper("bob"));
        ASSERT_TRUE(alice->waitFor("subStatus", SubStatusWhispering, from));
        const std::vector<std::string> payloads = codedSpeech(recordedFrames);
        // In bursts the loopback socket buffers take whole.
        for (uint32_t index = 0; index < payloads.size(); ++index) {
            auto packet = ClientTests::voicePacket(index + 1, payloads[index]);
            ASSERT_EQ(1, alice->client->sendWhisperMediaPacket(packet.get()));
            if ((index + 1) % 50 == 0) {
                ASSERT_TRUE(ClientTests::waitUntil(
                    [&] { return ClientTests::mediaOf(fixture.platform, 0, aliceId).size() == index + 1; }));
            }
        }
        ASSERT_EQ(1, alice->client->releaseOfflineFriendWhisper());
        ASSERT_TRUE(alice->waitFor("subStatus", SubStatusIdle, from));
        // Stored once the platform has the end of the recording.
        ASSERT_TRUE(ClientTests::waitUntil(
            [&] { return ClientTests::requestsAt(fixture.platform, recordingService, 1).size() == 1; }));

        session = std::make_unique<CAudioSession>(&device, std::chrono::milliseconds(0));
        audio = std::make_unique<AUAudioController>(listener->client.get(), session.get());
        listener->client->setEventCallback(
            [](int event, void* context) { static_cast<AUAudioController*>(context)->gandryClientEvent(event); },
            audio.get());
        audio->startupAudioSystem();
        coordinator.setGandryClient(listener->client.get());
        coordinator.setAudioController(audio.get());
        cell = std::make_unique<AudioRecordingMessageCell>();
        cell->setModalAudioController(&coordinator);
        cell->show();
        cell->setSelectedCell(true);
    }

    QString label() const { return cell->playTimeLabel()->text(); }
    void press() { QTest::mouseClick(cell->playPauseButton(), Qt::LeftButton); }
    // The cell's counter reads the progress on its next tick.
    void tick() { clock.advance(200); }
    bool waitForStatus(Status status) {
        return TestSupport::waitUntil([&] { return cell->status() == status; }, ClientTests::WAIT);
    }

    ClientTests::CTalkFixture fixture;
    ClientTests::CTalker* listener = nullptr;
    ManualTimerService clock;
    CVirtualAudioDevice device;
    std::unique_ptr<CAudioSession> session;
    std::unique_ptr<AUAudioController> audio;
    ModalAudioController coordinator;
    std::unique_ptr<AudioRecordingMessageCell> cell;
};

TEST_F(RecordingPlaybackEndToEndTest, ShowsTheLengthCountsAndResumesWherePaused) {
    cell->setRecordingId(1);
    cell->setDuration(15);
    EXPECT_EQ(label(), "00:15");

    press();
    ASSERT_TRUE(waitForStatus(Status::playing));
    CAUPlayer* player = audio->getModalPlayer();
    ASSERT_NE(player, nullptr);
    tick();
    QStringList shown{label()};

    // Nothing has played yet: the frames up to 6.4 s are all queued before the device runs, so
    // that none is concealed for arriving late. The counter ticks once a second of playback.
    constexpr uint32_t pauseFrame = 320;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return ClientTests::heldPackets(*player->getAudioPacketQueue(), player->getMessageId()) >= pauseFrame + 10; },
        ClientTests::WAIT));
    for (int period = 0; period < 4 * static_cast<int>(pauseFrame) && player->getNextSequenceNumber() < pauseFrame;
         ++period) {
        const uint32_t before = player->getNextSequenceNumber();
        device.advance(1);
        if (player->getNextSequenceNumber() != before && player->getNextSequenceNumber() % 50 == 0) {
            tick();
            shown << label();
        }
    }
    ASSERT_EQ(player->getNextSequenceNumber(), pauseFrame);
    tick();
    shown << label();
    shown.removeDuplicates();
    EXPECT_EQ(shown, (QStringList{"00:00", "00:01", "00:02", "00:03", "00:04", "00:05", "00:06"}));
    EXPECT_FLOAT_EQ(cell->currentMarker(), 6.4f);
    // The speech was decoded and rendered, not concealed.
    const std::vector<std::int16_t> heard = device.getSpeakerSamples();
    const auto loudest = std::max_element(heard.begin(), heard.end(), [](std::int16_t a, std::int16_t b) {
        return std::abs(a) < std::abs(b);
    });
    ASSERT_NE(loudest, heard.end());
    EXPECT_GT(std::abs(*loudest), 1000);

    // The pause stops the playback at the platform; the stop report brings the play button back.
    press();
    EXPECT_EQ(cell->status(), Status::paused);
    ASSERT_TRUE(ClientTests::waitUntil(
        [&] { return ClientTests::requestsAt(fixture.platform, recordingService, 3).size() == 1; }));
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            device.advance(1);
            return cell->status() == Status::stopped;
        },
        ClientTests::WAIT));
    EXPECT_TRUE(cell->paused());
    EXPECT_TRUE(cell->playPauseButton()->isEnabled());
    EXPECT_EQ(label(), "00:06");

    press();
    ASSERT_TRUE(ClientTests::waitUntil([&] { return requestedOffsets(fixture.platform).size() == 2; }));
    EXPECT_EQ(requestedOffsets(fixture.platform), (std::vector<uint32_t>{0, 6400}));
    EXPECT_TRUE(waitForStatus(Status::playing));
}

TEST_F(RecordingPlaybackEndToEndTest, AnUnknownRecordingGivesTheNotFoundAlert) {
    cell->setRecordingId(999);
    cell->setDuration(15);
    press();
    ASSERT_TRUE(waitForStatus(Status::stopped));
    AlertView* alert = cell->failureAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Unable to play the message");
    EXPECT_EQ(alert->informativeText(), "The message could not be found. It may have been deleted.");
    EXPECT_EQ(label(), "00:15");
    EXPECT_FALSE(cell->playPauseButton()->isEnabled());
    clock.advance(999);
    EXPECT_FALSE(cell->playPauseButton()->isEnabled());
    clock.advance(1);
    EXPECT_TRUE(cell->playPauseButton()->isEnabled());
    EXPECT_EQ(requestedOffsets(fixture.platform), std::vector<uint32_t>{0});
    alert->clickButtonAtIndex(0);
}

} // namespace
