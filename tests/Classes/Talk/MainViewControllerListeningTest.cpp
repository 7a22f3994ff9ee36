// The talk screen's listening road driven through its handlers, with a client that never
// connects: the participants and the whisper list's rows, the users count, the speaker of an
// incoming floor with its announcements and end sound, the public renderings, a frequency change
// before registration, and where the views sit on the two screen heights.
#include "Classes/Services/Colors.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/SystemSound.h"
#include "Classes/Talk/AlertsViewController.h"
#include "Classes/Talk/ChannelFrequencyView.h"
#include "Classes/Talk/MainViewController.h"
#include "Classes/Talk/SliderDialView.h"
#include "Classes/Talk/UIStickButton.h"
#include "Classes/Talk/UsersViewController.h"
#include "Platform/Audio/CAudioEngine.h"
#include "Platform/Audio/CVirtualAudioDevice.h"
#include "tests/Classes/support/AnimationTestSupport.h"
#include "tests/Classes/support/FakeDeviceServices.h"
#include "tests/Classes/support/ManualTimerService.h"
#include "tests/support/CLogCapture.h"
#include "tests/support/QtTestSupport.h"

#include "BroadcastParticipantAttributes.pb.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace {

ParticipantPointer participant(std::uint32_t id, const char* name, int whisperDnd = DND_WHISPER_MUTE_NONE,
                               int publicDnd = DND_PUBLIC_MUTE_NONE) {
    BroadcastParticipantAttributes attributes;
    attributes.set_name(name);
    attributes.mutable_dnd_status()->set_whisper_dnd(static_cast<ParticipantWhisperDndStatus>(whisperDnd));
    attributes.mutable_dnd_status()->set_public_dnd(static_cast<ParticipantPublicDndStatus>(publicDnd));
    return ParticipantPointer(new Participant(id, attributes));
}

bool played(const QString& name) {
    const std::vector<QString> sounds = SystemSound::playedSounds();
    return std::find(sounds.begin(), sounds.end(), name) != sounds.end();
}

void storeDND(int publicDnd, int whisperDnd) {
    ParticipantDndStatus status;
    status.set_public_dnd(static_cast<ParticipantPublicDndStatus>(publicDnd));
    status.set_whisper_dnd(static_cast<ParticipantWhisperDndStatus>(whisperDnd));
    Settings::sharedSettings().setDNDStatus(status);
}

// A sound device for the audio controller (without one it could only listen).
class VirtualSoundDevice {
public:
    VirtualSoundDevice() { CAudioEngine::setDevice(&device); }
    ~VirtualSoundDevice() { CAudioEngine::setDevice(nullptr); }

private:
    CVirtualAudioDevice device{48000, 480, CVirtualAudioDevice::ModeStep};
};

class ListeningRoad : public ::testing::Test {
protected:
    void SetUp() override {
        Settings& settings = Settings::sharedSettings();
        settings.setIgnoreList({});
        settings.setChannel(100);
        settings.setSquelchSound(true);
        storeDND(DND_PUBLIC_MUTE_NONE, DND_WHISPER_MUTE_NONE);
        SystemSound::clearPlayedSounds();
        screen = std::make_unique<MainViewController>();
        screen->startup();
    }

    // The whisper list has taken every change it was told of.
    void settleList() {
        ASSERT_TRUE(TestSupport::waitUntil([this] {
            TestSupport::finishAnimations(screen.get());
            return screen->whisperList()->pendingOperationsCount() == 0;
        }));
    }

    QStringList listedNames() {
        QStringList names;
        for (int row = 0; row < screen->whisperList()->usersCount(); ++row) {
            names << screen->whisperList()->userRow(row).value(0).text.value_or(QString());
        }
        return names;
    }

    VirtualSoundDevice sound;
    ManualTimerService clock;
    std::unique_ptr<MainViewController> screen;
};

