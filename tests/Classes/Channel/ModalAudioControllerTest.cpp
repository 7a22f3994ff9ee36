#include "Classes/Channel/AudioRecordingMessageCell.h"
#include "Classes/Channel/ModalAudioController.h"

#include "Classes/Audio/AUAudioController.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/NotificationCenter.h"
#include "Client/CDistributedGandryClient.h"
#include "Platform/Audio/CAudioEngine.h"
#include "Platform/Audio/CAudioSession.h"
#include "Platform/Audio/CVirtualAudioDevice.h"
#include "tests/Classes/support/ManualTimerService.h"
#include "tests/support/CLogCapture.h"
#include "tests/support/QtTestSupport.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The client as the coordinator uses it: the two playback calls, answered as the test says.
class PlaybackClient : public CDistributedGandryClient {
public:
    int requestRecordingPlayback(uint32_t recordingId, uint32_t startOffsetMillis) override {
        calls << QStringLiteral("request %1 %2").arg(recordingId).arg(startOffsetMillis);
        return answer;
    }
    int terminateRecordingPlayback() override {
        calls << "terminate";
        return answer;
    }
    int getFailureCause() const override { return failureCause; }

    int answer = 1;
    int failureCause = 0;
    QStringList calls;
};

class RecordingCell : public ModalAudioControllerDelegate {
public:
    void modalAudioDidStartFromSource(std::uint64_t sourceId) override { events << QStringLiteral("start %1").arg(sourceId); }
    void modalAudioDidStop() override { events << "stop"; }
    void modalAudioPlaybackFailedWithError(int error) override { events << QStringLiteral("failed %1").arg(error); }
    QStringList events;
};

// A coordinator whose progress the test sets (no recording plays here).
class ScriptedProgressCoordinator : public ModalAudioController {
public:
    float getPlaybackProgress() override { return progress; }
    float progress = 0;
};

class ModalAudioControllerTest : public ::testing::Test {
public:
    ModalAudioControllerTest() : device(16000, 160, CVirtualAudioDevice::ModeStep) {
        CAudioEngine::setDevice(&device);
        session = std::make_unique<CAudioSession>(&device, std::chrono::milliseconds(0));
        audio = std::make_unique<AUAudioController>(&client, session.get());
        coordinator.setGandryClient(&client);
        coordinator.setAudioController(audio.get());
    }
    ~ModalAudioControllerTest() override {
        coordinator.setAudioController(nullptr);
        audio.reset();
        QCoreApplication::processEvents();
        session.reset();
        CAudioEngine::setDevice(nullptr);
    }

    // Brings the coordinator from idle to the state.
    void reach(int state) {
        if (state >= ModalAudioController::Requested) {
            ASSERT_TRUE(coordinator.startPlaybackForRecordingIdStartAtMillis(42, 1500));
        }
        if (state >= ModalAudioController::Playing) {
            coordinator.modalAudioDidStartFromSource(9);
        }
        if (state >= ModalAudioController::Stopping) {
            ASSERT_TRUE(coordinator.stopPlayback());
        }
        ASSERT_EQ(coordinator.status(), state);
        cell.events.clear();
        client.calls.clear();
    }

    ManualTimerService clock;
    CVirtualAudioDevice device;
    std::unique_ptr<CAudioSession> session;
    PlaybackClient client;
    std::unique_ptr<AUAudioController> audio;
    ScriptedProgressCoordinator coordinator;
    RecordingCell cell;
};

