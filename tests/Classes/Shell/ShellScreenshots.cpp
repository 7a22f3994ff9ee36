// The app's own window under Xvfb against the loopback platform: the talk screen's
// authentication view while it signs in, and its disconnected view with the reconnection
// countdown a second after a loss. Saves <build>/screenshots/shell-authentication.png and
// shell-disconnected-countdown.png for a person to look at; and the alert of a push with a page
// to view (shell-push-alert.png); the alert of keys that cannot be set up
// (shell-keys-failure.png).

#include "Classes/Account/GuestSignInViewController.h"
#include "Classes/Account/StartPageViewController.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Shell/FlipsideStartViewController.h"
#include "Classes/Shell/FlipsideViewController.h"
#include "Classes/Shell/MainNavigationController.h"
#include "Classes/Shell/RootViewController.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/Talk/MainViewController.h"
#include "tests/Classes/support/ManualTimerService.h"
#include "tests/Classes/support/TalkScreenFixture.h"

#include <QtCore/QDir>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextBrowser>

#include <gtest/gtest.h>

namespace {

// The window's area of the screen, with an alert on show over it (a window of its own, centred
// over the app's).
QImage shoot(QWidget* window) {
    // Let the X server without a window manager draw the first frames.
    TestSupport::waitUntil([] { return false; }, std::chrono::milliseconds(700));
    return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

void save(const QImage& shot, const QString& name) {
    const QString folder = QStringLiteral(ZELK_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(shot.save(folder + QLatin1Char('/') + name));
}

// Pixels of the region close to the colour.
int pixelsNear(const QImage& image, const QRect& region, const QColor& color) {
    int count = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            count += std::abs(pixel.red() - color.red()) < 30 && std::abs(pixel.green() - color.green()) < 30 &&
                             std::abs(pixel.blue() - color.blue()) < 30
                         ? 1
                         : 0;
        }
    }
    return count;
}

// Pixels of the region that are neither black nor near it.
int litPixels(const QImage& image, const QRect& region) {
    int count = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            count += qGray(image.pixel(x, y)) > 100 ? 1 : 0;
        }
    }
    return count;
}

TEST(ShellScreenshots, AuthenticationViewAndDisconnectedViewWithTheCountdown) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through xvfb-test-env.sh";
    TalkScreenFixture fixture;
    ManualTimerService clock;
    // The registration is never answered: the run rests in the authentication view.
    TestPlatform::CScriptedAnswer hold;
    hold.service = "GandryClientService";
    hold.method = 0;
    hold.action = TestPlatform::CScriptedAnswer::CAction::NeverAnswer;
    fixture.platform.scriptAnswer(hold);
    fixture.seedAccount(QStringLiteral("alice"));
    ASSERT_TRUE(fixture.launch());
    QWidget* window = fixture.delegate->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    MainViewController* screen = fixture.screen();
    ASSERT_TRUE(fixture.waitUntil([&] { return screen->gandryStatus() == StatusRegistering; }));
    ASSERT_TRUE(fixture.waitUntil([&] {
        return screen->authenticationLabel()->text() ==
               StringTable::text(QStringLiteral("MainViewController"), QStringLiteral("AUTHENTICATION_STATE_AUTHENTICATING"));
    }));
    const QImage authentication = shoot(window);
    ASSERT_EQ(authentication.size(), QSize(320, 568));
    save(authentication, QStringLiteral("shell-authentication.png"));
    // The text is light grey.
    const QRect text = screen->authenticationLabel()->geometry();
    EXPECT_GT(pixelsNear(authentication, text, QColor(204, 204, 204)), 30);

    // The connection ends: the disconnected view, and a second later the countdown.
    fixture.client()->disconnect();
    ASSERT_TRUE(fixture.waitUntil([&] { return fixture.delegate->reconnectionAlert() != nullptr; }));
    clock.advance(1000);
    AlertView* alert = fixture.delegate->reconnectionAlert();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
    EXPECT_EQ(alert->informativeText(),
              formatText(StringTable::text(QStringLiteral("ZelkAppDelegate"),
                                           QStringLiteral("ALERT_COULD_NOT_CONNECT_RETRYING_BODY")),
                         {9}));
    const QImage disconnected = shoot(window);
    save(disconnected, QStringLiteral("shell-disconnected-countdown.png"));
    EXPECT_EQ(screen->pttState(), MainViewController::StateDisconnected);
    // The alert's box lights the middle of the screen.
    EXPECT_GT(litPixels(disconnected, QRect(60, 234, 200, 100)), 2000);
}