// The own floor's time limit is the server's number: the countdown starts from it less the
// two-second steps of the start-of-talk sound, whatever 32-bit number it is.
TEST(FloorCountdownStartTest, StartsFromTheServersLimitWhateverItIs) {
    constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    struct Case {
        std::int32_t limit;
        std::int64_t elapsed;
        std::int32_t start;
    };
    const Case cases[] = {
        {30, 800, 29},       {30, 2500, 28},          {30, -50, 30},
        {highest, 800, highest - 1}, {highest, 0, highest}, {lowest, 2500, lowest},
        {0, std::numeric_limits<std::int64_t>::max(), lowest},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MainViewController::floorCountdownStart(c.limit, c.elapsed), c.start)
            << c.limit << " after " << c.elapsed << " ms";
    }
}

TEST_F(ListeningRoad, UsersCountCountsGuestsButListsOnlyNamedParticipants) {
    screen->updateChannelUsersCount();
    EXPECT_EQ(screen->usersCountLabel()->text(), "0 users");
    screen->addChannelParticipant(participant(11, ""));
    EXPECT_EQ(screen->usersCountLabel()->text(), "1 user");
    screen->addChannelParticipant(participant(12, "ann"));
    EXPECT_EQ(screen->usersCountLabel()->text(), "2 users");
    settleList();
    EXPECT_EQ(listedNames(), QStringList{"ann"});
    EXPECT_EQ(screen->channelAnonymousUsersArray().count(), 1);

    screen->removeChannelParticipant(11);
    EXPECT_EQ(screen->usersCountLabel()->text(), "1 user");
    // An id nobody has changes only the count's display.
    screen->removeChannelParticipant(99);
    EXPECT_EQ(screen->usersCountLabel()->text(), "1 user");
    screen->removeChannelParticipant(12);
    EXPECT_EQ(screen->usersCountLabel()->text(), "0 users");
    settleList();
    EXPECT_TRUE(listedNames().isEmpty());
}

TEST_F(ListeningRoad, TheSameNameTunedInAgainReplacesItsRow) {
    screen->addChannelParticipant(participant(1, "carl"));
    screen->addChannelParticipant(participant(2, "ann"));
    screen->addChannelParticipant(participant(3, "carl"));
    settleList();
    EXPECT_EQ(listedNames(), (QStringList{"ann", "carl"}));
    ASSERT_EQ(screen->channelUsersArray().count(), 2);
    EXPECT_EQ(screen->channelUsersArray().getParticipantAtIndex(1)->participantId(), 3u);
    EXPECT_EQ(screen->usersCountLabel()->text(), "2 users");
}

// One participant "ann" (id 5, whisper and public do-not-disturb as given) gets the updates;
// then her row, as the data source answers and as the list copied it.
struct CellCase {
    const char* name;
    int whisperDnd;
    int publicDnd;
    bool ignored;
    std::vector<std::pair<void (MainViewController::*)(const QVariantMap&), QVariantMap>> updates;
    QColor nameColour;
    std::optional<QString> indicator;
    std::optional<QString> ignoredMark;
    int expectedPublicDnd;
    int expectedWhisperDnd;
};

void PrintTo(const CellCase& cell, std::ostream* out) { *out << cell.name; }

class ParticipantCells : public ListeningRoad, public ::testing::WithParamInterface<CellCase> {};

TEST_P(ParticipantCells, UpdatesRedrawTheRow) {
    const CellCase& cell = GetParam();
    if (cell.ignored) {
        Settings::sharedSettings().setIgnoreList({"zed", "ann"});
    }
    screen->addChannelParticipant(participant(5, "ann", cell.whisperDnd, cell.publicDnd));
    for (const auto& [update, values] : cell.updates) {
        (screen.get()->*update)(values);
    }
    settleList();

    const UsersViewCellInfo name = screen->usersListCellInfoForColIndexList(0, 0, screen->whisperList());
    EXPECT_EQ(name.text, QString("ann"));
    EXPECT_EQ(name.color, cell.nameColour);
    EXPECT_EQ(screen->usersListCellInfoForColIndexList(1, 0, screen->whisperList()).image, cell.indicator);
    EXPECT_EQ(screen->usersListCellInfoForColIndexList(2, 0, screen->whisperList()).image, cell.ignoredMark);
    const ParticipantDndStatus dnd = screen->channelUsersArray().getParticipantAtIndex(0)->DNDStatus();
    EXPECT_EQ(dnd.public_dnd(), cell.expectedPublicDnd);
    EXPECT_EQ(dnd.whisper_dnd(), cell.expectedWhisperDnd);

    // The list shows what the data source answers now: it was told of every change.
    const UsersViewController::Row& row = screen->whisperList()->userRow(0);
    ASSERT_EQ(row.size(), 3);
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(row.at(column), screen->usersListCellInfoForColIndexList(column, 0, screen->whisperList()))
            << "column " << column;
    }
}

