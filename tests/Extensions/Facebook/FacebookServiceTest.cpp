// The Facebook service as a generated class, run over two controllers in memory, with the
// Facebook root cause carried on the pin board of a refusal.

#include "ClientFacebookService.zelk.h"
#include "FacebookRootCause.pb.h"
#include "tests/Extensions/ServiceTestSupport.h"

#include <gtest/gtest.h>

using ServiceTest::CServicePair;
using ServiceTest::CServing;

namespace {

// Serving side of the pair: the generated implementation base plus CServing, with one ZELK_SERVE
// per service method naming the request class it takes and the response type it answers with.
class CFacebookImpl : public CClientFacebookServiceImpl, public CServing {
public:
    ZELK_SERVE(linkFriends, CFacebookLinkFriendsRequest, FacebookLinkFriendsResponse)
    ZELK_SERVE(switchToFacebookAuthentication, CFacebookSwitchAuthenticationRequest, RpcVoid)
    ZELK_SERVE(logout, CRpcVoid, RpcVoid)
};

using CFacebookPair = CServicePair<CClientFacebookService, CFacebookImpl>;

// Each test calls this for a fresh pair, so a refusal set up in one test cannot carry into
// another. Each ZELK_RPC row gives the method, its request and response classes, a flag, and then
// the request and response payloads in protobuf text format.
CFacebookPair facebookPair() {
    using S = CClientFacebookService;
    // Row order fixes the method index that pair.call and callRefused take: 0 is linkFriends, 1
    // switchToFacebookAuthentication, 2 logout.
    return CFacebookPair({
        ZELK_RPC(S, linkFriends, FacebookLinkFriendsRequest, CFacebookLinkFriendsResponse, true,
                 "facebook_access_token: 'token'",
                 "matched_friends { username: 'bo' facebook_name: 'Bo B' } "
                 "matched_friends { username: 'cy' facebook_name: 'Cy C' }"),
        ZELK_RPC(S, switchToFacebookAuthentication, FacebookSwitchAuthenticationRequest, CRpcVoid, true,
                 "facebook_access_token: 'token'", ""),
        ZELK_RPC(S, logout, RpcVoid, CRpcVoid, true, "", ""),
    });
}

} // namespace

// Pins the exception-code numbers, including the jump from 2 to 16 for STATE_INVALID. The refusal
// cases below use these same numbers as their codes.
TEST(FacebookServiceTest, ExceptionCodes) {
    SchemaTest::checkEnum("ClientFacebookServiceExceptionCode.ExceptionCode",
                          {{"UNAUTHORIZED", 1}, {"FACEBOOK_ID_ALREADY_LINKED", 2}, {"STATE_INVALID", 16}});
}

TEST(FacebookServiceTest, ClientFacebookService) {
    ServiceTest::checkWholeService(facebookPair(), "ClientFacebookService", {{3, "3"}});
}

TEST(FacebookServiceTest, ARefusalCarriesTheFacebookRootCause) {
    CFacebookPair pair = facebookPair();
    // One refusal per method. index picks the method, code is the exception code it is refused
    // with, rootCause is the pin-board content in text format, and expected is the enum value that
    // must be read back. For example, the wrong sign-in method case refuses logout, index 2, with
    // 16, STATE_INVALID.
    struct Case {
        const char* name;
        int index;
        int code;
        const char* rootCause;
        FacebookRootCause expected;
    } const cases[] = {
        {"already linked", 0, 2, "[facebook_root_cause]: FACEBOOK_SIGNIN_FAILED_FACEBOOK_ID_NOT_FOUND",
         FACEBOOK_SIGNIN_FAILED_FACEBOOK_ID_NOT_FOUND},
        {"bad token", 1, 1, "[facebook_root_cause]: FACEBOOK_SIGNIN_FAILED_BAD_TOKEN",
         FACEBOOK_SIGNIN_FAILED_BAD_TOKEN},
        {"wrong sign-in method", 2, 16, "[facebook_root_cause]: FACEBOOK_SIGNIN_FAILED_AUTH_METHOD_INVALID",
         FACEBOOK_SIGNIN_FAILED_AUTH_METHOD_INVALID},
    };
    for (const Case& c : cases) {
        // Labels any failure in this iteration with the case name, since all three cases run the
        // same assertions.
        SCOPED_TRACE(c.name);
        std::shared_ptr<RpcTest::CCallRecord> record =
            ServiceTest::callRefused(pair, c.index, c.code, {c.rootCause});
        // Stops the test if expectRefused raised a fatal failure, so the pin board is never read
        // from a call that was not refused.
        ASSERT_NO_FATAL_FAILURE(ServiceTest::expectRefused(*record, c.code));
        const RpcRemoteExceptionPinBoard pinBoard = ServiceTest::pinBoardOf(*record);
        // Checked first because GetExtension on an absent extension returns the enum's default
        // instead of failing, and that default could still equal expected.
        ASSERT_TRUE(pinBoard.HasExtension(facebook_root_cause));
        EXPECT_EQ(pinBoard.GetExtension(facebook_root_cause), c.expected);
    }
}

TEST(FacebookServiceTest, AnUnknownRootCauseNumberReadsAsAbsent) {
    // A refusal whose pin board holds 2018 with a number outside the enumeration: the reader
    // finds no Facebook root cause, and the number stays among the unrecognised fields.
    CFacebookPair pair = facebookPair();
    pair.client.setImmediate(false);
    std::shared_ptr<RpcTest::CCallRecord> record = pair.call(0);
    // The answer is built and delivered by hand through pair.client.receive, so its pin board can
    // hold bytes that no text-format root cause could express.
    RpcMessage answer;
    answer.set_message_type(2);
    answer.set_service_signature("ClientFacebookService");
    answer.set_request_id(1);
    answer.mutable_response()->set_method_signature(0);
    answer.mutable_response()->set_response_code(2);
    answer.mutable_response()->set_remote_exception(1);
    // Merged from raw bytes because the generated extension setter only accepts values of the
    // enumeration.
    answer.mutable_response()->mutable_exception_pin_board()->MergeFromString(SchemaTest::bytes("90 7E 09"));
    pair.client.receive(1, answer.SerializeAsString());
    // One invocation shows the hand-made answer was matched to the linkFriends call and delivered.
    ASSERT_EQ(record->invocations, 1);
    const RpcRemoteExceptionPinBoard pinBoard = ServiceTest::pinBoardOf(*record);
    EXPECT_FALSE(pinBoard.HasExtension(facebook_root_cause));
    // Proto2 keeps an enum number it does not recognise as an unknown varint under the same field
    // number, which is why 9 is found under 2018 instead of in the extension.
    EXPECT_EQ(SchemaTest::unknownVarint(pinBoard, 2018), 9u);
}
