// Talking and whispering on the talk screen with the whole app against the loopback platform:
// Alice's screen, and Bob (a friend, on the same frequency) as a bare client. The own floor from
// press to release (start-of-talk sound, countdown, streaming, the listener's packets, the
// fairness hold), refusals, whispers of both kinds with their refusals, the hit zone's taps and
// holds, incoming whispers by do-not-disturb state, an interruption, the ignore list and the
// abuse report. The screen's delays run on the test's clock.
#include "Classes/Audio/AUAudioController.h"
#include "Classes/Services/FriendsController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/SystemSound.h"
#include "Classes/Services/WebAPI.h"
#include "Classes/Talk/AlertsViewController.h"
#include "Classes/Talk/AudioBarsView.h"
#include "Classes/Talk/ChannelFrequencyView.h"
#include "Classes/Talk/UIStickButton.h"
#include "Classes/Talk/UsersViewController.h"
#include "QXAudio/CAUPlayer.h"
#include "QXAudio/CAURecorder.h"
#include "tests/Classes/support/ManualTimerService.h"
#include "tests/Classes/support/TalkScreenFixture.h"
#include "tests/Client/TalkTestSupport.h"
#include "tests/support/CFakeWebApi.h"

#include "FriendRequest.pb.h"
#include "SetAudioStateRequest.pb.h"
#include "WhisperIgnoreParticipantRequest.pb.h"

#include <QtNetwork/QNetworkAccessManager>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using TestPlatform::CScriptedAnswer;
using TestPlatform::CTranscriptEntry;

const char* const kChannelService = "ClientServerService";
const char* const kControlService = "GandryClientService";
const char* const kBroadcastService = "BroadcastClientService";
const char* const kFriendsService = "GandryClientFriendsService";
const char* const kRecordingService = "GandryClientAudioRecordingService";
constexpr uint32_t kRequestWhisper = 3;
constexpr uint32_t kRejectWhisper = 5;
constexpr uint32_t kAddWhisperIgnore = 6;
constexpr uint32_t kRemoveWhisperIgnore = 7;
constexpr uint32_t kSetAudioState = 2;
constexpr uint32_t kRequestFloor = 2;
constexpr uint32_t kReleaseFloor = 3;
constexpr uint32_t kBlockFriend = 4;

std::vector<CTranscriptEntry> requests(const TalkScreenFixture& fixture, const char* service,
                                       uint32_t method) {
    std::vector<CTranscriptEntry> found;
    for (const CTranscriptEntry& entry : fixture.platform.transcript().entries()) {
        if (entry.isRpc && entry.rpc.messageType == 1 && entry.rpc.service == service &&
            entry.rpc.method == method) {
            found.push_back(entry);
        }
    }
    return found;
}

// The platform answers the next call of the method so (a remote exception with the code, or
// never).
void scriptAnswer(TalkScreenFixture& fixture, const char* service, uint32_t method,
                  CScriptedAnswer::CAction action, uint32_t code = 0) {
    CScriptedAnswer answer;
    answer.service = service;
    answer.method = static_cast<int>(method);
    answer.action = action;
    answer.remoteExceptionCode = code;
    fixture.platform.scriptAnswer(answer);
}

bool played(const char* name) {
    const std::vector<QString> sounds = SystemSound::playedSounds();
    return std::find(sounds.begin(), sounds.end(), QString(name)) != sounds.end();
}

void storeDND(int publicDnd, int whisperDnd) {
    ParticipantDndStatus status;
    status.set_public_dnd(static_cast<ParticipantPublicDndStatus>(publicDnd));
    status.set_whisper_dnd(static_cast<ParticipantWhisperDndStatus>(whisperDnd));
    Settings::sharedSettings().setDNDStatus(status);
}

TestPlatform::CPlatformOptions talkOptions() {
    TestPlatform::CPlatformOptions options = TalkScreenFixture::accountOptions();
    options.accounts.addAccount("carol", "secret");
    options.floorTimeLimitSeconds = 30;
    options.floorFairnessHoldMillis = 2000;
    return options;
}

// Alice signed in on her screen, Bob her friend on the same frequency; the clock is the test's
// once both are there.
class Talking {
public:
    explicit Talking(TestPlatform::CPlatformOptions options = talkOptions()) : fixture(std::move(options)) {
        Settings::sharedSettings().setSquelchSound(true);
        storeDND(DND_PUBLIC_MUTE_NONE, DND_WHISPER_MUTE_NONE);
        fixture.platform.setFriendStatus("alice", "bob", 3);
        fixture.platform.setFriendStatus("bob", "alice", 3);
        fixture.platform.setFriendStatus("alice", "carol", 3);
        fixture.platform.setFriendStatus("carol", "alice", 3);
        ready = fixture.signIn("alice");
        bob = std::make_unique<ClientTests::CTalker>(fixture.platform);
        ready = ready && bob->signIn("bob", "secret") && bob->tune(100);
        ready = ready && fixture.waitUntil([this] {
            return !screen()->channelUsersArray().getParticipantWithId(bobId()).isNull() &&
                   !screen()->friendsUsersArray().getParticipantWithId(bobId()).isNull();
        });
        clock.emplace();
        SystemSound::clearPlayedSounds();
    }
    ~Talking() {
        clock.reset();
        bob.reset();
    }

    MainViewController* screen() const { return fixture.screen(); }
    uint32_t bobId() const { return bob->client->getGandryId(); }
    uint32_t aliceId() const { return fixture.client()->getGandryId(); }
    bool waitUntil(const std::function<bool()>& condition) { return fixture.waitUntil(condition); }

    // Selects Bob's row of the list (the whisper list or the friends list).
    void selectBob(UsersViewController* list, const ParticipantsArray& rows) {
        list->selectIndexAnimated(static_cast<int>(rows.getParticipantIndexWithName("bob")), false);
        screen()->userSelected(list);
    }
    void showWhisperView() {
        screen()->switchToWhisperState();
        selectBob(screen()->whisperList(), screen()->channelUsersArray());
    }
    // The friends view with the friend's row selected (Carol is never online: she is listed
    // while offline friends are shown).
    void showFriendsView(const char* name = "bob") {
        screen()->switchToFriendsWhisperState();
        screen()->friendsList()->selectIndexAnimated(
            static_cast<int>(screen()->friendsUsersArray().getParticipantIndexWithName(name)), false);
        screen()->userSelected(screen()->friendsList());
    }
    bool showOfflineFriends(bool shown) {
        screen()->friendsController()->setViewOffline(shown);
        return waitUntil([this, shown] {
            return (screen()->friendsUsersArray().getParticipantIndexWithName("carol") >= 0) == shown;
        });
    }
    // Runs the device until the start-of-talk sound has finished and its completion is handled.
    bool finishStartSound(const std::function<bool()>& started) {
        return waitUntil([&] {
            fixture.device.advance(2);
            return started();
        });
    }
    // Bob whispers to Alice and waits until her screen knows.
    bool bobWhispers(const std::function<bool()>& arrived) {
        const size_t from = bob->count();
        return bob->client->requestWhisper(aliceId()) == 1 &&
               bob->waitFor("subStatus", SubStatusWhispering, from) && waitUntil(arrived);
    }
    bool bobEndsHisWhisper() {
        const size_t from = bob->count();
        return bob->client->releaseWhisper() == 1 && bob->waitFor("subStatus", SubStatusIdle, from);
    }

