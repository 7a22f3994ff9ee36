// The friends services as generated classes: the control server's friends service that the
// client calls, and the friend updates that the control server pushes to the client. Each
// runs over two controllers in memory.

#include "ClientGandryFriendsService.zelk.h"
#include "GandryClientFriendsService.zelk.h"
#include "tests/Extensions/ServiceTestSupport.h"

#include <gtest/gtest.h>

using ServiceTest::CServicePair;
using ServiceTest::CServing;

namespace {

// Broadcast address text shared by the requestWhisper response and the rejectWhisper request, so
// both rows carry the same address in the same form.
const std::string ADDRESS = "{ ip_address: 2130706433 port: 40000 }";
// Request text for every rpc in the table below that takes a FriendRequest; it names one friend
// and satisfies the request's required parts, which checkRoundTrips asserts before each call.
const std::string BO = "username: 'bo'";

// Server-role implementation: each ZELK_SERVE line overrides one generated operation and hands it
// to CServing::serve, which records the call, runs onCall and fills the response from the table
// text for that rpc name.
class CFriendsImpl : public CGandryClientFriendsServiceImpl, public CServing {
public:
    ZELK_SERVE(fetchFriends, CRpcVoid, FetchFriendsResponse)
    ZELK_SERVE(requestFriend, CFriendRequest, RpcVoid)
    ZELK_SERVE(acceptFriend, CFriendRequest, RpcVoid)
    ZELK_SERVE(removeFriend, CFriendRequest, RpcVoid)
    ZELK_SERVE(blockFriend, CFriendRequest, RpcVoid)
    ZELK_SERVE(unblockFriend, CFriendRequest, RpcVoid)
    ZELK_SERVE(requestWhisper, CAudioBroadcastRequest, AudioBroadcastResponse)
    ZELK_SERVE(releaseWhisper, CAudioBroadcastTerminateRequest, RpcVoid)
    ZELK_SERVE(rejectWhisper, CAudioBroadcastRejectRequest, RpcVoid)
    ZELK_SERVE(sendShoutout, CFriendRequest, RpcVoid)
};

using CFriendsPair = CServicePair<CGandryClientFriendsService, CFriendsImpl>;

// The pair is constructed in the return statement, so guaranteed copy elision builds it in the
// caller's object without a move; this matters because its two controllers hold each other's
// addresses.
CFriendsPair friendsPair() {
    using S = CGandryClientFriendsService;
    // Rows must follow schema order, because checkTable compares row i with method i. Here
    // fetchFriends is index 0, requestWhisper 6, rejectWhisper 8 and sendShoutout 9.
    return CFriendsPair({
        ZELK_RPC(
            S, fetchFriends, RpcVoid, CFetchFriendsResponse, true, "",
            "update { update_type: FRIEND_UPDATE_ADD entry { name: 'bo' status: FRIEND_ACCEPTED online: true "
            "gandry_id: 301 frequency: -1 } } update { update_type: FRIEND_UPDATE_ADD entry { name: 'cy' "
            "status: FRIEND_PENDING } }"),
        ZELK_RPC(S, requestFriend, FriendRequest, CRpcVoid, true, BO, ""),
        ZELK_RPC(S, acceptFriend, FriendRequest, CRpcVoid, true, BO, ""),
        ZELK_RPC(S, removeFriend, FriendRequest, CRpcVoid, true, BO, ""),
        ZELK_RPC(S, blockFriend, FriendRequest, CRpcVoid, true, BO, ""),
        ZELK_RPC(S, unblockFriend, FriendRequest, CRpcVoid, true, BO, ""),
        ZELK_RPC(S, requestWhisper, AudioBroadcastRequest, CAudioBroadcastResponse, true,
                 "destination_id: 301", "message_id: 9 time_limit: 30 broadcast_address " + ADDRESS),
        ZELK_RPC(S, releaseWhisper, AudioBroadcastTerminateRequest, CRpcVoid, true, "message_id: 9", ""),
        // The client never refuses a friend's whisper through this service: no call, dispatch only.
        ZELK_RPC(S, rejectWhisper, AudioBroadcastRejectRequest, CRpcVoid, false,
                 "message_id: 9 broadcast_address " + ADDRESS, ""),
        ZELK_RPC(S, sendShoutout, FriendRequest, CRpcVoid, true, BO, ""),
    });
}

// Implementation for the direction the control server pushes; its one operation goes through serve
// like the others.
class CFriendUpdatesImpl : public CClientGandryFriendsServiceImpl, public CServing {
public:
    ZELK_SERVE(updateFriend, CFriendUpdate, RpcVoid)
};

using CFriendUpdatesPair = CServicePair<CClientGandryFriendsService, CFriendUpdatesImpl>;

// The single row has no client call, so its round trip goes through the generic sendRequest under
// index 0 rather than a named call.
CFriendUpdatesPair friendUpdatesPair() {
    using S = CClientGandryFriendsService;
    return CFriendUpdatesPair({
        ZELK_RPC(
            S, updateFriend, FriendUpdate, CRpcVoid, false,
            "update_type: FRIEND_UPDATE_UPDATE entry { name: 'bo' online: false dnd_status { public_dnd: "
            "DND_PUBLIC_MUTE } }",
            ""),
    });
}

} // namespace

