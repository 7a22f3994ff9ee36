// The talk screen's listening road with the whole app against the loopback platform: the dial's
// tunes and seeks as the control server receives them, the frequency's topic, lock and language
// from the broadcast server's node updates, participants tuning in and out, the do-not-disturb
// line of a signed-in user, and the platform's own participant "echo" speaking on the floor.
#include "Classes/Services/Settings.h"
#include "Classes/Services/SystemSound.h"
#include "Classes/Shell/RootViewController.h"
#include "Classes/Talk/ChannelFrequencyView.h"
#include "Classes/Talk/UIStickButton.h"
#include "Classes/Talk/UsersViewController.h"
#include "tests/Classes/support/ManualTimerService.h"
#include "tests/Classes/support/TalkScreenFixture.h"

#include "BroadcastNodeAttributesPinBoard_FrequencyExtendedAttributes.pb.h"
#include "BroadcastNodeAttributesPinBoard_LockedFrequency.pb.h"
#include "BroadcastNodeUpdateRequest.pb.h"
#include "BroadcastParticipantUpdateRequest.pb.h"
#include "FrequencyBanListRootCause.pb.h"
#include "FrequencyLocksRootCause.pb.h"
#include "RpcRemoteExceptionPinBoard.pb.h"
#include "SetDndStatusRequest.pb.h"
#include "TuneRequest.pb.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using TestPlatform::CTranscriptEntry;

// The control server's channel service and the method indexes used here.
const char* const kChannelService = "ClientServerService";
constexpr uint32_t kTune = 0;
constexpr uint32_t kSeekForward = 1;
constexpr uint32_t kSeekBackward = 2;
constexpr uint32_t kSetDndStatus = 8;
// The broadcast server's calls on the client.
constexpr uint32_t kUpdateNode = 0;
constexpr uint32_t kUpdateParticipant = 1;

// The requests of one method the platform has received so far.
std::vector<CTranscriptEntry> requests(const TalkScreenFixture& fixture, const char* service, uint32_t method) {
    std::vector<CTranscriptEntry> found;
    for (const CTranscriptEntry& entry : fixture.platform.transcript().entries()) {
        if (entry.isRpc && entry.rpc.messageType == 1 && entry.rpc.service == service && entry.rpc.method == method) {
            found.push_back(entry);
        }
    }
    return found;
}

// The frequencies of the tune requests received after the first `from`.
std::vector<uint32_t> tunedFrequencies(const TalkScreenFixture& fixture, size_t from) {
    std::vector<uint32_t> frequencies;
    const std::vector<CTranscriptEntry> tunes = requests(fixture, kChannelService, kTune);
    for (size_t index = from; index < tunes.size(); ++index) {
        TuneRequest request;
        frequencies.push_back(request.ParseFromString(tunes[index].rpc.payload) ? request.frequency() : 0);
    }
    return frequencies;
}

// Lets the dial turn the display by the steps, then rest, as a finger would.
void turnDial(ChannelFrequencyView* display, std::initializer_list<int> moves) {
    display->sliderTouchDown();
    for (int steps : moves) {
        display->sliderOffsetChange(steps);
    }
    display->sliderTouchUp();
    display->sliderRotationStopped();
}

TEST(ListeningRoadEndToEnd, TheDialTunesOncePerSettledNumberAndSeeksOnlyOnceTuned) {
    TalkScreenFixture fixture;
    ASSERT_TRUE(fixture.signIn("alice"));
    MainViewController* screen = fixture.screen();
    ChannelFrequencyView* display = screen->frequencyDisplay();
    const size_t tunesBefore = requests(fixture, kChannelService, kTune).size();
    const size_t seeksBefore = requests(fixture, kChannelService, kSeekForward).size();

    // Away and back before the number settles: the display rests on the tuned frequency.
    turnDial(display, {+2, -2});
    ASSERT_TRUE(fixture.waitUntil([&] { return !display->changeTimerPending(); }));
    EXPECT_EQ(screen->pttPublicState(), MainViewController::PublicIdle);

    // A new number: one tune once it settles, however often the display reports it settled; a
    // seek while that tuning runs is ignored. (The report is made here at once, so that the
    // tuning state cannot pass before the seek; the display's own report follows.)
    turnDial(display, {+1, +1, +1});
    EXPECT_EQ(display->frequency(), 103);
    screen->frequencyChanged();
    EXPECT_EQ(screen->pttPublicState(), MainViewController::PublicTuning);
    display->sliderRightButtonTapped(nullptr);
    ASSERT_TRUE(fixture.waitUntil([&] { return !display->changeTimerPending(); }));
    ASSERT_TRUE(fixture.waitUntilTuned());
    EXPECT_EQ(fixture.client()->getCurrentFrequency(), 103u);
    EXPECT_EQ(Settings::sharedSettings().channel(), 103);

    // Once tuned, the right button seeks forward.
    display->sliderRightButtonTapped(nullptr);
    ASSERT_TRUE(fixture.waitUntil([&] { return requests(fixture, kChannelService, kSeekForward).size() > seeksBefore; }));
    ASSERT_TRUE(fixture.waitUntilTuned());

    EXPECT_EQ(tunedFrequencies(fixture, tunesBefore), std::vector<uint32_t>{103});
    EXPECT_EQ(requests(fixture, kChannelService, kSeekForward).size(), seeksBefore + 1);
}