    TalkScreenFixture fixture;
    std::unique_ptr<ClientTests::CTalker> bob;
    std::optional<ManualTimerService> clock;
    bool ready = false;
};

// The packets of the first broadcast that reached the listener's queue, sequence number to
// payload size, collected until the stream's closing empty packet is in.
std::map<uint32_t, int> receivedUntilTheEnd(Talking& talk, CAudioPacketQueue& queue) {
    std::map<uint32_t, int> packets;
    talk.waitUntil([&] {
        const uint32_t message = queue.getFirstMessageId();
        CMessagePacketQueue* broadcast = message == 0 ? nullptr : queue.findQueue(message);
        while (broadcast != nullptr && broadcast->getPacketMap().sizeAndFront().first > 0) {
            std::unique_ptr<CMediaPacket> packet(broadcast->getPacketMap().pop());
            packets[packet->getSequenceNumber()] = packet->getPayloadSize();
        }
        return std::any_of(packets.begin(), packets.end(), [](const auto& each) { return each.second == 0; });
    });
    return packets;
}

// Press, the grant with its start-of-talk sound, the countdown from the time the sound took,
// speech, release: the listener gets every packet up to the closing one, and the talk button
// comes back after the fairness hold.
TEST(TalkingEndToEnd, TheOwnFloorCountsDownFromTheSoundsEndAndReachesTheListenerWhole) {
    Talking talk;
    ASSERT_TRUE(talk.ready);
    MainViewController* screen = talk.screen();
    ChannelFrequencyView* display = screen->frequencyDisplay();
    talk.fixture.device.setMicrophone(CVirtualAudioDevice::speechLike(48000, 48000 * 10), true);

    struct {
        long long soundEndsAfter;
        int countdown;
    } const rows[] = {{800, 29}, {2500, 28}};
    bool first = true;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.soundEndsAfter);
        SystemSound::clearPlayedSounds();
        screen->pttButtonPressed();
        EXPECT_TRUE(talk.fixture.deviceServices.idleTimerDisabled());
        ASSERT_TRUE(
            talk.waitUntil([&] { return screen->pttPublicState() == MainViewController::PublicTalking; }));
        EXPECT_TRUE(played("SOT"));
        const auto streaming = [&] {
            CAURecorder* recorder = screen->audioController()->getFloorRecorder();
            return recorder != nullptr && recorder->isRunning();
        };
        EXPECT_FALSE(streaming()) << "nothing streams before the sound has played";

        talk.clock->advance(row.soundEndsAfter);
        ASSERT_TRUE(talk.finishStartSound(streaming));
        EXPECT_TRUE(display->timerStarted());
        EXPECT_EQ(display->countdownSeconds(), row.countdown);
        CAURecorder* recorder = screen->audioController()->getFloorRecorder();

        talk.fixture.device.advance(40);
        screen->pttButtonReleased();
        EXPECT_FALSE(talk.fixture.deviceServices.idleTimerDisabled());
        EXPECT_FALSE(recorder->isRunning());
        if (first) {
            const std::map<uint32_t, int> packets = receivedUntilTheEnd(talk, talk.bob->floorQueue);
            ASSERT_FALSE(packets.empty());
            EXPECT_EQ(packets.rbegin()->second, 0) << "the stream ends with its closing packet";
            EXPECT_EQ(packets.begin()->first, 1u);
            EXPECT_EQ(packets.size(), packets.rbegin()->first) << "no packet of the speech is missing";
            first = false;
        }
        ASSERT_TRUE(
            talk.waitUntil([&] { return screen->pttPublicState() == MainViewController::PublicIdle; }));
        EXPECT_FALSE(screen->talkButton()->isEnabled());
        talk.clock->advance(1999);
        EXPECT_FALSE(screen->talkButton()->isEnabled());
        talk.clock->advance(1);
        EXPECT_TRUE(screen->talkButton()->isEnabled());
    }
}

// The level bars follow the microphone while the own floor streams; the level timer runs only
// then (and while a floor or whisper plays): an idle screen takes no wake-ups for it.
TEST(TalkingEndToEnd, TheLevelTimerRunsOnlyWhileAudioRecordsOrPlays) {
    Talking talk;
    ASSERT_TRUE(talk.ready);
    MainViewController* screen = talk.screen();
    talk.fixture.device.setMicrophone(CVirtualAudioDevice::tone(48000, 440, 30000, 48000 * 10), true);
    EXPECT_FALSE(screen->audioLevelTimerRunning());
    QLabel* bars = screen->publicAudioBars()->audioTopBarsImageLayer();
    const int silent = bars->y();

    screen->pttButtonPressed();
    ASSERT_TRUE(talk.waitUntil([&] { return screen->pttPublicState() == MainViewController::PublicTalking; }));
    EXPECT_TRUE(screen->audioLevelTimerRunning());
    talk.clock->advance(2500);
    ASSERT_TRUE(talk.finishStartSound([&] {
        CAURecorder* recorder = screen->audioController()->getFloorRecorder();
        return recorder != nullptr && recorder->isRunning();
    }));
    talk.fixture.device.advance(10);
    talk.clock->advance(50);
    EXPECT_LT(bars->y(), silent) << "a loud microphone raises the bars";

    screen->pttButtonReleased();
    ASSERT_TRUE(talk.waitUntil([&] { return screen->pttPublicState() == MainViewController::PublicIdle; }));
    EXPECT_FALSE(screen->audioLevelTimerRunning());
    talk.clock->advance(2000);

    // Bob's whisper plays on Alice's friends view: the timer runs until it ends.
    ASSERT_TRUE(talk.bobWhispers(
        [&] { return screen->pttFriendsWhisperState() == MainViewController::WhisperIncoming; }));
    EXPECT_TRUE(screen->audioLevelTimerRunning());
    ASSERT_TRUE(talk.bobEndsHisWhisper());
    ASSERT_TRUE(talk.waitUntil([&] { return !screen->audioLevelTimerRunning(); }));
}

