// Staying connected against the loopback platform, on a test clock: the activity states of the
// background, the hold-up task giving up when the background time runs low, the keep-alive
// handler's reconnection and keep-alives, the hold for incoming audio, and the countdown while
// inactive or terminating.

#include "Classes/Services/AlertView.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Shell/KeepAliveHandler.h"
#include "Classes/Shell/MainNavigationController.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/Talk/MainViewController.h"
#include "tests/Classes/support/ManualTimerService.h"
#include "tests/Classes/support/TalkScreenFixture.h"
#include "tests/support/CLogCapture.h"

#include "SetActivityStateRequest.pb.h"

#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using TestPlatform::CTranscriptEntry;

// The control server's calls of the client: 1 the activity state, 3 the keep-alive.
constexpr uint32_t kSetActivityState = 1;
constexpr uint32_t kKeepalive = 3;

std::vector<CTranscriptEntry> controlRequests(const TalkScreenFixture& fixture, uint32_t method) {
    std::vector<CTranscriptEntry> found;
    for (const CTranscriptEntry& entry : fixture.platform.transcript().entries()) {
        if (entry.isRpc && entry.rpc.messageType == 1 && entry.rpc.service == "GandryClientService" &&
            entry.rpc.method == method) {
            found.push_back(entry);
        }
    }
    return found;
}

std::vector<int> activityStates(const TalkScreenFixture& fixture) {
    std::vector<int> states;
    for (const CTranscriptEntry& entry : controlRequests(fixture, kSetActivityState)) {
        SetActivityStateRequest request;
        states.push_back(request.ParseFromString(entry.rpc.payload) ? request.activity_state() : -1);
    }
    return states;
}

QString appText(const char* key) { return StringTable::text(QStringLiteral("ZelkAppDelegate"), QString::fromLatin1(key)); }

void enterBackground(TalkScreenFixture& fixture) {
    fixture.deviceServices.state = DeviceServices::ApplicationState::Background;
    fixture.delegate->applicationDidEnterBackground();
}

TEST(StayingConnectedTest, AnAccountWithBackgroundingTellsThePlatformItsActivityState) {
    TalkScreenFixture fixture;
    ASSERT_TRUE(fixture.signIn(QStringLiteral("alice")));
    enterBackground(fixture);
    ASSERT_TRUE(fixture.waitUntil([&] { return activityStates(fixture) == std::vector<int>{2}; }));
    EXPECT_TRUE(fixture.delegate->keepAliveHandler()->isRunning());
    fixture.deviceServices.state = DeviceServices::ApplicationState::Active;
    fixture.delegate->applicationWillEnterForeground();
    ASSERT_TRUE(fixture.waitUntil([&] { return activityStates(fixture) == std::vector<int>({2, 1}); }));
    EXPECT_FALSE(fixture.delegate->keepAliveHandler()->isRunning());
    EXPECT_TRUE(fixture.isTuned());
}

// A loss in the background whose immediate reconnection succeeds tells nobody: one attempt is
// not worth a notification.
TEST(StayingConnectedTest, ABackgroundLossThatReconnectsAtOnceNotifiesNothing) {
    TalkScreenFixture fixture;
    ManualTimerService clock;
    ASSERT_TRUE(fixture.signIn(QStringLiteral("alice")));
    clock.advance(1000);
    enterBackground(fixture);
    const uint32_t id = fixture.client()->getGandryId();
    ASSERT_TRUE(fixture.platform.dropConnection(fixture.platform.controlConnectionOf(id)));
    ASSERT_TRUE(fixture.waitUntil([&] { return fixture.delegate->retryCount() == 1; }));
    ASSERT_TRUE(fixture.waitUntil([&] { return fixture.isTuned() && fixture.delegate->retryCount() == 0; }));
    EXPECT_TRUE(fixture.deviceServices.notifications.empty());
    EXPECT_EQ(fixture.delegate->reconnectionAlert(), nullptr);
}