// The headset's and keyboard's media keys: next and previous track seek, play and pause do
// nothing.
TEST(ListeningRoadEndToEnd, MediaKeysSeekLikeTheDialsButtons) {
    TalkScreenFixture fixture;
    ASSERT_TRUE(fixture.signIn("alice"));
    MainViewController* screen = fixture.screen();
    const size_t tunes = requests(fixture, kChannelService, kTune).size();
    const auto press = [screen](Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(screen, &event);
    };
    press(Qt::Key_MediaPlay);
    press(Qt::Key_MediaPause);
    press(Qt::Key_MediaNext);
    ASSERT_TRUE(fixture.waitUntil([&] { return requests(fixture, kChannelService, kSeekForward).size() == 1; }));
    ASSERT_TRUE(fixture.waitUntilTuned());
    press(Qt::Key_MediaPrevious);
    ASSERT_TRUE(fixture.waitUntil([&] { return requests(fixture, kChannelService, kSeekBackward).size() == 1; }));
    ASSERT_TRUE(fixture.waitUntilTuned());
    EXPECT_EQ(requests(fixture, kChannelService, kSeekForward).size(), 1u);
    EXPECT_EQ(requests(fixture, kChannelService, kTune).size(), tunes);
}

// A frequency on which the user may only listen leaves the idle talk button off.
TEST(ListeningRoadEndToEnd, AListenOnlyParticipantCannotTalk) {
    TestPlatform::CPlatformOptions options = TalkScreenFixture::accountOptions();
    options.floorTimeLimitSeconds = -1;
    TalkScreenFixture fixture(options);
    ASSERT_TRUE(fixture.signIn("alice"));
    EXPECT_TRUE(fixture.client()->isListenOnly());
    EXPECT_EQ(fixture.screen()->talkButtonImage(QIcon::Normal), "button_green.png");
    EXPECT_FALSE(fixture.screen()->talkButton()->isEnabled());
}

// A refused tune shows why, stores the frequency tried and is tried again every 5 s until the
// dial moves; the dial coming back to the same number tries nothing more.
struct RefusalCase {
    const char* name;
    std::string pinBoard;
    QString alert;
};

void PrintTo(const RefusalCase& refusal, std::ostream* out) { *out << refusal.name; }

std::string refusalPinBoard(bool banned) {
    RpcRemoteExceptionPinBoard board;
    if (banned) {
        board.MutableExtension(frequency_ban_list_root_cause_data)->set_root_cause(FREQUENCY_BAN_LIST_BANNED);
    } else {
        board.MutableExtension(frequency_locks_root_cause_data)->set_root_cause(FREQUENCY_LOCKS_NO_KEY);
    }
    return board.SerializeAsString();
}

class TuningRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TuningRefusal, IsShownAndRetriedUntilTheDialMoves) {
    const RefusalCase& refusal = GetParam();
    TalkScreenFixture fixture;
    ASSERT_TRUE(fixture.signIn("alice"));
    MainViewController* screen = fixture.screen();
    ChannelFrequencyView* display = screen->frequencyDisplay();
    // From here on the screen's delays run on the test's clock.
    ManualTimerService clock;

    TestPlatform::CScriptedAnswer answer;
    answer.service = kChannelService;
    answer.method = kTune;
    answer.action = TestPlatform::CScriptedAnswer::CAction::RemoteException;
    answer.remoteExceptionCode = 1; // unauthorised
    answer.hasPinBoard = !refusal.pinBoard.empty();
    answer.pinBoard = refusal.pinBoard;
    answer.times = -1;
    fixture.platform.scriptAnswer(answer);
    const size_t tunesBefore = requests(fixture, kChannelService, kTune).size();

