// The generated core service classes: every client call sends its rpc's index and request,
// answers reach typed callbacks, and an index the service does not have is refused by name.

#include "GandryClientService.zelk.h"
#include "GandryGlobalsService.zelk.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRemoteRpcEnvelope.h"
#include "Rpc/CRemoteRpcResponseEnvelope.h"
#include "Rpc/CRpcException.h"
#include "tests/Rpc/support/CLoopbackRpcController.h"
#include "tests/Rpc/support/RpcTestDoubles.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using RpcTest::CCallRecord;
using RpcTest::CRecordingCallback;

namespace {

// Builds a request with only its activity state set. The first test compares setActivityState's
// payload with this request's own serialization, so no expected bytes are written out by hand.
SetActivityStateRequest background() {
    SetActivityStateRequest request;
    request.set_activity_state(ACTIVITY_STATE_BACKGROUND);
    return request;
}

SetAudioStateRequest interrupted() {
    SetAudioStateRequest request;
    request.set_audio_state(AUDIO_STATE_INTERRUPTED);
    return request;
}

// The results limit is set explicitly to 0, so the payload compared for userSearch holds a field
// set to zero as well as the query and scope.
UserSearchRequest search() {
    UserSearchRequest request;
    request.set_query("al");
    request.set_scope(USER_SEARCH_SCOPE_EMAIL);
    request.set_results_limit(0);
    return request;
}

// This is RpcTest::errorOf for CRpcException. The last test calls it on each dispatch lambda and
// compares what it returns with the expected refusal text.
constexpr auto errorOf = &RpcTest::errorOf<CRpcException>;

} // namespace

// Members are built in declaration order, so the controller exists before client and globals are
// given its address. Both services are built on this one controller, so its sent() list grows
// across every call a test makes.
class CoreServiceTest : public testing::Test {
public:
    CoreServiceTest() : client(0, &controller), globals(0, &controller) {}
    // Balances the newEndPoint call below with one refRelease per fixture.
    ~CoreServiceTest() override { endPoint->refRelease(); }

    CLoopbackRpcController controller; // no peer: it only records what is sent
    CGandryClientService client;
    CGandryGlobalsService globals;
    CConnectionRpcEndPoint* endPoint = CLoopbackRpcController::newEndPoint(1);
};

// The cases share one fixture and run in table order, so each case must add exactly one message to
// sent(). A case that sent none or two would shift the count and the request id checked for every
// later case.
TEST_F(CoreServiceTest, EveryClientCallSendsItsIndexAndRequest) {
    struct Case {
        const char* name;
        const char* service;
        uint32_t index;
        std::string request;
        std::function<void(CoreServiceTest&)> call;
    };
    // Requests are built once, before the table, and captured by reference, so each lambda and its
    // expected payload use the same object.
    const RegisterRequest registration = RpcTest::guestRegistration();
    const RpcVoid empty;
    const SetActivityStateRequest state = background();
    const SetAudioStateRequest audio = interrupted();
    const UserSearchRequest query = search();
    const Case cases[] = {
        {"clientRegister", "GandryClientService", 0, registration.SerializeAsString(),
         [&](CoreServiceTest& t) { t.client.clientRegister(t.endPoint, registration, nullptr); }},
        {"clientRegister, request by pointer", "GandryClientService", 0, registration.SerializeAsString(),
         [&](CoreServiceTest& t) { t.client.clientRegister(t.endPoint, &registration, nullptr); }},
        {"setActivityState", "GandryClientService", 1, state.SerializeAsString(),
         [&](CoreServiceTest& t) { t.client.setActivityState(t.endPoint, state, nullptr); }},
        {"setAudioState", "GandryClientService", 2, audio.SerializeAsString(),
         [&](CoreServiceTest& t) { t.client.setAudioState(t.endPoint, audio, nullptr); }},
        {"keepalive", "GandryClientService", 3, "",
         [&](CoreServiceTest& t) { t.client.keepalive(t.endPoint, empty, nullptr); }},
        {"keepalive, with a wrapper as request", "GandryClientService", 3, "",
         [&](CoreServiceTest& t) {
             CRpcVoid request; // a local wrapper, as the client core builds its keep-alive
             t.client.keepalive(t.endPoint, request, nullptr);
         }},
        {"userSearch", "GandryGlobalsService", 0, query.SerializeAsString(),
         [&](CoreServiceTest& t) { t.globals.userSearch(t.endPoint, query, nullptr); }},
    };
    // id is both the expected size of sent() and the expected request id. After clientRegister
    // there is one message with id 1, and after userSearch there are seven with id 7, so ids rise
    // by one per call across both services.
    uint32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.call(*this);
        // This is ASSERT rather than EXPECT: if the count is wrong, back() is not this case's
        // message and the checks below would compare the wrong call.
        ASSERT_EQ(controller.sent().size(), id);
        const RpcMessage sent = RpcTest::parseRpcMessage(controller.sent().back().bytes);
        EXPECT_EQ(sent.message_type(), 1u);
        EXPECT_EQ(sent.service_signature(), c.service);
        EXPECT_EQ(sent.request_id(), id);
        // Presence is checked apart from value because clientRegister's index 0 and keepalive's
        // empty payload equal the defaults, so an absent field would still pass the equality
        // alone.
        EXPECT_TRUE(sent.request().has_method_signature());
        EXPECT_EQ(sent.request().method_signature(), c.index);
        EXPECT_TRUE(sent.request().has_request_message());
        EXPECT_EQ(sent.request().request_message(), c.request);
        ++id;
    }
}