// The hold-up task of a countdown that went on into the background gives up when the
// background time runs low: the countdown goes, the connection drops and the app waits for the
// keep-alive handler. The handler then signs an account with a stored password in again and
// afterwards sends keep-alives; a guest it leaves alone until the foreground.
TEST(StayingConnectedTest, TheHoldUpGivesUpAndTheKeepAliveHandlerTakesOver) {
    struct Case {
        const char* name;
        bool guest;
    };
    for (const Case& test : {Case{"account", false}, Case{"guest", true}}) {
        SCOPED_TRACE(test.name);
        TalkScreenFixture fixture;
        ManualTimerService clock;
        TestSupport::CLogCapture log(2);
        ASSERT_TRUE(test.guest ? fixture.signInAsGuest() : fixture.signIn(QStringLiteral("alice")));
        // The guest's sign-in screens are gone once the switch to the talk screen has ended.
        ASSERT_TRUE(fixture.waitUntil([&] { return fixture.delegate->navigationController() == nullptr; }));
        MainViewController* screen = fixture.screen();
        fixture.platform.refuseConnections(-1, true);
        ASSERT_TRUE(fixture.loseConnection());
        ASSERT_TRUE(fixture.delegate->holdupTaskRunning());
        enterBackground(fixture);
        if (test.guest) {
            // A guest disconnects for the background at once.
            EXPECT_TRUE(fixture.delegate->isBackgroundDisconnect());
        }
        fixture.deviceServices.timeRemaining = 30.0;
        clock.advance(1000);
        EXPECT_FALSE(fixture.delegate->holdupTaskRunning());
        EXPECT_EQ(fixture.deviceServices.runningTasks(), 0u);
        EXPECT_EQ(fixture.delegate->reconnectionAlert(), nullptr);
        EXPECT_TRUE(fixture.delegate->isBackgroundDisconnect());
        EXPECT_NE(log.text().find("Reconnection task timed out. Will wait for the keepalive callback"),
                  std::string::npos);
        // The way back to the sign-in screens stays blocked: the talk screen waits, disconnected.
        fixture.delegate->switchToNavigation();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(fixture.screen(), screen);
        EXPECT_EQ(fixture.delegate->navigationController(), nullptr);
        EXPECT_EQ(screen->pttState(), MainViewController::StateDisconnected);
        clock.advance(20000);
        EXPECT_EQ(screen->gandryStatus() == StatusTuned, false);

        fixture.platform.refuseConnections(-1, false);
        KeepAliveHandler* keepAlive = fixture.delegate->keepAliveHandler();
        ASSERT_TRUE(keepAlive->isRunning());
        const int retries = fixture.delegate->retryCount();
        keepAlive->fireNow();
        ASSERT_TRUE(fixture.waitUntil([&] { return keepAlive->performedCount() == 1; }));
        if (test.guest) {
            EXPECT_EQ(fixture.delegate->retryCount(), retries);
            EXPECT_EQ(screen->gandryClient() == nullptr || screen->gandryStatus() <= StatusConnectionFailed, true);
            continue;
        }
        EXPECT_EQ(fixture.delegate->retryCount(), retries + 1);
        ASSERT_TRUE(fixture.waitUntilTuned());
        EXPECT_FALSE(fixture.delegate->isBackgroundDisconnect());
        const size_t keepalives = controlRequests(fixture, kKeepalive).size();
        keepAlive->fireNow();
        ASSERT_TRUE(fixture.waitUntil([&] { return keepAlive->performedCount() == 2; }));
        // At least the handler's: the client sends keep-alives of its own as well.
        EXPECT_TRUE(
            fixture.waitUntil([&] { return controlRequests(fixture, kKeepalive).size() > keepalives; }));
    }
}

// The handler's thread waits for the main thread; quitting while it waits ends the wait, and the
// work it asked for never runs.
TEST(StayingConnectedTest, QuittingEndsAKeepAliveWaitingForTheMainThread) {
    std::atomic<int> runs{0};
    KeepAliveHandler handler([&] { ++runs; });
    handler.start(std::chrono::hours(1));
    handler.fireNow();
    // The work is queued to this thread, which does not turn its loop before stopping.
    handler.stop();
    EXPECT_FALSE(handler.isRunning());
    QCoreApplication::processEvents();
    EXPECT_EQ(runs.load(), 0);
    // Started again, it performs and waits as before.
    handler.start(std::chrono::hours(1));
    handler.fireNow();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return runs.load() == 1; }, std::chrono::seconds(30)));
    handler.stop();
}

TEST(StayingConnectedTest, TerminationEndsTheKeepAliveHandler) {
    TalkScreenFixture fixture;
    ASSERT_TRUE(fixture.signIn(QStringLiteral("alice")));
    enterBackground(fixture);
    KeepAliveHandler* keepAlive = fixture.delegate->keepAliveHandler();
    ASSERT_TRUE(keepAlive->isRunning());
    keepAlive->fireNow();
    fixture.delegate->applicationWillTerminate();
    EXPECT_FALSE(keepAlive->isRunning());
    QCoreApplication::processEvents();
    EXPECT_EQ(keepAlive->performedCount(), 0);
}

