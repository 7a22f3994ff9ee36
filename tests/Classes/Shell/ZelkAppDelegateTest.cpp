// The app delegate against the loopback platform: what the launch shows for the stored
// credentials, and the reconnection after a lost connection (countdown, new sign-in run, the
// way back to the sign-in screens), on a test clock.

#include "Classes/Services/AlertView.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Shell/MainNavigationController.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/Talk/MainViewController.h"
#include "tests/Classes/support/ManualTimerService.h"
#include "tests/Classes/support/TalkScreenFixture.h"

#include <gtest/gtest.h>

namespace {

QString countdownText(int seconds) {
    return formatText(StringTable::text(QStringLiteral("ZelkAppDelegate"),
                                        QStringLiteral("ALERT_COULD_NOT_CONNECT_RETRYING_BODY")),
                      {seconds});
}

TEST(ZelkAppDelegateTest, WithoutCredentialsTheLaunchShowsTheSignInScreensAndMakesNoClient) {
    TalkScreenFixture fixture;
    fixture.seedAccount(QStringLiteral("alice"), QString(""));
    ASSERT_TRUE(fixture.launch());
    ASSERT_TRUE(fixture.waitUntil([&] { return fixture.delegate->navigationController() != nullptr; }));
    EXPECT_EQ(fixture.screen(), nullptr);
    EXPECT_FALSE(fixture.delegate->isStartup());
    EXPECT_EQ(fixture.delegate->window()->size(), QSize(320, 568));
}

TEST(ZelkAppDelegateTest, TheWindowShowsTheAppsIconInEverySizeItIsDrawnIn) {
    TalkScreenFixture fixture;
    fixture.seedAccount(QStringLiteral("alice"), QString(""));
    ASSERT_TRUE(fixture.launch());
    const QIcon icon = fixture.delegate->window()->windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int size : {16, 32, 48, 256}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
        // Drawn, not an empty picture: its middle shows the microphone, its corners nothing.
        const QImage picture = icon.pixmap(QSize(size, size)).toImage();
        ASSERT_EQ(picture.size(), QSize(size, size));
        EXPECT_GT(qAlpha(picture.pixel(size / 2, size / 2)), 200);
        EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
    }
}

// A sound device the app cannot use is said on screen once the talk screen shows, instead of a
// grey talk button and a line in the log only.
TEST(ZelkAppDelegateTest, TheTalkScreenSaysWhenTheSoundDeviceIsNotUsable) {
    const struct {
        const char* name;
        bool deviceThere;
        bool inputThere;
        const char* body;
    } cases[] = {
        {"no device at all", false, true, "ALERT_NO_AUDIO_DEVICE_BODY"},
        {"no microphone", true, false, "ALERT_NO_MICROPHONE_BODY"},
        {"both there", true, true, nullptr},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TalkScreenFixture fixture;
        fixture.device.setAvailable(test.deviceThere);
        fixture.device.setInputAvailable(test.inputThere);
        fixture.seedAccount(QStringLiteral("alice"));
        ASSERT_TRUE(fixture.launch());
        ASSERT_TRUE(fixture.waitUntil([&] { return fixture.screen() != nullptr && fixture.screen()->isVisible(); }));
        const QString text =
            test.body ? StringTable::text(QStringLiteral("MainViewController"), QString::fromLatin1(test.body)) : QString();
        if (test.body == nullptr) {
            // The view has appeared (the launch's fade ends in 0.3 s) and no alert came.
            ASSERT_TRUE(fixture.waitUntil([&] { return !fixture.delegate->isStartup(); }));
            fixture.waitUntil([] { return false; }, std::chrono::milliseconds(500));
            EXPECT_EQ(fixture.screen()->audioDeviceAlert(), nullptr);
            continue;
        }
        ASSERT_TRUE(fixture.waitUntil([&] {
            AlertView* alert = fixture.screen()->audioDeviceAlert();
            return alert != nullptr && alert->isVisible();
        }));
        const QPointer<AlertView> alert = fixture.screen()->audioDeviceAlert();
        EXPECT_EQ(alert->text(), StringTable::text(QStringLiteral("MainViewController"),
                                                   QStringLiteral("ALERT_NO_AUDIO_DEVICE_TITLE")));
        EXPECT_EQ(alert->informativeText(), text);
        alert->clickButtonAtIndex(0);
        EXPECT_TRUE(fixture.waitUntil([&] { return alert == nullptr || !alert->isVisible(); }));
    }
}