TEST(ShellScreenshots, PushAlertWithItsTwoButtons) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through xvfb-test-env.sh";
    TalkScreenFixture fixture;
    ASSERT_TRUE(fixture.signIn(QStringLiteral("alice")));
    QWidget* window = fixture.delegate->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    fixture.delegate->didReceiveRemoteNotification(
        QJsonDocument::fromJson(R"({"zelk":{"web-id":"w1"},"aps":{"alert":"Frequency 123 is live tonight."}})").object());
    AlertView* alert = fixture.delegate->pushAlert();
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
    ASSERT_EQ(alert->numberOfButtons(), 2);
    const QImage shot = shoot(window);
    save(shot, QStringLiteral("shell-push-alert.png"));
    EXPECT_GT(litPixels(shot, QRect(60, 234, 200, 100)), 2000);
}

// The alert of keys that cannot be set up (a damaged key store), over the authentication view:
// shell-keys-failure.png.
TEST(ShellScreenshots, KeysThatCannotBeSetUp) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through xvfb-test-env.sh";
    TalkScreenFixture fixture;
    fixture.seedAccount(QStringLiteral("alice"));
    ASSERT_TRUE(fixture.damageKeyItems());
    ASSERT_TRUE(fixture.launch());
    QWidget* window = fixture.delegate->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    MainViewController* screen = fixture.screen();
    ASSERT_TRUE(fixture.waitUntil([&] { return screen->shownAlert() != nullptr; }));
    AlertView* alert = screen->shownAlert();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
    ASSERT_EQ(alert->numberOfButtons(), 2);
    const QImage shot = shoot(window);
    save(shot, QStringLiteral("shell-keys-failure.png"));
    EXPECT_GT(litPixels(shot, QRect(60, 234, 200, 100)), 2000);
}

// The sign-in screens as a launch without credentials shows them: the start page with a user
// name filled in, and the guest terms page pushed from it. Saves signin-start-page.png and
// signin-guest-page.png.
TEST(ShellScreenshots, StartPageAndGuestPage) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through xvfb-test-env.sh";
    TalkScreenFixture fixture;
    fixture.seedAccount(QStringLiteral("carol"), QString(""));
    ASSERT_TRUE(fixture.launch());
    QWidget* window = fixture.delegate->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    MainNavigationController* navigation = fixture.delegate->navigationController();
    ASSERT_NE(navigation, nullptr);
    StartPageViewController* page = navigation->startPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(fixture.waitUntil([&] { return page->isVisible(); }));
    const QImage start = shoot(window);
    ASSERT_EQ(start.size(), QSize(320, 568));
    save(start, QStringLiteral("signin-start-page.png"));
    // The sign-in button's label and the Facebook button are drawn.
    const QPoint signIn = page->signInButton()->mapTo(window, QPoint(0, 0));
    EXPECT_GT(litPixels(start, QRect(signIn, page->signInButton()->size())), 30);

    page->guestButton()->click();
    auto* guest = qobject_cast<GuestSignInViewController*>(navigation->topViewController());
    ASSERT_NE(guest, nullptr);
    ASSERT_TRUE(fixture.waitUntil([&] { return guest->isVisible(); }));
    const QImage terms = shoot(window);
    save(terms, QStringLiteral("signin-guest-page.png"));
    // The terms' light box fills the middle of the page.
    const QPoint box = guest->termsText()->mapTo(window, QPoint(0, 0));
    EXPECT_GT(litPixels(terms, QRect(box, guest->termsText()->size())), 5000);
}

// The settings menu of an owner of the frequency, opened with the talk screen's settings button.
// Saves settings-menu.png.
TEST(ShellScreenshots, SettingsMenu) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through xvfb-test-env.sh";
    TalkScreenFixture fixture;
    fixture.platform.seedAdmin(100, "alice", 3);
    MainViewController::setSettingsMenuMaker([] { return new FlipsideStartViewController; });
    ASSERT_TRUE(fixture.signIn(QStringLiteral("alice")));
    QWidget* window = fixture.delegate->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    fixture.screen()->findChild<QPushButton*>(QStringLiteral("settingsButton"))->click();
    auto* navigation = qobject_cast<FlipsideViewController*>(
        ModalPresentation::presentedViewController(static_cast<QWidget*>(fixture.delegate->rootViewController())));
    ASSERT_NE(navigation, nullptr);
    auto* menu = qobject_cast<FlipsideStartViewController*>(navigation->topViewController());
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(fixture.waitUntil([&] { return menu->isVisible(); }));
    const QImage shot = shoot(window);
    MainViewController::setSettingsMenuMaker(nullptr);
    ASSERT_EQ(shot.size(), QSize(320, 568));
    save(shot, QStringLiteral("settings-menu.png"));
    // The channel-settings row is drawn, and the navigation's Done button.
    const QPushButton* row = menu->channelSettingsButton();
    EXPECT_GT(litPixels(shot, QRect(row->mapTo(window, QPoint(0, 0)), row->size())), 200);
    const QPushButton* done = navigation->doneButton();
    EXPECT_GT(litPixels(shot, QRect(done->mapTo(window, QPoint(0, 0)), done->size())), 20);
}

} // namespace
