// The user's one-shot requests, the keep-alives and the calls the servers make on the client,
// against the loopback platform.

#include "AdminVoteoutRequest.pb.h"
#include "AudioBroadcastStartingRequest.pb.h"
#include "AudioBroadcastTerminatedRequest.pb.h"
#include "BroadcastNodeUpdateRequest.pb.h"
#include "BroadcastParticipantUpdateRequest.pb.h"
#include "Client/CAudioPacketQueue.h"
#include "FriendRequest.pb.h"
#include "RpcVoid.pb.h"
#include "SetActivityStateRequest.pb.h"
#include "SetAdminRequest.pb.h"
#include "SetAudioStateRequest.pb.h"
#include "SetDndStatusRequest.pb.h"
#include "VoteOutParticipantRequest.pb.h"
#include "WhisperIgnoreParticipantRequest.pb.h"
#include "tests/Client/ClientTestSupport.h"
#include "tests/support/CLogCapture.h"
#include "tests/tools/testplatform/PlatformTestSupport.h"

#include <gtest/gtest.h>

using namespace ClientTests;
using TestPlatform::CScriptedAnswer;
using TestPlatform::CTranscriptEntry;

namespace {

std::vector<int> events(const CCallbackLog& log) {
    std::vector<int> found;
    for (const auto& entry : log.all()) {
        if (entry.kind == "event") {
            found.push_back(entry.value);
        }
    }
    return found;
}

// Makes a server call on the platform's connection and waits for the client's answer.
bool callAndWait(CClientFixture& fixture, int connection, const std::string& service, uint32_t method,
                 const google::protobuf::MessageLite& request) {
    const uint32_t id = fixture.platform.callClient(connection, service, method, request);
    if (id == 0) {
        return false;
    }
    const auto answer = fixture.platform.waitForClientAnswer(connection, id, WAIT);
    return answer.has_value() && answer->responseCode == 0;
}

// Makes the user a temporary admin of the frequency through an own participant update.
bool becomeAdmin(CClientFixture& fixture) {
    BroadcastParticipantUpdateRequest request;
    BroadcastParticipantUpdate* update = request.add_updates();
    update->set_gandry_id(fixture.client->getGandryId());
    update->set_update_type(PARTICIPANT_UPDATE_ATTRIBUTES);
    update->mutable_attributes()->set_admin_status(ADMIN_FREQUENCY_TEMP);
    const int connection = fixture.platform.broadcastConnectionsOf(fixture.client->getGandryId()).at(0);
    return callAndWait(fixture, connection, "ClientBroadcastService", 1, request);
}

} // namespace

