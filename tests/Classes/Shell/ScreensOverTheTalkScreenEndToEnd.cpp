// Nothing shown over the talk screen outlives it, with the whole app on the loopback platform:
// the message log opened from the message-waiting button closes on every road that ends the
// talk screen (the countdown alert answered after a lost connection, a refused registration
// during a sign-in again, a declined terms page), and every screen that calls the client,
// however it was opened, is closed before the client goes. The program runs under the address
// sanitizer like every test: a screen that reached the gone client would stop it.

#include "Classes/Channel/ChannelSettingsViewController.h"
#include "Classes/Channel/MyMessagesViewController.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/Settings.h"
#include "Classes/Shell/FlipsideStartViewController.h"
#include "Classes/Shell/FlipsideViewController.h"
#include "Classes/Shell/RootViewController.h"
#include "Classes/Social/AllFriendsManagerViewController.h"
#include "Classes/Social/ManageFriendsViewController.h"
#include "Classes/Talk/MainActionSheetsController.h"
#include "tests/Classes/support/ManualTimerService.h"
#include "tests/Classes/support/TalkScreenFixture.h"
#include "tools/testplatform/CScriptedAnswer.h"

#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int frequency = 100;
constexpr int friendRequestEntry = 3;

class ScreensOverTheTalkScreen : public ::testing::Test {
protected:
    void SetUp() override {
        MainViewController::setSettingsMenuMaker([] { return new FlipsideStartViewController; });
    }
    void TearDown() override {
        fixture.reset();
        MainViewController::setSettingsMenuMaker(nullptr);
    }

    QWidget* root() const { return static_cast<QWidget*>(fixture->delegate->rootViewController()); }

    // Signs alice in as the owner of the frequency.
    bool signIn() {
        fixture = std::make_unique<TalkScreenFixture>();
        fixture->platform.seedAdmin(frequency, "alice", 3);
        return fixture->signIn(QStringLiteral("alice"));
    }

    // A message waits; the user opens the log from the message-waiting button and sees it.
    MyMessagesViewController* openLogFromTheMessageWaitingButton() {
        MainViewController* talk = fixture->screen();
        fixture->platform.addMessageLogEntry("alice", friendRequestEntry,
                                             R"({"BODY":"MESSAGE_LOG_FRIEND_REQUEST","ARGS":["bob"]})");
        if (!fixture->waitUntil([&] { return talk->messageWaitingButton()->isVisibleTo(talk); })) {
            return nullptr;
        }
        talk->messageWaitingButton()->click();
        auto* navigation =
            qobject_cast<NavigationController*>(ModalPresentation::presentedViewController(root()));
        auto* log =
            navigation ? qobject_cast<MyMessagesViewController*>(navigation->topViewController()) : nullptr;
        if (log == nullptr || !fixture->waitUntil([&] { return log->myMessages().size() == 1; })) {
            return nullptr;
        }
        return log;
    }

    // The talk screen has gone and the sign-in screens are there.
    bool waitForTheSignInScreens() {
        return fixture->waitUntil([&] {
            return fixture->screen() == nullptr && fixture->delegate->navigationController() != nullptr;
        });
    }

    // Nothing presented on the root, no window but the app's own, and every screen gone.
    void expectEverythingClosed(const std::vector<QPointer<QWidget>>& screens) {
        EXPECT_EQ(ModalPresentation::presentedViewController(root()), nullptr);
        for (QWidget* window : QApplication::topLevelWidgets()) {
            EXPECT_FALSE(window->isVisible() && window != fixture->delegate->window())
                << "left open: " << window->metaObject()->className();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QPointer<QWidget>& screen : screens) {
            EXPECT_TRUE(screen.isNull())
                << "outlived the talk screen: " << (screen ? screen->metaObject()->className() : "");
        }
    }

    std::unique_ptr<TalkScreenFixture> fixture;
};

TEST_F(ScreensOverTheTalkScreen, TheLogClosesWhenTheCountdownAlertIsAnsweredAfterALostConnection) {
    ASSERT_TRUE(signIn());
    QPointer<QWidget> log = openLogFromTheMessageWaitingButton();
    ASSERT_TRUE(log);
    ASSERT_TRUE(fixture->loseConnection());
    fixture->delegate->reconnectionAlert()->clickButtonAtIndex(0);
    ASSERT_TRUE(waitForTheSignInScreens());
    expectEverythingClosed({log});
}

