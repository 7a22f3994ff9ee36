// The platform driven by the client's own stack: the SSL RPC transport, the generated client
// stubs of the control and broadcast services, and served implementations of the services the
// servers call on the client.

#include "tests/tools/testplatform/ClientStackSupport.h"

#include "AudioBroadcastRequest.pb.h"
#include "AudioBroadcastResponse.pb.h"
#include "AudioBroadcastTerminateRequest.pb.h"
#include "BroadcastClientService.zelk.h"
#include "BroadcastParticipantUpdateRequest.pb.h"
#include "BroadcastServerTuneResponse.pb.h"
#include "ClientBroadcastService.zelk.h"
#include "ClientGandryService.zelk.h"
#include "ClientServerService.zelk.h"
#include "FacebookRootCause.pb.h"
#include "GandryClientService.zelk.h"
#include "Platform/CStreamSettings.h"
#include "RegisterResponse.pb.h"
#include "Rpc/CCFSSLRpcClientService.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRpcClientHandle.h"
#include "Rpc/CRpcTypedCallback.h"
#include "RpcRemoteExceptionPinBoard.zelk.h"
#include "ThreadServices/CConnectionStatusUpdateMessage.h"
#include "ThreadServices/CSymmetricService.h"
#include "TuneResponse.pb.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

using namespace TestPlatformTests;
using TestPlatform::CTestPlatform;

namespace {

// WAIT is the same time limit that CSeen uses for its waits.
constexpr auto WAIT = STACK_WAIT;

class ClientStackTest : public ::testing::Test {
protected:
    // Each test gets a fresh platform with two accounts, alice with id 1 and bob with id 2.
    void SetUp() override { platform = startedPlatform("account alice pw id=1\naccount bob pw id=2\n"); }

    std::unique_ptr<CTestPlatform> platform;
};

TEST_F(ClientStackTest, RegistersTunesAndSharesTheFloorThroughTheGeneratedStubs) {
    CClientStack alice(platform->caFile());
    CClientStack bob(platform->caFile());
    CConnectionRpcEndPoint* aliceFloor = registerAndTune(*platform, alice, "alice", 1);
    ASSERT_NE(nullptr, aliceFloor);
    CConnectionRpcEndPoint* bobFloor = registerAndTune(*platform, bob, "bob", 2);
    ASSERT_NE(nullptr, bobFloor);
    // Bob's join at the broadcast server reaches alice as a served updateParticipant call, and its
    // first update carries bob's id 2.
    const auto joined = alice.seen.waitFor("updateParticipant");
    ASSERT_TRUE(joined);
    EXPECT_EQ(2u, parsed<BroadcastParticipantUpdateRequest>(*joined).updates(0).gandry_id());

    AudioBroadcastRequest floor;
    // Destination 100 is the frequency that registerAndTune tuned both clients to.
    floor.set_destination_id(100);
    alice.broadcast.requestFloor(aliceFloor, floor,
                                 new CAnswerCallback<CAudioBroadcastResponse>(alice.seen, "floor"));
    const auto granted = alice.seen.waitFor("floor answered");
    ASSERT_TRUE(granted);
    const uint32_t messageId = parsed<AudioBroadcastResponse>(*granted).message_id();
    EXPECT_NE(0u, messageId);
    const auto starting = bob.seen.waitFor("floorStarting");
    ASSERT_TRUE(starting);
    EXPECT_EQ(messageId, parsed<AudioBroadcastStartingRequest>(*starting).message_id());

    bob.broadcast.requestFloor(bobFloor, floor,
                               new CAnswerCallback<CAudioBroadcastResponse>(bob.seen, "floor"));
    // Bob asks while alice holds the floor. In CAnswerCallback's format the answer reads response
    // code 2 and remote exception 2.
    EXPECT_EQ("2 2", bob.seen.waitFor("floor codes").value_or(""));

    AudioBroadcastTerminateRequest release;
    release.set_message_id(messageId);
    // There is no callback, so nothing from alice's side is logged. The release is observed
    // through bob's served floorTerminated instead.
    alice.broadcast.releaseFloor(aliceFloor, release, nullptr);
    const auto ended = bob.seen.waitFor("floorTerminated");
    ASSERT_TRUE(ended);
    EXPECT_EQ(AUDIO_BROADCAST_TERMINATION_CAUSE_REQUEST,
              parsed<AudioBroadcastTerminatedRequest>(*ended).cause());
}

TEST_F(ClientStackTest, RefusalsAndServerCallsTravelThroughTheClientTransport) {
    CClientStack client(platform->caFile());
    CConnectionRpcEndPoint* control = client.open(platform->controlPort());
    ASSERT_NE(nullptr, control);
    // An unrecognised token is refused with response code 2 and remote exception 1. The cause
    // travels in the pin board's facebook_root_cause extension.
    client.control.clientRegister(control, facebookRequest("UNKNOWN-TOKEN"),
                                  new CAnswerCallback<CRegisterResponse>(client.seen, "refused"));
    EXPECT_EQ("2 1", client.seen.waitFor("refused codes").value_or(""));
    const auto pinBoard = client.seen.waitFor("refused pin board");
    ASSERT_TRUE(pinBoard);
    EXPECT_EQ(FACEBOOK_SIGNIN_FAILED_BAD_TOKEN,
              parsed<RpcRemoteExceptionPinBoard>(*pinBoard).GetExtension(facebook_root_cause));

    client.control.clientRegister(control, accountRequest("alice", "pw"),
                                  new CAnswerCallback<CRegisterResponse>(client.seen, "register"));
    ASSERT_EQ("0 0", client.seen.waitFor("register codes").value_or(""));
    // Id 1 is alice's account from SetUp. The lookup finds the platform's side of the connection
    // that has just registered.
    const int connection = platform->controlConnectionOf(1);
    ASSERT_GE(connection, 0);
    // The platform calls into the client over that connection. The test expects the call to reach
    // the served keepalive, whose return value of 0 becomes the answer's response code.
    const uint32_t call = platform->callClient(connection, clientGandryService, 2, RpcVoid());
    ASSERT_NE(0u, call);
    EXPECT_TRUE(client.seen.waitFor("keepalive"));
    const auto answer = platform->waitForClientAnswer(connection, call, WAIT);
    ASSERT_TRUE(answer);
    EXPECT_EQ(0u, answer->responseCode);

    ASSERT_TRUE(platform->dropConnection(connection));
    // Dropping the connection on the platform's side yields a status 1 report for the control
    // port, logged by COwner.
    EXPECT_TRUE(client.seen.waitFor("status 1 port " + std::to_string(platform->controlPort())));
}

} // namespace
