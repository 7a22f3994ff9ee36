// The admin service as a generated class, run over two controllers in memory.

#include "ClientGandryAdminService.zelk.h"
#include "tests/Extensions/ServiceTestSupport.h"

#include <gtest/gtest.h>

using ServiceTest::CServicePair;
using ServiceTest::CServing;

namespace {

// This is the server side of the pair. Each ZELK_SERVE line serves one rpc with its request and
// response types, in the order the schema test lists the service's methods.
class CAdminImpl : public CClientGandryAdminServiceImpl, public CServing {
public:
    ZELK_SERVE(setAdmin, CSetAdminRequest, RpcVoid)
    ZELK_SERVE(setPermAdmin, CSetAdminRequest, RpcVoid)
    ZELK_SERVE(adminVoteout, CAdminVoteoutRequest, RpcVoid)
    ZELK_SERVE(adminVotein, CAdminVoteoutRequest, RpcVoid)
    ZELK_SERVE(getChannelAdmins, CRpcVoid, GetChannelAdminsResponse)
    ZELK_SERVE(removeChannelAdmins, CRemoveChannelAdminsRequest, RpcVoid)
};

using CAdminPair = CServicePair<CClientGandryAdminService, CAdminImpl>;

// Each ZELK_RPC entry pairs an rpc with its request and answer in protobuf text form. An empty
// string is the text of an empty message, as for each RpcVoid side.
CAdminPair adminPair() {
    using S = CClientGandryAdminService;
    return CAdminPair({
        ZELK_RPC(S, setAdmin, SetAdminRequest, CRpcVoid, true,
                 "participant_id: 301 admin_status: ADMIN_FREQUENCY_TEMP", ""),
        ZELK_RPC(S, setPermAdmin, SetAdminRequest, CRpcVoid, true,
                 "participant_id: 301 admin_status: ADMIN_FREQUENCY_PERM", ""),
        ZELK_RPC(S, adminVoteout, AdminVoteoutRequest, CRpcVoid, true, "gandry_id: 300", ""),
        ZELK_RPC(S, adminVotein, AdminVoteoutRequest, CRpcVoid, true, "gandry_id: 300", ""),
        ZELK_RPC(S, getChannelAdmins, RpcVoid, CGetChannelAdminsResponse, true, "",
                 "admins { username: 'bo' gandry_id: 301 } admins { username: 'cy' }"),
        ZELK_RPC(S, removeChannelAdmins, RemoveChannelAdminsRequest, CRpcVoid, true,
                 "admins { username: 'bo' } admins { username: 'cy' } admins { username: 'dee' }", ""),
    });
}

} // namespace

TEST(AdminServiceTest, ExceptionCodes) {
    SchemaTest::checkEnum("ClientGandryAdminServiceExceptionCode.ExceptionCode",
                          {{"UNAUTHORIZED", 1}, {"STATE_INVALID", 16}});
}

TEST(AdminServiceTest, ClientGandryAdminService) {
    // With six rpcs at indexes 0 to 5, 6 is one past the last and -1 lies below the first. Each is
    // paired with the string that names it.
    ServiceTest::checkWholeService(adminPair(), "ClientGandryAdminService", {{6, "6"}, {-1, "-1"}});
}

TEST(AdminServiceTest, RefusalsReachTheCallbackWithAnEmptyResult) {
    CAdminPair pair = adminPair();
    // Index 0 is setAdmin, with a void answer, and 4 is getChannelAdmins, the only rpc with a
    // non-void answer. Codes 1 and 16 are both exception codes. The pair is reused, so onCall is
    // reset on every pass.
    for (int index : {0, 4}) {
        for (int code : {1, 16}) {
            SCOPED_TRACE(testing::Message() << "rpc " << index << " code " << code);
            pair.impl.onCall = ServiceTest::refuse(code, {});
            std::shared_ptr<RpcTest::CCallRecord> record = pair.call(index);
            ASSERT_EQ(record->invocations, 1);
            EXPECT_TRUE(record->hasError);
            EXPECT_EQ(record->remoteException, code);
            EXPECT_EQ(record->response, "");
        }
    }
}