TEST_F(ScreensOverTheTalkScreen, TheLogClosesWhenTheRegistrationIsRefusedWhileSigningInAgain) {
    ASSERT_TRUE(signIn());
    ManualTimerService clock;
    QPointer<QWidget> log = openLogFromTheMessageWaitingButton();
    ASSERT_TRUE(log);
    // The next registration is refused: the password no longer holds.
    TestPlatform::CScriptedAnswer refusal;
    refusal.service = "GandryClientService";
    refusal.method = 0;
    refusal.action = TestPlatform::CScriptedAnswer::CAction::RemoteException;
    refusal.remoteExceptionCode = 1;
    fixture->platform.scriptAnswer(refusal);
    ASSERT_TRUE(fixture->loseConnection());
    // The countdown runs out and the app signs in again, in the same talk screen.
    MainViewController* talk = fixture->screen();
    clock.advance(10000);
    ASSERT_TRUE(fixture->waitUntil([&] { return talk->shownAlert() != nullptr; }));
    EXPECT_EQ(fixture->screen(), talk);
    talk->shownAlert()->clickButtonAtIndex(0);
    ASSERT_TRUE(waitForTheSignInScreens());
    expectEverythingClosed({log});
}

TEST_F(ScreensOverTheTalkScreen, TheLogClosesWhenTheTermsAreDeclined) {
    ASSERT_TRUE(signIn());
    QPointer<QWidget> log = openLogFromTheMessageWaitingButton();
    ASSERT_TRUE(log);
    auto* termsPage = new QWidget;
    fixture->delegate->rootViewController()->presentModalViewController(termsPage, false);
    ASSERT_TRUE(fixture->delegate->handleUrlOpen(QUrl(QStringLiteral("zelk:?terms#no"))));
    ASSERT_TRUE(waitForTheSignInScreens());
    expectEverythingClosed({log});
}

// Every screen that calls the client, opened the ways a user opens them and left with its first
// request under way, closes when the talk screen ends while still connected; so does a screen
// shown on its own and the window it opened.
TEST_F(ScreensOverTheTalkScreen, EveryScreenThatCallsTheClientClosesBeforeTheTalkScreenEnds) {
    ASSERT_TRUE(signIn());
    MainViewController* talk = fixture->screen();
    std::vector<QPointer<QWidget>> screens;
    auto presented = [&] { return ModalPresentation::presentedViewController(root()); };

    talk->settingsButtonPressed();
    auto* settings = qobject_cast<FlipsideViewController*>(presented());
    ASSERT_NE(settings, nullptr);
    auto* menu = qobject_cast<FlipsideStartViewController*>(settings->topViewController());
    ASSERT_NE(menu, nullptr);
    menu->channelSettingsPressed();
    auto* channel = qobject_cast<ChannelSettingsViewController*>(settings->topViewController());
    ASSERT_NE(channel, nullptr);
    channel->manageAdminsPressed();
    channel->manageFrequencyBansPressed();
    channel->manageKeysButtonPressed();
    channel->announcementButtonPressed();
    menu->myAccountPressed();
    menu->myMessagesPressed();
    menu->myKeysPressed();
    menu->myFriendsPressed();
    auto* overview = qobject_cast<AllFriendsManagerViewController*>(settings->topViewController());
    ASSERT_NE(overview, nullptr);
    overview->addPressed();
    overview->addSheet()->clickButtonAtIndex(0);
    ASSERT_NE(overview->presentedSearch(), nullptr);
    screens.push_back(overview->presentedSearch());
    for (QWidget* screen : settings->viewControllers()) {
        screens.push_back(screen);
    }
    screens.push_back(settings);

    talk->mwiButtonPressed();
    screens.push_back(presented());
    talk->friendsButtonPressed();
    auto* friends = qobject_cast<ManageFriendsViewController*>(presented());
    ASSERT_NE(friends, nullptr);
    screens.push_back(friends);
    screens.push_back(friends->overview());
    talk->mainActionSheetButtonPressedType(ACTION_SHEET_CHANNELS_LIST);
    screens.push_back(presented());
    talk->mainActionSheetButtonPressedType(ACTION_SHEET_WHISPER_IGNORE_LIST);
    screens.push_back(presented());

    // The settings' menu shown on its own opens what it pushes as windows of their own.
    auto* lonely = new FlipsideStartViewController;
    lonely->setAttribute(Qt::WA_DeleteOnClose);
    lonely->show();
    screens.push_back(lonely);
    const QList<QWidget*> windowsBefore = QApplication::topLevelWidgets();
    lonely->myMessagesPressed();
    lonely->channelSettingsPressed();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!windowsBefore.contains(window) && window->isVisible()) {
            screens.push_back(window);
        }
    }
    ASSERT_EQ(screens.size(), 20u);
    for (const QPointer<QWidget>& screen : screens) {
        ASSERT_TRUE(screen);
    }

    fixture->delegate->switchToNavigation();
    ASSERT_TRUE(waitForTheSignInScreens());
    expectEverythingClosed(screens);
}

} // namespace