TEST(ZelkAppDelegateTest, WithTipsDueOnlyTheTipsShowUntilDismissed) {
    TalkScreenFixture fixture;
    Settings::sharedSettings().setShowTipsOnStartup(true);
    fixture.seedAccount(QStringLiteral("alice"));
    ASSERT_TRUE(fixture.launch());
    ASSERT_NE(fixture.delegate->tipsView(), nullptr);
    EXPECT_EQ(fixture.screen(), nullptr);
    EXPECT_EQ(fixture.delegate->navigationController(), nullptr);
    fixture.delegate->tipsViewDismissed();
    EXPECT_TRUE(fixture.waitUntilTuned());
    Settings::sharedSettings().setShowTipsOnStartup(false);
}

TEST(ZelkAppDelegateTest, ALaunchIntoTheBackgroundWithBackgroundingOffWaitsForTheForeground) {
    TalkScreenFixture fixture;
    Settings::sharedSettings().setBackgroundingEnabled(false);
    fixture.seedAccount(QStringLiteral("alice"));
    fixture.deviceServices.state = DeviceServices::ApplicationState::Background;
    ZelkLaunchOptions options;
    options.background = true;
    ASSERT_TRUE(fixture.launch(options));
    ASSERT_NE(fixture.screen(), nullptr);
    EXPECT_TRUE(fixture.delegate->isBackgroundDisconnect());
    QCoreApplication::processEvents();
    EXPECT_EQ(fixture.screen()->gandryStatus(), StatusDisconnected);
    // Back in the foreground a sign-in run starts.
    fixture.deviceServices.state = DeviceServices::ApplicationState::Active;
    fixture.delegate->applicationWillEnterForeground();
    EXPECT_TRUE(fixture.waitUntilTuned());
    EXPECT_FALSE(fixture.delegate->isBackgroundDisconnect());
}

// The control connection drops: the disconnected view, a countdown from 10 whose alert first
// shows 9 a second later, then a new sign-in run that tunes and resets the retry count.
TEST(ZelkAppDelegateTest, ALossCountsDownAndSignsInAgain) {
    TalkScreenFixture fixture;
    ManualTimerService clock;
    ASSERT_TRUE(fixture.signIn(QStringLiteral("alice")));
    MainViewController* screen = fixture.screen();
    ASSERT_TRUE(fixture.loseConnection());
    EXPECT_EQ(screen->pttState(), MainViewController::StateDisconnected);
    EXPECT_EQ(screen->pttDisconnectedState(), MainViewController::DisconnectedReconnectAfterCountdown);
    AlertView* alert = fixture.delegate->reconnectionAlert();
    EXPECT_FALSE(alert->isVisible());
    EXPECT_TRUE(fixture.delegate->holdupTaskRunning());

    clock.advance(1000);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->informativeText(), countdownText(9));
    clock.advance(8000);
    EXPECT_EQ(alert->informativeText(), countdownText(1));
    EXPECT_EQ(fixture.delegate->retryCount(), 0);

    clock.advance(1000);
    EXPECT_EQ(fixture.delegate->reconnectionAlert(), nullptr);
    // The same talk screen shrinks, signs in again and comes back.
    ASSERT_TRUE(fixture.waitUntil([&] { return fixture.delegate->retryCount() == 1; }));
    EXPECT_EQ(fixture.screen(), screen);
    ASSERT_TRUE(fixture.waitUntilTuned());
    EXPECT_EQ(fixture.delegate->retryCount(), 0);
    // The hold-up task ends once tuned.
    clock.advance(1000);
    EXPECT_FALSE(fixture.delegate->holdupTaskRunning());
    EXPECT_EQ(fixture.deviceServices.runningTasks(), 0u);
}

TEST(ZelkAppDelegateTest, TheCountdownAlertsButtonGoesBackToTheSignInScreens) {
    TalkScreenFixture fixture;
    ManualTimerService clock;
    ASSERT_TRUE(fixture.signIn(QStringLiteral("alice")));
    ASSERT_TRUE(fixture.loseConnection());
    clock.advance(1000);
    fixture.delegate->reconnectionAlert()->clickButtonAtIndex(0);
    ASSERT_TRUE(fixture.waitUntil(
        [&] { return fixture.screen() == nullptr && fixture.delegate->navigationController() != nullptr; }));
    EXPECT_FALSE(fixture.delegate->isNetworkReconnecting());
    // The stored password stays: the user only left the countdown.
    EXPECT_EQ(Settings::sharedSettings().password(), "secret");
    clock.advance(1000);
    EXPECT_FALSE(fixture.delegate->holdupTaskRunning());
}

