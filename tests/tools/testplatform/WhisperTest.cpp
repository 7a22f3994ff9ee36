#include "tests/tools/testplatform/PlatformTestSupport.h"

#include "AudioBroadcastPinboard_Channels.pb.h"
#include "AudioBroadcastRejectRequest.pb.h"
#include "AudioBroadcastRequest.pb.h"
#include "AudioBroadcastResponse.pb.h"
#include "AudioBroadcastStartingRequest.pb.h"
#include "AudioBroadcastTerminateRequest.pb.h"
#include "AudioBroadcastTerminatedRequest.pb.h"
#include "ClientServerService.pb.h"
#include "SetAudioStateRequest.pb.h"
#include "TuneRequest.pb.h"
#include "WhisperIgnoreParticipantRequest.pb.h"

#include <gtest/gtest.h>

using namespace TestPlatformTests;
using TestPlatform::CTestPlatform;
using TestPlatform::CWireFormat;

namespace {

class WhisperTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform =
            startedPlatform("account a pw id=1\naccount b pw id=2\naccount c pw id=3\naccount d pw id=4\n");
        a = tunedParticipant(*platform, accountRequest("a", "pw"), 100);
        b = tunedParticipant(*platform, accountRequest("b", "pw"), 100);
        c = tunedParticipant(*platform, accountRequest("c", "pw"), 100);
        ASSERT_TRUE(a && b && c);
    }

    std::optional<TestPlatform::CRpcWireMessage> whisper(CParticipant& from, uint32_t to) {
        AudioBroadcastRequest request;
        request.set_destination_id(to);
        return from.control->call(channelService, 3, request);
    }

    std::unique_ptr<CTestPlatform> platform;
    std::unique_ptr<CParticipant> a, b, c;
};

TEST_F(WhisperTest, AChannelWhisperReachesOnlyItsPartnerAndItsReleaseEndsItThere) {
    const auto granted = whisper(*a, 2);
    ASSERT_TRUE(granted);
    ASSERT_EQ(0u, granted->responseCode);
    const auto grant = parsed<AudioBroadcastResponse>(granted->payload);
    const uint16_t mediaPort = static_cast<uint16_t>(grant.broadcast_address().port());
    EXPECT_EQ(60u, grant.time_limit());

    const auto starting = b->control->waitForCall(clientGandryService, 0);
    ASSERT_TRUE(starting);
    const auto notice = parsed<AudioBroadcastStartingRequest>(starting->payload);
    EXPECT_EQ(grant.message_id(), notice.message_id());
    EXPECT_EQ(1u, notice.source_id());
    EXPECT_EQ(2u, notice.destination_id());
    EXPECT_EQ(mediaPort, notice.broadcast_address().port());
    ASSERT_TRUE(notice.pinboard().HasExtension(audio_broadcast_pinboard_channels));
    EXPECT_TRUE(notice.pinboard().GetExtension(audio_broadcast_pinboard_channels).channel_whisper());
    EXPECT_FALSE(c->control->hasCallWithin(clientGandryService, 0, std::chrono::milliseconds(100)));

    joinMedia(*platform, *b, mediaPort);
    joinMedia(*platform, *c, mediaPort);
    const std::string sent = CWireFormat::mediaDatagram(grant.message_id(), 1, 9, "psst");
    ASSERT_TRUE(a->media.sendTo(mediaPort, sent));
    const auto heard = b->media.receive();
    ASSERT_TRUE(heard);
    EXPECT_EQ(sent, heard->bytes);
    EXPECT_EQ(mediaPort, heard->fromPort);
    EXPECT_FALSE(c->media.receive(std::chrono::milliseconds(250)));

    AudioBroadcastTerminateRequest release;
    release.set_message_id(grant.message_id());
    ASSERT_EQ(0u, a->control->call(channelService, 4, release)->responseCode);
    const auto ended = b->control->waitForCall(clientGandryService, 1);
    ASSERT_TRUE(ended);
    const auto terminated = parsed<AudioBroadcastTerminatedRequest>(ended->payload);
    EXPECT_EQ(grant.message_id(), terminated.message_id());
    EXPECT_EQ(9u, terminated.last_sequence_number());
    EXPECT_EQ(AUDIO_BROADCAST_TERMINATION_CAUSE_REQUEST, terminated.cause());
    EXPECT_EQ(1u, terminated.source_id());
    EXPECT_FALSE(a->control->hasCallWithin(clientGandryService, 1, std::chrono::milliseconds(100)));
}