const auto DND = &MainViewController::updateChannelParticipantDND;
const auto VoteOut = &MainViewController::updateChannelParticipantVoteOut;
const auto Admin = &MainViewController::updateChannelParticipantAdmin;

QVariantMap update(std::initializer_list<std::pair<const char*, int>> values, qulonglong id = 5) {
    QVariantMap map{{"ID", id}};
    for (const auto& [key, value] : values) {
        map.insert(key, value);
    }
    return map;
}

INSTANTIATE_TEST_SUITE_P(
    MainViewController, ParticipantCells,
    ::testing::Values(
        CellCase{"NoUpdate", 0, 0, false, {}, Colors::pttAmber(), std::nullopt, std::nullopt, 0, 0},
        CellCase{"ChannelWhispersMutedDimTheName", 0, 0, false, {{DND, update({{"WHISPER_DND", 1}})}},
                 Colors::pttAmberDimmed(), std::nullopt, std::nullopt, 0, 1},
        CellCase{"AllWhispersMutedDimTheName", 0, 0, false, {{DND, update({{"WHISPER_DND", 16}})}},
                 Colors::pttAmberDimmed(), std::nullopt, std::nullopt, 0, 16},
        CellCase{"FriendsWhispersMutedLeaveTheName", 0, 0, false, {{DND, update({{"WHISPER_DND", 2}})}},
                 Colors::pttAmber(), std::nullopt, std::nullopt, 0, 2},
        CellCase{"PublicOnlyKeepsTheWhisperValue", 16, 0, false, {{DND, update({{"PUBLIC_DND", 1}})}},
                 Colors::pttAmberDimmed(), std::nullopt, std::nullopt, 1, 16},
        CellCase{"WhisperOnlyKeepsThePublicValue", 1, 1, false, {{DND, update({{"WHISPER_DND", 0}})}},
                 Colors::pttAmber(), std::nullopt, std::nullopt, 1, 0},
        CellCase{"RedVoteOut", 0, 0, false, {{VoteOut, update({{"VOTEOUT", 3}})}}, Colors::pttAmber(),
                 QString("IndicatorVo.png"), std::nullopt, 0, 0},
        CellCase{"OrangeVoteOutShowsNothing", 0, 0, false, {{VoteOut, update({{"VOTEOUT", 2}})}},
                 Colors::pttAmber(), std::nullopt, std::nullopt, 0, 0},
        CellCase{"Owner", 0, 0, false, {{Admin, update({{"ADMIN", 3}})}}, Colors::pttAmber(),
                 QString("IndicatorOwner.png"), std::nullopt, 0, 0},
        CellCase{"SpectrumAdmin", 0, 0, false, {{Admin, update({{"ADMIN", 4}})}}, Colors::pttAmber(),
                 QString("IndicatorAdmin.png"), std::nullopt, 0, 0},
        CellCase{"AnAdminHidesTheRedVoteOut", 0, 0, false,
                 {{VoteOut, update({{"VOTEOUT", 3}})}, {Admin, update({{"ADMIN", 1}})}}, Colors::pttAmber(),
                 QString("IndicatorAdmin.png"), std::nullopt, 0, 0},
        CellCase{"AnotherIdChangesNothing", 0, 0, false,
                 {{DND, update({{"WHISPER_DND", 16}}, 6)}, {Admin, update({{"ADMIN", 3}}, 6)},
                  {VoteOut, update({{"VOTEOUT", 3}}, 6)}},
                 Colors::pttAmber(), std::nullopt, std::nullopt, 0, 0},
        CellCase{"AnIgnoredNameIsMarked", 0, 0, true, {}, Colors::pttAmber(), std::nullopt,
                 QString("IndicatorIgnoredWhisper.png"), 0, 0}),
    [](const ::testing::TestParamInfo<CellCase>& info) { return std::string(info.param.name); });

