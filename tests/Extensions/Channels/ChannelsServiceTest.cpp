// The channel services as generated classes: the control server's channel service and the
// broadcast server's service that the client calls, the two services that the servers call
// on the client, and the channel admin attributes. Each runs over two controllers in memory.
// (The root causes of a refused tune belong to the channel-management extensions and are
// tested with them.)

#include "BroadcastClientService.zelk.h"
#include "ChannelAdminAttributesService.zelk.h"
#include "ClientBroadcastService.zelk.h"
#include "ClientGandryService.zelk.h"
#include "ClientServerService.zelk.h"
#include "tests/Extensions/ServiceTestSupport.h"

#include <gtest/gtest.h>

using ServiceTest::CServicePair;
using ServiceTest::CServing;

namespace {

// Every sample that carries a broadcast address embeds this one text-format message, so the tuned,
// granted, starting and terminated samples and the reject request all name the same address; in
// protobuf text format a message field may follow its name without a colon, which is why the
// concatenations below put none before it.
const char* const ADDRESS = "{ ip_address: 2130706433 port: 40000 }";
// Answer of tune and of both seek rpcs; its frequency 100 matches the frequency that the tune
// row's request sends.
const std::string TUNED = std::string("frequency: 100 broadcast_server_address ") + ADDRESS;
// Shared grant: the answer both to requestWhisper on the control server and to requestFloor on the
// broadcast server, with the same message_id 7 that the release rows then send back.
const std::string GRANTED = std::string("message_id: 7 time_limit: 30 broadcast_address ") + ADDRESS;
// Payload of both floorStarting and whisperStarting; the bracketed name is the text-format syntax
// for an extension set inside the pin board, here with channel_whisper true.
const std::string STARTING =
    std::string("message_id: 7 source_id: 301 destination_id: 100 broadcast_address ") + ADDRESS +
    " pinboard { [audio_broadcast_pinboard_channels] { channel_whisper: true } }";
// Payload of both floorTerminated and whisperTerminated; the served-request test below shows that
// a terminated notice without its cause is not dispatched, so this sample has to keep one.
const std::string TERMINATED =
    std::string("message_id: 7 last_sequence_number: 42 source_id: 301 "
                "cause: AUDIO_BROADCAST_TERMINATION_CAUSE_REQUEST broadcast_address ") +
    ADDRESS;

// Server side of the pair, with one ZELK_SERVE per rpc in the same order as the rows of
// serverPair; the C prefix sits on the request class here and on the response class in those rows.
class CServerImpl : public CClientServerServiceImpl, public CServing {
public:
    // tune and the two seeks share TuneResponse, which is why all three rows answer with TUNED.
    ZELK_SERVE(tune, CTuneRequest, TuneResponse)
    ZELK_SERVE(tuneSeekForward, CRpcVoid, TuneResponse)
    ZELK_SERVE(tuneSeekBackward, CRpcVoid, TuneResponse)
    ZELK_SERVE(requestWhisper, CAudioBroadcastRequest, AudioBroadcastResponse)
    ZELK_SERVE(releaseWhisper, CAudioBroadcastTerminateRequest, RpcVoid)
    ZELK_SERVE(rejectWhisper, CAudioBroadcastRejectRequest, RpcVoid)
    ZELK_SERVE(addWhisperIgnore, CWhisperIgnoreParticipantRequest, RpcVoid)
    ZELK_SERVE(removeWhisperIgnore, CWhisperIgnoreParticipantRequest, RpcVoid)
    ZELK_SERVE(setDndStatus, CSetDndStatusRequest, RpcVoid)
    ZELK_SERVE(getChannels, CGlobalGetChannelsRequest, GlobalGetChannelsResponse)
};

using CServerPair = CServicePair<CClientServerService, CServerImpl>;

// Builds a fresh pair on each call, so every test gets its own controllers; each row gives the
// service, the rpc, its request and response types, a flag, the request text and the expected
// answer text.
CServerPair serverPair() {
    using S = CClientServerService;
    // Row order is the rpc order of ClientServerService, and the refusal test addresses rows by
    // position: index 3 is requestWhisper and index 9 is getChannels, so inserting a row shifts
    // those indices.
    return CServerPair({
        ZELK_RPC(S, tune, TuneRequest, CTuneResponse, true, "frequency: 100", TUNED),
        ZELK_RPC(S, tuneSeekForward, RpcVoid, CTuneResponse, true, "", TUNED),
        ZELK_RPC(S, tuneSeekBackward, RpcVoid, CTuneResponse, true, "", TUNED),
        ZELK_RPC(S, requestWhisper, AudioBroadcastRequest, CAudioBroadcastResponse, true,
                 "destination_id: 301", GRANTED),
        ZELK_RPC(S, releaseWhisper, AudioBroadcastTerminateRequest, CRpcVoid, true, "message_id: 7", ""),
        ZELK_RPC(S, rejectWhisper, AudioBroadcastRejectRequest, CRpcVoid, true,
                 (std::string("message_id: 7 broadcast_address ") + ADDRESS), ""),
        ZELK_RPC(S, addWhisperIgnore, WhisperIgnoreParticipantRequest, CRpcVoid, true,
                 "participant_name: 'bo'", ""),
        ZELK_RPC(S, removeWhisperIgnore, WhisperIgnoreParticipantRequest, CRpcVoid, true,
                 "participant_name: 'bo'", ""),
        ZELK_RPC(S, setDndStatus, SetDndStatusRequest, CRpcVoid, true,
                 "dnd_status { public_dnd: DND_PUBLIC_MUTE whisper_dnd: DND_WHISPER_MUTE_FRIENDS }", ""),
        ZELK_RPC(S, getChannels, GlobalGetChannelsRequest, CGlobalGetChannelsResponse, true, "",
                 "channels { frequency: 100 static_channel: true topic: 'news' } "
                 "channels { frequency: 512 static_channel: false }"),
    });
}

// Broadcast-server side, serving keepalive, tune and the two floor rpcs in the order of
// broadcastPair's rows.
class CBroadcastImpl : public CBroadcastClientServiceImpl, public CServing {
public:
    ZELK_SERVE(keepalive, CRpcVoid, RpcVoid)
    ZELK_SERVE(tune, CBroadcastServerTuneRequest, BroadcastServerTuneResponse)
    ZELK_SERVE(requestFloor, CAudioBroadcastRequest, AudioBroadcastResponse)
    ZELK_SERVE(releaseFloor, CAudioBroadcastTerminateRequest, RpcVoid)
};

using CBroadcastPair = CServicePair<CBroadcastClientService, CBroadcastImpl>;

// The tune row's answer nests the frequency attributes, the caller's own participant attributes
// and a participant entry for gandry_id 301 in a single response.
CBroadcastPair broadcastPair() {
    using S = CBroadcastClientService;
    // By position, 1 is tune and 2 is requestFloor, the indices the refusal test uses.
    return CBroadcastPair({
        ZELK_RPC(S, keepalive, RpcVoid, CRpcVoid, true, "", ""),
        ZELK_RPC(S, tune, BroadcastServerTuneRequest, CBroadcastServerTuneResponse, true,
                 "node_id: 100 gandry_id: 300",
                 "frequency: 100 frequency_attributes { floor_fairness_hold_millis: 500 topic: 'news' "
                 "audio_codec: AUDIO_CODEC_SILK } participant_attributes { name: 'al' admin_status: "
                 "ADMIN_FREQUENCY_OWNER } participants { gandry_id: 301 update_type: PARTICIPANT_UPDATE_TUNE "
                 "attributes { name: 'bo' } }"),
        ZELK_RPC(S, requestFloor, AudioBroadcastRequest, CAudioBroadcastResponse, true, "destination_id: 100",
                 GRANTED),
        ZELK_RPC(S, releaseFloor, AudioBroadcastTerminateRequest, CRpcVoid, true, "message_id: 7", ""),
    });
}

// Client side for ClientBroadcastService; all four rpcs answer RpcVoid.
class CClientBroadcastImpl : public CClientBroadcastServiceImpl, public CServing {
public:
    ZELK_SERVE(updateNode, CBroadcastNodeUpdateRequest, RpcVoid)
    ZELK_SERVE(updateParticipant, CBroadcastParticipantUpdateRequest, RpcVoid)
    ZELK_SERVE(floorStarting, CAudioBroadcastStartingRequest, RpcVoid)
    ZELK_SERVE(floorTerminated, CAudioBroadcastTerminatedRequest, RpcVoid)
};

using CClientBroadcastPair = CServicePair<CClientBroadcastService, CClientBroadcastImpl>;

// Served by the client: no rpc has a client call, so the peer's side sends through the
// generic send of the class in the client role.
CClientBroadcastPair clientBroadcastPair() {
    using S = CClientBroadcastService;
    // The flag is false in every row here and in gandryPair, and true in the pairs whose rpcs the
    // client calls; the served-request test addresses these rows by position, from 0 updateNode to
    // 3 floorTerminated.
    return CClientBroadcastPair({
        ZELK_RPC(S, updateNode, BroadcastNodeUpdateRequest, CRpcVoid, false,
                 "node_id: 100 attributes { topic: 'x' }", ""),
        ZELK_RPC(S, updateParticipant, BroadcastParticipantUpdateRequest, CRpcVoid, false,
                 "updates { gandry_id: 301 update_type: PARTICIPANT_UPDATE_UNTUNE } "
                 "updates { gandry_id: 300 update_type: PARTICIPANT_UPDATE_ATTRIBUTES attributes { "
                 "voteout_status: VOTEOUT_ORANGE } }",
                 ""),
        ZELK_RPC(S, floorStarting, AudioBroadcastStartingRequest, CRpcVoid, false, STARTING, ""),
        ZELK_RPC(S, floorTerminated, AudioBroadcastTerminatedRequest, CRpcVoid, false, TERMINATED, ""),
    });
}

// Client side for ClientGandryService; each of its three rpcs answers RpcVoid.
class CGandryImpl : public CClientGandryServiceImpl, public CServing {
public:
    ZELK_SERVE(whisperStarting, CAudioBroadcastStartingRequest, RpcVoid)
    ZELK_SERVE(whisperTerminated, CAudioBroadcastTerminatedRequest, RpcVoid)
    ZELK_SERVE(keepalive, CRpcVoid, RpcVoid)
};

using CGandryPair = CServicePair<CClientGandryService, CGandryImpl>;

// Row 0 whisperStarting and row 1 whisperTerminated are the indices the served-request test uses;
// keepalive is row 2.
CGandryPair gandryPair() {
    using S = CClientGandryService;
    return CGandryPair({
        ZELK_RPC(S, whisperStarting, AudioBroadcastStartingRequest, CRpcVoid, false, STARTING, ""),
        ZELK_RPC(S, whisperTerminated, AudioBroadcastTerminatedRequest, CRpcVoid, false, TERMINATED, ""),
        ZELK_RPC(S, keepalive, RpcVoid, CRpcVoid, false, "", ""),
    });
}

// Both admin rpcs take a channel_frequency; only getAttributes answers with data.
class CAdminAttributesImpl : public CChannelAdminAttributesServiceImpl, public CServing {
public:
    ZELK_SERVE(getAttributes, CChannelAdminAttributesRequest, ChannelAdminAttributesResponse)
    ZELK_SERVE(setAttributes, CSetChannelAdminAttributesRequest, RpcVoid)
};

using CAdminAttributesPair = CServicePair<CChannelAdminAttributesService, CAdminAttributesImpl>;

// The set row sends floor_time -1, a negative value next to the positive floor times of the get
// row, whose answer also sets expiry_date explicitly to 0.
CAdminAttributesPair adminAttributesPair() {
    using S = CChannelAdminAttributesService;
    return CAdminAttributesPair({
        ZELK_RPC(
            S, getAttributes, ChannelAdminAttributesRequest, CChannelAdminAttributesResponse, true,
            "channel_frequency: 100",
            "channel_frequency: 100 attributes { floor_time: 30 default_floor_time: 60 } expiry_date: 0"),
        ZELK_RPC(S, setAttributes, SetChannelAdminAttributesRequest, CRpcVoid, true,
                 "channel_frequency: 100 attributes { floor_time: -1 }", ""),
    });
}

} // namespace

