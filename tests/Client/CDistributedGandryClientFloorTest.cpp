// The user's own floor against the loopback platform, with a second client listening or
// competing for it.

#include "AudioBroadcastTerminateRequest.pb.h"
#include "AudioBroadcastTerminatedRequest.pb.h"
#include "tests/Client/TalkTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ClientTests;
using TestPlatform::CScriptedAnswer;

namespace {

const char* const broadcastService = "BroadcastClientService";

// The message ids of the floor releases the platform received, in order.
std::vector<uint32_t> releasedFloors(const TestPlatform::CTestPlatform& platform) {
    std::vector<uint32_t> ids;
    for (const auto& entry : requestsAt(platform, broadcastService, 3)) {
        AudioBroadcastTerminateRequest request;
        request.ParseFromString(entry.rpc.payload);
        ids.push_back(request.message_id());
    }
    return ids;
}

// The floor's message id as the platform handed it out: the starting notice a listener got is
// not needed, the speaker's first voice packet names it.
uint32_t grantedMessageId(CTalkFixture& fixture, CTalker& speaker) {
    auto packet = voicePacket(1, "probe");
    if (speaker.client->sendFloorMediaPacket(packet.get()) != 1) {
        return 0;
    }
    return packet->getMessageId();
}

} // namespace

TEST(CDistributedGandryClientFloor, AnswersGiveTheirSubStatusesEventsAndCauses) {
    struct CCase {
        const char* what;
        int floorTimeLimit;
        bool otherHoldsFloor;
        std::optional<CScriptedAnswer::CAction> scripted;
        uint32_t remoteCode;
        std::vector<std::string> reports;
        int cause;
        const char* logLine;
    };
    const std::vector<CCase> cases = {
        {"granted", 60, false, std::nullopt, 0, {"subStatus 1", "subStatus 2"}, FailureCauseNone, nullptr},
        {"busy", 60, true, std::nullopt, 0, {"subStatus 1", "event 2"}, FailureCauseFloorDenied, nullptr},
        {"listen-only",
         -1,
         false,
         std::nullopt,
         0,
         {"subStatus 1", "event 2"},
         FailureCauseUnauthorized,
         nullptr},
        {"state invalid",
         60,
         false,
         CScriptedAnswer::CAction::RemoteException,
         16,
         {"subStatus 1", "event 2"},
         FailureCauseFloorDenied,
         nullptr},
        {"server exception",
         60,
         false,
         CScriptedAnswer::CAction::ServerException,
         0,
         {"subStatus 1", "event 2"},
         FailureCauseFloorDenied,
         "Denied RequestFloorResponse with unknown error: 3"},
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.what);
        TestPlatform::CPlatformOptions options = CClientFixture::quietOptions();
        options.floorTimeLimitSeconds = test.floorTimeLimit;
        CTalkFixture fixture(options);
        CTalker* other = fixture.tuned(100);
        CTalker* speaker = fixture.tuned(100);
        ASSERT_NE(nullptr, other);
        ASSERT_NE(nullptr, speaker);
        if (test.otherHoldsFloor) {
            ASSERT_EQ(1, other->client->requestFloor());
            ASSERT_TRUE(other->waitFor("subStatus", SubStatusFloorGranted));
            ASSERT_TRUE(speaker->waitFor("event", EventFloorStarting));
        }
        if (test.scripted) {
            CScriptedAnswer answer;
            answer.service = broadcastService;
            answer.method = 2;
            answer.action = *test.scripted;
            answer.remoteExceptionCode = test.remoteCode;
            fixture.platform.scriptAnswer(answer);
        }
        CShownLog log;
        const size_t from = speaker->count();
        ASSERT_EQ(1, speaker->client->requestFloor());
        const bool granted = test.cause == FailureCauseNone;
        ASSERT_TRUE(granted ? speaker->waitFor("subStatus", SubStatusFloorGranted, from)
                            : speaker->waitFor("event", EventFloorDenied, from));
        EXPECT_EQ(test.reports, speaker->sequence(from));
        EXPECT_EQ(test.cause, speaker->client->getFailureCause());
        EXPECT_EQ(granted ? SubStatusFloorGranted : SubStatusIdle, speaker->client->getSubStatus());
        if (test.logLine != nullptr) {
            EXPECT_TRUE(log.waitFor(test.logLine));
        }
        AudioBroadcastRequest request;
        ASSERT_TRUE(
            request.ParseFromString(requestsAt(fixture.platform, broadcastService, 2).back().rpc.payload));
        EXPECT_EQ(100u, request.destination_id());
        if (granted) {
            // The listener hears who starts speaking.
            ASSERT_TRUE(other->waitFor("event", EventFloorStarting));
            EXPECT_EQ(speaker->client->getGandryId(), other->client->getFloorSourceId());
            const size_t before = speaker->count();
            EXPECT_EQ(1, speaker->client->releaseFloor());
            EXPECT_EQ(std::vector<std::string>{"subStatus 0"}, speaker->sequence(before));
        }
    }
}

