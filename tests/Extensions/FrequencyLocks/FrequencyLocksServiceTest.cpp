// The frequency-locks service as a generated class, run over two controllers in memory. The
// client calls rpcs 0 to 8; the key-request rpcs 9 to 13 have no call, but both dispatchers
// handle all fourteen.

#include "ClientServerService.zelk.h"
#include "FrequencyBanListRootCause.pb.h"
#include "FrequencyLocksRootCause.pb.h"
#include "GandryClientFrequencyLocksService.zelk.h"
#include "tests/Extensions/ServiceTestSupport.h"

#include <gtest/gtest.h>

using ServiceTest::CServicePair;
using ServiceTest::CServing;

namespace {

// Response text shared by the owner key list and the participant key list: one taken key for "bo"
// on frequency 100, with limit 10.
const std::string KEYS =
    "keys_limit: 10 keys { frequency: 100 participant_name: 'bo' state: FREQUENCY_KEY_TAKEN "
    "date_given: 1700000000 date_last_used: 1700000500 }";
// Request text shared by the add, revoke and remove rows, each of which carries a frequency and a
// participant name.
const std::string BO_KEY = "frequency: 100 participant_name: 'bo'";

// The serving side of the pair has one ZELK_SERVE per rpc, listed in the same order as the
// service's methods. Each entry names the request wrapper it receives and the response it returns.
// The tests below replace onCall on this impl to make calls fail or be refused.
class CLocksImpl : public CGandryClientFrequencyLocksServiceImpl, public CServing {
public:
    ZELK_SERVE(getFrequencyLockingState, CRpcVoid, GetFrequencyLockingStateResponse)
    ZELK_SERVE(setFrequencyLockingState, CSetFrequencyLockingStateRequest, RpcVoid)
    ZELK_SERVE(getFrequencyOwnerKeys, CLockedFrequencyRequest, GetFrequencyKeysResponse)
    ZELK_SERVE(getFrequencyParticipantKeys, CRpcVoid, GetFrequencyKeysResponse)
    ZELK_SERVE(addFrequencyKey, CAddFrequencyKeyRequest, RpcVoid)
    ZELK_SERVE(revokeFrequencyKey, CRevokeFrequencyKeyRequest, RpcVoid)
    ZELK_SERVE(removeFrequencyKey, CRevokeFrequencyKeyRequest, RpcVoid)
    ZELK_SERVE(sendLockedFrequencyAnnouncement, CSendLockedFrequencyAnnouncementRequest, RpcVoid)
    ZELK_SERVE(returnFrequencyKey, CLockedFrequencyRequest, RpcVoid)
    ZELK_SERVE(requestKeyWithRecording, CFrequencyKeyWithRecordingRequest, FrequencyKeyWithRecordingResponse)
    ZELK_SERVE(terminateKeyRequestRecording, CTerminateKeyRequestRecordingRequest, RpcVoid)
    ZELK_SERVE(ignoreKeyRequest, CFrequencyKeyRequest, RpcVoid)
    ZELK_SERVE(acceptKeyRequest, CFrequencyKeyRequest, RpcVoid)
    ZELK_SERVE(getKeyRequests, CGetFrequencyKeyRequestsRequests, GetFrequencyKeyRequestsResponse)
};

using CLocksPair = CServicePair<CGandryClientFrequencyLocksService, CLocksImpl>;

// Builds the pair with one ZELK_RPC row per method, in method order, so row index and rpc index
// match; the tests call index 4 for addFrequencyKey. Each row gives the request type, the response
// wrapper, a flag that is true for the first nine rows and false for the last five, a sample
// request and a sample response in text format.
CLocksPair locksPair() {
    using S = CGandryClientFrequencyLocksService;
    // In the announcement row, the doubled backslashes leave octal escapes for the text-format
    // parser, so the message carries non-ASCII UTF-8 bytes.
    return CLocksPair({
        ZELK_RPC(S, getFrequencyLockingState, RpcVoid, CGetFrequencyLockingStateResponse, true, "",
                 "lock_status: FREQUENCY_LOCKED private_topic: 'members'"),
        ZELK_RPC(S, setFrequencyLockingState, SetFrequencyLockingStateRequest, CRpcVoid, true,
                 "frequency: 100 lock_status: FREQUENCY_LOCKED", ""),
        ZELK_RPC(S, getFrequencyOwnerKeys, LockedFrequencyRequest, CGetFrequencyKeysResponse, true,
                 "frequency: 100", KEYS),
        ZELK_RPC(S, getFrequencyParticipantKeys, RpcVoid, CGetFrequencyKeysResponse, true, "", KEYS),
        ZELK_RPC(S, addFrequencyKey, AddFrequencyKeyRequest, CRpcVoid, true, BO_KEY, ""),
        ZELK_RPC(S, revokeFrequencyKey, RevokeFrequencyKeyRequest, CRpcVoid, true, BO_KEY, ""),
        ZELK_RPC(S, removeFrequencyKey, RevokeFrequencyKeyRequest, CRpcVoid, true, BO_KEY, ""),
        ZELK_RPC(S, sendLockedFrequencyAnnouncement, SendLockedFrequencyAnnouncementRequest, CRpcVoid, true,
                 "frequency: 100 message: 'Caf\\303\\251 at nine'", ""),
        ZELK_RPC(S, returnFrequencyKey, LockedFrequencyRequest, CRpcVoid, true, "frequency: 100", ""),
        ZELK_RPC(S, requestKeyWithRecording, FrequencyKeyWithRecordingRequest,
                 CFrequencyKeyWithRecordingResponse, false, "frequency: 100",
                 "frequency: 100 time_limit: 20 broadcast_address { ip_address: 2130706433 port: 40000 }"),
        ZELK_RPC(S, terminateKeyRequestRecording, TerminateKeyRequestRecordingRequest, CRpcVoid, false, "",
                 ""),
        ZELK_RPC(S, ignoreKeyRequest, FrequencyKeyRequest, CRpcVoid, false,
                 "frequency: 100 participant_username: 'bo'", ""),
        ZELK_RPC(S, acceptKeyRequest, FrequencyKeyRequest, CRpcVoid, false,
                 "frequency: 100 participant_username: 'bo'", ""),
        ZELK_RPC(S, getKeyRequests, GetFrequencyKeyRequestsRequests, CGetFrequencyKeyRequestsResponse, false,
                 "frequency: 100",
                 "entries { frequency: 100 participant_username: 'bo' status: FREQUENCY_KEY_REQUEST_PENDING "
                 "last_updated_time: 1700000000 }"),
    });
}

} // namespace

