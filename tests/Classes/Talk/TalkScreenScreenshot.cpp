// The talk screen's public view with someone speaking, in a real window under Xvfb: saves
// <build>/screenshots/public-view-speaker.png for a person to look at, and checks that the window
// shows the digits, the speaker line and the talk button in their colours.
#include "Classes/Services/Colors.h"
#include "Classes/Services/Settings.h"
#include "Classes/Talk/ChannelFrequencyView.h"
#include "Classes/Talk/CustomFontLCDDot.h"
#include "Classes/Talk/MainViewController.h"
#include "Classes/Talk/SliderDialView.h"
#include "Classes/Talk/UIStickButton.h"
#include "tests/Classes/support/AnimationTestSupport.h"
#include "tests/Classes/support/ScreenshotTestSupport.h"
#include "tests/support/QtTestSupport.h"

#include "BroadcastParticipantAttributes.pb.h"

#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

namespace {

ParticipantPointer participant(std::uint32_t id, const char* name) {
    BroadcastParticipantAttributes attributes;
    attributes.set_name(name);
    return ParticipantPointer(new Participant(id, attributes));
}

TEST(TalkScreenScreenshot, PublicViewWithASpeaker) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through xvfb-test-env.sh";
    Settings::sharedSettings().setChannel(100);
    MainViewController screen;
    screen.setWindowTitle("Zelk");
    QPalette black = screen.palette();
    black.setColor(QPalette::Window, Qt::black);
    screen.setPalette(black);
    screen.setAutoFillBackground(true);
    screen.startup();

    ChannelFrequencyView* display = screen.frequencyDisplay();
    display->setMinimum(1);
    display->setMaximum(999);
    display->setFrequency(100);
    screen.switchToMainActive(true);
    screen.dial()->show();
    screen.switchPublicState(MainViewController::PublicIdle);
    screen.switchToPublicState();
    screen.addChannelParticipant(participant(1, "ann"));
    screen.addChannelParticipant(participant(2, "echo"));
    screen.addChannelParticipant(participant(3, ""));
    screen.floorAudioDidStartFromSource(2);

    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    TestSupport::finishAnimations(&screen);
    // Let the window manager-less X server draw the first frames.
    TestSupport::waitUntil([] { return false; }, std::chrono::milliseconds(500));
    TestSupport::finishAnimations(&screen);
    TestSupport::waitUntil([] { return false; }, std::chrono::milliseconds(200));

    const QImage shot = screen.screen()->grabWindow(screen.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(320, 568));
    const QString folder = QStringLiteral(ZELK_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(shot.save(folder + "/public-view-speaker.png"));

    EXPECT_EQ(display->channelActionLabel()->text(), "echo is talking");
    EXPECT_EQ(screen.usersCountLabel()->text(), "3 users");
    // The digits glow green; the talk button wears red while someone else talks.
    const QRect digits = display->digit(1)->geometry().translated(display->mapTo(&screen, QPoint(0, 0)));
    EXPECT_GT(TestSupport::pixelsNear(shot, digits, Colors::pttGreen()), 30);
    const QRect button = screen.talkButton()->geometry();
    EXPECT_GT(TestSupport::pixelsNear(shot, button, QColor(230, 30, 30)), 200);
}

} // namespace