// Releasing while the request is pending cancels it and shows idle at once; a grant arriving
// after that plays nothing and changes nothing.
TEST(TalkingEndToEnd, AReleaseWhileRequestedCancelsAndALateGrantPlaysNothing) {
    Talking talk;
    ASSERT_TRUE(talk.ready);
    MainViewController* screen = talk.screen();
    scriptAnswer(talk.fixture, kBroadcastService, kRequestFloor, CScriptedAnswer::CAction::NeverAnswer);

    screen->pttButtonPressed();
    ASSERT_TRUE(
        talk.waitUntil([&] { return screen->pttPublicState() == MainViewController::PublicFloorRequested; }));
    EXPECT_FALSE(screen->hitZoneButton()->isVisibleTo(screen));
    const size_t releases = requests(talk.fixture, kBroadcastService, kReleaseFloor).size();
    screen->pttButtonReleased();
    EXPECT_EQ(screen->pttPublicState(), MainViewController::PublicIdle);
    EXPECT_FALSE(screen->talkButton()->isEnabled()) << "the fairness hold";
    EXPECT_TRUE(talk.waitUntil(
        [&] { return requests(talk.fixture, kBroadcastService, kReleaseFloor).size() > releases; }));

    screen->floorGranted();
    EXPECT_FALSE(played("SOT"));
    EXPECT_EQ(screen->pttPublicState(), MainViewController::PublicIdle);
    talk.clock->advance(2000);
    EXPECT_TRUE(screen->talkButton()->isEnabled());
}

// A busy floor: the refusal sound and text, and after 3 s idle again, or, when a channel whisper
// came in meanwhile (muted, so that the view stayed public), the whisper view.
TEST(TalkingEndToEnd, ARefusedFloorReturnsAfterThreeSecondsToIdleOrToTheIncomingWhisper) {
    for (const bool whisperComesIn : {false, true}) {
        SCOPED_TRACE(whisperComesIn ? "whisper coming in" : "nothing else");
        Talking talk;
        ASSERT_TRUE(talk.ready);
        MainViewController* screen = talk.screen();
        scriptAnswer(talk.fixture, kBroadcastService, kRequestFloor,
                     CScriptedAnswer::CAction::RemoteException, 2);

        screen->pttButtonPressed();
        ASSERT_TRUE(talk.waitUntil(
            [&] { return screen->pttPublicState() == MainViewController::PublicFloorDenied; }));
        EXPECT_TRUE(played("NACK"));
        EXPECT_EQ(screen->frequencyDisplay()->channelActionLabel()->text(), "Floor busy");
        EXPECT_EQ(screen->talkButtonImage(QIcon::Normal), "button_red.png");
        EXPECT_FALSE(screen->talkButton()->isEnabled());
        screen->pttButtonReleased();
        if (whisperComesIn) {
            storeDND(DND_PUBLIC_MUTE_NONE, DND_WHISPER_MUTE_CHANNEL);
            // Bob is a friend: his whisper as a channel participant needs him off the friends list.
            talk.fixture.platform.setFriendStatus("alice", "bob", 0);
            screen->friendsController()->load();
            ASSERT_TRUE(talk.waitUntil([&] { return screen->friendsUsersArray().count() == 0; }));
            ASSERT_TRUE(talk.bobWhispers(
                [&] { return screen->pttWhisperState() == MainViewController::WhisperIncoming; }));
            EXPECT_EQ(screen->pttState(), MainViewController::StatePublic);
        }
        talk.clock->advance(2999);
        EXPECT_EQ(screen->pttPublicState(), MainViewController::PublicFloorDenied);
        talk.clock->advance(1);
        if (whisperComesIn) {
            EXPECT_EQ(screen->pttState(), MainViewController::StateWhisper);
            EXPECT_EQ(screen->whisperTextLabel()->text(), "bob whispers to you");
        } else {
            EXPECT_EQ(screen->pttState(), MainViewController::StatePublic);
            EXPECT_EQ(screen->pttPublicState(), MainViewController::PublicIdle);
        }
    }
}

// Whether the microphone stays closed while the device runs: no period's samples reach a running
// input stream.
bool microphoneStaysClosed(Talking& talk, unsigned periods = 10) {
    const std::uint64_t captured = talk.fixture.device.getPeriodsCaptured();
    talk.fixture.device.advance(periods);
    return talk.fixture.device.getPeriodsCaptured() == captured;
}

// The control connection goes while Alice talks (the floor, or a whisper): the microphone is
// closed within one period of the loss, and stays closed when she lets the button go and after
// the reconnection, until she talks again.
TEST(TalkingEndToEnd, ALostConnectionClosesTheMicrophoneWithinOnePeriod) {
    for (const bool whisper : {false, true}) {
        SCOPED_TRACE(whisper ? "whispering" : "talking on the floor");
        Talking talk;
        ASSERT_TRUE(talk.ready);
        MainViewController* screen = talk.screen();
        talk.fixture.device.setMicrophone(CVirtualAudioDevice::speechLike(48000, 48000 * 10), true);
        if (whisper) {
            talk.showWhisperView();
        }
        const auto recorder = [&] {
            return whisper ? screen->audioController()->getWhisperRecorder()
                           : screen->audioController()->getFloorRecorder();
        };
        screen->pttButtonPressed();
        ASSERT_TRUE(talk.finishStartSound([&] { return recorder() != nullptr && recorder()->isRunning(); }));
        ASSERT_FALSE(microphoneStaysClosed(talk)) << "the microphone is open while talking";

        ASSERT_TRUE(talk.fixture.loseConnection());
        ASSERT_EQ(screen->pttState(), MainViewController::StateDisconnected);
        talk.fixture.device.advance(1);
        EXPECT_TRUE(microphoneStaysClosed(talk)) << "closed within one period of the loss";
        EXPECT_FALSE(recorder()->isRunning());
        screen->pttButtonReleased();
        EXPECT_TRUE(microphoneStaysClosed(talk)) << "closed after the release";
        talk.clock->advance(10000);
        ASSERT_TRUE(talk.fixture.waitUntilTuned());
        EXPECT_TRUE(microphoneStaysClosed(talk)) << "closed after the reconnection";
    }
}