// The same enum check as in the schema test, kept beside the service. Code 16, STATE_INVALID, is
// the one the refusal test below expects.
TEST(FrequencyLocksServiceTest, ExceptionCodes) {
    SchemaTest::checkEnum(
        "GandryClientFrequencyLocksServiceExceptionCode.ExceptionCode",
        {{"UNAUTHORIZED", 1}, {"NOT_ALLOWED", 2}, {"NOT_AVAILABLE", 3}, {"STATE_INVALID", 16}});
}

// Checks the whole service through the pair. The extra pairs are method indices just past the end
// (14, since the fourteen rpcs are numbered 0 to 13) and below zero, each with its label.
TEST(FrequencyLocksServiceTest, GandryClientFrequencyLocksService) {
    ServiceTest::checkWholeService(locksPair(), "GandryClientFrequencyLocksService",
                                   {{14, "14"}, {-1, "-1"}});
}

TEST(FrequencyLocksServiceTest, ADuplicateKeyIsRefusedWithTheNoKeyRootCauseReadBack) {
    CLocksPair pair = locksPair();
    // Index 4 is addFrequencyKey. It is refused with code 16, STATE_INVALID in the exception enum,
    // and a pin board carrying the no-key root cause for frequency 100, the frequency of BO_KEY.
    std::shared_ptr<RpcTest::CCallRecord> record = ServiceTest::callRefused(
        pair, 4, 16,
        {"[frequency_locks_root_cause_data] { root_cause: FREQUENCY_LOCKS_NO_KEY target_frequency: 100 }"});
    ASSERT_NO_FATAL_FAILURE(ServiceTest::expectRefused(*record, 16));
    // The refusal's pin board is read back from the record and must still hold the extension with
    // its target intact.
    const RpcRemoteExceptionPinBoard pinBoard = ServiceTest::pinBoardOf(*record);
    ASSERT_TRUE(pinBoard.HasExtension(frequency_locks_root_cause_data));
    EXPECT_EQ(pinBoard.GetExtension(frequency_locks_root_cause_data).target_frequency(), 100u);
}

