// The offline whisper and recording playback against the loopback platform: one client records,
// the recipient plays the recording back into its modal player's queue.

#include "tests/Client/TalkTestSupport.h"

#include <gtest/gtest.h>

using namespace ClientTests;
using TestPlatform::CScriptedAnswer;

namespace {

const char* const recordingService = "GandryClientAudioRecordingService";

// The last sequence number stored for the broadcast, or -1 when none is.
int64_t lastSequenceOf(CAudioPacketQueue& queue, uint32_t messageId) {
    queue.getMutex().lock();
    CMessagePacketQueue* broadcast = queue.findQueue(messageId);
    const int64_t last = broadcast != nullptr && broadcast->hasLastSequenceNumber()
                             ? static_cast<int64_t>(broadcast->getLastSequenceNumber())
                             : -1;
    queue.getMutex().unlock();
    return last;
}

} // namespace

TEST(CDistributedGandryClientRecordings, AnOfflineWhisperIsRecordedAndPlayedIntoTheQueueSetDuringTheEvent) {
    CTalkFixture fixture(accountOptions());
    CTalker* alice = fixture.tuned(100, "alice");
    CTalker* bob = fixture.add();
    ASSERT_NE(nullptr, alice);
    ASSERT_TRUE(bob->signIn("bob", "secret"));
    bob->client->setModalPacketQueue(&bob->modalQueue);
    const uint32_t aliceId = alice->client->getGandryId();

    size_t from = alice->count();
    ASSERT_EQ(1, alice->client->requestOfflineFriendWhisper("bob"));
    ASSERT_TRUE(alice->waitFor("subStatus", SubStatusWhispering, from));
    const std::vector<std::string> payloads = {"one", "two", "three", "four", "five"};
    for (uint32_t index = 0; index < payloads.size(); ++index) {
        auto packet = voicePacket(index + 1, payloads[index]);
        ASSERT_EQ(1, alice->client->sendWhisperMediaPacket(packet.get()));
        EXPECT_EQ(0u, packet->getMessageId());
    }
    ASSERT_TRUE(waitUntil([&] { return mediaOf(fixture.platform, 0, aliceId).size() == payloads.size(); }));
    ASSERT_EQ(1, alice->client->releaseOfflineFriendWhisper());
    EXPECT_EQ((std::vector<std::string>{"subStatus 3", "subStatus 4", "subStatus 0"}), alice->sequence(from));
    ASSERT_TRUE(waitUntil([&] { return requestsAt(fixture.platform, recordingService, 1).size() == 1; }));

    // The audio controller builds a new player on event 15 and hands its queue over there.
    CAudioPacketQueue installed;
    int64_t lastAtEvent = 0;
    bob->onPlaybackReady = [&] {
        lastAtEvent = lastSequenceOf(bob->modalQueue, bob->modalQueue.getFirstMessageId());
        bob->client->setModalPacketQueue(&installed);
    };
    from = bob->count();
    ASSERT_EQ(1, bob->client->requestRecordingPlayback(1, 0));
    ASSERT_TRUE(bob->waitFor("event", EventPlaybackStarted, from));
    EXPECT_EQ(-1, lastAtEvent);
    EXPECT_EQ(16, bob->client->getModalAudioCodec());
    uint32_t playback = 0;
    ASSERT_TRUE(waitUntil([&] {
        playback = installed.getFirstMessageId();
        return playback != 0 && heldPackets(installed, playback) == payloads.size();
    }));
    EXPECT_EQ(static_cast<int64_t>(payloads.size()), lastSequenceOf(installed, playback));
    const std::vector<CQueuedPacket> played = takePackets(installed, playback);
    ASSERT_EQ(payloads.size(), played.size());
    for (uint32_t index = 0; index < payloads.size(); ++index) {
        EXPECT_EQ(index + 1, played[index].sequence);
        EXPECT_EQ(payloads[index], played[index].payload);
        EXPECT_EQ(aliceId, played[index].sourceId);
    }
    EXPECT_EQ(0u, bob->modalQueue.getFirstMessageId());
    ASSERT_EQ(1, bob->client->terminateRecordingPlayback());
    ASSERT_TRUE(waitUntil([&] { return requestsAt(fixture.platform, recordingService, 3).size() == 1; }));

    // A grant with no modal queue set after the event is logged and not received.
    bob->onPlaybackReady = [&] { bob->client->setModalPacketQueue(nullptr); };
    CShownLog log;
    from = bob->count();
    ASSERT_EQ(1, bob->client->requestRecordingPlayback(1, 0));
    ASSERT_TRUE(bob->waitFor("event", EventPlaybackStarted, from));
    EXPECT_TRUE(log.waitFor("No modal packet queue set: playback broadcast"));
}