    const auto refused = [&] {
        return fixture.waitUntil([&] { return screen->pttPublicState() == MainViewController::PublicTuningFailed; });
    };
    display->setFrequency(107);
    screen->frequencyChanged();
    ASSERT_TRUE(refused());
    EXPECT_EQ(display->channelActionLabel()->text(), refusal.alert);
    EXPECT_TRUE(display->flashing());
    EXPECT_EQ(Settings::sharedSettings().channel(), 107);
    EXPECT_FALSE(screen->talkButton()->isEnabled());

    // Every 5 s the same frequency again.
    for (int retry = 1; retry <= 2; ++retry) {
        clock.advance(4999);
        EXPECT_EQ(screen->pttPublicState(), MainViewController::PublicTuningFailed);
        clock.advance(1);
        EXPECT_EQ(screen->pttPublicState(), MainViewController::PublicTuning);
        ASSERT_TRUE(refused());
    }

    // The dial moves away and back: the retry stops, and the same number is not tried again.
    turnDial(display, {+1, -1});
    clock.advance(20000);
    // A seek goes out after anything the retry could have sent, on the same connection.
    const size_t seeksBefore = requests(fixture, kChannelService, kSeekForward).size();
    display->sliderRightButtonTapped(nullptr);
    ASSERT_TRUE(fixture.waitUntil([&] { return requests(fixture, kChannelService, kSeekForward).size() > seeksBefore; }));
    EXPECT_EQ(tunedFrequencies(fixture, tunesBefore), (std::vector<uint32_t>{107, 107, 107}));
}

// A seek refused for a ban or a missing key: the server names the frequency it refused, which
// the display shows and the retry tunes (the seek alone never said which it was).
TEST(ListeningRoadEndToEnd, ARefusedSeekShowsAndRetriesTheFrequencyItFoundBarred) {
    for (const bool banned : {true, false}) {
        SCOPED_TRACE(banned ? "banned" : "no key");
        TalkScreenFixture fixture;
        ASSERT_TRUE(fixture.signIn("alice"));
        MainViewController* screen = fixture.screen();
        ChannelFrequencyView* display = screen->frequencyDisplay();
        ManualTimerService clock;
        ASSERT_EQ(display->frequency(), 100);

        RpcRemoteExceptionPinBoard board;
        if (banned) {
            FrequencyBanListRootCauseData* data = board.MutableExtension(frequency_ban_list_root_cause_data);
            data->set_root_cause(FREQUENCY_BAN_LIST_BANNED);
            data->set_target_frequency(101);
        } else {
            FrequencyLocksRootCauseData* data = board.MutableExtension(frequency_locks_root_cause_data);
            data->set_root_cause(FREQUENCY_LOCKS_NO_KEY);
            data->set_target_frequency(101);
        }
        TestPlatform::CScriptedAnswer answer;
        answer.service = kChannelService;
        answer.method = kSeekForward;
        answer.action = TestPlatform::CScriptedAnswer::CAction::RemoteException;
        answer.remoteExceptionCode = 1; // unauthorised
        answer.hasPinBoard = true;
        answer.pinBoard = board.SerializeAsString();
        fixture.platform.scriptAnswer(answer);
        // The retry's tune is refused too, so that the screen stays on the refusal.
        answer.method = kTune;
        answer.times = -1;
        fixture.platform.scriptAnswer(answer);
        const size_t tunesBefore = requests(fixture, kChannelService, kTune).size();

        display->sliderRightButtonTapped(nullptr);
        ASSERT_TRUE(
            fixture.waitUntil([&] { return screen->pttPublicState() == MainViewController::PublicTuningFailed; }));
        EXPECT_EQ(display->frequency(), 101);
        EXPECT_EQ(Settings::sharedSettings().channel(), 101);
        clock.advance(5000);
        ASSERT_TRUE(fixture.waitUntil([&] { return tunedFrequencies(fixture, tunesBefore).size() == 1; }));
        EXPECT_EQ(tunedFrequencies(fixture, tunesBefore), (std::vector<uint32_t>{101}));
    }
}

