// The user's own channel and friend whispers and the reject of an incoming whisper, against the
// loopback platform with the whispered-to participant as a second client.

#include "AudioBroadcastRejectRequest.pb.h"
#include "AudioBroadcastTerminateRequest.pb.h"
#include "tests/Client/TalkTestSupport.h"

#include <gtest/gtest.h>

using namespace ClientTests;
using TestPlatform::CScriptedAnswer;

namespace {

// Requests are matched by service name plus method number, both in scripted answers and in
// requestsAt, so these names must be the ones the client's requests carry.
const char* const channelService = "ClientServerService";
const char* const friendsService = "GandryClientFriendsService";

// Alice and Bob signed in with their accounts, friends, both tuned to 100.
struct CPair {
    // The fixture is built from the options before the body tunes alice and then bob; ready stays
    // false if either tune returns null or makeFriends fails, so each test asserts ready before it
    // dereferences the pointers.
    explicit CPair(TestPlatform::CPlatformOptions options = accountOptions()) : fixture(std::move(options)) {
        alice = fixture.tuned(100, "alice");
        bob = fixture.tuned(100, "bob");
        ready = alice != nullptr && bob != nullptr && makeFriends(fixture, *alice, "alice", *bob, "bob");
    }
    CTalkFixture fixture;
    CTalker* alice = nullptr;
    CTalker* bob = nullptr;
    bool ready = false;
};

// Chooses the channel or the friend request from one flag, so a single case table drives both
// kinds; the tests expect 1 when the client accepts the request.
int requestOf(CTalker& talker, bool friendWhisper, uint32_t to) {
    return friendWhisper ? talker.client->requestFriendWhisper(to) : talker.client->requestWhisper(to);
}

} // namespace

// Whatever the refusal, Alice gets subStatus 3 and then event 4 and ends idle; only the failure
// cause differs: codes 8 and 9 each give their own cause, and every other code tried, and a server
// exception, gives unauthorized.
TEST(CDistributedGandryClientWhispers, RefusalsOfBothKindsGiveEventFourAndTheirCause) {
    struct CCase {
        uint32_t remoteCode; // 0: a server exception without a remote code
        int cause;
    };
    // The seven cases run once per kind, fourteen requests on one pair, so each run also starts
    // from the state the previous refusal left.
    const std::vector<CCase> cases = {{8, FailureCausePartyBusy},    {9, FailureCausePartyAudioInterrupted},
                                      {1, FailureCauseUnauthorized}, {16, FailureCauseUnauthorized},
                                      {7, FailureCauseUnauthorized}, {32, FailureCauseUnauthorized},
                                      {0, FailureCauseUnauthorized}};
    CPair pair;
    ASSERT_TRUE(pair.ready);
    const uint32_t bobId = pair.bob->client->getGandryId();
    for (const bool friendWhisper : {false, true}) {
        for (const CCase& test : cases) {
            SCOPED_TRACE(std::string(friendWhisper ? "friend " : "channel ") +
                         std::to_string(test.remoteCode));
            // Scripted before the request, so the whisper request is refused rather than granted;
            // the friend request is matched at friendsService method 6 and the channel request at
            // channelService method 3.
            CScriptedAnswer refusal;
            refusal.service = friendWhisper ? friendsService : channelService;
            refusal.method = friendWhisper ? 6 : 3;
            // A code of 0 selects a server exception, which carries no code, rather than a remote
            // exception with code 0.
            refusal.action = test.remoteCode == 0 ? CScriptedAnswer::CAction::ServerException
                                                  : CScriptedAnswer::CAction::RemoteException;
            refusal.remoteExceptionCode = test.remoteCode;
            pair.fixture.platform.scriptAnswer(refusal);
            // A count of Alice's callbacks so far; waitFor and sequence look only past it, so
            // callbacks from earlier cases don't count.
            const size_t from = pair.alice->count();
            // A result of 1 only means the request went out; the refusal arrives later, hence the
            // wait for the denied event.
            ASSERT_EQ(1, requestOf(*pair.alice, friendWhisper, bobId));
            ASSERT_TRUE(pair.alice->waitFor("event", EventWhisperDenied, from));
            EXPECT_EQ((std::vector<std::string>{"subStatus 3", "event 4"}), pair.alice->sequence(from));
            EXPECT_EQ(test.cause, pair.alice->client->getFailureCause());
            EXPECT_EQ(SubStatusIdle, pair.alice->client->getSubStatus());
        }
    }
}