TEST(CDistributedGandryClientRecordings, RefusalsGiveTheirEventAndCause) {
    struct CCase {
        const char* what;
        bool playback;
        // 0 with a scripted answer: a server exception; unscripted: the platform's own refusal.
        bool scripted;
        uint32_t remoteCode;
        int cause;
    };
    const std::vector<CCase> cases = {
        {"playback of an unknown recording", true, false, 0, FailureCauseRecordingNotFound},
        {"playback UNAUTHORIZED", true, true, 1, FailureCauseUnauthorized},
        {"playback NOT_AVAILABLE", true, true, 3, FailureCauseNotAvailable},
        {"playback PARTICIPANT_BUSY", true, true, 4, FailureCauseNotAvailable},
        {"playback STATE_INVALID", true, true, 16, FailureCauseNotAvailable},
        {"playback server exception", true, true, 0, FailureCauseNotAvailable},
        {"offline whisper to an unknown user", false, false, 0, FailureCauseNotAvailable},
        {"offline whisper NOT_AVAILABLE", false, true, 3, FailureCauseNotAvailable},
        {"offline whisper UNAUTHORIZED", false, true, 1, FailureCauseUnauthorized},
        {"offline whisper PARTICIPANT_BUSY", false, true, 4, FailureCauseNotAvailable},
        {"offline whisper STATE_INVALID", false, true, 16, FailureCauseNotAvailable},
    };
    CTalkFixture fixture(accountOptions());
    CTalker* alice = fixture.add();
    ASSERT_TRUE(alice->signIn("alice", "secret"));
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.what);
        if (test.scripted) {
            CScriptedAnswer refusal;
            refusal.service = recordingService;
            refusal.method = test.playback ? 2 : 0;
            refusal.action = test.remoteCode == 0 ? CScriptedAnswer::CAction::ServerException
                                                  : CScriptedAnswer::CAction::RemoteException;
            refusal.remoteExceptionCode = test.remoteCode;
            fixture.platform.scriptAnswer(refusal);
        }
        const size_t from = alice->count();
        const int event = test.playback ? EventPlaybackFailed : EventWhisperDenied;
        ASSERT_EQ(1, test.playback ? alice->client->requestRecordingPlayback(999, 0)
                                   : alice->client->requestOfflineFriendWhisper("nobody"));
        ASSERT_TRUE(alice->waitFor("event", event, from));
        const std::vector<std::string> expected = test.playback
                                                      ? std::vector<std::string>{"event 16"}
                                                      : std::vector<std::string>{"subStatus 3", "event 4"};
        EXPECT_EQ(expected, alice->sequence(from));
        EXPECT_EQ(test.cause, alice->client->getFailureCause());
        EXPECT_EQ(SubStatusIdle, alice->client->getSubStatus());
    }
}

TEST(CDistributedGandryClientRecordings, ARecordingGrantedAfterItsCancelIsEndedAgain) {
    CTalkFixture fixture(accountOptions());
    CTalker* alice = fixture.add();
    ASSERT_TRUE(alice->signIn("alice", "secret"));
    fixture.platform.scriptAnswer(lateAnswer(recordingService, 0));
    CShownLog log;
    const size_t from = alice->count();
    ASSERT_EQ(1, alice->client->requestOfflineFriendWhisper("bob"));
    ASSERT_TRUE(waitUntil([&] { return requestsAt(fixture.platform, recordingService, 0).size() == 1; }));
    // A release is not a cancel, nor is a whisper cancel of another kind.
    EXPECT_EQ(0, alice->client->releaseOfflineFriendWhisper());
    EXPECT_TRUE(log.waitFor("Request to release offline whisper while not whispering"));
    EXPECT_EQ(0, alice->client->cancelFriendWhisperRequest());
    ASSERT_EQ(1, alice->client->cancelOfflineFriendWhisperRequest());
    EXPECT_TRUE(log.waitFor("Received RequestOfflineFriendWhisperResponse while not requesting whisper"));
    ASSERT_TRUE(waitUntil([&] { return requestsAt(fixture.platform, recordingService, 1).size() == 2; }));
    EXPECT_EQ((std::vector<std::string>{"subStatus 3", "subStatus 0"}), alice->sequence(from));
    // Nothing is left recording at the platform: the next offline whisper is granted.
    ASSERT_EQ(1, alice->client->requestOfflineFriendWhisper("bob"));
    ASSERT_TRUE(alice->waitFor("subStatus", SubStatusWhispering, from));
    EXPECT_EQ(1, alice->client->releaseOfflineFriendWhisper());
}

