// The talk screen's dial, frequency display, talk button and level bars in a real window under
// Xvfb: saves <build>/screenshots/talk-views.png for a person to look at, and checks that the
// window shows the digits and the dial in their colours.
#include "Classes/Services/Colors.h"
#include "Classes/Services/Participant.h"
#include "Classes/Talk/AudioBarsView.h"
#include "Classes/Talk/ChannelFrequencyView.h"
#include "Classes/Talk/SliderDialView.h"
#include "Classes/Talk/UIStickButton.h"
#include "tests/Classes/support/ScreenshotTestSupport.h"
#include "tests/support/QtTestSupport.h"

#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

namespace {

TEST(TalkViewsScreenshot, DialDisplayAndTalkButtonInARealWindow) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through xvfb-test-env.sh";
    QWidget screen;
    screen.setWindowTitle("Zelk");
    screen.setFixedSize(320, 480);
    QPalette black = screen.palette();
    black.setColor(QPalette::Window, Qt::black);
    screen.setPalette(black);
    screen.setAutoFillBackground(true);

    auto* display = new ChannelFrequencyView(10, 130, &screen);
    display->setMinimum(1);
    display->setMaximum(999);
    display->setFrequency(250);
    display->channelNameLabel()->setText("Zelk Lounge");
    display->setLanguageISO("en");
    Participant speaker;
    speaker.setName("ann");
    speaker.setVoteOutStatus(1);
    display->setFloorParticipant(speaker);

    auto* bars = new AudioBarsView(QRect(0, 140, 320, 98), 1, &screen);
    bars->setAudioLevel(0.34f);

    auto* dial = new SliderDialView(QRect(0, 250, 320, 80), &screen);
    dial->setSliderSteps(5);
    dial->setDelegate(display);

    auto* talk = new UIStickButton(&screen);
    talk->setGeometry(85, 345, 150, 120);
    talk->setText("TALK");
    talk->setStyleSheet("QPushButton { color: black; font: bold 28px; border-radius: 60px;"
                        " background: qradialgradient(cx:0.5, cy:0.4, radius:0.6, fx:0.5, fy:0.3,"
                        " stop:0 #7be08a, stop:1 #2a7a36); }"
                        " QPushButton:pressed { background: #1e5a28; }");

    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    // Let the window manager-less X server draw the first frames.
    TestSupport::waitUntil([] { return false; }, std::chrono::milliseconds(500));

    const QImage shot = screen.screen()->grabWindow(screen.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(320, 480));
    const QString folder = QStringLiteral(ZELK_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(shot.save(folder + "/talk-views.png"));

    // The digits glow green; the ridges of the dial are grey; the talk button is green.
    EXPECT_GT(TestSupport::pixelsNear(shot, QRect(115, display->y() + 28, 90, 40), Colors::pttGreen()), 50);
    EXPECT_GT(TestSupport::pixelsNear(shot, QRect(60, 262, 200, 56), QColor(70, 70, 70)), 200);
    EXPECT_GT(TestSupport::pixelsNear(shot, QRect(125, 360, 70, 30), QColor(0x5a, 0xc0, 0x6a)), 50);
}

} // namespace