TEST(CDistributedGandryClientRequests, EachOperationSendsItsExactRequest) {
    CClientFixture fixture;
    ASSERT_TRUE(fixture.registerGuest());
    ASSERT_TRUE(fixture.tune(100));
    struct CCase {
        const char* what;
        bool asAdmin;
        std::function<int(CDistributedGandryClient&)> operation;
        std::string service;
        uint32_t method;
        std::string payload;
    };
    auto encode = [](auto&& build) {
        auto message = build();
        return message.SerializeAsString();
    };
    ParticipantDndStatus dnd;
    dnd.set_public_dnd(DND_PUBLIC_MUTE);
    dnd.set_whisper_dnd(DND_WHISPER_MUTE_CHANNEL);
    const std::vector<CCase> cases = {
        {"background", false, [](auto& c) { return c.setActivityState(2); }, "GandryClientService", 1, encode([] {
             SetActivityStateRequest r;
             r.set_activity_state(ACTIVITY_STATE_BACKGROUND);
             return r;
         })},
        {"interrupted", false, [](auto& c) { return c.setAudioState(2); }, "GandryClientService", 2, encode([] {
             SetAudioStateRequest r;
             r.set_audio_state(AUDIO_STATE_INTERRUPTED);
             return r;
         })},
        {"ignore", false, [](auto& c) { return c.addWhisperIgnore("dave"); }, "ClientServerService", 6, encode([] {
             WhisperIgnoreParticipantRequest r;
             r.set_participant_name("dave");
             return r;
         })},
        {"unignore", false, [](auto& c) { return c.removeWhisperIgnore("dave"); }, "ClientServerService", 7,
         encode([] {
             WhisperIgnoreParticipantRequest r;
             r.set_participant_name("dave");
             return r;
         })},
        {"dnd", false, [&](auto& c) { return c.setDndStatus(dnd); }, "ClientServerService", 8, encode([&] {
             SetDndStatusRequest r;
             *r.mutable_dnd_status() = dnd;
             return r;
         })},
        {"vote out as a member", false, [](auto& c) { return c.voteOut(42, true); }, "ClientGandryVoteoutService", 0,
         encode([] {
             VoteOutParticipantRequest r;
             r.set_gandry_id(42);
             return r;
         })},
        {"make admin", false, [](auto& c) { return c.setAdmin(42, true); }, "ClientGandryAdminService", 0, encode([] {
             SetAdminRequest r;
             r.set_participant_id(42);
             r.set_admin_status(ADMIN_FREQUENCY_TEMP);
             return r;
         })},
        {"unmake admin", false, [](auto& c) { return c.setAdmin(42, false); }, "ClientGandryAdminService", 0,
         encode([] {
             SetAdminRequest r;
             r.set_participant_id(42);
             r.set_admin_status(ADMIN_NONE);
             return r;
         })},
        {"message-log stats", false, [](auto& c) { return c.requestMessageLogStats(); },
         "GandryClientMessageLogService", 0, std::string()},
        {"vote out as an admin", true, [](auto& c) { return c.voteOut(42, true); }, "ClientGandryAdminService", 2,
         encode([] {
             AdminVoteoutRequest r;
             r.set_gandry_id(42);
             return r;
         })},
        {"vote in as an admin", true, [](auto& c) { return c.voteOut(42, false); }, "ClientGandryAdminService", 3,
         encode([] {
             AdminVoteoutRequest r;
             r.set_gandry_id(42);
             return r;
         })},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asAdmin && fixture.client->getParticipantAttributes().admin_status() == ADMIN_NONE) {
            ASSERT_TRUE(becomeAdmin(fixture));
            ASSERT_EQ(ADMIN_FREQUENCY_TEMP, fixture.client->getParticipantAttributes().admin_status());
        }
        const size_t before = requestsAt(fixture.platform, c.service, c.method).size();
        ASSERT_EQ(1, c.operation(*fixture.client));
        ASSERT_TRUE(waitUntil([&] { return requestsAt(fixture.platform, c.service, c.method).size() == before + 1; }));
        const CTranscriptEntry entry = requestsAt(fixture.platform, c.service, c.method).back();
        EXPECT_EQ(-1, entry.serverIndex);
        EXPECT_EQ(c.payload, entry.rpc.payload);
    }
    // A stats answer of 0 new messages reports nothing (becoming admin raised event 10 only).
    EXPECT_EQ(std::vector<int>({EventAdminChanged}), events(fixture.log));
}