// The numbers are pinned because a refusal reaches the caller only as the number in
// remoteException. The refusal test below loops over these same four values.
TEST(FriendsServiceTest, ExceptionCodes) {
    SchemaTest::checkEnum("GandryClientFriendsServiceExceptionCode.ExceptionCode",
                          {{"UNAUTHORIZED", 1},
                           {"PARTICIPANT_BUSY", 8},
                           {"PARTICIPANT_AUDIO_INTERRUPTED", 9},
                           {"STATE_INVALID", 16}});
    SchemaTest::checkEnum("ClientGandryFriendsServiceExceptionCode.ExceptionCode", {{"STATE_INVALID", 16}});
}

TEST(FriendsServiceTest, GandryClientFriendsService) {
    // Ten rows take indexes 0 to 9, so 10 is the first index past the end, and "10" is how the log
    // shows it.
    ServiceTest::checkWholeService(friendsPair(), "GandryClientFriendsService", {{10, "10"}});
}

TEST(FriendsServiceTest, ClientGandryFriendsService) {
    // With one row at index 0, index 1 is already past the end.
    ServiceTest::checkWholeService(friendUpdatesPair(), "ClientGandryFriendsService", {{1, "1"}});
}

TEST(FriendsServiceTest, ARefusedFriendWhisperReachesItsCallbackEmpty) {
    CFriendsPair pair = friendsPair();
    // Each exception code of the service is thrown in turn while requestWhisper, index 6, is
    // called.
    for (int code : {1, 8, 9, 16}) {
        SCOPED_TRACE(code);
        std::shared_ptr<RpcTest::CCallRecord> record = ServiceTest::callRefused(pair, 6, code);
        ASSERT_NO_FATAL_FAILURE(ServiceTest::expectRefused(*record, code));
        // The callback runs with an empty AudioBroadcastResponse, so it does not report a complete
        // response.
        EXPECT_FALSE(record->responseComplete);
    }
    // A failed list fetch also reaches its callback with an empty list.
    pair.impl.onCall = [](const std::string&) { throw QX_Common::CException("no list"); };
    // Index 0 is fetchFriends.
    std::shared_ptr<RpcTest::CCallRecord> record = pair.call(0);
    ASSERT_EQ(record->invocations, 1);
    EXPECT_EQ(record->responseCode, 3);
    EXPECT_EQ(record->remoteException, 0);
    // A plain exception carries no pin board, so the callback sees none.
    EXPECT_FALSE(record->hadPinBoard);
    EXPECT_EQ(record->response, "");
}

TEST(FriendsServiceTest, AFriendUpdateMissingARequiredPartIsNotDispatched) {
    CFriendUpdatesPair pair = friendUpdatesPair();
    // Raw bytes go straight to the served side under index 0. Only the last case is accepted,
    // which shows that an entry needs no fields of its own, while update_type and entry are both
    // required.
    ServiceTest::checkServedRequests(pair, "ClientGandryFriendsService",
                                     {
                                         {"no update_type", 0, "12 04 0A 02 62 6F", 3},
                                         {"no entry", 0, "08 02", 3},
                                         {"an update_type outside its list", 0, "08 07 12 00", 3},
                                         {"an empty entry", 0, "08 02 12 00", 0},
                                     });
}