TEST_F(ListeningRoad, ASpeakerKnownByIdIsNamedWhenHeTunesIn) {
    ChannelFrequencyView* display = screen->frequencyDisplay();
    // The audio controller hands the id in the low half of a 64-bit value.
    screen->floorAudioDidStartFromSource((std::uint64_t{1} << 32) | 7);
    EXPECT_EQ(screen->pttPublicState(), MainViewController::PublicListening);
    EXPECT_FALSE(display->channelActionLabel()->text().contains("bob"));
    screen->addChannelParticipant(participant(8, "ann"));
    EXPECT_FALSE(display->channelActionLabel()->text().contains("ann"));
    screen->addChannelParticipant(participant(7, "bob"));
    EXPECT_EQ(display->channelActionLabel()->text(), "bob is talking");
}

// A floor starting while a whisper view is in front is announced on the strip until it ends.
struct SpeakerCase {
    const char* name;
    std::uint32_t source;
    QString announcement;
};

void PrintTo(const SpeakerCase& speaker, std::ostream* out) { *out << speaker.name; }

class FloorAnnouncements : public ListeningRoad, public ::testing::WithParamInterface<SpeakerCase> {};

TEST_P(FloorAnnouncements, NameTheSpeakerInTheWhisperViews) {
    const SpeakerCase& speaker = GetParam();
    screen->addChannelParticipant(participant(21, "ann"));
    screen->addChannelParticipant(participant(22, ""));
    for (auto state : {MainViewController::StateWhisper, MainViewController::StateFriendsWhisper}) {
        SCOPED_TRACE(state);
        screen->switchToState(state);
        screen->floorAudioDidStartFromSource(speaker.source);
        EXPECT_EQ(screen->announcements()->stackMessages(), QStringList{speaker.announcement});
        EXPECT_EQ(screen->pttPublicState(), MainViewController::PublicListening);
        screen->floorAudioDidStop();
        EXPECT_TRUE(screen->announcements()->stackMessages().isEmpty());
        EXPECT_EQ(screen->pttPublicState(), MainViewController::PublicIdle);
    }
}

INSTANTIATE_TEST_SUITE_P(MainViewController, FloorAnnouncements,
                         ::testing::Values(SpeakerCase{"Named", 21, "ann is talking"},
                                           SpeakerCase{"Guest", 22, "A guest is talking"},
                                           SpeakerCase{"Unknown", 23, "Someone is talking"}),
                         [](const ::testing::TestParamInfo<SpeakerCase>& info) {
                             return std::string(info.param.name);
                         });

// A name as long as a protocol message allows: every place of the talk screen that shows it
// shows it cut, while the lists keep the whole name (whispers and ignores go by it).
TEST_F(ListeningRoad, AVeryLongNameIsShownCutWhereverItShows) {
    const QString name = QString(1000000, QLatin1Char('n')) + QStringLiteral("end");
    screen->switchPublicState(MainViewController::PublicIdle);
    screen->switchToPublicState();
    screen->addChannelParticipant(participant(31, name.toUtf8().constData()));
    screen->floorAudioDidStartFromSource(31);
    const QString speakerLine = screen->frequencyDisplay()->channelActionLabel()->text();
    screen->floorAudioDidStop();
    screen->switchToState(MainViewController::StateWhisper);
    screen->floorAudioDidStartFromSource(31);
    settleList();
    UsersViewController* list = screen->whisperList();
    ASSERT_EQ(list->usersCount(), 1);
    EXPECT_EQ(list->userRow(0).value(0).text, name);
    EXPECT_EQ(screen->channelUsersArray().getParticipantIndexWithName(name), 0);
    auto labelOf = [](QTableWidget* table, int row) {
        QWidget* cell = table->cellWidget(row, 0);
        return cell ? cell->findChild<QLabel*>("tag666")->text() : QString();
    };
    struct Shown {
        const char* where;
        QString text;
    };
    const Shown shown[] = {
        {"the users list", labelOf(list->usersTableView(), list->numberOfPaddingCells())},
        {"the users list's zoom row", labelOf(list->usersZoomTableView(), 0)},
        {"the speaker line", speakerLine},
        {"the announcement strip", screen->announcements()->announceTableView()->item(0)->text()},
    };
    for (const Shown& place : shown) {
        SCOPED_TRACE(place.where);
        EXPECT_LE(place.text.size(), MaximumShownTextLength + 3 + 20);
        EXPECT_TRUE(place.text.contains(QStringLiteral("nnnnnnnnnn")));
    }
}

