#include "tests/tools/testplatform/PlatformTestSupport.h"

#include "AudioBroadcastRequest.pb.h"
#include "AudioBroadcastResponse.pb.h"
#include "AudioBroadcastStartingRequest.pb.h"
#include "AudioBroadcastTerminateRequest.pb.h"
#include "AudioBroadcastTerminatedRequest.pb.h"
#include "BroadcastClientService.pb.h"

#include <gtest/gtest.h>

using namespace TestPlatformTests;
using TestPlatform::CPlatformOptions;
using TestPlatform::CTestPlatform;
using TestPlatform::CWireFormat;

namespace {

class FloorTest : public ::testing::Test {
protected:
    void startPlatform(int floorTimeLimitSeconds = 60) {
        CPlatformOptions options;
        options.floorTimeLimitSeconds = floorTimeLimitSeconds;
        platform = startedPlatform("account a pw id=1\naccount b pw id=2\naccount c pw id=3\n", options);
        a = tunedParticipant(*platform, accountRequest("a", "pw"), 100);
        b = tunedParticipant(*platform, accountRequest("b", "pw"), 100);
        c = tunedParticipant(*platform, accountRequest("c", "pw"), 100);
        ASSERT_TRUE(a && b && c);
    }

    std::optional<TestPlatform::CRpcWireMessage> requestFloor(CParticipant& participant) {
        AudioBroadcastRequest request;
        request.set_destination_id(100);
        return participant.broadcast->call(broadcastService, 2, request);
    }

    void release(CParticipant& participant, uint32_t messageId) {
        AudioBroadcastTerminateRequest request;
        request.set_message_id(messageId);
        const auto answer = participant.broadcast->call(broadcastService, 3, request);
        ASSERT_TRUE(answer);
        EXPECT_EQ(0u, answer->responseCode);
    }

    static std::string media(uint32_t messageId, uint32_t sourceId, uint32_t sequence) {
        return CWireFormat::mediaDatagram(messageId, sourceId, sequence, "voice-" + std::to_string(sequence));
    }