TEST(CDistributedGandryClientFloor, StatesThatRefuseAnOperationLeaveEverythingAsItWas) {
    CTalkFixture fixture;
    CTalker* speaker = fixture.tuned(100);
    ASSERT_NE(nullptr, speaker);
    // The request is held back, so that the pending state can be looked at.
    CScriptedAnswer held;
    held.service = broadcastService;
    held.method = 2;
    held.action = CScriptedAnswer::CAction::NeverAnswer;
    fixture.platform.scriptAnswer(held);
    CShownLog log;
    EXPECT_EQ(0, speaker->client->releaseFloor());
    EXPECT_TRUE(log.waitFor("Request to release floor while not having floor"));
    EXPECT_EQ(0, speaker->client->cancelFloorRequest());
    EXPECT_TRUE(log.waitFor("Request to cancel floor request while not requested"));
    ASSERT_EQ(1, speaker->client->requestFloor());
    // Pending: no second request, no release, and no voice.
    EXPECT_EQ(0, speaker->client->requestFloor());
    EXPECT_TRUE(log.waitFor("(currentStatus == StatusTuned) && (currentSubStatus == SubStatusIdle)"));
    EXPECT_EQ(0, speaker->client->releaseFloor());
    auto packet = voicePacket(1, "early");
    EXPECT_EQ(0, speaker->client->sendFloorMediaPacket(packet.get()));
    ASSERT_TRUE(waitUntil([&] { return requestsAt(fixture.platform, broadcastService, 2).size() == 1; }));
    EXPECT_EQ(SubStatusFloorRequested, speaker->client->getSubStatus());
    EXPECT_EQ(1, speaker->client->cancelFloorRequest());
    const std::vector<std::string> reports = speaker->sequence();
    ASSERT_GE(reports.size(), 4u);
    EXPECT_EQ((std::vector<std::string>{"status 11", "status 12", "subStatus 1", "subStatus 0"}),
              std::vector<std::string>(reports.end() - 4, reports.end()));
}

TEST(CDistributedGandryClientFloor, AGrantForAWithdrawnRequestIsGivenBackUnderItsOwnId) {
    // This platform does not read a release of message id 0 as the pending floor.
    TestPlatform::CPlatformOptions options = CClientFixture::quietOptions();
    options.zeroReleaseEndsBroadcast = false;
    CTalkFixture fixture(options);
    CTalker* speaker = fixture.tuned(100);
    CTalker* second = fixture.tuned(100);
    ASSERT_NE(nullptr, speaker);
    ASSERT_NE(nullptr, second);
    fixture.platform.scriptAnswer(lateAnswer(broadcastService, 2));
    CShownLog log;
    const size_t from = speaker->count();
    ASSERT_EQ(1, speaker->client->requestFloor());
    ASSERT_TRUE(waitUntil([&] { return requestsAt(fixture.platform, broadcastService, 2).size() == 1; }));
    ASSERT_EQ(1, speaker->client->cancelFloorRequest());
    EXPECT_TRUE(log.waitFor("Received RequestFloorResponse while not requesting floor"));
    ASSERT_TRUE(waitUntil([&] { return releasedFloors(fixture.platform).size() == 2; }));
    const std::vector<uint32_t> released = releasedFloors(fixture.platform);
    EXPECT_EQ(0u, released[0]);
    EXPECT_NE(0u, released[1]);
    // The late grant changed nothing at the speaker.
    EXPECT_EQ((std::vector<std::string>{"subStatus 1", "subStatus 0"}), speaker->sequence(from));
    EXPECT_EQ(SubStatusIdle, speaker->client->getSubStatus());
    // And the floor is free for the next speaker.
    ASSERT_EQ(1, second->client->requestFloor());
    ASSERT_TRUE(second->waitFor("subStatus", SubStatusFloorGranted));
}