// The broadcast server's connection goes while Alice holds the floor: the app hears her floor
// end, closes the microphone, shows the frequency tuned again, and her next press talks.
TEST(TalkingEndToEnd, ALostBroadcastConnectionEndsTheOwnFloorAndTheNextPressTalks) {
    Talking talk;
    ASSERT_TRUE(talk.ready);
    MainViewController* screen = talk.screen();
    talk.fixture.device.setMicrophone(CVirtualAudioDevice::speechLike(48000, 48000 * 10), true);
    const auto streaming = [&] {
        CAURecorder* recorder = screen->audioController()->getFloorRecorder();
        return recorder != nullptr && recorder->isRunning();
    };
    screen->pttButtonPressed();
    ASSERT_TRUE(talk.finishStartSound(streaming));
    const std::vector<int> broadcasts = talk.fixture.platform.broadcastConnectionsOf(talk.aliceId());
    ASSERT_EQ(broadcasts.size(), 1u);

    ASSERT_TRUE(talk.fixture.platform.dropConnection(broadcasts[0]));
    // Tuned again on a new connection.
    ASSERT_TRUE(talk.waitUntil([&] {
        const std::vector<int> now = talk.fixture.platform.broadcastConnectionsOf(talk.aliceId());
        return now.size() == 1 && now[0] != broadcasts[0] && talk.fixture.isTuned();
    }));
    EXPECT_FALSE(streaming());
    EXPECT_TRUE(microphoneStaysClosed(talk));
    EXPECT_EQ(talk.fixture.client()->getSubStatus(), SubStatusIdle);
    EXPECT_TRUE(screen->talkButton()->isEnabled());

    screen->pttButtonReleased();
    talk.clock->advance(2000);
    SystemSound::clearPlayedSounds();
    screen->pttButtonPressed();
    ASSERT_TRUE(
        talk.waitUntil([&] { return screen->pttPublicState() == MainViewController::PublicTalking; }));
    EXPECT_TRUE(played("SOT"));
    ASSERT_TRUE(talk.finishStartSound(streaming));
    screen->pttButtonReleased();
}

// A refused floor whose connection goes within the 3 s of the refusal's display: the display's
// end leaves the disconnected view as it is, with the talk button off.
TEST(TalkingEndToEnd, AFloorRefusalFollowedByALostConnectionStaysDisconnected) {
    Talking talk;
    ASSERT_TRUE(talk.ready);
    MainViewController* screen = talk.screen();
    scriptAnswer(talk.fixture, kBroadcastService, kRequestFloor, CScriptedAnswer::CAction::RemoteException,
                 2);
    screen->pttButtonPressed();
    ASSERT_TRUE(
        talk.waitUntil([&] { return screen->pttPublicState() == MainViewController::PublicFloorDenied; }));
    screen->pttButtonReleased();
    talk.clock->advance(1000);
    ASSERT_TRUE(talk.fixture.loseConnection());
    ASSERT_EQ(screen->pttState(), MainViewController::StateDisconnected);

    talk.clock->advance(3000);
    EXPECT_EQ(screen->pttState(), MainViewController::StateDisconnected);
    EXPECT_NE(screen->pttPublicState(), MainViewController::PublicIdle);
    EXPECT_FALSE(screen->talkButton()->isEnabled());
}

// A whisper to the selected participant: requested, granted with its sound, streamed once the
// sound has played, released with a hold-off of one second.
TEST(TalkingEndToEnd, AWhisperToTheSelectedParticipantStreamsAfterItsSoundAndHoldsOffASecond) {
    Talking talk;
    ASSERT_TRUE(talk.ready);
    MainViewController* screen = talk.screen();
    talk.showWhisperView();
    EXPECT_TRUE(screen->talkButton()->isEnabled());
    const size_t sent = requests(talk.fixture, kChannelService, kRequestWhisper).size();
    screen->pttButtonPressed();
    ASSERT_TRUE(
        talk.waitUntil([&] { return screen->pttWhisperState() == MainViewController::WhisperWhispering; }));
    EXPECT_EQ(requests(talk.fixture, kChannelService, kRequestWhisper).size(), sent + 1);
    EXPECT_TRUE(played("WSOT"));
    EXPECT_EQ(screen->whisperTextLabel()->text(), "Whispering to bob");
    ASSERT_TRUE(talk.finishStartSound([&] {
        CAURecorder* recorder = screen->audioController()->getWhisperRecorder();
        return recorder != nullptr && recorder->isRunning();
    }));
    talk.fixture.device.advance(20);
    screen->pttButtonReleased();
    EXPECT_FALSE(screen->audioController()->getWhisperRecorder()->isRunning());
    ASSERT_TRUE(talk.waitUntil([&] { return screen->pttWhisperState() == MainViewController::WhisperIdle; }));
    EXPECT_TRUE(screen->whisperHoldIsPending());
    EXPECT_FALSE(screen->talkButton()->isEnabled());
    talk.clock->advance(1000);
    EXPECT_TRUE(screen->talkButton()->isEnabled());
}

// A press whose row names nobody sends nothing.
TEST(TalkingEndToEnd, APressWithoutASelectedParticipantSendsNothing) {
    Talking talk;
    ASSERT_TRUE(talk.ready);
    MainViewController* screen = talk.screen();
    screen->switchToWhisperState();
    screen->whisperList()->selectIndexAnimated(-1, false);
    const size_t sent = requests(talk.fixture, kChannelService, kRequestWhisper).size();
    screen->pttButtonPressed();
    screen->pttButtonReleased();
    // A later whisper request goes out on the same connection: everything before it has arrived.
    talk.selectBob(screen->whisperList(), screen->channelUsersArray());
    talk.clock->advance(1000);
    screen->pttButtonPressed();
    ASSERT_TRUE(talk.waitUntil(
        [&] { return requests(talk.fixture, kChannelService, kRequestWhisper).size() > sent; }));
    EXPECT_EQ(requests(talk.fixture, kChannelService, kRequestWhisper).size(), sent + 1);
}