INSTANTIATE_TEST_SUITE_P(ListeningRoadEndToEnd, TuningRefusal,
                         ::testing::Values(RefusalCase{"Banned", refusalPinBoard(true), "You are banned here"},
                                           RefusalCase{"LockedWithoutKey", refusalPinBoard(false),
                                                       "Locked: you have no key"},
                                           RefusalCase{"OtherwiseRefused", "", "Tuning failed"}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ListeningRoadEndToEnd, NodeUpdatesShowTopicLockAndLanguage) {
    TalkScreenFixture fixture;
    ASSERT_TRUE(fixture.signIn("alice"));
    MainViewController* screen = fixture.screen();
    ChannelFrequencyView* display = screen->frequencyDisplay();
    EXPECT_FALSE(screen->lockIcon()->isVisibleTo(screen));

    BroadcastNodeUpdateRequest locked;
    locked.set_node_id(100);
    locked.mutable_attributes()->set_topic("Lobby");
    BroadcastNodeAttributesPinBoard* board = locked.mutable_attributes()->mutable_pin_board();
    board->MutableExtension(broadcast_node_attributes_pin_board_locked_frequency)->set_locking_status(FREQUENCY_LOCKED);
    board->MutableExtension(broadcast_node_attributes_pin_board_frequency_extended_attributes)->set_language("de");
    ASSERT_TRUE(fixture.callOnBroadcastConnection(kUpdateNode, locked));
    EXPECT_EQ(display->channelNameLabel()->text(), "Lobby");
    EXPECT_TRUE(screen->lockIcon()->isVisibleTo(screen));
    const QString language = display->languageLabel()->text();
    EXPECT_FALSE(language.isEmpty());

    // Unlocked, without topic or language: the lock goes, the rest stays.
    BroadcastNodeUpdateRequest unlocked;
    unlocked.set_node_id(100);
    unlocked.mutable_attributes()
        ->mutable_pin_board()
        ->MutableExtension(broadcast_node_attributes_pin_board_locked_frequency)
        ->set_locking_status(FREQUENCY_UNLOCKED);
    ASSERT_TRUE(fixture.callOnBroadcastConnection(kUpdateNode, unlocked));
    EXPECT_FALSE(screen->lockIcon()->isVisibleTo(screen));
    EXPECT_EQ(display->channelNameLabel()->text(), "Lobby");
    EXPECT_EQ(display->languageLabel()->text(), language);
}

TEST(ListeningRoadEndToEnd, ParticipantUpdatesReachTheListAndTheCount) {
    TalkScreenFixture fixture;
    ASSERT_TRUE(fixture.signIn("alice"));
    MainViewController* screen = fixture.screen();
    ASSERT_TRUE(fixture.waitUntil([&] { return screen->usersCountLabel()->text() == "1 user"; }));

    BroadcastParticipantUpdateRequest arrivals;
    BroadcastParticipantUpdate* named = arrivals.add_updates();
    named->set_gandry_id(501);
    named->set_update_type(PARTICIPANT_UPDATE_TUNE);
    named->mutable_attributes()->set_name("carol");
    BroadcastParticipantUpdate* guest = arrivals.add_updates();
    guest->set_gandry_id(502);
    guest->set_update_type(PARTICIPANT_UPDATE_TUNE);
    guest->mutable_attributes()->set_name("");
    ASSERT_TRUE(fixture.callOnBroadcastConnection(kUpdateParticipant, arrivals));
    ASSERT_TRUE(fixture.waitUntil([&] { return screen->usersCountLabel()->text() == "3 users"; }));
    ASSERT_TRUE(fixture.waitUntil([&] { return screen->channelUsersArray().getParticipantIndexWithName("carol") >= 0; }));

    BroadcastParticipantUpdateRequest change;
    BroadcastParticipantUpdate* admin = change.add_updates();
    admin->set_gandry_id(501);
    admin->set_update_type(PARTICIPANT_UPDATE_ATTRIBUTES);
    admin->mutable_attributes()->set_admin_status(ADMIN_FREQUENCY_OWNER);
    ASSERT_TRUE(fixture.callOnBroadcastConnection(kUpdateParticipant, change));
    const qsizetype row = screen->channelUsersArray().getParticipantIndexWithName("carol");
    ASSERT_TRUE(fixture.waitUntil([&] {
        return screen->usersListCellInfoForColIndexList(1, static_cast<int>(row), screen->whisperList()).image ==
               QString("IndicatorOwner.png");
    }));

    BroadcastParticipantUpdateRequest departures;
    for (uint32_t id : {501u, 502u}) {
        BroadcastParticipantUpdate* leaving = departures.add_updates();
        leaving->set_gandry_id(id);
        leaving->set_update_type(PARTICIPANT_UPDATE_UNTUNE);
    }
    ASSERT_TRUE(fixture.callOnBroadcastConnection(kUpdateParticipant, departures));
    EXPECT_TRUE(fixture.waitUntil([&] { return screen->usersCountLabel()->text() == "1 user"; }));
    EXPECT_LT(screen->channelUsersArray().getParticipantIndexWithName("carol"), 0);
}

// The do-not-disturb line of a signed-in user, and the state sent to the server each time.
TEST(ListeningRoadEndToEnd, TheDoNotDisturbLineFollowsTheStoredState) {
    TalkScreenFixture fixture;
    ASSERT_TRUE(fixture.signIn("alice"));
    MainViewController* screen = fixture.screen();
    struct {
        int publicDnd;
        int whisperDnd;
        QString line;
    } const states[] = {
        {0, 0, ""},
        {0, 1, "Channel whispers muted"},
        {0, 2, "Friends' whispers muted"},
        {0, 16, "All whispers muted"},
        {1, 0, "Channel muted"},
        {1, 1, "Channel and channel whispers muted"},
        {1, 2, "Channel and friends' whispers muted"},
        {1, 16, "Channel and all whispers muted"},
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state.line.toStdString());
        ParticipantDndStatus status;
        status.set_public_dnd(static_cast<ParticipantPublicDndStatus>(state.publicDnd));
        status.set_whisper_dnd(static_cast<ParticipantWhisperDndStatus>(state.whisperDnd));
        Settings::sharedSettings().setDNDStatus(status);
        const size_t sent = requests(fixture, kChannelService, kSetDndStatus).size();
        screen->updateDNDStatus();
        EXPECT_EQ(screen->doNotDisturbLabel()->text(), state.line);
        ASSERT_TRUE(fixture.waitUntil([&] { return requests(fixture, kChannelService, kSetDndStatus).size() > sent; }));
        SetDndStatusRequest request;
        ASSERT_TRUE(request.ParseFromString(requests(fixture, kChannelService, kSetDndStatus).back().rpc.payload));
        EXPECT_EQ(request.dnd_status().public_dnd(), state.publicDnd);
        EXPECT_EQ(request.dnd_status().whisper_dnd(), state.whisperDnd);
    }
}

