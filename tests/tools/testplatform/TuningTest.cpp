#include "tests/tools/testplatform/PlatformTestSupport.h"

#include "BroadcastClientService.pb.h"
#include "BroadcastParticipantUpdateRequest.pb.h"
#include "BroadcastServerTuneRequest.pb.h"
#include "BroadcastServerTuneResponse.pb.h"
#include "ClientServerService.pb.h"
#include "GlobalGetChannels.pb.h"
#include "RpcVoid.pb.h"
#include "SetDndStatusRequest.pb.h"
#include "TuneRequest.pb.h"
#include "TuneResponse.pb.h"

#include <gtest/gtest.h>

using namespace TestPlatformTests;
using TestPlatform::CPlatformOptions;
using TestPlatform::CTestPlatform;

namespace {

class TuningTest : public ::testing::Test {
protected:
    void SetUp() override {
        CPlatformOptions options;
        options.broadcastServers = 2;
        platform = startedPlatform("account alice pw id=1\naccount bob pw id=2\n", options);
    }

    std::optional<TuneResponse> tune(CRawPlatformClient& control, uint32_t method, uint32_t frequency = 0) {
        TuneRequest request;
        request.set_frequency(frequency);
        const auto answer = method == 0 ? control.call(channelService, 0, request)
                                        : control.call(channelService, method, RpcVoid());
        if (!answer || answer->responseCode != 0) {
            return std::nullopt;
        }
        return parsed<TuneResponse>(answer->payload);
    }

