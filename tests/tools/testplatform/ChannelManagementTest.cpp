/*
 * Exercises the channel-management services of a started test platform end to end: bans, frequency
 * locks and keys, voteouts, admin appointments and key requests. Each test starts from the
 * fixture's platform and tunes participants through the fixture helpers. It then sends protobuf
 * requests over each participant's control connection and checks the answer's response code,
 * remote exception code, payload or pin board. Changes the server pushes are read afterwards from
 * the participant's broadcast or control connection with waitForCall, so each of those checks
 * follows the request that causes it.
 */
#include "tests/tools/testplatform/PlatformTestSupport.h"

#include "AddFrequencyKeyRequest.pb.h"
#include "AdminVoteoutRequest.pb.h"
#include "AudioBroadcastRequest.pb.h"
#include "BroadcastClientService.pb.h"
#include "BroadcastNodeAttributesPinBoard_LockedFrequency.pb.h"
#include "BroadcastNodeUpdateRequest.pb.h"
#include "BroadcastParticipantUpdateRequest.pb.h"
#include "ClientServerService.pb.h"
#include "FrequencyBanListRootCause.pb.h"
#include "FrequencyBanParticipant.pb.h"
#include "FrequencyKeyRequestArguments.pb.h"
#include "FrequencyLocksRootCause.pb.h"
#include "FrequencyUnbanParticipant.pb.h"
#include "GandryClientFrequencyBanListService.pb.h"
#include "GandryClientFrequencyLocksService.pb.h"
#include "GetFrequencyBanList.pb.h"
#include "GetFrequencyKeysResponse.pb.h"
#include "GetParticipantMessageLog.pb.h"
#include "LockedFrequencyRequest.pb.h"
#include "RpcRemoteExceptionPinBoard.pb.h"
#include "RpcVoid.pb.h"
#include "SetAdminRequest.pb.h"
#include "SetFrequencyLockingStateRequest.pb.h"
#include "TuneRequest.pb.h"
#include "VoteOutParticipantRequest.pb.h"

#include <functional>
#include <gtest/gtest.h>

using namespace TestPlatformTests;
using TestPlatform::CRpcWireMessage;
using TestPlatform::CTestPlatform;

namespace {

// Service names handed to call; within a service the tests pick the method by its number.
const std::string locksService = "GandryClientFrequencyLocksService";
const std::string banListService = "GandryClientFrequencyBanListService";
const std::string voteoutService = "ClientGandryVoteoutService";
const std::string adminService = "ClientGandryAdminService";
const std::string messageLogService = "GandryClientMessageLogService";
const std::string clientMessageLogService = "ClientGandryMessageLogService";

class ChannelManagementTest : public ::testing::Test {
protected:
    // Four accounts with ids 1 to 4 share the password "pw" that tuned logs in with; the last line
    // pairs owner with 300, and the tests rely on owner being able to ban, lock and appoint admins
    // on frequency 300.
    void SetUp() override {
        platform = startedPlatform("account owner pw id=1\naccount p pw id=2\naccount q pw id=3\n"
                                   "account r pw id=4\nowner owner 300\n");
    }

    // Logs the named account in and tunes it; every test asserts the returned pointer before using
    // it.
    std::unique_ptr<CParticipant> tuned(const std::string& name, uint32_t frequency) {
        return tunedParticipant(*platform, accountRequest(name, "pw"), frequency);
    }

    // A missing answer is recorded as a non-fatal failure tagged with service and method, and a
    // default CRpcWireMessage is returned so the caller's own expectations fail instead of value()
    // throwing.
    static CRpcWireMessage call(CParticipant& participant, const std::string& service, uint32_t method,
                                const google::protobuf::MessageLite& request) {
        const auto answer = participant.control->call(service, method, request);
        EXPECT_TRUE(answer.has_value()) << service << " " << method;
        return answer.value_or(CRpcWireMessage{});
    }

    // Callers read responseCode: 0 when the tune succeeds, 2 when the tests expect it refused.
    static CRpcWireMessage tune(CParticipant& participant, uint32_t frequency) {
        TuneRequest request;
        request.set_frequency(frequency);
        return call(participant, channelService, 0, request);
    }