// A CLIENT_TOO_OLD answer is expected to call the callback once, with response code 2, exception
// 4, an empty and incomplete response, and no error recorded by the controller.
TEST_F(CoreServiceTest, ARefusedRegistrationReachesItsCallbackEmpty) {
    auto record = std::make_shared<CCallRecord>();
    // The callback is handed over as a raw new. The test keeps its own shared pointer to the
    // record so it can read the outcome after receive.
    client.clientRegister(endPoint, RpcTest::guestRegistration(),
                          new CRecordingCallback<CRegisterResponse>(record));
    controller.receive(1, RpcTest::responseBytes("GandryClientService", 1, 0, 2, "",
                                                 GandryClientServiceExceptionCode::CLIENT_TOO_OLD));
    EXPECT_EQ(record->invocations, 1);
    EXPECT_EQ(record->responseCode, 2);
    EXPECT_EQ(record->remoteException, 4);
    EXPECT_EQ(record->response, ""); // every field at its default
    EXPECT_FALSE(record->responseComplete);
    EXPECT_TRUE(controller.errors().empty());
}

// 3 is keepalive's index, as in the first test. A code 0 answer with an empty payload is expected
// to give a complete RpcVoid.
TEST_F(CoreServiceTest, AKeepaliveAnswerIsAnRpcVoid) {
    auto record = std::make_shared<CCallRecord>();
    client.keepalive(endPoint, RpcVoid(), new CRecordingCallback<CRpcVoid>(record));
    controller.receive(1, RpcTest::responseBytes("GandryClientService", 1, 3, 0, ""));
    EXPECT_EQ(record->invocations, 1);
    EXPECT_EQ(record->responseCode, 0);
    EXPECT_TRUE(record->responseComplete);
}

// GandryClientService has indexes 0 to 3, so 4 is one past its end and -1 lies below it; the
// message prints -1 as signed. GandryGlobalsService has only index 0.
TEST_F(CoreServiceTest, RefusesMethodIndexesItDoesNotHave) {
    CRpcClientHandle* handle = new CRpcClientHandle(endPoint, 1, nullptr);
    CRemoteRpcResponseEnvelope response;
    CRemoteRpcEnvelope* request = new CRemoteRpcEnvelope(1, "GandryGlobalsService");
    CRemoteRpcEnvelope* answer = new CRemoteRpcEnvelope(2, "GandryGlobalsService");
    // Index 1 makes the request name an rpc that globals does not have.
    request->getPayload()->setMethodSignature(1);
    CRpcServerHandle* serverHandle = new CRpcServerHandle(endPoint, &globals, request, answer);
    struct Case {
        const char* name;
        std::function<void()> dispatch;
        const char* message;
    } cases[] = {
        {"response, one past the last", [&] { client.dispatchResponse(handle, 4, response); },
         "Exception: Method signature 4 not found in service GandryClientService"},
        {"response, -1", [&] { client.dispatchResponse(handle, -1, response); },
         "Exception: Method signature -1 not found in service GandryClientService"},
        {"request, one past the last", [&] { globals.dispatchRequest(serverHandle); },
         "Exception: Method signature 1 not found in service GandryGlobalsService"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf(c.dispatch), c.message);
    }
    // Every object made with new above is released here, the server handle first.
    serverHandle->refRelease();
    answer->refRelease();
    request->refRelease();
    handle->refRelease();
}