    std::unique_ptr<CTestPlatform> platform;
};

TEST_F(TuningTest, TuningNamesTheBroadcastServerOfTheFrequencyAndSeeksWrapAtTheBounds) {
    auto alice = registerParticipant(*platform, accountRequest("alice", "pw"));
    ASSERT_NE(nullptr, alice);
    struct CStep {
        uint32_t method;
        uint32_t frequency;
        uint32_t expected;
    };
    const CStep steps[] = {{0, 100, 100}, {1, 0, 101}, {2, 0, 100}, {0, 999, 999}, {1, 0, 1}, {2, 0, 999}};
    for (const CStep& step : steps) {
        const auto response = tune(*alice->control, step.method, step.frequency);
        ASSERT_TRUE(response) << step.expected;
        EXPECT_EQ(step.expected, response->frequency());
        EXPECT_EQ(0x7F000001u, response->broadcast_server_address().ip_address());
        EXPECT_EQ(platform->broadcastPorts()[step.expected % 2], response->broadcast_server_address().port());
    }
    TuneRequest outside;
    outside.set_frequency(1000);
    const auto refused = alice->control->call(channelService, 0, outside);
    ASSERT_TRUE(refused);
    EXPECT_EQ(2u, refused->responseCode);
    EXPECT_EQ(static_cast<uint32_t>(ClientServerServiceExceptionCode::STATE_INVALID),
              refused->remoteExceptionCode);
}

TEST_F(TuningTest, ChannelCallsBeforeRegistrationAreUnauthorized) {
    CRawPlatformClient control(platform->caFile(), platform->controlPort());
    TuneRequest request;
    request.set_frequency(100);
    const auto answer = control.call(channelService, 0, request);
    ASSERT_TRUE(answer);
    EXPECT_EQ(2u, answer->responseCode);
    EXPECT_EQ(static_cast<uint32_t>(ClientServerServiceExceptionCode::UNAUTHORIZED),
              answer->remoteExceptionCode);
}

TEST_F(TuningTest, BroadcastTuneAnswersWithTheFrequencyAndTellsTheOthersAboutTheNewcomer) {
    auto alice = tunedParticipant(*platform, accountRequest("alice", "pw"), 100);
    ASSERT_NE(nullptr, alice);

    auto bob = registerParticipant(*platform, accountRequest("bob", "pw"));
    ASSERT_NE(nullptr, bob);
    const auto tuned = tune(*bob->control, 0, 100);
    ASSERT_TRUE(tuned);
    bob->broadcast =
        std::make_unique<CRawPlatformClient>(platform->caFile(), tuned->broadcast_server_address().port());
    BroadcastServerTuneRequest join;
    join.set_node_id(100);
    join.set_gandry_id(bob->gandryId);
    const auto joined = bob->broadcast->call(broadcastService, 1, join);
    ASSERT_TRUE(joined);
    ASSERT_EQ(0u, joined->responseCode);
    BroadcastServerTuneResponse response;
    ASSERT_TRUE(response.ParseFromString(joined->payload));
    EXPECT_EQ(100u, response.frequency());
    EXPECT_EQ(AUDIO_CODEC_SILK, response.frequency_attributes().audio_codec());
    EXPECT_EQ("bob", response.participant_attributes().name());
    EXPECT_EQ(60, response.participant_attributes().floor_time_limit());
    ASSERT_EQ(2, response.participants_size());
    EXPECT_EQ(1u, response.participants(0).gandry_id());
    EXPECT_EQ("alice", response.participants(0).attributes().name());
    EXPECT_EQ(2u, response.participants(1).gandry_id());
    EXPECT_EQ(PARTICIPANT_UPDATE_TUNE, response.participants(1).update_type());

    const auto update = alice->broadcast->waitForCall(clientBroadcastService, 1);
    ASSERT_TRUE(update);
    const auto updates = parsed<BroadcastParticipantUpdateRequest>(update->payload);
    ASSERT_EQ(1, updates.updates_size());
    EXPECT_EQ(2u, updates.updates(0).gandry_id());
    EXPECT_EQ(PARTICIPANT_UPDATE_TUNE, updates.updates(0).update_type());
    EXPECT_EQ("bob", updates.updates(0).attributes().name());
    EXPECT_TRUE(platform->waitForClientAnswer(platform->broadcastConnectionsOf(1).at(0), update->requestId,
                                              std::chrono::seconds(20)));

    // Bob's do-not-disturb choice reaches Alice; Bob leaving reaches her as an untune.
    SetDndStatusRequest dnd;
    dnd.mutable_dnd_status()->set_whisper_dnd(DND_WHISPER_MUTE);
    ASSERT_EQ(0u, bob->control->call(channelService, 8, dnd)->responseCode);
    const auto changed = alice->broadcast->waitForCall(clientBroadcastService, 1);
    ASSERT_TRUE(changed);
    const auto change = parsed<BroadcastParticipantUpdateRequest>(changed->payload).updates(0);
    EXPECT_EQ(PARTICIPANT_UPDATE_ATTRIBUTES, change.update_type());
    EXPECT_EQ(DND_WHISPER_MUTE, change.attributes().dnd_status().whisper_dnd());

    bob->broadcast.reset();
    const auto left = alice->broadcast->waitForCall(clientBroadcastService, 1);
    ASSERT_TRUE(left);
    EXPECT_EQ(PARTICIPANT_UPDATE_UNTUNE,
              parsed<BroadcastParticipantUpdateRequest>(left->payload).updates(0).update_type());
}

TEST_F(TuningTest, BroadcastTuneIsRefusedToStrangersAndOnTheWrongServer) {
    auto alice = registerParticipant(*platform, accountRequest("alice", "pw"));
    ASSERT_NE(nullptr, alice);
    ASSERT_TRUE(tune(*alice->control, 0, 100));
    CRawPlatformClient server0(platform->caFile(), platform->broadcastPorts()[0]);
    CRawPlatformClient server1(platform->caFile(), platform->broadcastPorts()[1]);
    struct CCase {
        const char* what;
        CRawPlatformClient* server;
        uint32_t node;
        uint32_t gandryId;
        uint32_t code;
    };
    const CCase cases[] = {
        {"unregistered participant", &server0, 100, 77, BroadcastClientServiceExceptionCode::UNAUTHORIZED},
        {"frequency the control server did not tune", &server0, 102, 1,
         BroadcastClientServiceExceptionCode::UNAUTHORIZED},
        {"frequency of another server", &server1, 100, 1, BroadcastClientServiceExceptionCode::STATE_INVALID},
    };
    for (const CCase& each : cases) {
        BroadcastServerTuneRequest join;
        join.set_node_id(each.node);
        join.set_gandry_id(each.gandryId);
        const auto answer = each.server->call(broadcastService, 1, join);
        ASSERT_TRUE(answer) << each.what;
        EXPECT_EQ(2u, answer->responseCode) << each.what;
        EXPECT_EQ(each.code, answer->remoteExceptionCode) << each.what;
    }
    EXPECT_EQ(0u, server1.call(broadcastService, 0, RpcVoid())->responseCode);
}

TEST_F(TuningTest, ChannelListHoldsTheDefaultFrequencyAndTheOccupiedOnes) {
    auto alice = registerParticipant(*platform, accountRequest("alice", "pw"));
    ASSERT_NE(nullptr, alice);
    ASSERT_TRUE(tune(*alice->control, 0, 7));
    const auto answer = alice->control->call(channelService, 9, GlobalGetChannelsRequest());
    ASSERT_TRUE(answer);
    ASSERT_EQ(0u, answer->responseCode);
    const auto list = parsed<GlobalGetChannelsResponse>(answer->payload);
    ASSERT_EQ(2, list.channels_size());
    EXPECT_EQ(7u, list.channels(0).frequency());
    EXPECT_FALSE(list.channels(0).static_channel());
    EXPECT_EQ(100u, list.channels(1).frequency());
    EXPECT_TRUE(list.channels(1).static_channel());
}

} // namespace