TEST(CDistributedGandryClientRequests, NewMessagesInTheLogRaiseOneEventAndNoneRaiseNothing) {
    struct CCase {
        const char* user;
        // Users who asked the user for friendship while it was away: one log entry each.
        std::vector<std::string> askedBy;
        std::vector<int> events;
    } cases[] = {
        {"alice", {}, {}},
        {"bob", {"dave"}, {EventNewMessageReceived}},
        {"carol", {"dave", "erin"}, {EventNewMessageReceived}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.user);
        TestPlatform::CPlatformOptions options = CClientFixture::quietOptions();
        for (const char* name : {"alice", "bob", "carol", "dave", "erin"}) {
            options.accounts.addAccount(name, "pw");
        }
        CClientFixture fixture(options);
        for (const std::string& asker : c.askedBy) {
            auto participant = TestPlatformTests::registerParticipant(
                fixture.platform, TestPlatformTests::accountRequest(asker, "pw"));
            ASSERT_TRUE(participant);
            FriendRequest request;
            request.set_username(c.user);
            const auto answer = participant->control->call("GandryClientFriendsService", 1, request);
            ASSERT_TRUE(answer);
            ASSERT_EQ(0u, answer->responseCode);
        }
        ASSERT_TRUE(fixture.connect());
        const size_t from = fixture.log.statusCount();
        ASSERT_EQ(1, fixture.client->registerAccount(c.user, "pw", "com.orvane.zelk", "", "udid2", "CET",
                                                     "en_GB", "en", 3600));
        ASSERT_TRUE(fixture.log.waitForStatus(StatusRegistered, from));
        ASSERT_EQ(1, fixture.client->requestMessageLogStats());
        ASSERT_TRUE(waitUntil(
            [&] { return requestsAt(fixture.platform, "GandryClientMessageLogService", 0).size() == 1; }));
        // The worker takes the stats answer before the keepalive call that the platform sends
        // after it on the same connection: once that call is answered, the answer was handled.
        ASSERT_TRUE(
            callAndWait(fixture, fixture.latestControlConnection(), "ClientGandryService", 2, RpcVoid()));
        EXPECT_EQ(c.events, events(fixture.log));
    }
}

TEST(CDistributedGandryClientRequests, RefusedPreconditionsAndValuesSendNothing) {
    TestSupport::CLogCapture capture;
    CClientFixture fixture;
    ASSERT_TRUE(fixture.registerGuest());
    EXPECT_EQ(0, fixture.client->setAdmin(42, true));
    EXPECT_TRUE(capture.waitFor("currentStatus == StatusTuned"));
    EXPECT_EQ(0, fixture.client->voteOut(42, false));
    EXPECT_TRUE(capture.waitFor("participantAttributes.admin_status() > ADMIN_NONE"));
    for (int state : {0, 3, -1}) {
        EXPECT_EQ(0, fixture.client->setActivityState(state));
        EXPECT_EQ(0, fixture.client->setAudioState(state));
    }
    EXPECT_TRUE(requestsAt(fixture.platform, "ClientGandryAdminService", 0).empty());
    EXPECT_TRUE(requestsAt(fixture.platform, "ClientGandryAdminService", 3).empty());
    EXPECT_TRUE(requestsAt(fixture.platform, "GandryClientService", 1).empty());
    EXPECT_TRUE(requestsAt(fixture.platform, "GandryClientService", 2).empty());
}

TEST(CDistributedGandryClientRequests, ARefusedRequestIsLoggedWithItsCode) {
    TestSupport::CLogCapture capture;
    CClientFixture fixture;
    ASSERT_TRUE(fixture.registerGuest());
    CScriptedAnswer refusal;
    refusal.service = "ClientServerService";
    refusal.method = 6;
    refusal.action = CScriptedAnswer::CAction::RemoteException;
    refusal.remoteExceptionCode = 1;
    fixture.platform.scriptAnswer(refusal);
    ASSERT_EQ(1, fixture.client->addWhisperIgnore("dave"));
    EXPECT_TRUE(capture.waitFor("Response error: 1"));
    EXPECT_EQ(StatusRegistered, fixture.client->getStatus());
}