TEST_F(ListeningRoad, APokeAfterTheAudioStartedChangesNothing) {
    screen->addChannelParticipant(participant(21, "ann"));
    screen->switchToState(MainViewController::StateWhisper);
    screen->floorAudioDidStartFromSource(21);
    const QStringList shown = screen->announcements()->stackMessages();
    // The client never tuned, so its floor source is 0: a poke that read it would name nobody.
    screen->floorAudioPoke();
    EXPECT_EQ(screen->announcements()->stackMessages(), shown);
}

TEST_F(ListeningRoad, RepeatedReportsOfAnUnknownSpeakerLeaveOneAnnouncement) {
    screen->switchToState(MainViewController::StateWhisper);
    screen->floorAudioDidStartFromSource(23);
    // The speaker is still unknown by name, so each poke names him again.
    screen->floorAudioPoke();
    screen->floorAudioPoke();
    EXPECT_EQ(screen->announcements()->stackMessages(), QStringList{"Someone is talking"});
    screen->floorAudioDidStop();
    EXPECT_TRUE(screen->announcements()->stackMessages().isEmpty());
}

// The end-of-talk sound after someone else's floor: only with the squelch sound on, the public
// audio not muted and no whisper of or to the user running.
struct EndSoundCase {
    const char* name;
    bool squelch;
    int publicDnd;
    std::int32_t whisperState;
    bool expected;
};

void PrintTo(const EndSoundCase& sound, std::ostream* out) { *out << sound.name; }

class EndOfTalkSound : public ListeningRoad, public ::testing::WithParamInterface<EndSoundCase> {};

TEST_P(EndOfTalkSound, PlaysOnlyWhenNothingSilencesIt) {
    const EndSoundCase& sound = GetParam();
    Settings::sharedSettings().setSquelchSound(sound.squelch);
    storeDND(sound.publicDnd, DND_WHISPER_MUTE_NONE);
    screen->switchWhisperState(sound.whisperState);
    screen->addChannelParticipant(participant(31, "ann"));
    screen->floorAudioWillStartFromSource(31);
    screen->floorAudioDidStartFromSource(31);
    screen->floorAudioDidStop();
    EXPECT_EQ(played("EOT"), sound.expected);
    EXPECT_EQ(screen->pttPublicState(), MainViewController::PublicIdle);
}

INSTANTIATE_TEST_SUITE_P(
    MainViewController, EndOfTalkSound,
    ::testing::Values(EndSoundCase{"Heard", true, 0, MainViewController::WhisperIdle, true},
                      EndSoundCase{"SquelchSoundOff", false, 0, MainViewController::WhisperIdle, false},
                      EndSoundCase{"PublicMuted", true, 1, MainViewController::WhisperIdle, false},
                      EndSoundCase{"OwnWhisper", true, 0, MainViewController::WhisperWhispering, false},
                      EndSoundCase{"IncomingWhisper", true, 0, MainViewController::WhisperIncoming, false},
                      EndSoundCase{"FailedWhisperShown", true, 0, MainViewController::WhisperFailed, true}),
    [](const ::testing::TestParamInfo<EndSoundCase>& info) { return std::string(info.param.name); });