// Refusals by cause with their texts, a rejection by the party, and no hold after either.
TEST(TalkingEndToEnd, WhisperRefusalsAndRejectionsShowWhyAndReturnAfterThreeSeconds) {
    struct {
        const char* name;
        bool friends;
        const char* service;
        uint32_t method;
        uint32_t code; // 0: Bob rejects the granted whisper
        QString text;
        int state;
    } const rows[] = {
        {"busy", false, kChannelService, kRequestWhisper, 8, "bob is busy",
         MainViewController::WhisperFailed},
        {"interrupted", false, kChannelService, kRequestWhisper, 9, "bob cannot listen now",
         MainViewController::WhisperFailed},
        {"rejected", false, nullptr, 0, 0, "Whisper rejected", MainViewController::WhisperInterrupted},
        {"recording not available", true, kRecordingService, 0, 3, "Friend whispers are not available",
         MainViewController::WhisperFailed},
    };
    Talking talk;
    ASSERT_TRUE(talk.ready);
    MainViewController* screen = talk.screen();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.service != nullptr) {
            scriptAnswer(talk.fixture, row.service, row.method, CScriptedAnswer::CAction::RemoteException,
                         row.code);
        }
        if (row.friends) {
            // Carol is offline: the whisper to her is a recording.
            ASSERT_TRUE(talk.showOfflineFriends(true));
            talk.showFriendsView("carol");
        } else {
            talk.showWhisperView();
        }
        SystemSound::clearPlayedSounds();
        screen->pttButtonPressed();
        const auto state = [&] {
            return row.friends ? screen->pttFriendsWhisperState() : screen->pttWhisperState();
        };
        if (row.service == nullptr) {
            ASSERT_TRUE(talk.waitUntil([&] { return state() == MainViewController::WhisperWhispering; }));
            ASSERT_EQ(talk.bob->client->rejectWhisper(), 1);
        }
        ASSERT_TRUE(talk.waitUntil([&] { return state() == row.state; }));
        EXPECT_TRUE(played("NACK"));
        QLabel* label = row.friends ? screen->friendsWhisperTextLabel() : screen->whisperTextLabel();
        EXPECT_EQ(label->text(), row.text);
        EXPECT_EQ(screen->talkButtonImage(QIcon::Disabled), "button_red.png");
        screen->pttButtonReleased();
        EXPECT_FALSE(screen->whisperHoldIsPending());
        talk.clock->advance(3000);
        EXPECT_EQ(state(), MainViewController::WhisperIdle);
    }
    EXPECT_TRUE(talk.showOfflineFriends(false));
}

// The friends view whispers to an online friend live and records for an offline one.
TEST(TalkingEndToEnd, AFriendWhisperGoesLiveToAnOnlineFriendAndIsRecordedForAnOfflineOne) {
    Talking talk;
    ASSERT_TRUE(talk.ready);
    MainViewController* screen = talk.screen();
    talk.showFriendsView();
    EXPECT_EQ(screen->talkButtonImage(QIcon::Normal), "button_friends.png");
    screen->pttButtonPressed();
    ASSERT_TRUE(talk.waitUntil(
        [&] { return screen->pttFriendsWhisperState() == MainViewController::WhisperWhispering; }));
    EXPECT_EQ(screen->friendsWhisperTextLabel()->text(), "Whispering to bob");
    ASSERT_TRUE(talk.bob->waitFor("event", EventWhisperStarting));
    screen->pttButtonReleased();
    ASSERT_TRUE(
        talk.waitUntil([&] { return screen->pttFriendsWhisperState() == MainViewController::WhisperIdle; }));
    talk.clock->advance(1000);

    // Carol is offline: the press records for her, and the platform keeps the recording.
    ASSERT_TRUE(talk.showOfflineFriends(true));
    talk.showFriendsView("carol");
    EXPECT_EQ(screen->talkButtonImage(QIcon::Normal), "button_friends_offline.png");
    const size_t recordings = requests(talk.fixture, kRecordingService, 0).size();
    screen->pttButtonPressed();
    ASSERT_TRUE(talk.waitUntil(
        [&] { return screen->pttFriendsWhisperState() == MainViewController::WhisperWhispering; }));
    EXPECT_EQ(requests(talk.fixture, kRecordingService, 0).size(), recordings + 1);
    EXPECT_EQ(screen->friendsWhisperTextLabel()->text(), "Recording for carol");
    screen->pttButtonReleased();
    ASSERT_TRUE(
        talk.waitUntil([&] { return screen->pttFriendsWhisperState() == MainViewController::WhisperIdle; }));
    EXPECT_TRUE(talk.showOfflineFriends(false));
}

// Quitting while an incoming whisper ends: the end makes Alice's client thread wait, inside the
// audio controller, for the main thread, which is quitting then. The quit handles that end (its
// sound plays) and goes on instead of waiting for the thread for ever.
TEST(TalkingEndToEnd, QuittingWhileAnIncomingWhisperEndsHandlesTheEndAndQuits) {
    Talking talk;
    ASSERT_TRUE(talk.ready);
    MainViewController* screen = talk.screen();
    ASSERT_TRUE(talk.bobWhispers(
        [&] { return screen->pttFriendsWhisperState() == MainViewController::WhisperIncoming; }));
    // Bob sends no audio: the end finds a player that never started, and rejects it before it
    // waits for the main thread.
    CAUPlayer* player = screen->audioController()->getWhisperPlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_FALSE(player->isRunning());
    ASSERT_FALSE(player->isRejected());
    SystemSound::clearPlayedSounds();
    // The quit runs on the real timers, as the program's does: the screen stops there what it
    // started there during the sign-in.
    talk.clock.reset();

    // From Bob's release to the quit the main thread handles nothing, so Alice's client thread
    // is inside the audio controller, waiting for it, when the quit begins.
    ASSERT_EQ(talk.bob->client->releaseWhisper(), 1);
    const auto deadline = std::chrono::steady_clock::now() + TalkScreenFixture::WAIT;
    while (!player->isRejected() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(player->isRejected());

    // A quit that waits for ever ends the program with a message rather than at the suite's limit.
    std::mutex mutex;
    std::condition_variable changed;
    bool quit = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, TalkScreenFixture::WAIT, [&] { return quit; })) {
            std::fprintf(stderr, "The quit waits for ever for the client thread in the audio controller\n");
            std::abort();
        }
    });
    talk.fixture.delegate.reset();
    {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    changed.notify_all();
    watchdog.join();
    EXPECT_TRUE(played("EOT")) << "the whisper's end is handled during the quit";
}

