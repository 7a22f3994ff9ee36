#include "tests/tools/testplatform/PlatformTestSupport.h"

#include "AudioBroadcastRequest.pb.h"
#include "AudioBroadcastResponse.pb.h"
#include "FacebookRootCause.pb.h"
#include "RegisterResponse.pb.h"
#include "RpcRemoteExceptionPinBoard.pb.h"
#include "RpcVoid.pb.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace TestPlatformTests;
using TestPlatform::CPlatformOptions;
using TestPlatform::CScriptedAnswer;
using TestPlatform::CTestPlatform;
using TestPlatform::CTranscriptEntry;
using TestPlatform::CWireFormat;

namespace {

class ScriptingTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform = std::make_unique<CTestPlatform>();
        platform->start();
    }

    bool transcriptHas(const std::function<bool(const CTranscriptEntry&)>& predicate) {
        return platform->transcript().waitFor(predicate, std::chrono::seconds(20));
    }

    std::unique_ptr<CTestPlatform> platform;
};

TEST_F(ScriptingTest, ScriptedCodesReplaceTheAnswerUntilUsedUp) {
    RpcRemoteExceptionPinBoard board;
    board.SetExtension(facebook_root_cause, FACEBOOK_SIGNIN_FAILED_FACEBOOK_ID_NOT_FOUND);
    struct CCase {
        CScriptedAnswer::CAction action;
        uint32_t responseCode;
        uint32_t remoteCode;
        bool pinBoard;
    };
    const CCase cases[] = {
        {CScriptedAnswer::CAction::Fail, 1, 0, false},
        {CScriptedAnswer::CAction::RemoteException, 2, 4, true},
        {CScriptedAnswer::CAction::ServerException, 3, 0, false},
    };
    CRawPlatformClient client(platform->caFile(), platform->controlPort());
    for (const CCase& each : cases) {
        CScriptedAnswer script;
        script.service = controlService;
        script.method = 0;
        script.action = each.action;
        script.remoteExceptionCode = each.remoteCode;
        script.hasPinBoard = each.pinBoard;
        script.pinBoard = board.SerializeAsString();
        platform->scriptAnswer(script);
        const auto answer = client.call(controlService, 0, guestRequest());
        ASSERT_TRUE(answer);
        EXPECT_EQ(each.responseCode, answer->responseCode);
        EXPECT_EQ(each.remoteCode, answer->remoteExceptionCode);
        EXPECT_EQ(each.pinBoard, answer->hasPinBoard);
        EXPECT_EQ(0u, answer->method);
        if (each.pinBoard) {
            EXPECT_EQ(FACEBOOK_SIGNIN_FAILED_FACEBOOK_ID_NOT_FOUND,
                      parsed<RpcRemoteExceptionPinBoard>(answer->pinBoard).GetExtension(facebook_root_cause));
        }
    }
    // Used up: the registration is handled as usual, which also shows the refusals changed nothing.
    const auto answer = client.call(controlService, 0, guestRequest());
    ASSERT_TRUE(answer);
    EXPECT_EQ(0u, answer->responseCode);
}

TEST_F(ScriptingTest, AnswersCanBeDelayedOrNeverSentAndRulesCanNameAConnection) {
    CRawPlatformClient first(platform->caFile(), platform->controlPort());
    CRawPlatformClient second(platform->caFile(), platform->controlPort());
    const int secondId = platform->waitForConnection(second.localPort(), std::chrono::seconds(20));
    ASSERT_GE(secondId, 0);

    CScriptedAnswer never;
    never.service = controlService;
    never.method = 3;
    never.connectionId = secondId;
    never.action = CScriptedAnswer::CAction::NeverAnswer;
    platform->scriptAnswer(never);
    EXPECT_EQ(0u, first.call(controlService, 3, RpcVoid())->responseCode);
    const uint32_t unanswered = second.send(controlService, 3, RpcVoid());
    EXPECT_FALSE(second.waitForResponse(unanswered, std::chrono::milliseconds(300)));
    EXPECT_EQ(0u, second.call(controlService, 3, RpcVoid())->responseCode);

    CScriptedAnswer late;
    late.service = controlService;
    late.action = CScriptedAnswer::CAction::Handle;
    late.delay = std::chrono::milliseconds(300);
    platform->scriptAnswer(late);
    const auto sent = std::chrono::steady_clock::now();
    const auto answer = first.call(controlService, 0, guestRequest());
    ASSERT_TRUE(answer);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(300));
    EXPECT_EQ(0u, answer->responseCode);
    EXPECT_NE(0u, parsed<RegisterResponse>(answer->payload).gandry_id());
}

TEST_F(ScriptingTest, AFrozenPlatformAnswersNothingUntilItIsThawed) {
    CRawPlatformClient client(platform->caFile(), platform->controlPort());
    ASSERT_EQ(0u, client.call(controlService, 3, RpcVoid())->responseCode);
    platform->freeze(true);
    const uint32_t held = client.send(controlService, 3, RpcVoid());
    EXPECT_FALSE(client.waitForResponse(held, std::chrono::milliseconds(500)));
    platform->freeze(false);
    EXPECT_TRUE(client.waitForResponse(held, std::chrono::seconds(20)));
}