TEST_F(ModalAudioControllerTest, FollowsItsStateTable) {
    struct Case {
        const char* name;
        int from;
        std::function<bool(ModalAudioControllerTest&)> event;
        int to;
        bool result;
        QStringList cellHears;
        QStringList clientHears;
        bool invalid; // logged as "modal status invalid" and dropped
    };
    using T = ModalAudioControllerTest;
    const auto start = [](T& t) { return t.coordinator.startPlaybackForRecordingIdStartAtMillis(42, 1500); };
    const auto stop = [](T& t) { return t.coordinator.stopPlayback(); };
    const auto unsent = [](auto call) {
        return [call](T& t) {
            t.client.answer = 0;
            const bool result = call(t);
            t.client.answer = 1;
            return result;
        };
    };
    const auto started = [](T& t) { return t.coordinator.modalAudioDidStartFromSource(9), true; };
    const auto stopped = [](T& t) { return t.coordinator.modalAudioDidStop(), true; };
    const auto failed = [](int cause) {
        // Through the audio controller, which reads the client's failure cause.
        return [cause](T& t) {
            t.client.failureCause = cause;
            t.audio->modalPlaybackRequestFailed();
            return true;
        };
    };
    const auto reset = [](T& t) { return t.coordinator.resetPlayback(), true; };
    const auto post = [](const QString& name) {
        return [name](T&) { return NotificationCenter::defaultCenter().postNotification(name), true; };
    };
    const auto disconnected = post(Notifications::GandryDisconnected);
    const auto registered = post(Notifications::GandryRegistered);
    const Case cases[] = {
        {"idle start", 0, start, 1, true, {}, {"request 42 1500"}, false},
        {"idle start not sent", 0, unsent(start), 0, false, {}, {"request 42 1500"}, false},
        {"requested start report", 1, started, 2, true, {"start 9"}, {}, false},
        {"requested unauthorized", 1, failed(3), 0, true, {"failed 1"}, {}, false},
        {"requested not found", 1, failed(17), 0, true, {"failed 2"}, {}, false},
        {"requested not available", 1, failed(18), 0, true, {"failed 3"}, {}, false},
        {"requested other failure", 1, failed(5), 0, true, {"failed 4"}, {}, false},
        {"requested stop", 1, stop, 0, true, {}, {"terminate"}, false},
        {"requested stop not sent", 1, unsent(stop), 1, false, {}, {"terminate"}, false},
        {"playing stop", 2, stop, 3, true, {}, {"terminate"}, false},
        {"playing stop not sent", 2, unsent(stop), 2, false, {}, {"terminate"}, false},
        {"playing stop report", 2, stopped, 0, true, {"stop"}, {}, false},
        {"stopping stop report", 3, stopped, 0, true, {"stop"}, {}, false},
        {"idle stop report", 0, stopped, 0, true, {}, {}, false},
        {"requested reset", 1, reset, 0, true, {"failed 0"}, {}, false},
        {"playing reset", 2, reset, 0, true, {"failed 0"}, {}, false},
        {"stopping reset", 3, reset, 0, true, {"failed 0"}, {}, false},
        {"idle reset", 0, reset, 0, true, {}, {}, false},
        {"playing disconnected", 2, disconnected, 0, true, {"failed 0"}, {}, false},
        {"idle disconnected", 0, disconnected, 0, true, {}, {}, false},
        {"idle registered", 0, registered, 0, true, {}, {}, false},
        // Reports the entry checks do not expect: dropped.
        {"start report after the request stopped", 0, started, 0, true, {}, {}, true},
        {"failure after the request stopped", 0, failed(17), 0, true, {}, {}, true},
        {"stop report of an earlier playback", 1, stopped, 1, true, {}, {}, true},
        {"second start while playing", 2, start, 2, false, {}, {}, true},
        {"stop while stopping", 3, stop, 3, false, {}, {}, true},
        {"start report while stopping", 3, started, 3, true, {}, {}, true},
    };
    coordinator.setDelegate(&cell);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator.resetPlayback();
        reach(c.from);
        TestSupport::CLogCapture errors(STDERR_FILENO);
        EXPECT_EQ(c.event(*this), c.result);
        EXPECT_EQ(coordinator.status(), c.to);
        EXPECT_EQ(cell.events, c.cellHears);
        EXPECT_EQ(client.calls, c.clientHears);
        EXPECT_EQ(errors.text().find("modal status invalid") != std::string::npos, c.invalid) << errors.text();
    }
}

TEST_F(ModalAudioControllerTest, KeepsOneCellAndAReleasedCellHearsTheReset) {
    TestSupport::CLogCapture errors(STDERR_FILENO);
    EXPECT_EQ(audio->getModalDelegate(), &coordinator);
    RecordingCell second;
    coordinator.setDelegate(&cell);
    coordinator.setDelegate(&second);
    EXPECT_EQ(coordinator.delegate(), &cell);
    EXPECT_NE(errors.text().find("multiple delegate assignment"), std::string::npos);

    reach(ModalAudioController::Playing);
    coordinator.setDelegate(nullptr);
    EXPECT_EQ(cell.events, QStringList{"failed 0"});
    EXPECT_EQ(coordinator.status(), ModalAudioController::Idle);
    coordinator.setDelegate(&second);
    EXPECT_EQ(coordinator.delegate(), &second);

    // A registration while a playback is under way is noted, nothing more.
    ASSERT_TRUE(coordinator.startPlaybackForRecordingIdStartAtMillis(1, 0));
    NotificationCenter::defaultCenter().postNotification(Notifications::GandryRegistered);
    EXPECT_NE(errors.text().find("gandry reigsted while not idle"), std::string::npos);
    EXPECT_EQ(coordinator.status(), ModalAudioController::Requested);
}

class AudioRecordingMessageCellTest : public ModalAudioControllerTest {
protected:
    void SetUp() override {
        cellView.setModalAudioController(&coordinator);
        cellView.setRecordingId(77);
        cellView.setDuration(15);
        cellView.show();
        cellView.setSelectedCell(true);
    }
    QString button() const { return cellView.playPauseButton()->property("imageName").toString(); }
    void press() { QTest::mouseClick(cellView.playPauseButton(), Qt::LeftButton); }

    AudioRecordingMessageCell cellView;
};

