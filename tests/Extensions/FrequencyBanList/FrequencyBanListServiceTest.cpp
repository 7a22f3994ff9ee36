// The frequency ban-list service as a generated class, run over two controllers in memory,
// with the banned root cause carried on the pin board of a refusal.

#include "FrequencyBanListRootCause.pb.h"
#include "GandryClientFrequencyBanListService.zelk.h"
#include "tests/Extensions/ServiceTestSupport.h"

#include <gtest/gtest.h>

using ServiceTest::CServicePair;
using ServiceTest::CServing;

namespace {

// Serving side of the pair, with one ZELK_SERVE per service method giving the request class it
// takes and the response type it returns.
class CBanListImpl : public CGandryClientFrequencyBanListServiceImpl, public CServing {
public:
    ZELK_SERVE(ban, CFrequencyBanParticipantRequest, RpcVoid)
    ZELK_SERVE(unban, CFrequencyUnbanParticipantRequest, RpcVoid)
    ZELK_SERVE(getList, CRpcVoid, GetFrequencyBanListResponse)
};

using CBanListPair = CServicePair<CGandryClientFrequencyBanListService, CBanListImpl>;

CBanListPair banListPair() {
    using S = CGandryClientFrequencyBanListService;
    // Row order fixes the method indexes: ban 0, unban 1, getList 2. The second list entry sets
    // date_last_used to 0 explicitly, so both entries carry every date field.
    return CBanListPair({
        ZELK_RPC(S, ban, FrequencyBanParticipantRequest, CRpcVoid, true, "gandry_id: 301", ""),
        ZELK_RPC(S, unban, FrequencyUnbanParticipantRequest, CRpcVoid, true, "username: 'bo'", ""),
        ZELK_RPC(S, getList, RpcVoid, CGetFrequencyBanListResponse, true, "",
                 "entries { username: 'bo' date_added: 1700000000 date_last_used: 1700000100 } "
                 "entries { username: 'cy' date_added: 1600000000 date_last_used: 0 }"),
    });
}

} // namespace

TEST(FrequencyBanListServiceTest, ExceptionCodes) {
    SchemaTest::checkEnum(
        "GandryClientFrequencyBanListServiceExceptionCode.ExceptionCode",
        {{"UNAUTHORIZED", 1}, {"LIST_FULL", 2}, {"DUPLICATE", 3}, {"NOT_FOUND", 4}, {"STATE_INVALID", 16}});
}

TEST(FrequencyBanListServiceTest, GandryClientFrequencyBanListService) {
    ServiceTest::checkWholeService(banListPair(), "GandryClientFrequencyBanListService", {{3, "3"}});
}

// Refuses getList, index 2, with code 1, which the enumeration names UNAUTHORIZED. It puts the
// banned root cause with frequency 120 on the pin board.
TEST(FrequencyBanListServiceTest, ARefusalCarriesTheBannedRootCause) {
    CBanListPair pair = banListPair();
    std::shared_ptr<RpcTest::CCallRecord> record =
        ServiceTest::callRefused(pair, 2, 1,
                                 {"[frequency_ban_list_root_cause_data] { root_cause: "
                                  "FREQUENCY_BAN_LIST_BANNED target_frequency: 120 }"});
    // Stops the test if the call was not refused with code 1, before the pin board is read.
    ASSERT_NO_FATAL_FAILURE(ServiceTest::expectRefused(*record, 1));
    const RpcRemoteExceptionPinBoard pinBoard = ServiceTest::pinBoardOf(*record);
    // Checked first because reading an absent extension gives a default message whose
    // target_frequency is 0, rather than a failure.
    ASSERT_TRUE(pinBoard.HasExtension(frequency_ban_list_root_cause_data));
    EXPECT_EQ(pinBoard.GetExtension(frequency_ban_list_root_cause_data).target_frequency(), 120u);
}

TEST(FrequencyBanListServiceTest, AListWithAnIncompleteEntryFailsTheCall) {
    CBanListPair pair = banListPair();
    pair.client.setImmediate(false);
    // Calls getList, index 2, whose answer is then delivered by hand through receive.
    std::shared_ptr<RpcTest::CCallRecord> record = pair.call(2);
    // Capture starts before receive because the parse error is printed to standard output while
    // the answer is handled.
    testing::internal::CaptureStdout();
    // One entry without date_last_used.
    pair.client.receive(1, RpcTest::responseBytes("GandryClientFrequencyBanListService", 1, 2, 0,
                                                  SchemaTest::bytes("0A 06 0A 02 62 6F 10 01")));
    // Read before any assertion, so a failing ASSERT cannot leave stdout captured for the rest of
    // the run.
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_EQ(record->invocations, 1);
    // A payload that fails to parse reaches the caller as an error with an empty response, not as
    // a partial list.
    EXPECT_TRUE(record->hasError);
    EXPECT_EQ(record->response, "");
    EXPECT_NE(log.find("Unable to parse response payload"), std::string::npos) << log;
}