    // The next updateParticipant on the broadcast connection whose single update satisfies the test.
    static std::optional<BroadcastParticipantUpdate>
    participantUpdate(CParticipant& participant,
                      const std::function<bool(const BroadcastParticipantUpdate&)>& test) {
        // One 20-second deadline covers every wait, and each waitForCall gets only the time left,
        // so skipping unrelated pushes never stretches the total; a timed-out wait ends the loop
        // with nullopt.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto called =
                participant.broadcast->waitForCall(clientBroadcastService, 1,
                                                   std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       deadline - std::chrono::steady_clock::now()));
            if (!called) {
                break;
            }
            const auto request = parsed<BroadcastParticipantUpdateRequest>(called->payload);
            // Pushes with several updates, or whose single update fails the test, are consumed and
            // dropped, so a later wait on the same connection will not see them.
            if (request.updates_size() == 1 && test(request.updates(0))) {
                return request.updates(0);
            }
        }
        return std::nullopt;
    }

    std::unique_ptr<CTestPlatform> platform;
};

// Traces the refusal path for a ban, then for a lock, then the key that lifts the lock and its
// return.
TEST_F(ChannelManagementTest, BannedAndKeylessTunesAreRefusedWithTheirRootCauses) {
    auto owner = tuned("owner", 300);
    auto p = tuned("p", 300);
    ASSERT_TRUE(owner && p);

    FrequencyBanParticipantRequest ban;
    ban.set_gandry_id(p->gandryId);
    EXPECT_EQ(GandryClientFrequencyBanListServiceExceptionCode::UNAUTHORIZED,
              call(*p, banListService, 0, ban).remoteExceptionCode)
        << "only the frequency's admins ban";
    // The first ban by the owner succeeds and the same ban again gives DUPLICATE, so the list
    // afterwards holds exactly one entry, p.
    ASSERT_EQ(0u, call(*owner, banListService, 0, ban).responseCode);
    EXPECT_EQ(GandryClientFrequencyBanListServiceExceptionCode::DUPLICATE,
              call(*owner, banListService, 0, ban).remoteExceptionCode);
    const auto list = parsed<GetFrequencyBanListResponse>(call(*owner, banListService, 2, RpcVoid()).payload);
    ASSERT_EQ(1, list.entries_size());
    EXPECT_EQ("p", list.entries(0).username());

    // Moving p to 301 first makes the next tune to 300 a fresh entry, which the ban must refuse.
    ASSERT_EQ(0u, tune(*p, 301).responseCode);
    // The refusal carries responseCode 2 and UNAUTHORIZED, and its pin board names the ban list as
    // root cause with target 300.
    const CRpcWireMessage banned = tune(*p, 300);
    EXPECT_EQ(2u, banned.responseCode);
    EXPECT_EQ(ClientServerServiceExceptionCode::UNAUTHORIZED, banned.remoteExceptionCode);
    ASSERT_TRUE(banned.hasPinBoard);
    const auto banCause = parsed<RpcRemoteExceptionPinBoard>(banned.pinBoard);
    ASSERT_TRUE(banCause.HasExtension(frequency_ban_list_root_cause_data));
    EXPECT_EQ(FREQUENCY_BAN_LIST_BANNED,
              banCause.GetExtension(frequency_ban_list_root_cause_data).root_cause());
    EXPECT_EQ(300u, banCause.GetExtension(frequency_ban_list_root_cause_data).target_frequency());

    FrequencyUnbanParticipantRequest unban;
    unban.set_username("p");
    // Unbanning by username works once; the second unban finds nothing and gives NOT_FOUND.
    ASSERT_EQ(0u, call(*owner, banListService, 1, unban).responseCode);
    EXPECT_EQ(GandryClientFrequencyBanListServiceExceptionCode::NOT_FOUND,
              call(*owner, banListService, 1, unban).remoteExceptionCode);

    SetFrequencyLockingStateRequest lock;
    lock.set_frequency(300);
    lock.set_lock_status(FREQUENCY_LOCKED);
    ASSERT_EQ(0u, call(*owner, locksService, 1, lock).responseCode);
    // The lock is pushed to participants still tuned to 300, so the owner's broadcast connection
    // gets a node update for node 300 with the locked pin board.
    const auto nodeUpdate = owner->broadcast->waitForCall(clientBroadcastService, 0);
    ASSERT_TRUE(nodeUpdate) << "the tuned participants learn the lock";
    const auto node = parsed<BroadcastNodeUpdateRequest>(nodeUpdate->payload);
    EXPECT_EQ(300u, node.node_id());
    ASSERT_TRUE(
        node.attributes().pin_board().HasExtension(broadcast_node_attributes_pin_board_locked_frequency));
    EXPECT_EQ(FREQUENCY_LOCKED, node.attributes()
                                    .pin_board()
                                    .GetExtension(broadcast_node_attributes_pin_board_locked_frequency)
                                    .locking_status());

    // p is still on 301 because the banned tune failed; the refusal now names the locks root cause
    // and carries no ban-list extension, which shows the unban held.
    const CRpcWireMessage keyless = tune(*p, 300);
    EXPECT_EQ(ClientServerServiceExceptionCode::UNAUTHORIZED, keyless.remoteExceptionCode);
    ASSERT_TRUE(keyless.hasPinBoard);
    const auto lockCause = parsed<RpcRemoteExceptionPinBoard>(keyless.pinBoard);
    EXPECT_FALSE(lockCause.HasExtension(frequency_ban_list_root_cause_data));
    ASSERT_TRUE(lockCause.HasExtension(frequency_locks_root_cause_data));
    EXPECT_EQ(FREQUENCY_LOCKS_NO_KEY, lockCause.GetExtension(frequency_locks_root_cause_data).root_cause());
    EXPECT_EQ(300u, lockCause.GetExtension(frequency_locks_root_cause_data).target_frequency());

    AddFrequencyKeyRequest key;
    key.set_frequency(300);
    key.set_participant_name("p");
    ASSERT_EQ(0u, call(*owner, locksService, 4, key).responseCode);
    // Adding the same key twice is refused with code 16.
    EXPECT_EQ(16u, call(*owner, locksService, 4, key).remoteExceptionCode)
        << "a second key for the same user";
    EXPECT_EQ(0u, tune(*p, 300).responseCode) << "a key opens the locked frequency";
    LockedFrequencyRequest owned;
    owned.set_frequency(300);
    const auto keys = parsed<GetFrequencyKeysResponse>(call(*owner, locksService, 2, owned).payload);
    ASSERT_EQ(1, keys.keys_size());
    EXPECT_EQ(FREQUENCY_KEY_TAKEN, keys.keys(0).state());
    // Tuning with the key marks it taken and sets a nonzero last-used time.
    EXPECT_NE(0u, keys.keys(0).date_last_used());

    // After p's method-8 call on 300, p leaves to 301 so that the following tune to 300 is checked
    // again, and it is refused.
    ASSERT_EQ(0u, call(*p, locksService, 8, owned).responseCode);
    ASSERT_EQ(0u, tune(*p, 301).responseCode);
    EXPECT_EQ(2u, tune(*p, 300).responseCode) << "a returned key opens nothing";
}