// A further failure while the disconnected view is shown restarts the one countdown.
TEST(ZelkAppDelegateTest, AFailureWhileDisconnectedCountsDownOnce) {
    TalkScreenFixture fixture;
    ManualTimerService clock;
    ASSERT_TRUE(fixture.signIn(QStringLiteral("alice")));
    ASSERT_TRUE(fixture.loseConnection());
    clock.advance(3000);
    fixture.screen()->statusChangeConnectionFailed();
    clock.advance(1000);
    const QList<AlertView*> alerts = fixture.delegate->window()->findChildren<AlertView*>();
    int shown = 0;
    for (AlertView* alert : alerts) {
        shown += alert->isVisible() ? 1 : 0;
    }
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(fixture.delegate->reconnectionAlert()->informativeText(), countdownText(9));
}

// A connection that cannot be made at all (the platform refuses it) ends the same way.
TEST(ZelkAppDelegateTest, ARefusedConnectionCountsDownAndTheNextRunTunes) {
    TalkScreenFixture fixture;
    ManualTimerService clock;
    fixture.platform.refuseConnections(-1, true);
    fixture.seedAccount(QStringLiteral("alice"));
    ASSERT_TRUE(fixture.launch());
    ASSERT_TRUE(fixture.waitUntil([&] { return fixture.delegate->reconnectionAlert() != nullptr; }));
    EXPECT_EQ(fixture.screen()->pttState(), MainViewController::StateDisconnected);
    fixture.platform.refuseConnections(-1, false);
    clock.advance(10000);
    ASSERT_TRUE(fixture.waitUntilTuned());
}

TEST(ZelkAppDelegateTest, TerminationDisconnectsAndStartsNoReconnection) {
    TalkScreenFixture fixture;
    ManualTimerService clock;
    ASSERT_TRUE(fixture.signIn(QStringLiteral("alice")));
    MainViewController* screen = fixture.screen();
    fixture.delegate->applicationWillTerminate();
    EXPECT_EQ(screen->gandryClient(), nullptr);
    EXPECT_TRUE(fixture.delegate->isTerminating());
    fixture.delegate->reswitchToMainWithNetworkRetry();
    EXPECT_EQ(fixture.delegate->reconnectionAlert(), nullptr);
}

// Going to the background: an account with backgrounding on stays connected (its activity
// state set to background); a guest, or backgrounding off, disconnects and signs in again at the
// return.
TEST(ZelkAppDelegateTest, TheBackgroundKeepsAccountsWithBackgroundingAndDisconnectsTheRest) {
    struct Case {
        const char* name;
        bool guest;
        bool backgrounding;
        bool staysConnected;
    };
    for (const Case& test : {Case{"account", false, true, true}, Case{"backgrounding off", false, false, false},
                             Case{"guest", true, true, false}}) {
        SCOPED_TRACE(test.name);
        TalkScreenFixture fixture;
        Settings::sharedSettings().setBackgroundingEnabled(test.backgrounding);
        ASSERT_TRUE(test.guest ? fixture.signInAsGuest() : fixture.signIn(QStringLiteral("alice")));
        MainViewController* screen = fixture.screen();
        fixture.deviceServices.state = DeviceServices::ApplicationState::Background;
        fixture.delegate->applicationDidEnterBackground();
        QCoreApplication::processEvents();
        EXPECT_EQ(fixture.delegate->isBackgroundDisconnect(), !test.staysConnected);
        EXPECT_EQ(screen->gandryStatus() == StatusTuned, test.staysConnected);
        if (!test.staysConnected) {
            // The way back to the sign-in screens is blocked: the talk screen waits, disconnected.
            EXPECT_EQ(screen->pttState(), MainViewController::StateDisconnected);
            EXPECT_EQ(fixture.screen(), screen);
        }
        fixture.deviceServices.state = DeviceServices::ApplicationState::Active;
        fixture.delegate->applicationWillEnterForeground();
        EXPECT_FALSE(fixture.delegate->isBackgroundDisconnect());
        EXPECT_TRUE(fixture.waitUntilTuned());
        EXPECT_EQ(fixture.screen(), screen);
    }
    Settings::sharedSettings().setBackgroundingEnabled(true);
}

