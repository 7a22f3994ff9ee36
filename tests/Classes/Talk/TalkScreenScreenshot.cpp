// The talk screen signed in to the loopback platform, with the platform's participant "echo"
// speaking on the floor, in a real window under Xvfb: saves
// <build>/screenshots/public-view-speaker.png for a person to look at, and checks that the window
// shows the digits, the speaker line and the talk button in their colours.
#include "Classes/Services/Colors.h"
#include "Classes/Talk/ChannelFrequencyView.h"
#include "Classes/Talk/CustomFontLCDDot.h"
#include "Classes/Talk/UIStickButton.h"
#include "tests/Classes/support/AnimationTestSupport.h"
#include "tests/Classes/support/ScreenshotTestSupport.h"
#include "tests/Classes/support/TalkScreenFixture.h"

#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

namespace {

TEST(TalkScreenScreenshot, PublicViewWithASpeaker) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through xvfb-test-env.sh";
    TestPlatform::CPlatformOptions options = TalkScreenFixture::accountOptions();
    options.demoParticipant = true;
    options.demoGreetingPeriod = std::chrono::milliseconds(300);
    TalkScreenFixture fixture(options, CVirtualAudioDevice::ModeRealTime);
    ASSERT_TRUE(fixture.signIn("alice"));
    MainViewController* screen = fixture.screen();
    ASSERT_TRUE(fixture.waitUntil([&] { return screen->pttPublicState() == MainViewController::PublicListening; }));

    QWidget* window = fixture.delegate->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The views' animations end, and the X server without a window manager draws the frames.
    TestSupport::finishAnimations(window);
    TestSupport::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    ASSERT_EQ(screen->pttPublicState(), MainViewController::PublicListening);

    const QImage shot = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(320, 568));
    const QString folder = QStringLiteral(ZELK_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(shot.save(folder + "/public-view-speaker.png"));

    ChannelFrequencyView* display = screen->frequencyDisplay();
    EXPECT_EQ(display->channelActionLabel()->text(), "echo is talking");
    EXPECT_EQ(screen->usersCountLabel()->text(), "2 users");
    // The digits glow green; the talk button wears red while someone else talks.
    const QPoint origin = screen->mapTo(window, QPoint(0, 0));
    const QRect digits = display->digit(1)->geometry().translated(display->mapTo(screen, QPoint(0, 0)) + origin);
    EXPECT_GT(TestSupport::pixelsNear(shot, digits, Colors::pttGreen()), 30);
    EXPECT_GT(TestSupport::pixelsNear(shot, screen->talkButton()->geometry().translated(origin), QColor(230, 30, 30)),
              200);
}

} // namespace