TEST(CDistributedGandryClientFloor, OnlyTheOwnFloorsEndPreemptsIt) {
    TestPlatform::CPlatformOptions options = CClientFixture::quietOptions();
    options.floorTimeLimitSeconds = 1;
    CTalkFixture fixture(options);
    CTalker* speaker = fixture.tuned(100);
    ASSERT_NE(nullptr, speaker);
    CShownLog log;
    const size_t from = speaker->count();
    ASSERT_EQ(1, speaker->client->requestFloor());
    ASSERT_TRUE(speaker->waitFor("subStatus", SubStatusFloorGranted, from));
    const uint32_t own = grantedMessageId(fixture, *speaker);
    ASSERT_NE(0u, own);

    // The end of another broadcast is the floor queue's business, not the own floor's.
    AudioBroadcastTerminatedRequest other;
    other.set_message_id(own + 100);
    other.set_last_sequence_number(7);
    other.set_cause(AUDIO_BROADCAST_TERMINATION_CAUSE_TIMEOUT);
    other.set_source_id(speaker->client->getGandryId() + 1);
    other.mutable_broadcast_address()->set_ip_address(0x7f000001);
    other.mutable_broadcast_address()->set_port(9);
    const int connection = fixture.broadcastConnectionOf(*speaker);
    const uint32_t call = fixture.platform.callClient(connection, "ClientBroadcastService", 3, other);
    const auto answer = fixture.platform.waitForClientAnswer(connection, call, WAIT);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(0u, answer->responseCode);
    EXPECT_EQ(SubStatusFloorGranted, speaker->client->getSubStatus());

    // The platform's time limit ends the own floor: event 1 and no sub-status report.
    ASSERT_TRUE(speaker->waitFor("event", EventFloorPreempted, from));
    EXPECT_TRUE(log.waitFor("Floor preempted"));
    EXPECT_EQ((std::vector<std::string>{"subStatus 1", "subStatus 2", "event 0", "event 1"}),
              speaker->sequence(from));
    EXPECT_EQ(SubStatusIdle, speaker->client->getSubStatus());
    auto packet = voicePacket(50, "after the end");
    EXPECT_EQ(0, speaker->client->sendFloorMediaPacket(packet.get()));
    EXPECT_EQ(0, speaker->client->releaseFloor());
    // A new press works as ever.
    ASSERT_EQ(1, speaker->client->requestFloor());
    ASSERT_TRUE(speaker->waitFor("subStatus", SubStatusFloorGranted, from + 4));
    EXPECT_TRUE(mediaOf(fixture.platform, own, speaker->client->getGandryId()).size() <= 1);
}