TEST_F(WhisperTest, ARejectEndsTheWhisperAddressedToTheRejecterAtTheWhisperer) {
    const auto granted = whisper(*a, 2);
    ASSERT_TRUE(granted && granted->responseCode == 0);
    const uint32_t messageId = parsed<AudioBroadcastResponse>(granted->payload).message_id();
    ASSERT_TRUE(b->control->waitForCall(clientGandryService, 0));
    // The client names its own (empty) whisper fields, not the incoming whisper's.
    AudioBroadcastRejectRequest reject;
    reject.set_message_id(0);
    reject.mutable_broadcast_address()->set_ip_address(0);
    reject.mutable_broadcast_address()->set_port(0);
    ASSERT_EQ(0u, b->control->call(channelService, 5, reject)->responseCode);
    const auto ended = a->control->waitForCall(clientGandryService, 1);
    ASSERT_TRUE(ended);
    const auto terminated = parsed<AudioBroadcastTerminatedRequest>(ended->payload);
    EXPECT_EQ(messageId, terminated.message_id());
    EXPECT_EQ(AUDIO_BROADCAST_TERMINATION_CAUSE_REJECT, terminated.cause());
    EXPECT_FALSE(b->control->hasCallWithin(clientGandryService, 1, std::chrono::milliseconds(100)));
    // Both are free for the next whisper.
    const auto next = whisper(*b, 1);
    ASSERT_TRUE(next);
    EXPECT_EQ(0u, next->responseCode);
}

TEST_F(WhisperTest, WhispersAreRefusedWithTheCodeOfWhatStandsInTheWay) {
    auto d = registerParticipant(*platform, accountRequest("d", "pw"));
    ASSERT_NE(nullptr, d);
    TuneRequest elsewhere;
    elsewhere.set_frequency(200);
    ASSERT_EQ(0u, d->control->call(channelService, 0, elsewhere)->responseCode);

    const auto expectRefusal = [&](CParticipant& from, uint32_t to, uint32_t code, const char* what) {
        const auto answer = whisper(from, to);
        ASSERT_TRUE(answer) << what;
        EXPECT_EQ(2u, answer->responseCode) << what;
        EXPECT_EQ(code, answer->remoteExceptionCode) << what;
    };
    expectRefusal(*a, 1, ClientServerServiceExceptionCode::STATE_INVALID, "to oneself");
    expectRefusal(*a, 99, ClientServerServiceExceptionCode::STATE_INVALID, "to nobody");
    expectRefusal(*a, 4, ClientServerServiceExceptionCode::STATE_INVALID, "to another frequency");

    WhisperIgnoreParticipantRequest ignore;
    ignore.set_participant_name("a");
    ASSERT_EQ(0u, b->control->call(channelService, 6, ignore)->responseCode);
    expectRefusal(*a, 2, ClientServerServiceExceptionCode::UNAUTHORIZED, "ignored");
    ASSERT_EQ(0u, b->control->call(channelService, 7, ignore)->responseCode);

    SetAudioStateRequest interrupted;
    interrupted.set_audio_state(AUDIO_STATE_INTERRUPTED);
    ASSERT_EQ(0u, b->control->call(controlService, 2, interrupted)->responseCode);
    expectRefusal(*a, 2, ClientServerServiceExceptionCode::PARTICIPANT_AUDIO_INTERRUPTED,
                  "audio interrupted");
    SetAudioStateRequest normal;
    normal.set_audio_state(AUDIO_STATE_NORMAL);
    ASSERT_EQ(0u, b->control->call(controlService, 2, normal)->responseCode);

    ASSERT_EQ(0u, whisper(*c, 2)->responseCode);
    expectRefusal(*a, 2, ClientServerServiceExceptionCode::PARTICIPANT_BUSY, "partner already whispered to");
    expectRefusal(*a, 3, ClientServerServiceExceptionCode::PARTICIPANT_BUSY, "partner whispering");
}

TEST_F(WhisperTest, AWhispererWhoLeavesEndsTheWhisperAtItsPartner) {
    ASSERT_EQ(0u, whisper(*a, 2)->responseCode);
    ASSERT_TRUE(b->control->waitForCall(clientGandryService, 0));
    a->control.reset();
    const auto ended = b->control->waitForCall(clientGandryService, 1);
    ASSERT_TRUE(ended);
    EXPECT_EQ(AUDIO_BROADCAST_TERMINATION_CAUSE_UNKNOWN,
              parsed<AudioBroadcastTerminatedRequest>(ended->payload).cause());
}

} // namespace