TEST(ListeningRoadEndToEnd, ClosingTheTipsTakesThemOffTheRoot) {
    TalkScreenFixture fixture;
    ASSERT_TRUE(fixture.signIn("alice"));
    RootViewController* root = fixture.delegate->rootViewController();
    root->presentModalViewController(new QWidget, false);
    ASSERT_NE(root->presentedViewController(), nullptr);
    fixture.screen()->tipsViewDismissed();
    EXPECT_TRUE(fixture.waitUntil([&] { return root->presentedViewController() == nullptr; }));
}

// The platform's participant "echo" greets the frequency: the screen names the speaker, plays
// the end-of-talk sound when the floor ends and returns to idle.
TEST(ListeningRoadEndToEnd, AnIncomingFloorShowsItsSpeakerAndEndsWithTheEndSound) {
    TestPlatform::CPlatformOptions options = TalkScreenFixture::accountOptions();
    options.demoParticipant = true;
    options.demoGreetingPeriod = std::chrono::milliseconds(500);
    TalkScreenFixture fixture(options, CVirtualAudioDevice::ModeRealTime);
    Settings::sharedSettings().setSquelchSound(true);
    ParticipantDndStatus loud;
    loud.set_public_dnd(DND_PUBLIC_MUTE_NONE);
    loud.set_whisper_dnd(DND_WHISPER_MUTE_NONE);
    Settings::sharedSettings().setDNDStatus(loud);
    ASSERT_TRUE(fixture.signIn("alice"));
    MainViewController* screen = fixture.screen();
    SystemSound::clearPlayedSounds();

    ASSERT_TRUE(fixture.waitUntil([&] { return screen->pttPublicState() == MainViewController::PublicListening; }));
    EXPECT_EQ(screen->frequencyDisplay()->channelActionLabel()->text(), "echo is talking");
    EXPECT_EQ(screen->talkButtonImage(QIcon::Disabled), "button_red.png");

    ASSERT_TRUE(fixture.waitUntil([&] { return screen->pttPublicState() == MainViewController::PublicIdle; }));
    const std::vector<QString> sounds = SystemSound::playedSounds();
    EXPECT_NE(std::find(sounds.begin(), sounds.end(), QString("EOT")), sounds.end());
}

} // namespace