TEST(CDistributedGandryClientRequests, KeepalivesGoOnEveryConnection) {
    TestPlatform::CPlatformOptions options = CClientFixture::quietOptions();
    options.broadcastServers = 3;
    CClientFixture fixture(options);
    // Only the keep-alives asked for here go out, so that they can be counted.
    CDistributedGandryClient::CTimeouts timeouts;
    timeouts.keepaliveIntervalMilliseconds = 0;
    fixture.client->setTimeouts(timeouts);
    // Before any connection: nothing to send on, still 1.
    EXPECT_EQ(1, fixture.client->sendKeepalive());
    ASSERT_TRUE(fixture.registerGuest());
    for (uint32_t frequency : {100u, 101u, 102u}) {
        ASSERT_TRUE(fixture.tune(frequency));
    }
    const auto broadcastKeepalives = [&] {
        std::set<int> servers;
        for (const auto& entry : requestsAt(fixture.platform, "BroadcastClientService", 0)) {
            servers.insert(entry.serverIndex);
        }
        return servers;
    };
    EXPECT_EQ(1, fixture.client->sendKeepalive());
    EXPECT_TRUE(waitUntil([&] { return requestsAt(fixture.platform, "GandryClientService", 3).size() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return broadcastKeepalives() == std::set<int>({0, 1, 2}); }));
    // The control server's keepalive call sends the broadcast keep-alives again.
    const size_t before = requestsAt(fixture.platform, "BroadcastClientService", 0).size();
    ASSERT_TRUE(callAndWait(fixture, fixture.latestControlConnection(), "ClientGandryService", 2, RpcVoid()));
    EXPECT_TRUE(waitUntil(
        [&] { return requestsAt(fixture.platform, "BroadcastClientService", 0).size() == before + 3; }));
    EXPECT_EQ(1u, requestsAt(fixture.platform, "GandryClientService", 3).size());
}

