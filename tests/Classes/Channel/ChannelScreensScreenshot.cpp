// The channel settings and the message log with an expanded recorded whisper, loaded from the
// loopback platform in a real window on a private Xvfb screen: saves
// <build>/screenshots/channel-settings.png, message-log.png, channel-keywords.png and
// channel-admins-markup.png for a person to look at.

#include "Classes/Channel/AudioRecordingMessageCell.h"
#include "Classes/Channel/ChannelAdminsViewController.h"
#include "Classes/Channel/ChannelKeywordsViewController.h"
#include "Classes/Channel/ChannelSettingsViewController.h"
#include "Classes/Channel/ModalAudioController.h"
#include "Classes/Channel/MyMessagesViewController.h"
#include "Classes/Shell/FlipsideViewController.h"

#include "tests/Classes/Channel/ChannelScreensSupport.h"

#include <QtCore/QDir>
#include <QtGui/QScreen>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace {

using namespace ChannelScreenTests;

class ChannelScreensScreenshot : public CChannelScreenFixture {
protected:
    // The settings' modal navigation, as the app shows these screens.
    std::unique_ptr<NavigationController> makeNavigation(QWidget* rootScreen) override {
        return std::make_unique<FlipsideViewController>(rootScreen);
    }
    // Saves the navigation's window; false when it could not be grabbed or written.
    bool shoot(const QString& name) {
        // Let the window manager-less X server draw the settled screen.
        TestSupport::waitUntil([] { return false; }, std::chrono::milliseconds(500));
        const QImage shot = navigation->screen()->grabWindow(navigation->winId()).toImage();
        const QString folder = QStringLiteral(ZELK_SCREENSHOT_DIR);
        return shot.size() == QSize(320, 480) && QDir().mkpath(folder) && shot.save(folder + "/" + name);
    }
};

TEST_F(ChannelScreensScreenshot, ChannelSettings) {
    fixture.platform.seedLock(frequency, true);
    fixture.platform.seedFloorTime(frequency, 45, 30);
    fixture.platform.seedAdmin(frequency, "ann", 2);
    fixture.platform.seedAdmin(frequency, "Bob", 1);
    auto* screen = open(new ChannelSettingsViewController(links));
    ASSERT_TRUE(settled(screen->requestController(), "GandryClientFrequencyBanListService", 2, 1));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(navigation.get()));
    EXPECT_TRUE(screen->lockSwitch()->isChecked());
    EXPECT_EQ(screen->floorTimeField()->text(), "45");
    EXPECT_EQ(screen->manageAdminsButton()->text(), "Admins (2)");
    EXPECT_FALSE(screen->manageBansButton()->isEnabled());
    EXPECT_TRUE(shoot("channel-settings.png"));
}

TEST_F(ChannelScreensScreenshot, MessageLogWithAnExpandedRecording) {
    ModalAudioController coordinator;
    links.modalAudioController = &coordinator;
    const auto add = [&](int type, const std::string& bodyJson, const std::string& arguments = std::string()) {
        fixture.platform.addMessageLogEntry("owner", type, bodyJson, arguments);
    };
    add(1, R"({"BODY":"MESSAGE_LOG_KEY_GIVEN","ARGS":["300"]})");
    add(3, R"({"BODY":"MESSAGE_LOG_FRIEND_REQUEST","ARGS":["ann"]})");
    add(2, R"({"BODY":"MESSAGE_LOG_SHOUTOUT","ARGS":["Bob"]})");
    add(8, R"({"BODY":"MESSAGE_LOG_CHANNEL_ANNOUNCEMENT","ARGS":[300,"Practice moves to Thursday at eight; bring the new songs and a good mood, everyone."]})");
    add(16, R"({"BODY":"MESSAGE_LOG_OFFLINE_WHISPER","ARGS":["cy"]})", "[412,15500]");
    add(9, R"({"BODY":"MESSAGE_LOG_KEY_REQUESTED","ARGS":["dee",300]})");
    auto* screen = open(new MyMessagesViewController(links));
    ASSERT_TRUE(settled(screen->requestController(), "GandryClientMessageLogService", 1, 1));
    ASSERT_EQ(screen->myMessages().size(), 6);
    screen->rowTapped(1);
    auto* cell = dynamic_cast<AudioRecordingMessageCell*>(screen->selectedCell());
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->playTimeLabel()->text(), "00:15");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(navigation.get()));
    EXPECT_TRUE(shoot("message-log.png"));

}

// The keywords screen with its help button, and the admins list with a name that looks like
// markup, shown as typed.
TEST_F(ChannelScreensScreenshot, KeywordsAndANameThatLooksLikeMarkup) {
    auto* keywords = open(new ChannelKeywordsViewController(links));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(navigation.get()));
    EXPECT_TRUE(keywords->findChild<QPushButton*>(QStringLiteral("helpButton"))->isVisible());
    EXPECT_TRUE(shoot("channel-keywords.png"));
    ScreenNavigation::pop(keywords);

    fixture.platform.seedAdmin(frequency, "<h1>BIG</h1><i>ann</i>", 2);
    fixture.platform.seedAdmin(frequency, "Bob", 1);
    auto* admins = open(new ChannelAdminsViewController(links));
    ASSERT_TRUE(settled(admins->requestController(), "ClientGandryAdminService", 4, 1));
    EXPECT_TRUE(shoot("channel-admins-markup.png"));
}

} // namespace