TEST_F(ListeningRoad, AFloorThatNeverReachedThePublicViewPlaysNoEndSound) {
    screen->floorAudioDidStop();
    EXPECT_FALSE(played("EOT"));
    EXPECT_EQ(screen->pttPublicState(), MainViewController::PublicTuning);
}

TEST_F(ListeningRoad, ThePublicViewShowsTheSpeakerAndHoldsTheTalkButton) {
    screen->switchPublicState(MainViewController::PublicIdle);
    screen->switchToPublicState();
    EXPECT_EQ(screen->pttState(), MainViewController::StatePublic);
    EXPECT_EQ(screen->talkButtonImage(QIcon::Normal), "button_green.png");
    EXPECT_EQ(screen->talkButtonImage(QIcon::Disabled), "button_gray.png");
    EXPECT_TRUE(screen->talkButton()->isEnabled());
    EXPECT_EQ(screen->hitZonePicture(), "zone_green.png");

    screen->addChannelParticipant(participant(41, "ann"));
    screen->floorAudioDidStartFromSource(41);
    EXPECT_EQ(screen->pttPublicState(), MainViewController::PublicListening);
    EXPECT_EQ(screen->frequencyDisplay()->channelActionLabel()->text(), "ann is talking");
    EXPECT_EQ(screen->talkButtonImage(QIcon::Disabled), "button_red.png");
    EXPECT_FALSE(screen->talkButton()->isEnabled());
    // In the public view the speaker is not announced on the strip.
    EXPECT_TRUE(screen->announcements()->stackMessages().isEmpty());

    screen->floorAudioDidStop();
    EXPECT_EQ(screen->pttPublicState(), MainViewController::PublicIdle);
    EXPECT_TRUE(screen->talkButton()->isEnabled());
    EXPECT_EQ(screen->talkButtonImage(QIcon::Disabled), "button_gray.png");
}

// A connection lost while someone talks: the disabled talk button turns grey, whatever picture
// the last view gave it.
TEST_F(ListeningRoad, TheDisconnectedViewShowsTheGreyTalkButton) {
    screen->switchPublicState(MainViewController::PublicIdle);
    screen->switchToPublicState();
    screen->addChannelParticipant(participant(41, "ann"));
    screen->floorAudioDidStartFromSource(41);
    ASSERT_EQ(screen->talkButtonImage(QIcon::Disabled), "button_red.png");
    const QString name = screen->talkButton()->objectName();
    screen->switchDisconnectedState(MainViewController::DisconnectedReconnectAfterCountdown);
    screen->switchToDisconnectedState();
    EXPECT_EQ(screen->pttState(), MainViewController::StateDisconnected);
    EXPECT_EQ(screen->talkButtonImage(QIcon::Disabled), "button_gray.png");
    EXPECT_FALSE(screen->talkButton()->isEnabled());
    EXPECT_EQ(screen->talkButton()->objectName(), name);
}

TEST_F(ListeningRoad, TuningEmptiesTheListsAndTheStrip) {
    screen->addChannelParticipant(participant(51, "ann"));
    screen->addChannelParticipant(participant(52, ""));
    screen->announcements()->showAlertMessageType("left over", AlertsViewController::TypeFloorSpeaker);
    screen->switchPublicState(MainViewController::PublicTuning);
    screen->switchToPublicState();
    EXPECT_EQ(screen->channelUsersArray().count(), 0);
    EXPECT_EQ(screen->channelAnonymousUsersArray().count(), 0);
    EXPECT_EQ(screen->whisperList()->usersCount(), 0);
    EXPECT_TRUE(screen->announcements()->stackMessages().isEmpty());
    EXPECT_EQ(screen->usersCountLabel()->text(), "");
    EXPECT_TRUE(screen->frequencyDisplay()->flashing());
    EXPECT_EQ(screen->frequencyDisplay()->channelActionLabel()->text(), "Tuning...");
    EXPECT_FALSE(screen->talkButton()->isEnabled());
}