TEST(FrequencyLocksServiceTest, AFailedKeyListReadsAsItsDefaults) {
    // The frequency-locks controller rebuilds its keys without looking at the code: a failed
    // call must give it an empty list and lock state 1.
    CLocksPair pair = locksPair();
    // From here on, every call on the serving side throws, whatever the method.
    pair.impl.onCall = [](const std::string&) { throw QX_Common::CException("down"); };
    // Indices 0 and 2 are the lock state and the owner key list. Both rpcs have non-empty sample
    // responses, so an empty response shows the failure replaced them.
    for (int index : {0, 2}) {
        SCOPED_TRACE(index);
        std::shared_ptr<RpcTest::CCallRecord> record = pair.call(index);
        // The implementation must be reached exactly once for each call.
        ASSERT_EQ(record->invocations, 1);
        EXPECT_EQ(record->responseCode, 3);
        EXPECT_EQ(record->response, "");
    }
}

namespace {

// The control server's channel service, served here only to refuse tunes.
class CTuneRefusingImpl : public CClientServerServiceImpl, public CServing {
public:
    // Ten ZELK_SERVE entries, one for each rpc of the channel service, though the pair below
    // registers rows only for the three tune rpcs.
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

} // namespace

TEST(FrequencyLocksServiceTest, ARefusedTuneCarriesBothRootCausesToTheCaller) {
    using S = CClientServerService;
    // The rows cover only tune and the two seek rpcs, indices 0 to 2, each with a sample request
    // and an empty sample response.
    CServicePair<S, CTuneRefusingImpl> pair({
        ZELK_RPC(S, tune, TuneRequest, CTuneResponse, true, "frequency: 120", ""),
        ZELK_RPC(S, tuneSeekForward, RpcVoid, CTuneResponse, true, "", ""),
        ZELK_RPC(S, tuneSeekBackward, RpcVoid, CTuneResponse, true, "", ""),
    });
    // A single refusal carries two root causes at once, on the same pin board under the
    // UNAUTHORIZED code: the ban-list cause for 120 and the locks cause for 121.
    pair.impl.onCall = ServiceTest::refuse(
        ClientServerServiceExceptionCode::UNAUTHORIZED,
        {"[frequency_ban_list_root_cause_data] { root_cause: FREQUENCY_BAN_LIST_BANNED target_frequency: 120 "
         "}",
         "[frequency_locks_root_cause_data] { root_cause: FREQUENCY_LOCKS_NO_KEY target_frequency: 121 }"});
    for (int index : {0, 1, 2}) {
        SCOPED_TRACE(index);
        std::shared_ptr<RpcTest::CCallRecord> record = pair.call(index);
        ASSERT_NO_FATAL_FAILURE(ServiceTest::expectRefused(*record, 1));
        // A refused call must not be marked as having a complete response.
        EXPECT_FALSE(record->responseComplete);
        const RpcRemoteExceptionPinBoard pinBoard = ServiceTest::pinBoardOf(*record);
        ASSERT_TRUE(pinBoard.HasExtension(frequency_ban_list_root_cause_data));
        EXPECT_EQ(pinBoard.GetExtension(frequency_ban_list_root_cause_data).root_cause(),
                  FREQUENCY_BAN_LIST_BANNED);
        EXPECT_EQ(pinBoard.GetExtension(frequency_ban_list_root_cause_data).target_frequency(), 120u);
        ASSERT_TRUE(pinBoard.HasExtension(frequency_locks_root_cause_data));
        EXPECT_EQ(pinBoard.GetExtension(frequency_locks_root_cause_data).root_cause(),
                  FREQUENCY_LOCKS_NO_KEY);
        EXPECT_EQ(pinBoard.GetExtension(frequency_locks_root_cause_data).target_frequency(), 121u);
        // Both extensions' headers are included in this test, so both are recognised when the pin
        // board is read and nothing is left in the unknown fields.
        EXPECT_EQ(pinBoard.unknown_fields().field_count(), 0);
    }
}