// A loss in the background reconnects at once the first time; the failure of that attempt
// tells the user and, with no hold-up task left, waits for the keep-alive or the foreground.
// After two or more attempts the tune that succeeds is told too.
TEST(ZelkAppDelegateTest, InTheBackgroundTheFirstLossReconnectsAtOnceAndLaterOnesWait) {
    TalkScreenFixture fixture;
    ManualTimerService clock;
    ASSERT_TRUE(fixture.signIn(QStringLiteral("alice")));
    // The launch's hold-up task ends at its next look, tuned.
    clock.advance(1000);
    FakeDeviceServices& device = fixture.deviceServices;
    device.state = DeviceServices::ApplicationState::Background;
    fixture.delegate->applicationDidEnterBackground();
    ASSERT_FALSE(fixture.delegate->holdupTaskRunning());

    fixture.platform.refuseConnections(-1, true);
    const uint32_t id = fixture.client()->getGandryId();
    ASSERT_TRUE(fixture.platform.dropConnection(fixture.platform.controlConnectionOf(id)));
    // At once, without a countdown or a notification: retry 1 runs, and fails.
    ASSERT_TRUE(fixture.waitUntil([&] { return fixture.delegate->isBackgroundDisconnect(); }));
    EXPECT_EQ(fixture.delegate->retryCount(), 1);
    EXPECT_EQ(fixture.delegate->reconnectionAlert(), nullptr);
    ASSERT_EQ(device.notifications.size(), 1u);
    EXPECT_EQ(device.notifications[0].body,
              StringTable::text(QStringLiteral("ZelkAppDelegate"),
                                QStringLiteral("LOCAL_PUSH_CONNECTION_FAILED_RETRYING_BODY")));
    EXPECT_EQ(device.notifications[0].sound, "disconnect");

    // The keep-alive handler signs in again (credentials are stored); the attempt fails as well.
    fixture.delegate->voipHandlerCallback();
    ASSERT_TRUE(fixture.waitUntil([&] { return fixture.delegate->retryCount() == 2; }));
    ASSERT_TRUE(fixture.waitUntil([&] {
        return fixture.screen()->pttState() == MainViewController::StateDisconnected &&
               fixture.screen()->gandryStatus() == StatusConnectionFailed;
    }));
    EXPECT_EQ(device.notifications.size(), 1u);
    EXPECT_EQ(fixture.delegate->reconnectionAlert(), nullptr);
    // The connections are taken again: the next keep-alive tunes and says so.
    fixture.platform.refuseConnections(-1, false);
    fixture.delegate->voipHandlerCallback();
    ASSERT_TRUE(fixture.waitUntilTuned());
    EXPECT_EQ(fixture.delegate->retryCount(), 0);
    EXPECT_FALSE(fixture.delegate->isBackgroundDisconnect());
    ASSERT_FALSE(device.notifications.empty());
    EXPECT_EQ(device.notifications.back().body,
              formatText(StringTable::text(QStringLiteral("ZelkAppDelegate"), QStringLiteral("LOCAL_PUSH_TUNED_BODY")),
                         {100}));
    EXPECT_EQ(device.notifications.back().sound, "connect");
    // The earlier notification went when the new one came.
    EXPECT_FALSE(device.cancelled.empty());
}

// The idle timer follows disableAutoLock while the talk screen is shown: at the switch only when
// charging; afterwards on every change to charging or full, and off when unplugged.
TEST(ZelkAppDelegateTest, TheIdleTimerFollowsTheSettingAndThePowerSupply) {
    struct Change {
        DeviceServices::BatteryState battery;
        bool idleDisabled;
    };
    TalkScreenFixture fixture;
    Settings::sharedSettings().setDisableAutoLock(true);
    FakeDeviceServices& device = fixture.deviceServices;
    device.battery = DeviceServices::BatteryState::Full;
    ASSERT_TRUE(fixture.signIn(QStringLiteral("alice")));
    ASSERT_TRUE(fixture.waitUntil([&] { return device.monitoring; }));
    // Full at the switch: only charging counts there.
    EXPECT_FALSE(device.idleDisabled);
    for (const Change& change : {Change{DeviceServices::BatteryState::Charging, true},
                                 Change{DeviceServices::BatteryState::Unplugged, false},
                                 Change{DeviceServices::BatteryState::Full, true},
                                 Change{DeviceServices::BatteryState::Unknown, true}}) {
        device.changeBattery(change.battery);
        EXPECT_EQ(device.idleDisabled, change.idleDisabled) << int(change.battery);
    }
    // Back to the sign-in screens: monitoring off, the idle timer on again.
    fixture.screen()->disconnect();
    ASSERT_TRUE(fixture.waitUntil([&] { return fixture.screen() == nullptr; }));
    EXPECT_FALSE(device.monitoring);
    EXPECT_FALSE(device.idleDisabled);
    Settings::sharedSettings().setDisableAutoLock(false);
}

} // namespace
