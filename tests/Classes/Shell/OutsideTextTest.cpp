// Text from servers and other users, fed through each road of the app that shows it, is shown as
// typed: markup stays text, a picture it names is never read (no file of the user's is opened,
// no open() that could block on a pipe), and it does not reshape the screen. The whole app runs
// against the loopback platform.

#include "Classes/Channel/ChannelAdminsViewController.h"
#include "Classes/Channel/ChannelScreenSupport.h"
#include "Classes/Channel/FrequencyBanListViewController.h"
#include "Classes/Channel/ManageChannelKeysViewController.h"
#include "Classes/Channel/MyMessagesViewController.h"
#include "Classes/Services/NavigationController.h"
#include "Classes/Services/Participant.h"
#include "Classes/Services/PlainTextLabels.h"
#include "Classes/Talk/ChannelFrequencyView.h"
#include "Classes/Talk/UsersViewController.h"
#include "tests/Classes/support/TalkScreenFixture.h"

#include "BroadcastNodeUpdateRequest.pb.h"
#include "BroadcastParticipantUpdateRequest.pb.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <functional>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr uint32_t kUpdateNode = 0;
constexpr uint32_t kUpdateParticipant = 1;
constexpr uint32_t kMarkupId = 501;
constexpr int kShoutout = 2;
constexpr int kOfflineWhisper = 16;

// A picture of the user's that the markup names; every opening of the file is seen.
class WatchedPicture {
public:
    WatchedPicture() {
        QImage picture(200, 200, QImage::Format_RGB32);
        picture.fill(Qt::red);
        picture.save(path());
        watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(watch, path().toLocal8Bit().constData(), IN_OPEN);
    }
    ~WatchedPicture() { ::close(watch); }
    WatchedPicture(const WatchedPicture&) = delete;
    WatchedPicture& operator=(const WatchedPicture&) = delete;

    QString path() const { return folder.filePath(QStringLiteral("picture.png")); }
    // Whether the file was opened since the last look.
    bool opened() const {
        char events[4096];
        bool any = false;
        while (::read(watch, events, sizeof events) > 0) {
            any = true;
        }
        return any;
    }

private:
    QTemporaryDir folder;
    int watch = -1;
};

// The visible label under the root that shows the text (a part of its text), or null.
QLabel* labelShowing(const QWidget* root, const QString& text) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->text().contains(text)) {
            return label;
        }
    }
    return nullptr;
}

class OutsideTextTest : public ::testing::Test {
protected:
    static TestPlatform::CPlatformOptions options() {
        TestPlatform::CPlatformOptions result = TalkScreenFixture::accountOptions();
        result.accounts.setFrequencyOwner(100, "alice");
        return result;
    }

    void SetUp() override {
        const std::string name = markup.toStdString();
        fixture.platform.seedAdmin(100, name, 2);
        fixture.platform.seedBan(100, name, 1600000000);
        fixture.platform.seedKey(100, name, 1, 1600000000, 0);
        const QJsonObject message{{QStringLiteral("BODY"), QStringLiteral("MESSAGE_LOG_SHOUTOUT")},
                                  {QStringLiteral("ARGS"), QJsonArray{markup}}};
        const std::string body = QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString();
        fixture.platform.addMessageLogEntry("alice", kShoutout, body);
        fixture.platform.addMessageLogEntry("alice", kOfflineWhisper, body, "[412,15500]");
        ASSERT_TRUE(fixture.signIn(QStringLiteral("alice")));
        links = TalkScreenLinks::of(fixture.screen());
        // Another participant, named with the markup, tunes in.
        BroadcastParticipantUpdateRequest arrival;
        BroadcastParticipantUpdate* update = arrival.add_updates();
        update->set_gandry_id(kMarkupId);
        update->set_update_type(PARTICIPANT_UPDATE_TUNE);
        update->mutable_attributes()->set_name(name);
        ASSERT_TRUE(fixture.callOnBroadcastConnection(kUpdateParticipant, arrival));
        ASSERT_TRUE(fixture.waitUntil(
            [&] { return fixture.screen()->channelUsersArray().getParticipantIndexWithName(markup) >= 0; }));
        navigation = std::make_unique<NavigationController>(new QWidget);
        navigation->resize(320, 480);
        navigation->show();
    }