TEST(CDistributedGandryClientFloor, VoiceReachesTheListenerOnlyWhileTheFloorIsHeld) {
    CTalkFixture fixture;
    CTalker* speaker = fixture.tuned(100);
    CTalker* listener = fixture.tuned(100);
    ASSERT_NE(nullptr, speaker);
    ASSERT_NE(nullptr, listener);
    ASSERT_EQ(1, speaker->client->requestFloor());
    ASSERT_TRUE(speaker->waitFor("subStatus", SubStatusFloorGranted));
    ASSERT_TRUE(listener->waitFor("event", EventFloorStarting));
    const uint32_t floor = grantedMessageId(fixture, *speaker);
    const uint32_t speakerId = speaker->client->getGandryId();

    // Until the listener has joined, the relay has nobody to forward to.
    uint32_t sequence = 2;
    ASSERT_TRUE(waitUntil([&] {
        auto packet = voicePacket(sequence++, "join");
        speaker->client->sendFloorMediaPacket(packet.get());
        return heldPackets(listener->floorQueue, floor) > 0;
    }));
    takePackets(listener->floorQueue, floor);
    const uint32_t first = sequence;
    for (int index = 0; index < 10; ++index) {
        auto packet = voicePacket(sequence++, "voice " + std::to_string(index));
        ASSERT_EQ(1, speaker->client->sendFloorMediaPacket(packet.get()));
        // The caller keeps its packet: stamped, not taken.
        EXPECT_EQ(floor, packet->getMessageId());
        EXPECT_EQ(speakerId, packet->getSourceId());
    }
    // Packets of the joining round may still come in; only the ten counted here matter.
    std::vector<CQueuedPacket> heard;
    ASSERT_TRUE(waitUntil([&] {
        for (const CQueuedPacket& packet : takePackets(listener->floorQueue, floor)) {
            if (packet.sequence >= first) {
                heard.push_back(packet);
            }
        }
        return heard.size() >= 10;
    }));
    ASSERT_EQ(10u, heard.size());
    for (uint32_t index = 0; index < 10; ++index) {
        EXPECT_EQ(floor, heard[index].messageId);
        EXPECT_EQ(speakerId, heard[index].sourceId);
        EXPECT_EQ(first + index, heard[index].sequence);
        EXPECT_EQ("voice " + std::to_string(index), heard[index].payload);
    }

    ASSERT_EQ(1, speaker->client->releaseFloor());
    for (uint32_t late = 1000; late < 1005; ++late) {
        auto packet = voicePacket(late, "after release");
        EXPECT_EQ(0, speaker->client->sendFloorMediaPacket(packet.get()));
    }
    // A packet of the next floor goes out of the same socket after them: once it is in, nothing
    // sent after the release can still be on its way.
    ASSERT_EQ(1, speaker->client->requestFloor());
    ASSERT_TRUE(speaker->waitFor("subStatus", SubStatusFloorGranted, speaker->count() - 1));
    const uint32_t next = grantedMessageId(fixture, *speaker);
    ASSERT_NE(floor, next);
    ASSERT_TRUE(waitUntil([&] { return !mediaOf(fixture.platform, next, speakerId).empty(); }));
    for (const auto& packet : mediaOf(fixture.platform, floor, speakerId)) {
        EXPECT_LT(packet.sequenceNumber, 1000u);
    }
}

TEST(CDistributedGandryClientFloor, PressAndReleaseStormsWithVoiceFlowingLeaveNothingBehind) {
    CTalkFixture fixture;
    CTalker* speaker = fixture.tuned(100);
    CTalker* second = fixture.tuned(100);
    ASSERT_NE(nullptr, speaker);
    ASSERT_NE(nullptr, second);
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread recorder([&] {
        uint32_t sequence = 1;
        while (!stop.load()) {
            auto packet = voicePacket(sequence++, "storm");
            sent += speaker->client->sendFloorMediaPacket(packet.get());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int press = 0; press < 40; ++press) {
        ASSERT_EQ(1, speaker->client->requestFloor());
        if (press % 2 == 0) {
            // Let go before the answer (it may come at any time).
            speaker->client->cancelFloorRequest();
        } else {
            ASSERT_TRUE(
                waitUntil([&] { return speaker->client->getSubStatus() != SubStatusFloorRequested; }));
        }
        if (speaker->client->getSubStatus() == SubStatusFloorGranted) {
            EXPECT_EQ(1, speaker->client->releaseFloor());
        }
        ASSERT_EQ(SubStatusIdle, speaker->client->getSubStatus());
    }
    stop = true;
    recorder.join();
    EXPECT_GT(sent.load(), 0);
    // Every grant was given back: the other participant gets the floor (once the last release,
    // on the speaker's own connection, has reached the platform).
    EXPECT_TRUE(waitUntil([&] {
        if (second->client->getSubStatus() == SubStatusIdle) {
            second->client->requestFloor();
        }
        waitUntil([&] { return second->client->getSubStatus() != SubStatusFloorRequested; });
        return second->client->getSubStatus() == SubStatusFloorGranted;
    }));
    auto packet = voicePacket(1, "idle");
    EXPECT_EQ(0, speaker->client->sendFloorMediaPacket(packet.get()));
}