// Incoming audio holds one background task, however often it is poked, until the hold ends.
TEST(StayingConnectedTest, TheHoldForIncomingAudioKeepsOneTaskUntilItEnds) {
    struct Case {
        const char* name;
        std::function<void(TalkScreenFixture&)> end;
    };
    const Case cases[] = {
        {"background time runs low", [](TalkScreenFixture& fixture) { fixture.deviceServices.timeRemaining = 60.0; }},
        {"the connection goes", [](TalkScreenFixture& fixture) { fixture.screen()->disconnect(); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TalkScreenFixture fixture;
        ManualTimerService clock;
        ASSERT_TRUE(fixture.signIn(QStringLiteral("alice")));
        // The launch's hold-up task ends at its next look, tuned.
        clock.advance(1000);
        ASSERT_EQ(fixture.deviceServices.runningTasks(), 0u);
        MainViewController* screen = fixture.screen();
        screen->audioPoke();
        screen->audioPoke();
        EXPECT_TRUE(screen->audioHoldRunning());
        EXPECT_EQ(fixture.deviceServices.runningTasks(), 1u);
        clock.advance(100);
        EXPECT_EQ(fixture.deviceServices.runningTasks(), 1u);
        test.end(fixture);
        clock.advance(20);
        EXPECT_FALSE(screen->audioHoldRunning());
        EXPECT_EQ(fixture.deviceServices.runningTasks(), 0u);
    }
}

// When the background time runs out first, the expiry of each task ends its hold.
TEST(StayingConnectedTest, TheExpiryOfABackgroundTaskEndsItsHold) {
    TalkScreenFixture fixture;
    ManualTimerService clock;
    ASSERT_TRUE(fixture.signIn(QStringLiteral("alice")));
    clock.advance(1000);
    MainViewController* screen = fixture.screen();
    screen->audioPoke();
    fixture.platform.refuseConnections(-1, true);
    ASSERT_TRUE(fixture.loseConnection());
    ASSERT_TRUE(screen->audioHoldRunning());
    ASSERT_TRUE(fixture.delegate->holdupTaskRunning());
    fixture.deviceServices.expireTasks();
    EXPECT_FALSE(screen->audioHoldRunning());
    EXPECT_FALSE(fixture.delegate->holdupTaskRunning());
    // Their waits are over too: the next looks change nothing.
    clock.advance(1000);
    EXPECT_EQ(fixture.deviceServices.runningTasks(), 0u);
    EXPECT_FALSE(fixture.delegate->isBackgroundDisconnect());
}

// The countdown's alert waits for an active application but its text goes on counting; a
// termination during the countdown starts no reconnection.
TEST(StayingConnectedTest, TheCountdownWhileInactiveAndWhileTerminating) {
    TalkScreenFixture fixture;
    ManualTimerService clock;
    ASSERT_TRUE(fixture.signIn(QStringLiteral("alice")));
    ASSERT_TRUE(fixture.loseConnection());
    fixture.deviceServices.state = DeviceServices::ApplicationState::Inactive;
    clock.advance(3000);
    AlertView* alert = fixture.delegate->reconnectionAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(alert->informativeText(), formatText(appText("ALERT_COULD_NOT_CONNECT_RETRYING_BODY"), {7}));
    fixture.deviceServices.state = DeviceServices::ApplicationState::Active;
    clock.advance(1000);
    EXPECT_TRUE(alert->isVisible());

    MainViewController* screen = fixture.screen();
    fixture.delegate->applicationWillTerminate();
    EXPECT_EQ(fixture.delegate->reconnectionAlert(), nullptr);
    clock.advance(10000);
    QCoreApplication::processEvents();
    EXPECT_EQ(fixture.delegate->retryCount(), 0);
    EXPECT_EQ(screen->gandryClient(), nullptr);
}

TEST(StayingConnectedTest, TheBackgroundingSheetTogglesBackgrounding) {
    TalkScreenFixture fixture;
    ASSERT_TRUE(fixture.signIn(QStringLiteral("alice")));
    MainViewController* screen = fixture.screen();
    const QString table = QStringLiteral("MainViewController");
    struct Step {
        int button;
        const char* offered;
        bool enabledAfter;
    };
    // On: the sheet offers to switch it off; the cancel button changes nothing.
    for (const Step& step : {Step{1, "ACTION_SHEET_BACKGROUNDING_OFF", true}, Step{0, "ACTION_SHEET_BACKGROUNDING_OFF", false},
                             Step{0, "ACTION_SHEET_BACKGROUNDING_ON", true}}) {
        SCOPED_TRACE(step.offered);
        screen->backgroundButton()->click();
        ActionSheet* sheet = screen->backgroundingActionSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->title(), StringTable::text(table, QStringLiteral("ACTION_SHEET_BACKGROUNDING_TITLE")));
        ASSERT_EQ(sheet->numberOfButtons(), 2);
        EXPECT_EQ(sheet->buttonTitleAtIndex(0), StringTable::text(table, QString::fromLatin1(step.offered)));
        EXPECT_EQ(sheet->cancelButtonIndex(), 1);
        EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
        sheet->clickButtonAtIndex(step.button);
        EXPECT_EQ(Settings::sharedSettings().backgroundingEnabled(), step.enabledAfter);
    }
}

} // namespace