// Each way a granted whisper ends gives Alice subStatus 3, subStatus 4 and then the ending event,
// leaves her idle with the case's cause, and writes a log line that names the way it ended.
TEST(CDistributedGandryClientWhispers, GrantedWhispersEndByRejectInterruptionOrTimeLimit) {
    struct CCase {
        const char* what;
        bool friendWhisper;
        int event;
        int cause;
    };
    const std::vector<CCase> cases = {
        {"channel, rejected", false, EventWhisperRejected, FailureCauseNone},
        {"friend, rejected", true, EventWhisperRejected, FailureCauseNone},
        {"channel, interrupted", false, EventWhisperRejected, FailureCausePartyAudioInterrupted},
        {"friend, timed out", true, EventWhisperPreempted, FailureCauseFloorDenied},
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.what);
        TestPlatform::CPlatformOptions options = accountOptions();
        // Only the preempted case is the timeout case: a 1-second limit lets the platform end that
        // whisper, while the other cases, with 60 seconds, end through Bob's action well before
        // the limit.
        const bool timedOut = test.event == EventWhisperPreempted;
        options.whisperTimeLimitSeconds = timedOut ? 1 : 60;
        CPair pair(options);
        ASSERT_TRUE(pair.ready);
        CShownLog log;
        // A cause left from a refused floor: the end of the whisper replaces it, or keeps it.
        CScriptedAnswer busy;
        busy.service = "BroadcastClientService";
        busy.method = 2;
        busy.action = CScriptedAnswer::CAction::RemoteException;
        busy.remoteExceptionCode = 2;
        pair.fixture.platform.scriptAnswer(busy);
        // The refused floor leaves FailureCauseFloorDenied set; for a rejected whisper the
        // expected cause then changes to None, while the timeout case still expects FloorDenied.
        ASSERT_EQ(1, pair.alice->client->requestFloor());
        ASSERT_TRUE(pair.alice->waitFor("event", EventFloorDenied));
        ASSERT_EQ(FailureCauseFloorDenied, pair.alice->client->getFailureCause());

        // Taken after the floor denial, so the denial's callbacks stay outside the checked
        // sequence.
        const size_t from = pair.alice->count();
        ASSERT_EQ(1, requestOf(*pair.alice, test.friendWhisper, pair.bob->client->getGandryId()));
        ASSERT_TRUE(pair.alice->waitFor("subStatus", SubStatusWhispering, from));
        ASSERT_TRUE(pair.bob->waitFor("event", EventWhisperStarting));
        // Bob's client reports Alice's id as the source of the whisper it is hearing.
        EXPECT_EQ(pair.alice->client->getGandryId(), pair.bob->client->getWhisperSourceId());
        auto packet = voicePacket(1, "psst");
        EXPECT_EQ(1, pair.alice->client->sendWhisperMediaPacket(packet.get()));
        // Sending stamps the packet with the whisper's message id, which must be nonzero once the
        // whisper is granted.
        const uint32_t whisper = packet->getMessageId();
        EXPECT_NE(0u, whisper);
        // Not the floor's sender.
        EXPECT_EQ(0, pair.alice->client->sendFloorMediaPacket(packet.get()));
        // Interrupted case: Bob changes his audio state; timed-out case: nobody acts and the time
        // limit ends the whisper.
        if (test.cause == FailureCausePartyAudioInterrupted) {
            ASSERT_EQ(1, pair.bob->client->setAudioState(2));
        } else if (!timedOut) {
            ASSERT_EQ(1, pair.bob->client->rejectWhisper());
        }
        ASSERT_TRUE(pair.alice->waitFor("event", test.event, from));
        EXPECT_EQ(
            (std::vector<std::string>{"subStatus 3", "subStatus 4", "event " + std::to_string(test.event)}),
            pair.alice->sequence(from));
        EXPECT_EQ(test.cause, pair.alice->client->getFailureCause());
        EXPECT_EQ(SubStatusIdle, pair.alice->client->getSubStatus());
        // Once the whisper has ended, the whisper sender returns 0 for the same packet.
        EXPECT_EQ(0, pair.alice->client->sendWhisperMediaPacket(packet.get()));
        EXPECT_TRUE(log.waitFor(timedOut ? "Whisper failed: AUDIO_BROADCAST_TERMINATION_CAUSE_TIMEOUT"
                                : test.cause == FailureCauseNone ? "Whisper rejected"
                                                                 : "Whisper interrupted"));
    }
}