// checkEnum also counts the valid numbers from -1 to 64, so adding or renumbering a code in any of
// these enumerations fails here until its row changes too.
TEST(ChannelsServiceTest, ExceptionCodesOfEveryService) {
    SchemaTest::checkEnum("ClientServerServiceExceptionCode.ExceptionCode",
                          {{"UNAUTHORIZED", 1},
                           {"CHANNEL_LIMIT_EXCEEDED", 7},
                           {"PARTICIPANT_BUSY", 8},
                           {"PARTICIPANT_AUDIO_INTERRUPTED", 9},
                           {"STATE_INVALID", 16},
                           {"CANCELLED", 32}});
    SchemaTest::checkEnum("BroadcastClientServiceExceptionCode.ExceptionCode",
                          {{"UNAUTHORIZED", 1}, {"FLOOR_BUSY", 2}, {"STATE_INVALID", 16}});
    // With a single code, STATE_INVALID 16 is also the value an absent code field reads as for
    // these two services.
    SchemaTest::checkEnum("ClientBroadcastServiceExceptionCode.ExceptionCode", {{"STATE_INVALID", 16}});
    SchemaTest::checkEnum("ClientGandryServiceExceptionCode.ExceptionCode", {{"STATE_INVALID", 16}});
    SchemaTest::checkEnum("ChannelAdminAttributesServiceExceptionCode.ExceptionCode", {{"UNAUTHORIZED", 1}});
}