// Taps on the hit zone change the view; during an incoming whisper a tap rejects it, and a hold
// of 2 s ignores the whisperer (channel) or asks to block him (friends).
TEST(TalkingEndToEnd, TheHitZoneCyclesTheViewsRejectsAndIgnoresOrBlocks) {
    Talking talk;
    ASSERT_TRUE(talk.ready);
    MainViewController* screen = talk.screen();
    const auto tap = [&] {
        screen->hitZoneButtonPressed();
        screen->hitZoneButtonReleased();
    };
    for (const int view : {MainViewController::StateWhisper, MainViewController::StateFriendsWhisper,
                           MainViewController::StatePublic}) {
        tap();
        EXPECT_EQ(screen->pttState(), view);
    }

    // Bob whispers as a friend: the friends view comes forward; a tap rejects the whisper.
    ASSERT_TRUE(talk.bobWhispers(
        [&] { return screen->pttFriendsWhisperState() == MainViewController::WhisperIncoming; }));
    EXPECT_EQ(screen->pttState(), MainViewController::StateFriendsWhisper);
    EXPECT_TRUE(played("WSOR"));
    const size_t rejects = requests(talk.fixture, kChannelService, kRejectWhisper).size();
    tap();
    EXPECT_TRUE(talk.waitUntil(
        [&] { return requests(talk.fixture, kChannelService, kRejectWhisper).size() > rejects; }));
    ASSERT_TRUE(
        talk.waitUntil([&] { return screen->pttFriendsWhisperState() == MainViewController::WhisperIdle; }));

    // Again, held for 2 s: the block question; confirming blocks Bob; the release does nothing.
    ASSERT_TRUE(talk.bobEndsHisWhisper() || true);
    ASSERT_TRUE(talk.bobWhispers(
        [&] { return screen->pttFriendsWhisperState() == MainViewController::WhisperIncoming; }));
    screen->hitZoneButtonPressed();
    talk.clock->advance(2000);
    ASSERT_NE(screen->blockAlert(), nullptr);
    EXPECT_EQ(screen->blockAlert()->windowTitle(), "Block bob?");
    screen->hitZoneButtonReleased();
    EXPECT_EQ(screen->pttState(), MainViewController::StateFriendsWhisper);
    const size_t blocks = requests(talk.fixture, kFriendsService, kBlockFriend).size();
    screen->blockAlert()->clickButtonAtIndex(1);
    ASSERT_TRUE(talk.waitUntil(
        [&] { return requests(talk.fixture, kFriendsService, kBlockFriend).size() > blocks; }));
    FriendRequest block;
    ASSERT_TRUE(
        block.ParseFromString(requests(talk.fixture, kFriendsService, kBlockFriend).back().rpc.payload));
    EXPECT_EQ(block.username(), "bob");
    ASSERT_TRUE(talk.bobEndsHisWhisper());
    ASSERT_TRUE(
        talk.waitUntil([&] { return screen->pttFriendsWhisperState() == MainViewController::WhisperIdle; }));
}

TEST(TalkingEndToEnd, HoldingTheHitZoneOnAChannelWhisperIgnoresTheWhispererByName) {
    Talking talk;
    ASSERT_TRUE(talk.ready);
    MainViewController* screen = talk.screen();
    talk.fixture.platform.setFriendStatus("alice", "bob", 0);
    screen->friendsController()->load();
    ASSERT_TRUE(talk.waitUntil([&] { return screen->friendsUsersArray().count() == 0; }));
    ASSERT_TRUE(
        talk.bobWhispers([&] { return screen->pttWhisperState() == MainViewController::WhisperIncoming; }));
    EXPECT_EQ(screen->pttState(), MainViewController::StateWhisper);
    EXPECT_EQ(screen->whisperTextLabel()->text(), "bob whispers to you");

    const size_t ignores = requests(talk.fixture, kChannelService, kAddWhisperIgnore).size();
    screen->hitZoneButtonPressed();
    talk.clock->advance(1999);
    EXPECT_EQ(screen->ignoreAlert(), nullptr);
    talk.clock->advance(1);
    ASSERT_NE(screen->ignoreAlert(), nullptr);
    EXPECT_EQ(screen->ignoreAlert()->informativeText(), "Whispers from bob are ignored from now on.");
    EXPECT_EQ(Settings::sharedSettings().ignoreList().value_or(QStringList()), QStringList{"bob"});
    ASSERT_TRUE(talk.waitUntil(
        [&] { return requests(talk.fixture, kChannelService, kAddWhisperIgnore).size() == ignores + 1; }));
    WhisperIgnoreParticipantRequest ignore;
    ASSERT_TRUE(ignore.ParseFromString(
        requests(talk.fixture, kChannelService, kAddWhisperIgnore).back().rpc.payload));
    EXPECT_EQ(ignore.participant_name(), "bob");
    screen->hitZoneButtonReleased();
    EXPECT_EQ(screen->pttState(), MainViewController::StateWhisper)
        << "the release after the hold does nothing";
    ASSERT_TRUE(talk.bobEndsHisWhisper());
    ASSERT_TRUE(talk.waitUntil([&] { return screen->pttWhisperState() == MainViewController::WhisperIdle; }));
    EXPECT_FALSE(played("EOT")) << "an ignored whisper ends without the end sound";
}

// Incoming whispers by do-not-disturb state and kind: muted ones stay behind an announcement.
TEST(TalkingEndToEnd, IncomingWhispersFollowTheDoNotDisturbState) {
    struct {
        int whisperDnd;
        bool fromFriend;
        bool muted;
    } const rows[] = {
        {0, false, false}, {1, false, true}, {2, false, false}, {16, false, true},
        {0, true, false},  {1, true, false}, {2, true, true},   {16, true, true},
    };
    Talking talk;
    ASSERT_TRUE(talk.ready);
    MainViewController* screen = talk.screen();
    bool friends = true;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.whisperDnd) + (row.fromFriend ? " friend" : " channel"));
        if (friends != row.fromFriend) {
            talk.fixture.platform.setFriendStatus("alice", "bob", row.fromFriend ? 3 : 0);
            screen->friendsController()->load();
            ASSERT_TRUE(talk.waitUntil([&] {
                return screen->friendsUsersArray().getParticipantWithId(talk.bobId()).isNull() !=
                       row.fromFriend;
            }));
            friends = row.fromFriend;
        }
        storeDND(DND_PUBLIC_MUTE_NONE, row.whisperDnd);
        screen->switchToPublicState();
        SystemSound::clearPlayedSounds();
        const auto incoming = [&] {
            return (row.fromFriend ? screen->pttFriendsWhisperState() : screen->pttWhisperState()) ==
                   MainViewController::WhisperIncoming;
        };
        ASSERT_TRUE(talk.bobWhispers(incoming));
        EXPECT_EQ(played("WSOR"), !row.muted);
        EXPECT_EQ(screen->isFriendWhisper(), row.fromFriend);
        if (row.muted) {
            EXPECT_EQ(screen->pttState(), MainViewController::StatePublic);
            EXPECT_TRUE(screen->announcements()->stackMessages().contains(
                row.fromFriend ? "Your friend bob whispers to you" : "bob is whispering to you"));
            EXPECT_FALSE(screen->talkButton()->isEnabled());
        } else {
            EXPECT_EQ(screen->pttState(), row.fromFriend ? MainViewController::StateFriendsWhisper
                                                         : MainViewController::StateWhisper);
        }
        ASSERT_TRUE(talk.bobEndsHisWhisper());
        ASSERT_TRUE(talk.waitUntil([&] { return !incoming(); }));
    }
}