// Bob rejects Alice's whisper while idle, while holding the floor, or with his own whisper request
// pending; the reject must name Alice's whisper and leave Bob's own state untouched.
TEST(CDistributedGandryClientWhispers, ARejectEndsExactlyTheIncomingWhisperAndLeavesTheOwnOne) {
    struct CCase {
        const char* what;
        // What Bob has under way when Alice's whisper comes in.
        int ownSubStatus;
    };
    for (const CCase& test : std::vector<CCase>{{"idle", SubStatusIdle},
                                                {"holding the floor", SubStatusFloorGranted},
                                                {"requesting a whisper", SubStatusWhisperRequested}}) {
        SCOPED_TRACE(test.what);
        TestPlatform::CPlatformOptions options = accountOptions();
        // Carol, a third account, is only the target of Bob's own pending whisper request.
        options.accounts.addAccount("carol", "secret");
        CPair pair(options);
        ASSERT_TRUE(pair.ready);
        CTalker* carol = pair.fixture.tuned(100, "carol");
        ASSERT_NE(nullptr, carol);
        CTalker& bob = *pair.bob;
        // The message id of Bob's floor, taken from a probe packet so that later floor packets and
        // the release can be checked against it.
        uint32_t ownFloor = 0;
        if (test.ownSubStatus == SubStatusFloorGranted) {
            ASSERT_EQ(1, bob.client->requestFloor());
            ASSERT_TRUE(bob.waitFor("subStatus", SubStatusFloorGranted));
            auto probe = voicePacket(1, "floor");
            ASSERT_EQ(1, bob.client->sendFloorMediaPacket(probe.get()));
            ownFloor = probe->getMessageId();
        } else if (test.ownSubStatus == SubStatusWhisperRequested) {
            // Scoped to Bob's control connection, so Bob's request stays pending while Alice's
            // whisper to him is still answered normally.
            CScriptedAnswer unanswered;
            unanswered.service = channelService;
            unanswered.method = 3;
            unanswered.connectionId = pair.fixture.platform.controlConnectionOf(bob.client->getGandryId());
            unanswered.action = CScriptedAnswer::CAction::NeverAnswer;
            pair.fixture.platform.scriptAnswer(unanswered);
            ASSERT_EQ(1, bob.client->requestWhisper(carol->client->getGandryId()));
        }
        ASSERT_EQ(1, pair.alice->client->requestWhisper(bob.client->getGandryId()));
        ASSERT_TRUE(pair.alice->waitFor("subStatus", SubStatusWhispering));
        ASSERT_TRUE(bob.waitFor("event", EventWhisperStarting));
        auto probe = voicePacket(1, "whisper");
        ASSERT_EQ(1, pair.alice->client->sendWhisperMediaPacket(probe.get()));
        // The incoming whisper's message id, which the reject must carry.
        const uint32_t incoming = probe->getMessageId();

        const size_t from = bob.count();
        ASSERT_EQ(1, bob.client->rejectWhisper());
        ASSERT_TRUE(pair.alice->waitFor("event", EventWhisperRejected));
        // The reject named the incoming whisper, with its media address.
        const auto rejects = requestsAt(pair.fixture.platform, channelService, 5);
        ASSERT_EQ(1u, rejects.size());
        AudioBroadcastRejectRequest reject;
        ASSERT_TRUE(reject.ParseFromString(rejects[0].rpc.payload));
        EXPECT_EQ(incoming, reject.message_id());
        // The loopback IPv4 address in integer form, where the platform runs; the port only has to
        // be set.
        EXPECT_EQ(0x7f000001u, reject.broadcast_address().ip_address());
        EXPECT_NE(0u, reject.broadcast_address().port());
        // Bob's own floor or request is as it was; from idle the callback still hears 0.
        EXPECT_EQ(test.ownSubStatus, bob.client->getSubStatus());
        // Only from idle does Bob get a subStatus 0 callback; with a floor or a pending request he
        // gets no subStatus callback at all.
        EXPECT_EQ(test.ownSubStatus == SubStatusIdle ? std::vector<std::string>{"subStatus 0"}
                                                     : std::vector<std::string>{},
                  bob.sequence(from));
        if (test.ownSubStatus == SubStatusFloorGranted) {
            auto voice = voicePacket(2, "still mine");
            EXPECT_EQ(1, bob.client->sendFloorMediaPacket(voice.get()));
            // The same message id as the probe shows Bob still sends on the floor he held before
            // the reject, not on a new one.
            EXPECT_EQ(ownFloor, voice->getMessageId());
            EXPECT_EQ(1, bob.client->releaseFloor());
            AudioBroadcastTerminateRequest release;
            // The release request goes out asynchronously, so the transcript is polled; its last
            // entry must name Bob's floor.
            ASSERT_TRUE(waitUntil(
                [&] { return !requestsAt(pair.fixture.platform, "BroadcastClientService", 3).empty(); }));
            ASSERT_TRUE(release.ParseFromString(
                requestsAt(pair.fixture.platform, "BroadcastClientService", 3).back().rpc.payload));
            EXPECT_EQ(ownFloor, release.message_id());
        }
        if (test.ownSubStatus == SubStatusWhisperRequested) {
            // Kinds never cross: only the channel whisper's own cancel finds it.
            EXPECT_EQ(0, bob.client->cancelFriendWhisperRequest());
            EXPECT_EQ(0, bob.client->cancelOfflineFriendWhisperRequest());
            EXPECT_EQ(0, bob.client->releaseWhisper());
            EXPECT_EQ(SubStatusWhisperRequested, bob.client->getSubStatus());
            // Only the channel cancel returns 1 and makes Bob idle; no request reaches
            // friendsService method 7, and exactly one reaches channelService method 4, polled
            // because it is sent later.
            EXPECT_EQ(1, bob.client->cancelWhisperRequest());
            EXPECT_EQ(SubStatusIdle, bob.client->getSubStatus());
            EXPECT_TRUE(requestsAt(pair.fixture.platform, friendsService, 7).empty());
            ASSERT_TRUE(
                waitUntil([&] { return requestsAt(pair.fixture.platform, channelService, 4).size() == 1; }));
        }
    }
}