TEST(CDistributedGandryClientServedCalls, CallsCountOnlyOnTheirConnectionAndState) {
    TestSupport::CLogCapture capture;
    TestPlatform::CPlatformOptions options = CClientFixture::quietOptions();
    options.broadcastServers = 2;
    CClientFixture fixture(options);
    BroadcastNodeAttributes lastNode;
    int nodeCalls = 0;
    std::pair<BroadcastNodeAttributes*, int*> seenNode(&lastNode, &nodeCalls);
    fixture.client->setNodeAttributesCallback(
        [](const BroadcastNodeAttributes* changed, void* context) {
            auto* seen = static_cast<std::pair<BroadcastNodeAttributes*, int*>*>(context);
            *seen->first = *changed;
            ++*seen->second;
        },
        &seenNode);
    ASSERT_TRUE(fixture.registerGuest());
    const int control = fixture.latestControlConnection();
    AudioBroadcastStartingRequest starting;
    starting.set_message_id(9);
    starting.set_source_id(77);
    starting.set_destination_id(0);
    starting.mutable_broadcast_address()->set_ip_address(0x7f000001);
    starting.mutable_broadcast_address()->set_port(9);
    AudioBroadcastTerminatedRequest terminated;
    terminated.set_message_id(9);
    terminated.set_last_sequence_number(30);
    terminated.set_cause(AUDIO_BROADCAST_TERMINATION_CAUSE_REQUEST);
    terminated.set_source_id(77);
    *terminated.mutable_broadcast_address() = starting.broadcast_address();

    // Not tuned: broadcast-service calls are logged and dropped.
    ASSERT_TRUE(callAndWait(fixture, control, "ClientGandryService", 0, starting));
    EXPECT_EQ(std::vector<int>({EventWhisperStarting}), events(fixture.log));
    EXPECT_EQ(77u, fixture.client->getWhisperSourceId());
    ASSERT_TRUE(fixture.tune(101));
    ASSERT_TRUE(fixture.tune(100));
    int stale = -1;
    int current = -1;
    for (const auto& entry : fixture.platform.transcript().entries()) {
        if (entry.kind == CTranscriptEntry::CKind::ConnectionOpened && entry.serverIndex >= 0) {
            (entry.serverIndex == 1 ? stale : current) = entry.connectionId;
        }
    }
    // Server 1's connection is now cached only.
    ASSERT_NE(-1, stale);
    ASSERT_NE(-1, current);

    // Floor calls count only on the current broadcast connection.
    ASSERT_TRUE(callAndWait(fixture, stale, "ClientBroadcastService", 2, starting));
    ASSERT_TRUE(callAndWait(fixture, control, "ClientBroadcastService", 2, starting));
    EXPECT_EQ(std::vector<int>({EventWhisperStarting}), events(fixture.log));
    ASSERT_TRUE(callAndWait(fixture, current, "ClientBroadcastService", 2, starting));
    EXPECT_EQ(std::vector<int>({EventWhisperStarting, EventFloorStarting}), events(fixture.log));
    EXPECT_EQ(77u, fixture.client->getFloorSourceId());
    // Whisper and message-log calls count only on the control connection.
    ASSERT_TRUE(callAndWait(fixture, current, "ClientGandryService", 0, starting));
    ASSERT_TRUE(callAndWait(fixture, current, "ClientGandryMessageLogService", 0, RpcVoid()));
    EXPECT_EQ(2u, events(fixture.log).size());
    ASSERT_TRUE(callAndWait(fixture, control, "ClientGandryMessageLogService", 0, RpcVoid()));
    EXPECT_EQ(EventNewMessageReceived, events(fixture.log).back());

    // Without a floor queue the end is reported and nothing stored; with one the last number is.
    ASSERT_TRUE(callAndWait(fixture, current, "ClientBroadcastService", 3, terminated));
    EXPECT_EQ(EventFloorTerminated, events(fixture.log).back());
    EXPECT_TRUE(capture.waitFor("without a floor packet queue"));
    CAudioPacketQueue queue;
    fixture.client->setFloorPacketQueue(&queue);
    ASSERT_TRUE(callAndWait(fixture, current, "ClientBroadcastService", 3, terminated));
    EXPECT_EQ(9u, queue.getFirstMessageId());
    terminated.set_message_id(5);
    ASSERT_TRUE(callAndWait(fixture, current, "ClientBroadcastService", 3, terminated));
    EXPECT_TRUE(capture.waitFor("Floor AudioBroadcastTerminatedRequest message with older message id 5 < 9"));
    fixture.client->setFloorPacketQueue(nullptr);

    // Node updates: another frequency's is dropped, the tuned one's merged and passed on.
    BroadcastNodeUpdateRequest node;
    node.set_node_id(101);
    node.mutable_attributes()->set_topic("elsewhere");
    ASSERT_TRUE(callAndWait(fixture, current, "ClientBroadcastService", 0, node));
    EXPECT_EQ(0, nodeCalls);
    node.set_node_id(100);
    node.mutable_attributes()->set_topic("Lobby");
    ASSERT_TRUE(callAndWait(fixture, current, "ClientBroadcastService", 0, node));
    EXPECT_EQ(1, nodeCalls);
    EXPECT_EQ("Lobby", lastNode.topic());
    EXPECT_EQ("Lobby", fixture.client->getNodeAttributes().topic());

    // The own update raises its events in order, with no participant callback set.
    BroadcastParticipantUpdateRequest own;
    BroadcastParticipantUpdate* update = own.add_updates();
    update->set_gandry_id(fixture.client->getGandryId());
    update->set_update_type(PARTICIPANT_UPDATE_ATTRIBUTES);
    update->mutable_attributes()->set_voteout_status(VOTEOUT_ORANGE);
    update->mutable_attributes()->set_admin_status(ADMIN_FREQUENCY_TEMP);
    const size_t before = events(fixture.log).size();
    ASSERT_TRUE(callAndWait(fixture, current, "ClientBroadcastService", 1, own));
    std::vector<int> raised = events(fixture.log);
    EXPECT_EQ(std::vector<int>({EventVotedOutOrange, EventAdminChanged}),
              std::vector<int>(raised.begin() + static_cast<long>(before), raised.end()));
    EXPECT_EQ(ADMIN_FREQUENCY_TEMP, fixture.client->getParticipantAttributes().admin_status());
    // An own update of another type is ignored.
    update->set_update_type(PARTICIPANT_UPDATE_UNTUNE);
    update->mutable_attributes()->set_admin_status(ADMIN_NONE);
    ASSERT_TRUE(callAndWait(fixture, current, "ClientBroadcastService", 1, own));
    EXPECT_EQ(raised.size(), events(fixture.log).size());
    EXPECT_EQ(ADMIN_FREQUENCY_TEMP, fixture.client->getParticipantAttributes().admin_status());
    fixture.client.reset();
}