// Whispers at a bad moment: a channel whisper while the user holds the floor is silenced without
// a word or a sound; a friend's whisper while the display shows another number is not; a
// whisperer known to nobody is named with the unknown text, and his rejected whisper ends
// without the end sound.
TEST(TalkingEndToEnd, ChannelWhispersAtABadMomentAreSilencedAndUnknownWhisperersAreUnnamed) {
    Talking talk;
    ASSERT_TRUE(talk.ready);
    MainViewController* screen = talk.screen();
    constexpr uint32_t stranger = 777777;

    screen->pttButtonPressed();
    ASSERT_TRUE(
        talk.waitUntil([&] { return screen->pttPublicState() == MainViewController::PublicTalking; }));
    SystemSound::clearPlayedSounds();
    const QStringList announced = screen->announcements()->stackMessages();
    screen->updateWhisperForAudioFrom(stranger);
    EXPECT_FALSE(played("WSOR"));
    EXPECT_EQ(screen->pttWhisperState(), MainViewController::WhisperIdle);
    EXPECT_EQ(screen->announcements()->stackMessages(), announced);
    screen->whisperAudioDidStop();
    EXPECT_FALSE(played("EOT"));
    screen->pttButtonReleased();
    ASSERT_TRUE(talk.waitUntil([&] { return screen->pttPublicState() == MainViewController::PublicIdle; }));

    screen->frequencyDisplay()->setFrequency(105);
    screen->updateWhisperForAudioFrom(talk.bobId());
    EXPECT_EQ(screen->pttFriendsWhisperState(), MainViewController::WhisperIncoming);
    EXPECT_TRUE(played("WSOR"));
    screen->whisperAudioDidStop();
    screen->frequencyDisplay()->setFrequency(100);

    screen->updateWhisperForAudioFrom(stranger);
    EXPECT_EQ(screen->pttState(), MainViewController::StateWhisper);
    EXPECT_EQ(screen->whisperTextLabel()->text(), "Someone whispers to you");
    const size_t rejects = requests(talk.fixture, kChannelService, kRejectWhisper).size();
    screen->hitZoneButtonPressed();
    screen->hitZoneButtonReleased();
    SystemSound::clearPlayedSounds();
    screen->whisperAudioDidStop();
    EXPECT_FALSE(played("EOT"));
    EXPECT_EQ(screen->pttWhisperState(), MainViewController::WhisperIdle);
    EXPECT_TRUE(talk.waitUntil(
        [&] { return requests(talk.fixture, kChannelService, kRejectWhisper).size() > rejects; }));
}

// An interruption during an incoming whisper: idle whisper view, the interrupted audio state at
// the server, presses ignored; its end reports the normal state.
TEST(TalkingEndToEnd, AnInterruptionEndsTheIncomingWhisperAndIsReportedToTheServer) {
    Talking talk;
    ASSERT_TRUE(talk.ready);
    MainViewController* screen = talk.screen();
    ASSERT_TRUE(talk.bobWhispers(
        [&] { return screen->pttFriendsWhisperState() == MainViewController::WhisperIncoming; }));
    // Bob's voice starts Alice's whisper player, and with it her audio session.
    for (uint32_t sequence = 1; sequence <= 12; ++sequence) {
        auto packet = ClientTests::voicePacket(sequence, "psst");
        ASSERT_EQ(talk.bob->client->sendWhisperMediaPacket(packet.get()), 1);
    }
    ASSERT_TRUE(talk.waitUntil(
        [&] { return talk.fixture.device.advance(1), screen->audioController()->getSession()->isActive(); }));
    const size_t states = requests(talk.fixture, kControlService, kSetAudioState).size();
    talk.fixture.device.loseOutput();
    ASSERT_TRUE(talk.waitUntil([&] { return screen->audioController()->isInterruption(); }));
    EXPECT_EQ(screen->pttFriendsWhisperState(), MainViewController::WhisperIdle);
    ASSERT_TRUE(talk.waitUntil(
        [&] { return requests(talk.fixture, kControlService, kSetAudioState).size() == states + 1; }));
    SetAudioStateRequest interrupted;
    ASSERT_TRUE(interrupted.ParseFromString(
        requests(talk.fixture, kControlService, kSetAudioState).back().rpc.payload));
    EXPECT_EQ(interrupted.audio_state(), 2);

    const size_t whispers = requests(talk.fixture, kChannelService, kRequestWhisper).size();
    screen->switchToWhisperState();
    talk.selectBob(screen->whisperList(), screen->channelUsersArray());
    screen->pttButtonPressed();
    EXPECT_EQ(screen->pttWhisperState(), MainViewController::WhisperIdle);

    talk.fixture.device.returnOutput();
    ASSERT_TRUE(talk.waitUntil(
        [&] { return requests(talk.fixture, kControlService, kSetAudioState).size() == states + 2; }));
    SetAudioStateRequest normal;
    ASSERT_TRUE(
        normal.ParseFromString(requests(talk.fixture, kControlService, kSetAudioState).back().rpc.payload));
    EXPECT_EQ(normal.audio_state(), 1);
    EXPECT_EQ(requests(talk.fixture, kChannelService, kRequestWhisper).size(), whispers);
}