TEST(ChannelsServiceTest, ClientServerService) {
    // The 10 matches the ten rows of serverPair, as 4, 4, 3 and 2 below match the rows of the
    // other pairs, so adding an rpc means changing both the pair and this count.
    ServiceTest::checkWholeService(serverPair(), "ClientServerService", {{10, "10"}});
}

TEST(ChannelsServiceTest, BroadcastClientService) {
    ServiceTest::checkWholeService(broadcastPair(), "BroadcastClientService", {{4, "4"}});
}

TEST(ChannelsServiceTest, ClientBroadcastService) {
    ServiceTest::checkWholeService(clientBroadcastPair(), "ClientBroadcastService", {{4, "4"}});
}

TEST(ChannelsServiceTest, ClientGandryService) {
    ServiceTest::checkWholeService(gandryPair(), "ClientGandryService", {{3, "3"}});
}

TEST(ChannelsServiceTest, ChannelAdminAttributesService) {
    ServiceTest::checkWholeService(adminAttributesPair(), "ChannelAdminAttributesService", {{2, "2"}});
}

// A refusal case names an rpc by its row index in the pair and the exception code it is refused
// with.
TEST(ChannelsServiceTest, RefusalsReachTheCallbackWithTheServicesCode) {
    struct Case {
        const char* name;
        int index;
        int code;
    };
    {
        // The inner block ends the server pair's lifetime before the broadcast pair is built and
        // lets the name pair be reused.
        CServerPair pair = serverPair();
        // Two cases refuse the same rpc, requestWhisper at index 3, with different codes; index 9
        // is getChannels.
        for (const Case& c :
             {Case{"busy whisper", 3, ClientServerServiceExceptionCode::PARTICIPANT_BUSY},
              Case{"interrupted whisper", 3, ClientServerServiceExceptionCode::PARTICIPANT_AUDIO_INTERRUPTED},
              Case{"cancelled listing", 9, ClientServerServiceExceptionCode::CANCELLED}}) {
            // The trace names the case, since two cases share an index and would otherwise be
            // indistinguishable in a failure.
            SCOPED_TRACE(c.name);
            std::shared_ptr<RpcTest::CCallRecord> record = ServiceTest::callRefused(pair, c.index, c.code);
            // ASSERT_NO_FATAL_FAILURE ends the whole test on a fatal failure inside expectRefused,
            // so the later cases and the pin board check never run on a bad record.
            ASSERT_NO_FATAL_FAILURE(ServiceTest::expectRefused(*record, c.code));
            // A refusal without root causes still carries its (empty) pin board.
            EXPECT_EQ(ServiceTest::pinBoardOf(*record).ByteSizeLong(), 0u);
        }
    }
    CBroadcastPair pair = broadcastPair();
    // Index 2 is requestFloor, tried with two codes, and index 1 is tune.
    for (const Case& c : {Case{"floor busy", 2, BroadcastClientServiceExceptionCode::FLOOR_BUSY},
                          Case{"floor in wrong state", 2, BroadcastClientServiceExceptionCode::STATE_INVALID},
                          Case{"tune refused", 1, BroadcastClientServiceExceptionCode::UNAUTHORIZED}}) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<RpcTest::CCallRecord> record = ServiceTest::callRefused(pair, c.index, c.code);
        ASSERT_NO_FATAL_FAILURE(ServiceTest::expectRefused(*record, c.code));
        // Unlike the control-server cases, these also check that the record's responseComplete
        // stays false after the refusal.
        EXPECT_FALSE(record->responseComplete);
    }
}