// All four participants share frequency 300 so that each of them receives the attribute updates
// about the others.
TEST_F(ChannelManagementTest, VotesAndAdminChangesReachTheParticipantsAsAttributeUpdates) {
    auto owner = tuned("owner", 300);
    auto p = tuned("p", 300);
    auto q = tuned("q", 300);
    auto r = tuned("r", 300);
    ASSERT_TRUE(owner && p && q && r);

    const auto voteAgainst = [&](CParticipant& voter, uint32_t target) {
        VoteOutParticipantRequest vote;
        vote.set_gandry_id(target);
        return call(voter, voteoutService, 0, vote);
    };
    // Matches only attribute updates for the target that carry a voteout status, skipping other
    // pushes to the same connection.
    const auto voteoutOf = [&](uint32_t target) {
        return [target](const BroadcastParticipantUpdate& update) {
            return update.gandry_id() == target && update.update_type() == PARTICIPANT_UPDATE_ATTRIBUTES &&
                   update.attributes().has_voteout_status();
        };
    };

    // Votes against oneself get code 16 and votes against the owner get code 1; neither changes
    // r's status, so the first vote below gives ORANGE.
    EXPECT_EQ(16u, voteAgainst(*p, p->gandryId).remoteExceptionCode) << "nobody votes against himself";
    EXPECT_EQ(1u, voteAgainst(*p, owner->gandryId).remoteExceptionCode) << "nor against the owner";

    ASSERT_EQ(0u, voteAgainst(*p, r->gandryId).responseCode);
    const auto warned = participantUpdate(*r, voteoutOf(r->gandryId));
    ASSERT_TRUE(warned) << "the participant voted against learns it";
    EXPECT_EQ(VOTEOUT_ORANGE, warned->attributes().voteout_status());
    // A second vote from the same voter gets code 16 and does not count, so q's vote is the one
    // that turns r RED.
    EXPECT_EQ(16u, voteAgainst(*p, r->gandryId).remoteExceptionCode) << "one vote each";

    ASSERT_EQ(0u, voteAgainst(*q, r->gandryId).responseCode);
    const auto out = participantUpdate(*r, voteoutOf(r->gandryId));
    ASSERT_TRUE(out);
    EXPECT_EQ(VOTEOUT_RED, out->attributes().voteout_status());
    AudioBroadcastRequest floor;
    floor.set_destination_id(300);
    // A RED participant's audio broadcast to 300 is refused with UNAUTHORIZED.
    EXPECT_EQ(BroadcastClientServiceExceptionCode::UNAUTHORIZED,
              r->broadcast->call(broadcastService, 2, floor)->remoteExceptionCode)
        << "a voted-out participant has no voice";

    SetAdminRequest admin;
    admin.set_participant_id(p->gandryId);
    admin.set_admin_status(ADMIN_FREQUENCY_TEMP);
    // q holds no admin status, so q's appointment gets code 1 and only the owner's succeeds.
    EXPECT_EQ(1u, call(*q, adminService, 0, admin).remoteExceptionCode);
    ASSERT_EQ(0u, call(*owner, adminService, 0, admin).responseCode);
    // Checks only the id and the presence of an admin status, not the update type, and reads it on
    // q's connection to show that other participants learn of the appointment.
    const auto appointed = participantUpdate(*q, [&](const BroadcastParticipantUpdate& update) {
        return update.gandry_id() == p->gandryId && update.attributes().has_admin_status();
    });
    ASSERT_TRUE(appointed);
    EXPECT_EQ(ADMIN_FREQUENCY_TEMP, appointed->attributes().admin_status());

    // The new admin votes the participant back in.
    AdminVoteoutRequest voteIn;
    voteIn.set_gandry_id(r->gandryId);
    // p can do this only because of the temporary admin status just granted; r's status returns to
    // GREEN.
    ASSERT_EQ(0u, call(*p, adminService, 3, voteIn).responseCode);
    const auto back = participantUpdate(*r, voteoutOf(r->gandryId));
    ASSERT_TRUE(back);
    EXPECT_EQ(VOTEOUT_GREEN, back->attributes().voteout_status());
}