TEST_F(ScriptingTest, ConnectionsCanBeDroppedAndRefused) {
    CRawPlatformClient client(platform->caFile(), platform->controlPort());
    const int id = platform->waitForConnection(client.localPort(), std::chrono::seconds(20));
    ASSERT_TRUE(platform->dropConnection(id));
    EXPECT_TRUE(client.waitForEnd());
    EXPECT_FALSE(platform->dropConnection(id));
    EXPECT_TRUE(transcriptHas([id](const CTranscriptEntry& entry) {
        return entry.kind == CTranscriptEntry::CKind::ConnectionClosed && entry.connectionId == id &&
               entry.text == "dropped by the test";
    }));

    platform->refuseConnections(0, true);
    CRawPlatformClient refused(platform->caFile(), platform->broadcastPorts()[0]);
    EXPECT_FALSE(refused.isConnected());
    platform->refuseConnections(0, false);
    CRawPlatformClient accepted(platform->caFile(), platform->broadcastPorts()[0]);
    EXPECT_TRUE(accepted.isConnected()) << accepted.error();
}

TEST_F(ScriptingTest, MalformedFramesAndDatagramsGoOutAsGiven) {
    auto speaker = tunedParticipant(*platform, guestRequest(), 100);
    ASSERT_NE(nullptr, speaker);
    const int id = platform->waitForConnection(speaker->control->localPort(), std::chrono::seconds(20));
    const std::string garbage = std::string("\x67\x01\x00\x00\x00\x99", 6);
    ASSERT_TRUE(platform->sendRawBytes(id, garbage));
    EXPECT_TRUE(speaker->control->pumpUntil(
        [&] {
            const std::string& received = speaker->control->received();
            return received.size() >= garbage.size() &&
                   received.compare(received.size() - garbage.size(), garbage.size(), garbage) == 0;
        },
        std::chrono::seconds(20)));

    AudioBroadcastRequest floor;
    floor.set_destination_id(100);
    const auto granted = speaker->broadcast->call(broadcastService, 2, floor);
    ASSERT_TRUE(granted && granted->responseCode == 0);
    const uint16_t mediaPort =
        static_cast<uint16_t>(parsed<AudioBroadcastResponse>(granted->payload).broadcast_address().port());
    const std::string datagram("\x01\x04", 2);
    ASSERT_TRUE(platform->sendDatagram(mediaPort, speaker->media.port(), datagram));
    const auto received = speaker->media.receive();
    ASSERT_TRUE(received);
    EXPECT_EQ(datagram, received->bytes);
    EXPECT_EQ(mediaPort, received->fromPort);
    EXPECT_FALSE(platform->sendDatagram(1, speaker->media.port(), datagram));
}

TEST_F(ScriptingTest, ServerCallsReachTheClientAndItsAnswerIsRecorded) {
    CRawPlatformClient client(platform->caFile(), platform->controlPort());
    const int id = platform->waitForConnection(client.localPort(), std::chrono::seconds(20));
    const uint32_t first = platform->callClient(id, clientGandryService, 2, RpcVoid());
    ASSERT_NE(0u, first);
    const auto call = client.waitForCall(clientGandryService, 2);
    ASSERT_TRUE(call);
    EXPECT_EQ(first, call->requestId);
    const auto answer = platform->waitForClientAnswer(id, first, std::chrono::seconds(20));
    ASSERT_TRUE(answer);
    EXPECT_EQ(0u, answer->responseCode);

    client.setAnswerCalls(false);
    const uint32_t second = platform->callClient(id, clientGandryService, 2, RpcVoid());
    EXPECT_EQ(first + 1, second);
    ASSERT_TRUE(client.waitForCall(clientGandryService, 2));
    EXPECT_FALSE(platform->waitForClientAnswer(id, second, std::chrono::milliseconds(200)));
    EXPECT_EQ(0u, platform->callClient(9999, clientGandryService, 2, RpcVoid()));
}

TEST_F(ScriptingTest, TheTranscriptRecordsWhatArrivesAndBadStreamsEndTheConnection) {
    CRawPlatformClient client(platform->caFile(), platform->controlPort());
    ASSERT_TRUE(client.sendRaw(std::string("\x00\x7F", 2)));
    ASSERT_EQ(0u, client.call(controlService, 3, RpcVoid())->responseCode);
    const int id = platform->waitForConnection(client.localPort(), std::chrono::seconds(20));
    std::vector<CTranscriptEntry> entries = platform->transcript().entries();
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [id](const CTranscriptEntry& entry) { return entry.connectionId != id; }),
                  entries.end());
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ(CTranscriptEntry::CKind::ConnectionOpened, entries[0].kind);
    EXPECT_EQ(CTranscriptEntry::CKind::SkippedBytes, entries[1].kind);
    EXPECT_EQ(std::string("\x00\x7F", 2), entries[1].bytes);
    EXPECT_EQ(CTranscriptEntry::CKind::Frame, entries[2].kind);
    ASSERT_TRUE(entries[2].isRpc);
    EXPECT_EQ(controlService, entries[2].rpc.service);
    EXPECT_EQ(3u, entries[2].rpc.method);
    EXPECT_EQ(1u, entries[2].message.sequence);
    EXPECT_LE(entries[0].time, entries[2].time);

    const std::string badStreams[] = {
        CWireFormat::frame(std::string("\x01\x02", 2)),
        std::string("\x67\x01\x00\x00\x00", 5),
    };
    for (const std::string& bad : badStreams) {
        CRawPlatformClient victim(platform->caFile(), platform->controlPort());
        ASSERT_TRUE(victim.sendRaw(bad));
        EXPECT_TRUE(victim.waitForEnd());
    }
}

TEST(ScriptingKeepaliveTest, TheControlServerProbesRegisteredClients) {
    CPlatformOptions options;
    options.clientKeepaliveSeconds = 1;
    CTestPlatform platform(options);
    platform.start();
    auto participant = registerParticipant(platform, guestRequest());
    ASSERT_NE(nullptr, participant);
    EXPECT_TRUE(participant->control->waitForCall(clientGandryService, 2));
    EXPECT_TRUE(participant->control->waitForCall(clientGandryService, 2));
}

} // namespace