// The end of a recording names none: a grant that comes late for a cancelled offline whisper
// must not end the newer one the user has started meanwhile, pending or granted.
TEST(CDistributedGandryClientRecordings, ALateGrantLeavesTheNewerRecordingAlone) {
    struct CCase {
        const char* what;
        // How long the platform holds back its answer to the new press.
        std::chrono::milliseconds newAnswerDelay;
        const char* staleLine;
    } cases[] = {
        {"the new one granted", std::chrono::milliseconds(0),
         "Received RequestOfflineFriendWhisperResponse while not requesting whisper"},
        {"the new one pending", std::chrono::milliseconds(3000),
         "Received RequestOfflineFriendWhisperResponse while not requesting whisper (an earlier request)"},
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.what);
        // The platform's log tells which recordings it stored, and with how many packets.
        TestPlatform::CPlatformOptions options = accountOptions();
        options.log = true;
        CTalkFixture fixture(options);
        CTalker* alice = fixture.add();
        ASSERT_TRUE(alice->signIn("alice", "secret"));
        // Slow answers are waited for, however loaded the machine.
        CDistributedGandryClient::CTimeouts timeouts;
        timeouts.whisperMilliseconds = 30000;
        alice->client->setTimeouts(timeouts);
        fixture.platform.scriptAnswer(lateAnswer(recordingService, 0));
        fixture.platform.scriptAnswer(lateAnswer(recordingService, 0, test.newAnswerDelay));
        CShownLog log;
        const size_t from = alice->count();
        ASSERT_EQ(1, alice->client->requestOfflineFriendWhisper("bob"));
        ASSERT_TRUE(waitUntil([&] { return requestsAt(fixture.platform, recordingService, 0).size() == 1; }));
        ASSERT_EQ(1, alice->client->cancelOfflineFriendWhisperRequest());
        // Pressed again at once: the platform opens the new recording before the old grant is out.
        ASSERT_EQ(1, alice->client->requestOfflineFriendWhisper("bob"));
        ASSERT_TRUE(log.waitFor(test.staleLine));
        // Two answers handled on the worker after the stale grant, each sent after the last:
        // whatever that grant sent has reached the platform by then.
        for (int round = 0; round < 2; ++round) {
            const size_t before = alice->count();
            ASSERT_EQ(1, alice->client->requestRecordingPlayback(999, 0));
            ASSERT_TRUE(alice->waitFor("event", EventPlaybackFailed, before));
        }
        EXPECT_EQ(1u, requestsAt(fixture.platform, recordingService, 1).size());
        // The new recording is still open at the platform: its voice is kept and its release
        // stores it.
        ASSERT_TRUE(alice->waitFor("subStatus", SubStatusWhispering, from));
        auto packet = voicePacket(1, "kept");
        ASSERT_EQ(1, alice->client->sendWhisperMediaPacket(packet.get()));
        ASSERT_TRUE(waitUntil([&] { return mediaOf(fixture.platform, 0, alice->client->getGandryId()).size() == 1; }));
        ASSERT_EQ(1, alice->client->releaseOfflineFriendWhisper());
        EXPECT_TRUE(log.waitFor("TestPlatform: Stored recording 2 (1 packets)"));
        EXPECT_EQ((std::vector<int>{SubStatusWhisperRequested, SubStatusIdle, SubStatusWhisperRequested,
                                    SubStatusWhispering, SubStatusIdle}),
                  alice->reported("subStatus"));
    }
}