TEST_F(ListeningRoad, AFrequencyChangeBeforeRegistrationNeverReachesTheClient) {
    TestSupport::CLogCapture log;
    screen->frequencyDisplay()->setFrequency(250);
    screen->frequencyChanged();
    screen->tuningFailureRetryTimerFired();
    QKeyEvent next(QEvent::KeyPress, Qt::Key_MediaNext, Qt::NoModifier);
    QApplication::sendEvent(screen.get(), &next);
    QKeyEvent previous(QEvent::KeyPress, Qt::Key_MediaPrevious, Qt::NoModifier);
    QApplication::sendEvent(screen.get(), &previous);

    EXPECT_EQ(Settings::sharedSettings().channel(), 100);
    EXPECT_EQ(screen->pttState(), MainViewController::StateNone);
    EXPECT_FALSE(screen->frequencyDisplay()->flashing());
    // The client's own refusal is never needed.
    EXPECT_EQ(log.text().find("currentStatus == StatusRegistered"), std::string::npos);
}

TEST_F(ListeningRoad, AViewTransitionHidesTheViewItLeft) {
    screen->switchToState(MainViewController::StateWhisper);
    TestSupport::finishAnimations(screen.get());
    screen->switchToState(MainViewController::StateFriendsWhisper);
    screen->viewsTransitionCallbackFinishedContext(MainViewController::StateWhisper);
    EXPECT_FALSE(screen->stateView(MainViewController::StateWhisper)->isVisibleTo(screen.get()));
    EXPECT_TRUE(screen->stateView(MainViewController::StateFriendsWhisper)->isVisibleTo(screen.get()));
    // Coming from no state at all hides nothing.
    screen->viewsTransitionCallbackFinishedContext(MainViewController::StateNone);
    EXPECT_TRUE(screen->stateView(MainViewController::StateFriendsWhisper)->isVisibleTo(screen.get()));
}

// ---- The views on the two screen heights ------------------------------------------------------

QRect frameOf(const MainViewController& screen, const char* name) {
    const QWidget* view = screen.findChild<QWidget*>(QString::fromLatin1(name));
    return view != nullptr ? view->geometry() : QRect();
}

