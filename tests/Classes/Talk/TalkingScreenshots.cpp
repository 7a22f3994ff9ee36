// The talk screen while talking and whispering, signed in to the loopback platform with Bob (a
// friend) on the same frequency, in a real window under Xvfb: saves the own floor with its
// countdown, the whisper view with Bob selected and the friends view with Bob's incoming whisper
// under <build>/screenshots/ for a person to look at, and checks the talk button's colour in each.
#include "Classes/Audio/AUAudioController.h"
#include "Classes/Services/Colors.h"
#include "Classes/Services/Settings.h"
#include "Classes/Talk/ChannelFrequencyView.h"
#include "Classes/Talk/UIStickButton.h"
#include "Classes/Talk/UsersViewController.h"
#include "QXAudio/CAURecorder.h"
#include "tests/Classes/support/AnimationTestSupport.h"
#include "tests/Classes/support/ScreenshotTestSupport.h"
#include "tests/Classes/support/TalkScreenFixture.h"
#include "tests/Client/TalkTestSupport.h"

#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

QImage grab(TalkScreenFixture& fixture, const QString& name) {
    QWidget* window = fixture.delegate->window();
    TestSupport::finishAnimations(window);
    TestSupport::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    const QImage shot =
        window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QString folder = QStringLiteral(ZELK_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    shot.save(folder + "/" + name);
    return shot;
}

TEST(TalkingScreenshots, OwnFloorWhisperViewAndIncomingFriendWhisper) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through xvfb-test-env.sh";
    TestPlatform::CPlatformOptions options = TalkScreenFixture::accountOptions();
    options.floorTimeLimitSeconds = 30;
    TalkScreenFixture fixture(options);
    ParticipantDndStatus loud;
    Settings::sharedSettings().setDNDStatus(loud);
    fixture.platform.setFriendStatus("alice", "bob", 3);
    fixture.platform.setFriendStatus("bob", "alice", 3);
    ASSERT_TRUE(fixture.signIn("alice"));
    ClientTests::CTalker bob(fixture.platform);
    ASSERT_TRUE(bob.signIn("bob", "secret") && bob.tune(100));
    MainViewController* screen = fixture.screen();
    const uint32_t bobId = bob.client->getGandryId();
    ASSERT_TRUE(fixture.waitUntil([&] {
        return !screen->channelUsersArray().getParticipantWithId(bobId).isNull() &&
               !screen->friendsUsersArray().getParticipantWithId(bobId).isNull();
    }));
    QWidget* window = fixture.delegate->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QPoint origin = screen->mapTo(window, QPoint(0, 0));
    const QRect button = screen->talkButton()->geometry().translated(origin);

    // The own floor: the countdown runs once the start-of-talk sound has played.
    screen->pttButtonPressed();
    ASSERT_TRUE(fixture.waitUntil([&] {
        fixture.device.advance(2);
        CAURecorder* recorder = screen->audioController()->getFloorRecorder();
        return recorder != nullptr && recorder->isRunning();
    }));
    EXPECT_TRUE(screen->frequencyDisplay()->timerStarted());
    const QImage floor = grab(fixture, "own-floor-countdown.png");
    EXPECT_GT(TestSupport::pixelsNear(floor, button, Colors::pttGreen()), 200);
    screen->pttButtonReleased();
    ASSERT_TRUE(
        fixture.waitUntil([&] { return screen->pttPublicState() == MainViewController::PublicIdle; }));

    // The whisper view with Bob's row selected: the amber talk button.
    screen->switchToWhisperState();
    screen->whisperList()->selectIndexAnimated(
        static_cast<int>(screen->channelUsersArray().getParticipantIndexWithName("bob")), false);
    screen->userSelected(screen->whisperList());
    const QImage whisper = grab(fixture, "whisper-view-selected.png");
    EXPECT_GT(TestSupport::pixelsNear(whisper, button, Colors::pttAmber()), 200);

    // Bob whispers: the friends view comes forward with the red talk button and his name.
    const size_t from = bob.count();
    ASSERT_EQ(bob.client->requestWhisper(fixture.client()->getGandryId()), 1);
    ASSERT_TRUE(bob.waitFor("subStatus", SubStatusWhispering, from));
    ASSERT_TRUE(fixture.waitUntil(
        [&] { return screen->pttFriendsWhisperState() == MainViewController::WhisperIncoming; }));
    const QImage incoming = grab(fixture, "friends-view-incoming-whisper.png");
    EXPECT_GT(TestSupport::pixelsNear(incoming, button, QColor(230, 30, 30)), 200);

    const size_t ended = bob.count();
    ASSERT_EQ(bob.client->releaseWhisper(), 1);
    ASSERT_TRUE(bob.waitFor("subStatus", SubStatusIdle, ended));
    ASSERT_TRUE(fixture.waitUntil(
        [&] { return screen->pttFriendsWhisperState() != MainViewController::WhisperIncoming; }));
}

} // namespace