// The user's own vote-out status: the strip's picture for each colour; voted out, an alert (or,
// in the background with notifications on, a desktop notification) and the talk button off;
// back to green, the button on again.
TEST(TalkingEndToEnd, VoteOutEventsColourTheStripAndTellTheUser) {
    Talking talk;
    ASSERT_TRUE(talk.ready);
    MainViewController* screen = talk.screen();
    screen->votedOutOrange();
    EXPECT_EQ(screen->statusBarImage()->objectName(), "statusbar_yellow.png");

    screen->votedOutNoVoice();
    EXPECT_TRUE(played("voteout"));
    EXPECT_EQ(screen->statusBarImage()->objectName(), "statusbar_red.png");
    EXPECT_FALSE(screen->talkButton()->isEnabled());
    AlertView* alert = nullptr;
    for (AlertView* each : screen->findChildren<AlertView*>()) {
        alert = each->windowTitle() == "Voted out" && each->isVisible() ? each : alert;
    }
    ASSERT_NE(alert, nullptr);
    alert->clickButtonAtIndex(0);
    EXPECT_TRUE(talk.fixture.deviceServices.notifications.empty());

    screen->votedOutGreen();
    EXPECT_EQ(screen->statusBarImage()->objectName(), "statusbar_gray.png");
    EXPECT_TRUE(screen->talkButton()->isEnabled());

    talk.fixture.deviceServices.state = DeviceServices::ApplicationState::Background;
    screen->votedOutNoVoice();
    ASSERT_EQ(talk.fixture.deviceServices.notifications.size(), 1u);
    EXPECT_EQ(talk.fixture.deviceServices.notifications.back().body,
              "You have been voted out and cannot talk on this channel for now.");
    talk.fixture.deviceServices.state = DeviceServices::ApplicationState::Active;
}

TEST(TalkingEndToEnd, AGuestNeverSeesTheHitZone) {
    TalkScreenFixture fixture;
    ASSERT_TRUE(fixture.signInAsGuest());
    MainViewController* screen = fixture.screen();
    screen->setHitZoneVisibility(true);
    EXPECT_FALSE(screen->hitZoneButton()->isVisibleTo(screen));
    EXPECT_FALSE(screen->hitZoneText()->isVisibleTo(screen));
}

// The ignore list: a 21st name is refused with the full-list alert and not sent, a name already
// there changes nothing, and removing a name on no list still tells the server.
TEST(TalkingEndToEnd, TheIgnoreListHoldsTwentyNamesAndRemovalsAlwaysReachTheServer) {
    Talking talk;
    ASSERT_TRUE(talk.ready);
    MainViewController* screen = talk.screen();
    QStringList twenty;
    for (int index = 0; index < 20; ++index) {
        twenty.append(QString("user%1").arg(index));
    }
    Settings::sharedSettings().setIgnoreList(twenty);
    const ParticipantPointer bob = screen->channelUsersArray().getParticipantWithId(talk.bobId());
    EXPECT_FALSE(screen->addIgnoreList(bob));
    ASSERT_NE(screen->ignoreListFullAlert(), nullptr);
    EXPECT_EQ(screen->ignoreListFullAlert()->windowTitle(), "Ignore list full");
    EXPECT_EQ(Settings::sharedSettings().ignoreList().value_or(QStringList()), twenty);
    EXPECT_FALSE(bob->ignored());

    Settings::sharedSettings().setIgnoreList({"bob"});
    EXPECT_FALSE(screen->addIgnoreList(bob));
    EXPECT_EQ(Settings::sharedSettings().ignoreList().value_or(QStringList()), QStringList{"bob"});

    Settings::sharedSettings().setIgnoreList({});
    EXPECT_TRUE(screen->addIgnoreList(bob));
    EXPECT_TRUE(bob->ignored());
    screen->removeIgnoreListEntry(0);
    EXPECT_FALSE(bob->ignored());
    EXPECT_TRUE(Settings::sharedSettings().ignoreList().value_or(QStringList()).isEmpty());
    screen->removeIgnoreListEntryForUsername("nobody");
    ASSERT_TRUE(talk.waitUntil(
        [&] { return requests(talk.fixture, kChannelService, kRemoveWhisperIgnore).size() == 2; }));
    WhisperIgnoreParticipantRequest removal;
    ASSERT_TRUE(removal.ParseFromString(
        requests(talk.fixture, kChannelService, kRemoveWhisperIgnore).back().rpc.payload));
    EXPECT_EQ(removal.participant_name(), "nobody");
    EXPECT_EQ(requests(talk.fixture, kChannelService, kAddWhisperIgnore).size(), 0u);
}

// The abuse report's parameters at the web API, its done and failed alerts (the server's text
// shown as it is), and a failure while a new sign-in run probes.
TEST(TalkingEndToEnd, TheAbuseReportSendsItsParametersAndAnswersWithAlerts) {
    Talking talk;
    ASSERT_TRUE(talk.ready);
    MainViewController* screen = talk.screen();
    TestSupport::CFakeWebApi web;
    Settings::sharedSettings().setWebAPIBase(QString::fromStdString(web.baseUrl()));
    Settings::sharedSettings().setWebAPICAFile(QString::fromStdString(web.caFile()));
    Settings::sharedSettings().setFacebookAccessToken(QString());
    // As after a Facebook sign-in: no password.
    screen->setGandryPassword(QString());
    web.answer("/zelk_app/ReportAbuse.php", {200, R"({"status":"success","result":true})"});

    screen->reportAbuseAbuserAdminSource("bob", true, "IncomingWhisper");
    ASSERT_TRUE(talk.waitUntil([&] { return screen->reportAbuseAlert() != nullptr; }));
    EXPECT_EQ(screen->reportAbuseAlert()->windowTitle(), "Report sent");
    const std::string line = web.requestLines().back();
    for (const char* part :
         {"ReportAbuse.php?", "username=alice", "&password=&", "&fbtoken=&", "abusingUsername=bob",
          "&admin=0", "&abuserAdmin=1", "&frequency=100", "&source=IncomingWhisper"}) {
        EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
    }
    screen->reportAbuseAlert()->clickButtonAtIndex(0);

    web.answer("/zelk_app/ReportAbuse.php", {200, R"({"status":"failure","error":"NO_SUCH_USER"})"});
    screen->reportAbuseAbuserAdminSource("bob", false, "PublicMode");
    ASSERT_TRUE(talk.waitUntil([&] {
        return screen->reportAbuseAlert() != nullptr &&
               screen->reportAbuseAlert()->windowTitle() == "Report failed";
    }));
    EXPECT_NE(web.requestLines().back().find("&source=PublicMode"), std::string::npos);
    screen->reportAbuseAlert()->clickButtonAtIndex(0);

    // A new run probing when the failure comes: the disconnected view instead of an alert.
    screen->reportAbuseAbuserAdminSource("bob", false, "WhisperMode");
    screen->switchAuthenticationState(MainViewController::AuthenticationProbing);
    screen->switchToAuthenticationState();
    ASSERT_TRUE(talk.waitUntil([&] { return screen->pttState() == MainViewController::StateDisconnected; }));
    WebAPI::networkAccessManager().clearConnectionCache();
}

} // namespace