    // Opens a list screen on the navigation and waits until a label shows the markup.
    QLabel* openShowing(QWidget* screen) {
        navigation->pushViewController(screen, false);
        QLabel* shown = nullptr;
        fixture.waitUntil([&] { return (shown = labelShowing(screen, markup)) != nullptr; });
        return shown;
    }

    WatchedPicture picture;
    const QString markup = QStringLiteral("<h1>BIG</h1><img src=\"%1\">").arg(picture.path());
    TalkScreenFixture fixture{options()};
    TalkScreenLinks links;
    std::unique_ptr<NavigationController> navigation;
};

TEST_F(OutsideTextTest, MarkupFromOutsideIsShownAsTyped) {
    MainViewController* talk = fixture.screen();
    struct Road {
        const char* name;
        std::function<QLabel*()> show;
    };
    const Road roads[] = {
        {"the frequency's topic",
         [&]() -> QLabel* {
             BroadcastNodeUpdateRequest topic;
             topic.set_node_id(100);
             topic.mutable_attributes()->set_topic(markup.toStdString());
             return fixture.callOnBroadcastConnection(kUpdateNode, topic) ? talk->frequencyDisplay()->channelNameLabel()
                                                                  : nullptr;
         }},
        {"the speaker line",
         [&]() -> QLabel* {
             const ParticipantPointer speaker =
                 talk->channelUsersArray().getParticipantAtIndex(talk->channelUsersArray().getParticipantIndexWithName(markup));
             talk->frequencyDisplay()->setFloorParticipant(*speaker);
             return talk->frequencyDisplay()->channelActionLabel();
         }},
        {"the users list", [&] { return labelShowing(talk->whisperList(), markup); }},
        {"the whisper line",
         [&] {
             talk->switchToWhisperState();
             talk->whisperList()->selectIndexAnimated(
                 static_cast<int>(talk->channelUsersArray().getParticipantIndexWithName(markup)), false);
             talk->userSelected(talk->whisperList());
             talk->switchWhisperState(MainViewController::WhisperFailed);
             return talk->whisperTextLabel();
         }},
        {"a message of the log", [&] { return openShowing(new MyMessagesViewController(links)); }},
        {"an admin's name", [&] { return openShowing(new ChannelAdminsViewController(links)); }},
        {"a banned name", [&] { return openShowing(new FrequencyBanListViewController(links)); }},
        {"a key holder's name", [&] { return openShowing(new ManageChannelKeysViewController(links)); }},
    };
    QLabel typed(markup);
    typed.setTextFormat(Qt::PlainText);
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        QLabel* label = road.show();
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->text().contains(markup)) << label->text().toStdString();
        // Measured and drawn as the text it is, not as a heading with a picture.
        label->grab();
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_LT(label->sizeHint().height(), 100);
        EXPECT_LT(label->heightForWidth(320), 100);
        EXPECT_FALSE(picture.opened()) << "the picture was read";
    }
    // The message log's recorded whisper shows the same text in its own cell.
    auto* log = static_cast<MyMessagesViewController*>(navigation->viewControllers().at(1));
    int recording = -1;
    for (int row = 0; row < log->myMessages().size(); ++row) {
        recording = log->myMessages().at(row).y == kOfflineWhisper ? row : recording;
    }
    ASSERT_GE(recording, 0);
    QLabel* title = labelShowing(log->cellAt(recording), markup);
    ASSERT_NE(title, nullptr);
    title->grab();
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_FALSE(picture.opened());

    // Every label on screen shows plain text, whichever screen made it.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->isVisible()) {
            EXPECT_NE(label->textFormat(), Qt::AutoText) << label->objectName().toStdString();
        }
    }
}

} // namespace