// During a friend whisper, every new request, including the floor, returns 0, and the release and
// cancel calls of other kinds return 0 and leave the whisper on; only releaseFriendWhisper ends
// it.
TEST(CDistributedGandryClientWhispers, AWhisperIsAskedForOnlyFromIdleAndEndsOnlyByItsOwnKind) {
    CPair pair;
    ASSERT_TRUE(pair.ready);
    CTalker& alice = *pair.alice;
    const uint32_t bobId = pair.bob->client->getGandryId();
    ASSERT_EQ(1, alice.client->requestFriendWhisper(bobId));
    ASSERT_TRUE(alice.waitFor("subStatus", SubStatusWhispering));
    // Nothing else is started over it, and the other kinds' operations find nothing.
    EXPECT_EQ(0, alice.client->requestWhisper(bobId));
    EXPECT_EQ(0, alice.client->requestFriendWhisper(bobId));
    EXPECT_EQ(0, alice.client->requestOfflineFriendWhisper("bob"));
    EXPECT_EQ(0, alice.client->requestFloor());
    EXPECT_EQ(0, alice.client->releaseWhisper());
    EXPECT_EQ(0, alice.client->releaseOfflineFriendWhisper());
    EXPECT_EQ(0, alice.client->cancelFriendWhisperRequest());
    EXPECT_EQ(SubStatusWhispering, alice.client->getSubStatus());
    const size_t from = alice.count();
    EXPECT_EQ(1, alice.client->releaseFriendWhisper());
    // Checked without a wait, so the idle callback must already have run when releaseFriendWhisper
    // returns.
    EXPECT_EQ(std::vector<std::string>{"subStatus 0"}, alice.sequence(from));
    // Ending the friend whisper sends one request at friendsService method 7, and nothing to the
    // channel or recording methods checked next.
    ASSERT_TRUE(waitUntil([&] { return requestsAt(pair.fixture.platform, friendsService, 7).size() == 1; }));
    EXPECT_TRUE(requestsAt(pair.fixture.platform, channelService, 4).empty());
    EXPECT_TRUE(requestsAt(pair.fixture.platform, "GandryClientAudioRecordingService", 1).empty());
    // Holding the floor, no whisper is asked for either.
    ASSERT_EQ(1, alice.client->requestFloor());
    // Searching from the same mark finds the new FloorGranted, since the only callback after it is
    // the earlier subStatus 0.
    ASSERT_TRUE(alice.waitFor("subStatus", SubStatusFloorGranted, from));
    // Holding the floor, all three whisper requests return 0 and the floor stays granted until it
    // is released.
    EXPECT_EQ(0, alice.client->requestWhisper(bobId));
    EXPECT_EQ(0, alice.client->requestFriendWhisper(bobId));
    EXPECT_EQ(0, alice.client->requestOfflineFriendWhisper("bob"));
    EXPECT_EQ(SubStatusFloorGranted, alice.client->getSubStatus());
    EXPECT_EQ(1, alice.client->releaseFloor());
}
