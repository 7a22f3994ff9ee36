// The vote-out service as a generated class, run over two controllers in memory.

#include "ClientGandryVoteoutService.zelk.h"
#include "tests/Extensions/ServiceTestSupport.h"

#include <gtest/gtest.h>

using ServiceTest::CServicePair;
using ServiceTest::CServing;

namespace {

class CVoteoutImpl : public CClientGandryVoteoutServiceImpl, public CServing {
public:
    ZELK_SERVE(voteOut, CVoteOutParticipantRequest, RpcVoid)
};

using CVoteoutPair = CServicePair<CClientGandryVoteoutService, CVoteoutImpl>;

CVoteoutPair voteoutPair() {
    using S = CClientGandryVoteoutService;
    return CVoteoutPair(
        {ZELK_RPC(S, voteOut, VoteOutParticipantRequest, CRpcVoid, true, "gandry_id: 5", "")});
}

} // namespace

TEST(VoteoutServiceTest, ExceptionCodes) {
    SchemaTest::checkEnum("ClientGandryVoteoutServiceExceptionCode.ExceptionCode",
                          {{"UNAUTHORIZED", 1}, {"STATE_INVALID", 16}});
}

TEST(VoteoutServiceTest, ClientGandryVoteoutService) {
    ServiceTest::checkWholeService(voteoutPair(), "ClientGandryVoteoutService", {{1, "1"}, {-1, "-1"}});
}

TEST(VoteoutServiceTest, AVoteForParticipantFiveSendsItsBytesUnderMethodZero) {
    CVoteoutPair pair = voteoutPair();
    std::shared_ptr<RpcTest::CCallRecord> record = pair.call(0);
    const RpcMessage sent = pair.lastRequest();
    EXPECT_EQ(sent.service_signature(), "ClientGandryVoteoutService");
    EXPECT_EQ(sent.request().method_signature(), 0u);
    EXPECT_EQ(SchemaTest::hex(sent.request().request_message()), SchemaTest::hex(SchemaTest::bytes("08 05")));
    EXPECT_FALSE(record->hasError);

    pair.impl.onCall = ServiceTest::refuse(1, {});
    record = pair.call(0);
    ASSERT_EQ(record->invocations, 1);
    EXPECT_EQ(record->remoteException, 1);
    EXPECT_EQ(record->response, "");
}