    std::unique_ptr<CTestPlatform> platform;
    std::unique_ptr<CParticipant> a, b, c;
};

TEST_F(FloorTest, OneSpeakerIsGrantedTheFloorAndItsMediaReachesOnlyJoinedListeners) {
    startPlatform();
    const auto granted = requestFloor(*a);
    ASSERT_TRUE(granted);
    ASSERT_EQ(0u, granted->responseCode);
    const auto grant = parsed<AudioBroadcastResponse>(granted->payload);
    const uint16_t mediaPort = static_cast<uint16_t>(grant.broadcast_address().port());
    EXPECT_EQ(0x7F000001u, grant.broadcast_address().ip_address());
    EXPECT_NE(0u, grant.message_id());
    EXPECT_EQ(60u, grant.time_limit());

    for (CParticipant* listener : {b.get(), c.get()}) {
        const auto starting = listener->broadcast->waitForCall(clientBroadcastService, 2);
        ASSERT_TRUE(starting);
        const auto notice = parsed<AudioBroadcastStartingRequest>(starting->payload);
        EXPECT_EQ(grant.message_id(), notice.message_id());
        EXPECT_EQ(1u, notice.source_id());
        EXPECT_EQ(100u, notice.destination_id());
        EXPECT_EQ(mediaPort, notice.broadcast_address().port());
    }
    const auto busy = requestFloor(*b);
    ASSERT_TRUE(busy);
    EXPECT_EQ(2u, busy->responseCode);
    EXPECT_EQ(static_cast<uint32_t>(BroadcastClientServiceExceptionCode::FLOOR_BUSY),
              busy->remoteExceptionCode);

    joinMedia(*platform, *b, mediaPort);
    joinMedia(*platform, *a, mediaPort);
    // A packet that names another source than the speaker is not the floor's.
    ASSERT_TRUE(b->media.sendTo(mediaPort, media(grant.message_id(), 2, 1)));
    for (uint32_t sequence = 1; sequence <= 3; ++sequence) {
        const std::string sent = media(grant.message_id(), 1, sequence);
        ASSERT_TRUE(a->media.sendTo(mediaPort, sent));
        const auto heard = b->media.receive();
        ASSERT_TRUE(heard) << sequence;
        EXPECT_EQ(sent, heard->bytes);
        EXPECT_EQ(mediaPort, heard->fromPort);
    }
    EXPECT_FALSE(c->media.receive(std::chrono::milliseconds(250)));
    EXPECT_FALSE(a->media.receive(std::chrono::milliseconds(0)));

    release(*a, grant.message_id());
    for (CParticipant* listener : {b.get(), c.get()}) {
        const auto ended = listener->broadcast->waitForCall(clientBroadcastService, 3);
        ASSERT_TRUE(ended);
        const auto notice = parsed<AudioBroadcastTerminatedRequest>(ended->payload);
        EXPECT_EQ(grant.message_id(), notice.message_id());
        EXPECT_EQ(3u, notice.last_sequence_number());
        EXPECT_EQ(AUDIO_BROADCAST_TERMINATION_CAUSE_REQUEST, notice.cause());
        EXPECT_EQ(1u, notice.source_id());
        EXPECT_EQ(mediaPort, notice.broadcast_address().port());
    }
    EXPECT_FALSE(a->broadcast->hasCallWithin(clientBroadcastService, 3, std::chrono::milliseconds(100)));

    // The floor is free again; a release naming message id 0 withdraws whatever the caller holds.
    const auto next = requestFloor(*b);
    ASSERT_TRUE(next);
    ASSERT_EQ(0u, next->responseCode);
    EXPECT_GT(parsed<AudioBroadcastResponse>(next->payload).message_id(), grant.message_id());
    release(*b, 0);
    const auto ended = c->broadcast->waitForCall(clientBroadcastService, 3);
    ASSERT_TRUE(ended);
    EXPECT_EQ(0u, parsed<AudioBroadcastTerminatedRequest>(ended->payload).last_sequence_number());
}

TEST_F(FloorTest, OnlyTheSpeakerCanReleaseAndNotTheFloorOfAnotherBroadcast) {
    startPlatform();
    const auto granted = requestFloor(*a);
    ASSERT_TRUE(granted && granted->responseCode == 0);
    const uint32_t messageId = parsed<AudioBroadcastResponse>(granted->payload).message_id();
    release(*b, messageId);
    release(*b, 0);
    release(*a, messageId + 1);
    const auto busy = requestFloor(*c);
    ASSERT_TRUE(busy);
    EXPECT_EQ(static_cast<uint32_t>(BroadcastClientServiceExceptionCode::FLOOR_BUSY),
              busy->remoteExceptionCode);
    const auto again = requestFloor(*a);
    ASSERT_TRUE(again);
    EXPECT_EQ(static_cast<uint32_t>(BroadcastClientServiceExceptionCode::STATE_INVALID),
              again->remoteExceptionCode);
}

TEST_F(FloorTest, TheTimeLimitEndsTheFloorForEveryone) {
    startPlatform(1);
    const auto start = std::chrono::steady_clock::now();
    const auto granted = requestFloor(*a);
    ASSERT_TRUE(granted && granted->responseCode == 0);
    const auto grant = parsed<AudioBroadcastResponse>(granted->payload);
    EXPECT_EQ(1u, grant.time_limit());
    for (CParticipant* participant : {a.get(), b.get()}) {
        const auto ended = participant->broadcast->waitForCall(clientBroadcastService, 3);
        ASSERT_TRUE(ended);
        const auto notice = parsed<AudioBroadcastTerminatedRequest>(ended->payload);
        EXPECT_EQ(grant.message_id(), notice.message_id());
        EXPECT_EQ(AUDIO_BROADCAST_TERMINATION_CAUSE_TIMEOUT, notice.cause());
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    const auto free = requestFloor(*b);
    ASSERT_TRUE(free);
    EXPECT_EQ(0u, free->responseCode);
}

TEST_F(FloorTest, ASpeakerWhoLeavesEndsItsFloor) {
    startPlatform();
    const auto granted = requestFloor(*a);
    ASSERT_TRUE(granted && granted->responseCode == 0);
    ASSERT_TRUE(b->broadcast->waitForCall(clientBroadcastService, 2));
    a->broadcast.reset();
    const auto ended = b->broadcast->waitForCall(clientBroadcastService, 3);
    ASSERT_TRUE(ended);
    EXPECT_EQ(AUDIO_BROADCAST_TERMINATION_CAUSE_UNKNOWN,
              parsed<AudioBroadcastTerminatedRequest>(ended->payload).cause());
    const auto next = requestFloor(*b);
    ASSERT_TRUE(next);
    EXPECT_EQ(0u, next->responseCode);
}

} // namespace