TEST(MainViewControllerViews, ElementsPlacedFromTheMiddleSit44PointsLowerOnTheTallScreen) {
    VirtualSoundDevice sound;
    ManualTimerService clock;
    MainViewController tall;
    tall.resize(320, 568);
    tall.startup();
    MainViewController small;
    small.resize(320, 480);
    small.startup();

    for (const char* name : {"hitZoneLabel", "hitZone", "friendsButton", "settingsButton", "audioControlButton"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(frameOf(tall, name), frameOf(small, name).translated(0, 44));
    }
    EXPECT_EQ(tall.dial()->geometry(), small.dial()->geometry().translated(0, 44));
    EXPECT_EQ(tall.announcements()->geometry(), small.announcements()->geometry().translated(0, 44));
    EXPECT_EQ(tall.talkButton()->geometry(), small.talkButton()->geometry().translated(0, 44));
    // The top bar and the message-waiting button stay at the top, the DND line 17 points above
    // the bottom.
    for (const char* name : {"backgroundView", "mwiButton"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(frameOf(tall, name), frameOf(small, name));
    }
    EXPECT_EQ(frameOf(tall, "dndStatusLabel").top(), 568 - 17);
    EXPECT_EQ(frameOf(small, "dndStatusLabel").top(), 480 - 17);
    EXPECT_EQ(frameOf(tall, "mwiButton"), QRect(0, 16, 50, 50));
    EXPECT_EQ(frameOf(tall, "friendsButton"), QRect(245, 284 + 80, 40, 40));
}

TEST(MainViewControllerViews, TheViewInFrontLeavesTheControlsTheirTouches) {
    VirtualSoundDevice sound;
    MainViewController screen;
    screen.startup();
    screen.switchToState(MainViewController::StatePublic);
    TestSupport::finishAnimations(&screen);
    QWidget* view = screen.stateView(MainViewController::StatePublic);
    EXPECT_EQ(view->geometry(), QRect(0, 0, 320, 568 / 2 - 93));
    // Touches on the talk button, the hit zone and the dial reach them, not the view.
    for (QWidget* target : {static_cast<QWidget*>(screen.talkButton()), screen.findChild<QWidget*>("hitZone"),
                            static_cast<QWidget*>(screen.dial())}) {
        SCOPED_TRACE(target->objectName().toStdString());
        target->show();
        const QWidget* hit = screen.childAt(target->geometry().center());
        EXPECT_TRUE(hit == target || target->isAncestorOf(hit));
    }
}

TEST(MainViewControllerViews, ViewsBuiltWhileTheScreenIsOnShowAreShown) {
    VirtualSoundDevice sound;
    ManualTimerService clock;
    MainViewController screen;
    // The app delegate shows the screen before its start-up builds the views.
    screen.show();
    screen.startup();
    for (const char* name :
         {"backgroundView", "statusBarImageView", "pttButtonRim", "pttButtonBackground", "pttButton"}) {
        SCOPED_TRACE(name);
        const QWidget* view = screen.findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->isVisibleTo(&screen));
    }
    EXPECT_TRUE(screen.announcements()->isVisibleTo(&screen));
    // Those that start hidden stay so.
    for (const char* name : {"hitZone", "hitZoneLabel", "dndStatusLabel", "friendsButton", "mwiButton"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(screen.findChild<QWidget*>(QString::fromLatin1(name))->isVisibleTo(&screen));
    }
    EXPECT_FALSE(screen.dial()->isVisibleTo(&screen));
    EXPECT_FALSE(screen.stateView(MainViewController::StatePublic)->isVisibleTo(&screen));
}

TEST(MainViewControllerViews, WithoutMultitaskingThereIsNoBackgroundingButton) {
    VirtualSoundDevice sound;
    ManualTimerService clock;
    FakeDeviceServices device;
    device.multitasking = false;
    MainViewController screen;
    screen.startup();
    EXPECT_EQ(screen.backgroundButton(), nullptr);
    EXPECT_EQ(screen.findChild<QPushButton*>("backgroundingButton"), nullptr);
    screen.switchToState(MainViewController::StatePublic);
    screen.updateBackgroundingButton();
}

TEST(MainViewControllerViews, TopBarPicturesFollowTheTalkViewInFront) {
    VirtualSoundDevice sound;
    ManualTimerService clock;
    MainViewController screen;
    screen.startup();
    const auto shows = [&screen](const char* button, const QString& picture) {
        const auto* found = screen.findChild<QPushButton*>(QString::fromLatin1(button));
        return found != nullptr &&
               found->icon().pixmap(40, 40).toImage() == QPixmap(":/Images/" + picture).toImage();
    };
    struct {
        std::int32_t state;
        const char* word;
    } const views[] = {{MainViewController::StatePublic, "green"},
                       {MainViewController::StateWhisper, "amber"},
                       {MainViewController::StateFriendsWhisper, "friends"}};
    for (const auto& view : views) {
        SCOPED_TRACE(view.word);
        screen.switchToState(view.state);
        screen.updateFriendsButton();
        screen.updateSettingsButton();
        screen.updateAudioControlButton();
        screen.updateBackgroundingButton();
        EXPECT_TRUE(shows("friendsButton", QStringLiteral("friends_%1.png").arg(view.word)));
        EXPECT_TRUE(shows("audioControlButton", QStringLiteral("audio_%1.png").arg(view.word)));
        EXPECT_TRUE(screen.findChild<QPushButton*>("friendsButton")->isVisibleTo(&screen));
        // The screen has no signed-in account: a guest never sees the settings button.
        EXPECT_FALSE(screen.findChild<QPushButton*>("settingsButton")->isVisibleTo(&screen));
        if (auto* backgrounding = screen.backgroundButton()) {
            EXPECT_TRUE(backgrounding->isEnabled());
        }
    }
    screen.switchToState(MainViewController::StateDisconnected);
    screen.updateFriendsButton();
    screen.updateBackgroundingButton();
    EXPECT_FALSE(screen.findChild<QPushButton*>("friendsButton")->isVisibleTo(&screen));
    if (auto* backgrounding = screen.backgroundButton()) {
        EXPECT_FALSE(backgrounding->isEnabled());
    }
}

} // namespace