// Each row gives a case name, the rpc's row index, the hex of a request as a peer sends it, and an
// expected number: rows whose parse leaves a required part unset expect 3, the complete ones 0.
TEST(ChannelsServiceTest, ServedRequestsMissingARequiredPartAreNotDispatched) {
    const std::string address = "08 81 80 80 F8 07 10 C0 B8 02"; // 127.0.0.1:40000
    // A floor or whisper notice: message 7 from 301 to 100 at the address, then a pin board.
    const std::string notice = "08 07 10 AD 02 18 64 22 0A " + address;
    {
        // Again a block, so the first pair is gone before gandryPair is built.
        CClientBroadcastPair pair = clientBroadcastPair();
        // Indices follow clientBroadcastPair: 2 floorStarting, 0 updateNode, 1 updateParticipant,
        // 3 floorTerminated; empty attributes and an empty update list both expect 0, because a
        // present but empty sub-message and an empty repeated field leave nothing required unset.
        ServiceTest::checkServedRequests(
            pair, "ClientBroadcastService",
            {
                {"floorStarting whose pin board holds 9002 without channel_whisper", 2,
                 notice + " 82 01 04 D2 B2 04 00", 3},
                {"floorStarting whose pin board holds 9002 with channel_whisper", 2,
                 notice + " 82 01 06 D2 B2 04 02 08 01", 0},
                {"floorStarting whose pin board holds another extension number", 2,
                 notice + " 82 01 04 D8 B2 04 01", 0},
                {"updateNode without attributes", 0, "08 64", 3},
                {"updateNode with empty attributes", 0, "08 64 12 00", 0},
                {"updateParticipant with an update lacking update_type", 1, "0A 03 08 AD 02", 3},
                {"updateParticipant with no updates", 1, "", 0},
                {"floorTerminated without cause", 3, "08 07 12 0A " + address + " 18 2A 28 AD 02", 3},
            });
    }
    CGandryPair pair = gandryPair();
    // The unknown-cause row expects 3 like the missing ones: a proto2 parse keeps an enum number
    // outside the enumeration among the unknown fields, so the required cause counts as unset.
    ServiceTest::checkServedRequests(
        pair, "ClientGandryService",
        {
            {"whisperStarting without broadcast_address", 0, "08 07 10 AD 02 18 64", 3},
            {"whisperStarting whose address lacks its port", 0,
             "08 07 10 AD 02 18 64 22 06 08 81 80 80 F8 07", 3},
            {"whisperTerminated with an unknown cause number", 1,
             "08 07 12 0A " + address + " 18 2A 20 07 28 AD 02", 3},
            {"whisperStarting complete", 0, "08 07 10 AD 02 18 64 22 0A " + address, 0},
        });
}

TEST(ChannelsServiceTest, ACallWithoutCallbackIsAnsweredAndDropped) {
    // releaseWhisper and rejectWhisper are sent without a callback: the answer, success or
    // refusal, is built and released with nobody to hear of it.
    CServerPair pair = serverPair();
    // message_id 7 matches the request text of the releaseWhisper row.
    AudioBroadcastTerminateRequest request;
    request.set_message_id(7);
    // The helper gets the refusal code and a sender; the lambda captures request by reference,
    // which stays valid because request lives until the test ends.
    ServiceTest::checkAnsweredWithoutCallback(pair, ClientServerServiceExceptionCode::STATE_INVALID,
                                              [&request](CClientServerService& s, CRpcEndPoint* e) {
                                                  // nullptr fills the callback position, the third
                                                  // argument of releaseWhisper.
                                                  return s.releaseWhisper(e, request, nullptr);
                                              });
}
