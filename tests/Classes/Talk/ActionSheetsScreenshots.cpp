// The talk screen's sheets and the featured channels in a real window under Xvfb, signed in to the
// loopback platform with its participant "echo" on the floor: saves participant-sheet.png,
// audio-sheet.png and featured-channels.png under <build>/screenshots/ for a person to look at,
// and checks the red of the destructive entry and the rows of the listing.
#include "Classes/Channel/FeaturedChannelsViewController.h"
#include "Classes/Services/ActionSheet.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/Settings.h"
#include "Classes/Shell/RootViewController.h"
#include "Classes/Talk/MainActionSheetsController.h"
#include "tests/Classes/support/AnimationTestSupport.h"
#include "tests/Classes/support/ScreenshotTestSupport.h"
#include "tests/Classes/support/TalkScreenFixture.h"

#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QListWidget>

#include <gtest/gtest.h>

namespace {

QImage shoot(QWidget* window, const char* name) {
    TestSupport::finishAnimations(window);
    TestSupport::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    const QImage shot = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QString folder = QStringLiteral(ZELK_SCREENSHOT_DIR);
    EXPECT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(shot.save(folder + "/" + name));
    return shot;
}

TEST(ActionSheetsScreenshots, ParticipantSheetAudioSheetAndFeaturedChannels) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through xvfb-test-env.sh";
    TestPlatform::CPlatformOptions options = TalkScreenFixture::accountOptions();
    options.demoParticipant = true;
    options.demoGreetingPeriod = std::chrono::milliseconds(300);
    TalkScreenFixture fixture(options, CVirtualAudioDevice::ModeRealTime);
    ParticipantDndStatus muted;
    muted.set_public_dnd(DND_PUBLIC_MUTE);
    muted.set_whisper_dnd(DND_WHISPER_MUTE_CHANNEL);
    Settings::sharedSettings().setDNDStatus(muted);
    ASSERT_TRUE(fixture.signIn("alice"));
    MainViewController* screen = fixture.screen();
    QWidget* window = fixture.delegate->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(fixture.waitUntil([&] { return screen->pttPublicState() == MainViewController::PublicListening; }));

    // The speaker's sheet from the frequency display, vote-out in red at the top.
    screen->frequencyTouchGestureMade();
    ActionSheet* sheet = screen->actionSheetsController()->shownSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(screen->actionSheetsController()->currentButtons()[0], ACTION_SHEET_VOTE_OUT);
    const QImage participantShot = shoot(window, "participant-sheet.png");
    const QRect sheetArea(sheet->mapTo(window, QPoint(0, 0)), sheet->size());
    EXPECT_GT(TestSupport::pixelsNear(participantShot, sheetArea, QColor(0xc0, 0x39, 0x2b)), 500);
    sheet->clickButtonAtIndex(sheet->cancelButtonIndex());

    // The audio sheet with public and channel whispers muted: no red entry.
    screen->audioControlButtonPressed();
    sheet = screen->actionSheetsController()->shownSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->numberOfButtons(), 4);
    const QImage audioShot = shoot(window, "audio-sheet.png");
    EXPECT_EQ(TestSupport::pixelsNear(audioShot, QRect(sheet->mapTo(window, QPoint(0, 0)), sheet->size()),
                                      QColor(0xc0, 0x39, 0x2b)),
              0);
    sheet->clickButtonAtIndex(sheet->cancelButtonIndex());

    // The channels listing, all of them.
    screen->mainActionSheetButtonPressedType(ACTION_SHEET_CHANNELS_LIST);
    auto* featured = qobject_cast<FeaturedChannelsViewController*>(
        ModalPresentation::presentedViewController(fixture.delegate->rootViewController()));
    ASSERT_NE(featured, nullptr);
    ASSERT_TRUE(fixture.waitUntil([&] { return featured->channelsTableView()->count() > 0; }));
    shoot(window, "featured-channels.png");
}

} // namespace