// p and q stay on 301 so that they ask for a key from outside the locked frequency 300.
TEST_F(ChannelManagementTest, AKeyRequestReachesTheOwnerWhoIgnoresOrAcceptsIt) {
    using Code = GandryClientFrequencyLocksServiceExceptionCode;
    auto owner = tuned("owner", 300);
    auto p = tuned("p", 301);
    auto q = tuned("q", 301);
    ASSERT_TRUE(owner && p && q);

    FrequencyKeyWithRecordingRequest ask;
    ask.set_frequency(300);
    // While 300 is open a key request gets code 16; after a lock without allow_key_requests it
    // gets NOT_ALLOWED.
    EXPECT_EQ(16u, call(*p, locksService, 9, ask).remoteExceptionCode) << "an open frequency needs no key";
    SetFrequencyLockingStateRequest lock;
    lock.set_frequency(300);
    lock.set_lock_status(FREQUENCY_LOCKED);
    ASSERT_EQ(0u, call(*owner, locksService, 1, lock).responseCode);
    EXPECT_EQ(Code::NOT_ALLOWED, call(*p, locksService, 9, ask).remoteExceptionCode)
        << "the frequency takes no key requests";
    // The same lock message is sent again with frequency and lock status unchanged and only key
    // requests allowed.
    lock.set_allow_key_requests(true);
    ASSERT_EQ(0u, call(*owner, locksService, 1, lock).responseCode);

    // An accepted request answers with the frequency and a nonzero port for the recording.
    const CRpcWireMessage asked = call(*p, locksService, 9, ask);
    ASSERT_EQ(0u, asked.responseCode);
    const auto recording = parsed<FrequencyKeyWithRecordingResponse>(asked.payload);
    EXPECT_EQ(300u, recording.frequency());
    EXPECT_NE(0u, recording.broadcast_address().port()) << "the recording has somewhere to go";
    // A second request from p, or any request from the owner, gets code 16; method 10 ends p's
    // recording once and a second end gets code 16.
    EXPECT_EQ(16u, call(*p, locksService, 9, ask).remoteExceptionCode) << "one request at a time";
    EXPECT_EQ(16u, call(*owner, locksService, 9, ask).remoteExceptionCode) << "the owner needs no key";
    EXPECT_EQ(0u, call(*p, locksService, 10, TerminateKeyRequestRecordingRequest()).responseCode);
    EXPECT_EQ(16u, call(*p, locksService, 10, TerminateKeyRequestRecordingRequest()).remoteExceptionCode)
        << "no recording left to end";
    ASSERT_EQ(0u, call(*q, locksService, 9, ask).responseCode);

    // The owner's control connection gets a push on the client message-log service, then the log
    // fetch shows one key-action entry per request.
    ASSERT_TRUE(owner->control->waitForCall(clientMessageLogService, 0)) << "the owner is told";
    const auto log = parsed<GetParticipantMessageLogResponse>(
        call(*owner, messageLogService, 1, GetParticipantMessageLogRequest()).payload);
    ASSERT_EQ(2, log.messages_size()) << "one entry per request";
    // The log lists q before p, the reverse of the order asked, and each body holds the quoted
    // username.
    for (const auto& [entry, name] : {std::pair{0, "\"q\""}, std::pair{1, "\"p\""}}) {
        EXPECT_EQ(MESSAGE_LOG_TYPE_CHANNEL_KEY_ACTION, log.messages(entry).type());
        EXPECT_NE(std::string::npos, log.messages(entry).body_json().find(name))
            << log.messages(entry).body_json();
    }

    GetFrequencyKeyRequestsRequests list;
    list.set_frequency(300);
    // Only the owner may list requests; the list keeps the order asked, p then q, both pending
    // with a nonzero update time.
    EXPECT_EQ(Code::UNAUTHORIZED, call(*p, locksService, 13, list).remoteExceptionCode);
    const auto pending =
        parsed<GetFrequencyKeyRequestsResponse>(call(*owner, locksService, 13, list).payload);
    ASSERT_EQ(2, pending.entries_size());
    EXPECT_EQ("p", pending.entries(0).participant_username()) << "in the order asked";
    EXPECT_EQ("q", pending.entries(1).participant_username());
    EXPECT_EQ(FREQUENCY_KEY_REQUEST_PENDING, pending.entries(0).status());
    EXPECT_NE(0u, pending.entries(0).last_updated_time());

    FrequencyKeyRequest decide;
    decide.set_frequency(300);
    decide.set_participant_username("p");
    // q may not decide requests; the owner's method 11 on p leaves p's entry IGNORED and blocks p
    // from asking again with NOT_ALLOWED.
    EXPECT_EQ(Code::UNAUTHORIZED, call(*q, locksService, 12, decide).remoteExceptionCode);
    ASSERT_EQ(0u, call(*owner, locksService, 11, decide).responseCode);
    EXPECT_EQ(Code::NOT_ALLOWED, call(*p, locksService, 9, ask).remoteExceptionCode)
        << "an ignored request is not made again";
    decide.set_participant_username("q");
    // Method 12 on q succeeds once; deciding the same request again gets code 16.
    ASSERT_EQ(0u, call(*owner, locksService, 12, decide).responseCode);
    EXPECT_EQ(16u, call(*owner, locksService, 12, decide).remoteExceptionCode) << "already settled";

    // Afterwards only p's ignored request remains listed, q holds the one taken key, so q's tune
    // to 300 succeeds and p's is refused with 2.
    const auto settled =
        parsed<GetFrequencyKeyRequestsResponse>(call(*owner, locksService, 13, list).payload);
    ASSERT_EQ(1, settled.entries_size());
    EXPECT_EQ("p", settled.entries(0).participant_username());
    EXPECT_EQ(FREQUENCY_KEY_REQUEST_IGNORED, settled.entries(0).status());
    LockedFrequencyRequest owned;
    owned.set_frequency(300);
    const auto keys = parsed<GetFrequencyKeysResponse>(call(*owner, locksService, 2, owned).payload);
    ASSERT_EQ(1, keys.keys_size());
    EXPECT_EQ("q", keys.keys(0).participant_name());
    EXPECT_EQ(FREQUENCY_KEY_TAKEN, keys.keys(0).state());
    EXPECT_EQ(0u, tune(*q, 300).responseCode) << "the accepted request's key opens the frequency";
    EXPECT_EQ(2u, tune(*p, 300).responseCode);
}

} // namespace