TEST_F(AudioRecordingMessageCellTest, ShowsTheLengthThenCountsAndResumesWhereItPaused) {
    EXPECT_EQ(coordinator.delegate(), &cellView);
    EXPECT_EQ(cellView.playTimeLabel()->text(), "00:15");
    EXPECT_EQ(cellView.slider()->maximum(), 15000);

    press();
    EXPECT_EQ(client.calls, QStringList{"request 77 0"});
    EXPECT_EQ(cellView.status(), AudioRecordingMessageCell::Status::willPlay);
    EXPECT_FALSE(cellView.playPauseButton()->isEnabled());

    coordinator.modalAudioDidStartFromSource(5);
    EXPECT_EQ(cellView.status(), AudioRecordingMessageCell::Status::playing);
    EXPECT_EQ(button(), "PauseButtonImage.png");
    EXPECT_TRUE(cellView.playPauseButton()->isEnabled());
    const std::pair<float, const char*> positions[] = {{0.0f, "00:00"}, {0.1f, "00:01"}, {0.05f, "00:01"},
                                                       {0.4f, "00:06"}, {6.4f / 15, "00:06"}};
    for (const auto& [progress, shown] : positions) {
        coordinator.progress = progress;
        clock.advance(200);
        EXPECT_EQ(cellView.playTimeLabel()->text(), shown) << progress;
    }
    EXPECT_NEAR(cellView.currentMarker(), 6.4f, 0.001f);

    // Pause: the stop goes out, the button keeps its pause image until the stop report.
    press();
    EXPECT_EQ(cellView.status(), AudioRecordingMessageCell::Status::paused);
    EXPECT_EQ(client.calls, (QStringList{"request 77 0", "terminate"}));
    EXPECT_EQ(button(), "PauseButtonImage.png");
    coordinator.modalAudioDidStop();
    EXPECT_EQ(cellView.status(), AudioRecordingMessageCell::Status::stopped);
    EXPECT_TRUE(cellView.paused());
    EXPECT_EQ(button(), "PlayButtonImage.png");
    EXPECT_TRUE(cellView.playPauseButton()->isEnabled()) << "after a pause at once";

    press();
    EXPECT_EQ(client.calls.last(), "request 77 6400");

    // A playback that ends by itself puts the marker back at the start.
    coordinator.modalAudioDidStartFromSource(5);
    coordinator.modalAudioDidStop();
    EXPECT_EQ(cellView.currentMarker(), 0.0f);
    EXPECT_FALSE(cellView.paused());
    EXPECT_EQ(cellView.playTimeLabel()->text(), "00:15");
    EXPECT_FALSE(cellView.playPauseButton()->isEnabled());
    clock.advance(1000);
    EXPECT_TRUE(cellView.playPauseButton()->isEnabled());
}

TEST_F(AudioRecordingMessageCellTest, ARefusedRecordingShowsItsAlertAndThePlayButtonReturnsAfterASecond) {
    struct Case {
        int cause;
        const char* message;
    };
    const Case cases[] = {
        {17, "The message could not be found. It may have been deleted."},
        {3, "You are not allowed to play this message."},
        {18, "The message is not available right now. Please try again later."},
        {99, "The message could not be played."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        clock.advance(1000);
        press();
        ASSERT_EQ(cellView.status(), AudioRecordingMessageCell::Status::willPlay);
        client.failureCause = c.cause;
        audio->modalPlaybackRequestFailed();
        EXPECT_EQ(cellView.status(), AudioRecordingMessageCell::Status::stopped);
        AlertView* alert = cellView.failureAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), "Unable to play the message");
        EXPECT_EQ(alert->informativeText(), c.message);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), "Dismiss");
        EXPECT_EQ(button(), "PlayButtonImage.png");
        EXPECT_FALSE(cellView.playPauseButton()->isEnabled());
        clock.advance(999);
        EXPECT_FALSE(cellView.playPauseButton()->isEnabled());
        clock.advance(1);
        EXPECT_TRUE(cellView.playPauseButton()->isEnabled());
        alert->clickButtonAtIndex(0);
    }
}

TEST_F(AudioRecordingMessageCellTest, CollapsingTheRowEndsThePlaybackAndADisconnectResetsIt) {
    press();
    cellView.setSelectedCell(false);
    EXPECT_EQ(client.calls, (QStringList{"request 77 0", "terminate"}));
    EXPECT_EQ(coordinator.status(), ModalAudioController::Idle);
    EXPECT_EQ(coordinator.delegate(), nullptr);

    // A second cell takes over; a disconnection resets its playback without an alert.
    AudioRecordingMessageCell other;
    other.setModalAudioController(&coordinator);
    other.setDuration(3);
    other.setSelectedCell(true);
    QTest::mouseClick(other.playPauseButton(), Qt::LeftButton);
    coordinator.modalAudioDidStartFromSource(1);
    ASSERT_EQ(other.status(), AudioRecordingMessageCell::Status::playing);
    NotificationCenter::defaultCenter().postNotification(Notifications::GandryDisconnected);
    EXPECT_EQ(other.status(), AudioRecordingMessageCell::Status::stopped);
    EXPECT_EQ(other.failureAlert(), nullptr);
    EXPECT_EQ(coordinator.status(), ModalAudioController::Idle);
}

} // namespace
