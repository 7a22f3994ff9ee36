// Server calls: answers with codes 0, 2 (with root causes) and 3, the per-end-point order
// of requests, deferred answers, and the end of an end point while a request is in progress.

#include "GandryClientService.zelk.h"
#include "QXThreads/CException.h"
#include "QXThreads/CPinBoard.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRemoteRpcEnvelope.h"
#include "Rpc/CRpcEndPointRequestQueue.h"
#include "Rpc/CRpcRemoteException.h"
#include "Rpc/CRpcServerHandle.h"
#include "tests/Rpc/SchemaTestSupport.h"
#include "tests/Rpc/support/CLoopbackRpcController.h"
#include "tests/Rpc/support/RpcTestDoubles.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using SchemaTest::bytes;
using SchemaTest::hex;

namespace {

// Drives a generated service class over CLoopbackRpcController. The fixture feeds encoded requests
// into server.receive, and a scripted implementation records each call and answers through hooks
// such as onRegister. The tests then read back the sent RpcMessages, the reported errors and the
// end-point terminations. They cover answer code 0; code 2 with a pin board of root causes; code 3
// for other failures; one-at-a-time handling per connection while other connections go on;
// deferred answers through sendResponse; and termination that waits for the request in progress.
// CRpcServerHandle construction and the queue's out-of-turn assertion are tested directly.
const char* const SERVICE = "GandryClientService";

// The answer part of an RpcMessage the server sent.
RpcResponseMessage answerOf(const CLoopbackRpcController::CSent& sent) {
    return RpcTest::parseRpcMessage(sent.bytes).response();
}

// The registration argument that method 0 receives; the test compares it with the bytes the
// implementation recorded.
std::string guest() {
    return RpcTest::guestRegistration().SerializeAsString();
}

} // namespace

class RpcServerCallTest : public testing::Test {
public:
    // The service is built with pointers to server and impl; served is declared last, so it is
    // destroyed before the objects it points to.
    void SetUp() override { served = std::make_unique<CGandryClientService>(1, &server, &impl); }

    // A request from the peer on the connection.
    void request(uint32_t connection, uint32_t requestId, uint32_t method, const std::string& argument) {
        server.receive(connection, RpcTest::requestBytes(SERVICE, requestId, method, argument));
    }

    CLoopbackRpcController server;
    RpcTest::CScriptedClientService impl;
    std::unique_ptr<CGandryClientService> served;
};

TEST_F(RpcServerCallTest, AnswersEachRequestWithItsIdAndMethod) {
    request(1, 41, 0, guest());
    request(1, 42, 3, "");
    ASSERT_EQ(server.sent().size(), 2u);
    // Request ids 41 and 42 come back in order; in the full check below, 41 appears as the byte 29
    // after the id tag, since 41 = 0x29.
    EXPECT_EQ(RpcTest::parseRpcMessage(server.sent()[0].bytes).request_id(), 41u);
    EXPECT_EQ(RpcTest::parseRpcMessage(server.sent()[1].bytes).request_id(), 42u);
    EXPECT_EQ(server.sent()[0].connection, 1u);
    // The registration answer: method 0, code 0, remote code 0, the result.
    EXPECT_EQ(hex(server.sent()[0].bytes),
              hex(bytes("08 02 12 13") + SERVICE +
                  bytes("18 29 4A 10 08 00 10 00 18 00 82 01 07 08 AC 02 12 02 61 6C")));
    // Even keepalive's empty result is written as a set empty field.
    EXPECT_EQ(hex(answerOf(server.sent()[1]).SerializeAsString()), hex(bytes("08 03 10 00 18 00 82 01 00")));
    ASSERT_EQ(impl.calls.size(), 2u);
    EXPECT_EQ(impl.calls[0].rpc, "clientRegister");
    EXPECT_EQ(hex(impl.calls[0].request), hex(guest()));
    EXPECT_EQ(impl.calls[1].rpc, "keepalive");
    EXPECT_TRUE(server.errors().empty());
}

TEST_F(RpcServerCallTest, OtherFailuresAnswerAsServerExceptions) {
    struct Case {
        const char* name;
        uint32_t method;
        std::string argument;
        bool reachesImplementation;
    } cases[] = {
        {"the implementation throws", 0, guest(), true},
        {"the request lacks a required field", 0, bytes("08 0B"), false},
        {"the request is no encoding", 0, bytes("0A 09"), false},
        {"an enumeration value outside its list", 1, bytes("08 03"), false},
        {"a method the service does not have", 4, "", false},
        {"a method index of -1", 0xFFFFFFFF, "", false},
    };
    // The result set before the throw must not leak into the answer; the expected empty
    // response_message checks this.
    impl.onRegister = [](RegisterRequest&, RegisterResponse* response, CRpcServerHandle*) -> int {
        response->set_gandry_id(1); // set, then abandoned
        throw QX_Common::CException("broken");
    };
    // id also counts the sent answers, because each row adds exactly one, so it both tags the
    // request and sizes server.sent().
    uint32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        impl.calls.clear();
        request(1, id, c.method, c.argument);
        ASSERT_EQ(server.sent().size(), id);
        RpcMessage answer = RpcTest::parseRpcMessage(server.sent().back().bytes);
        EXPECT_EQ(answer.request_id(), id);
        RpcResponseMessage expected;
        expected.set_method_signature(c.method);
        expected.set_response_code(3);
        expected.set_remote_exception(0);
        expected.set_response_message("");
        // Every row expects code 3, remote code 0 and an empty result, whether the implementation
        // threw a plain exception or the request never reached it.
        EXPECT_EQ(hex(answer.response().SerializeAsString()), hex(expected.SerializeAsString()));
        EXPECT_EQ(impl.calls.size(), c.reachesImplementation ? 1u : 0u);
        ++id;
    }
    EXPECT_TRUE(server.errors().empty());
}

TEST_F(RpcServerCallTest, RemoteExceptionsCarryTheirRootCausesInnermostFirst) {
    struct Case {
        const char* name;
        std::function<void(CRpcRemoteException&)> pin;
        const char* answer;
    };
    // Pins the object under "ROOT_CAUSE" on the holder, then lets go of it.
    const auto pin = [](CPinBoarded& holder, CRefCountedObject* object) {
        holder.getPinBoard()->pinObject("ROOT_CAUSE", object);
        object->refRelease();
    };
    // Each answer carries code 2 and remote code 16 (byte 10 after its tag). A CException pinned
    // between two causes is skipped, but the cause pinned on it is still followed, so both chains
    // give the same bytes.
    const Case cases[] = {
        {"one cause inside another",
         [&](CRpcRemoteException& exception) {
             auto* outer = new RpcTest::CMarkRootCause(1);
             pin(*outer, new RpcTest::CMarkRootCause(2));
             pin(exception, outer);
         },
         "08 00 10 02 18 10 22 08 A0 9C 01 02 A0 9C 01 01 82 01 00"},
        {"a pinned object that is no root cause passes the chain on",
         [&](CRpcRemoteException& exception) {
             auto* outer = new RpcTest::CMarkRootCause(1);
             auto* link = new QX_Common::CException("link");
             pin(*link, new RpcTest::CMarkRootCause(2));
             pin(*outer, link);
             pin(exception, outer);
         },
         "08 00 10 02 18 10 22 08 A0 9C 01 02 A0 9C 01 01 82 01 00"},
        {"no root cause: the empty board is still written", [](CRpcRemoteException&) {},
         "08 00 10 02 18 10 22 00 82 01 00"},
    };
    uint32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hook is replaced on each pass and captures the current row by reference, so the
        // request sent just after it sees that row.
        impl.onRegister = [&](RegisterRequest&, RegisterResponse*, CRpcServerHandle*) -> int {
            CRpcRemoteException exception("State invalid", 16);
            c.pin(exception);
            throw exception;
        };
        request(1, id++, 0, guest());
        EXPECT_EQ(hex(answerOf(server.sent().back()).SerializeAsString()), hex(bytes(c.answer)));
    }
}

TEST_F(RpcServerCallTest, RequestsOfOneEndPointRunOneAfterAnother) {
    CRpcServerHandle* kept = nullptr;
    // Keeping an extra reference and returning 1 leaves the request unanswered; the kept handle
    // answers it later through sendResponse.
    impl.onRegister = [&](RegisterRequest&, RegisterResponse*, CRpcServerHandle* handle) {
        kept = handle;
        handle->refRetain();
        return 1; // answered later
    };
    request(1, 1, 0, guest());
    request(1, 2, 3, "");
    request(2, 3, 3, "");
    // The first waits for its answer, the second waits behind it, the other end point's runs.
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(impl.calls.size(), 2u);
    // A new end point for connection 2 prints the same as the one the controller used, so toString
    // shows which end point the keepalive ran on.
    CConnectionRpcEndPoint* two = CLoopbackRpcController::newEndPoint(2);
    EXPECT_EQ(impl.calls[1].endPoint, two->toString());
    two->refRelease();
    ASSERT_EQ(server.sent().size(), 1u);
    EXPECT_EQ(RpcTest::parseRpcMessage(server.sent()[0].bytes).request_id(), 3u);

    // The later answer lets the second request run within the same call.
    RegisterResponse response;
    response.set_gandry_id(5);
    response.set_username("later");
    // The result goes into the kept handle's response envelope before sendResponse sends it.
    kept->getResponseEnvelope().serializeResponse(response);
    served->sendResponse(kept);
    kept->refRelease();
    // sendResponse sends answer 1 and starts the queued request 2 before it returns, so three
    // calls and three answers exist right after it.
    ASSERT_EQ(impl.calls.size(), 3u);
    EXPECT_EQ(impl.calls[2].rpc, "keepalive");
    ASSERT_EQ(server.sent().size(), 3u);
    EXPECT_EQ(RpcTest::parseRpcMessage(server.sent()[1].bytes).request_id(), 1u);
    EXPECT_EQ(RpcTest::parseRpcMessage(server.sent()[2].bytes).request_id(), 2u);
    EXPECT_EQ(answerOf(server.sent()[1]).response_message(), response.SerializeAsString());
}

TEST_F(RpcServerCallTest, AnEndPointEndsOnlyAfterItsRequestInProgress) {
    CRpcServerHandle* kept = nullptr;
    impl.onRegister = [&](RegisterRequest&, RegisterResponse*, CRpcServerHandle* handle) {
        kept = handle;
        handle->refRetain();
        return 1;
    };
    request(1, 1, 0, guest());
    request(1, 2, 3, ""); // queued behind the first
    ASSERT_NE(kept, nullptr);

    CRefCountedObject* data = new CRefCountedObject();
    CConnectionRpcEndPoint* one = CLoopbackRpcController::newEndPoint(1);
    // With a request in progress, terminateEndPoint only records the termination; nothing is
    // reported yet.
    server.terminateEndPoint(one, data);
    EXPECT_TRUE(server.terminations().empty());
    // data started with one reference; the second belongs to the pending termination until the end
    // point really ends.
    EXPECT_EQ(data->getRefCount(), 2) << "the queue keeps the termination's data";

    // A request that comes while the end point is terminating is refused unanswered.
    request(1, 3, 3, "");
    ASSERT_EQ(server.errors().size(), 1u);
    const std::string refused = server.errors()[0];
    const std::string prefix =
        "Exception: Can't enqueue server handle RpcServerHandle(service=GandryClientService,"
        "endpoint=" +
        one->toString() + ",request=RpcEnvelope(type=1,service=GandryClientService,requestId=3)";
    const std::string suffix = " on end point " + one->toString() + " because it is terminating";
    // Only the start and the end of the refusal text are compared; the part between them is left
    // unchecked.
    EXPECT_EQ(refused.substr(0, prefix.size()), prefix);
    EXPECT_EQ(refused.substr(refused.size() - suffix.size()), suffix);

    // Answering the request in progress ends the end point; the queued one is dropped.
    kept->getResponseEnvelope().setResponseCode(1);
    served->sendResponse(kept);
    kept->refRelease();
    ASSERT_EQ(server.terminations().size(), 1u);
    EXPECT_EQ(server.terminations()[0].endPoint, one->toString());
    EXPECT_EQ(server.terminations()[0].data, data);
    // Request 2 was dropped with the end point: it never reached the implementation and got no
    // answer.
    EXPECT_EQ(impl.calls.size(), 1u);
    ASSERT_EQ(server.sent().size(), 1u);
    EXPECT_EQ(answerOf(server.sent()[0]).response_code(), 1u);
    // Once the termination is reported, the queue's reference to data is gone.
    EXPECT_EQ(data->getRefCount(), 1);

    // The record is gone: the connection's next request starts afresh.
    request(1, 4, 3, "");
    EXPECT_EQ(impl.calls.size(), 2u);
    EXPECT_EQ(server.sent().size(), 2u);
    one->refRelease();
    data->refRelease();
}

TEST_F(RpcServerCallTest, AnIdleEndPointEndsAtOnce) {
    // After request 1 is answered the end point is idle, and connection 9 never sent anything;
    // both terminations are reported in call order at once.
    request(1, 1, 3, "");
    CConnectionRpcEndPoint* one = CLoopbackRpcController::newEndPoint(1);
    CConnectionRpcEndPoint* never = CLoopbackRpcController::newEndPoint(9);
    server.terminateEndPoint(one, nullptr);
    server.terminateEndPoint(never, nullptr);
    ASSERT_EQ(server.terminations().size(), 2u);
    EXPECT_EQ(server.terminations()[0].endPoint, one->toString());
    EXPECT_EQ(server.terminations()[1].endPoint, never->toString());
    one->refRelease();
    never->refRelease();
}

TEST_F(RpcServerCallTest, AnAnswerThatCannotBeSentStillLetsTheNextRequestRun) {
    server.failNextTransmit();
    request(1, 1, 3, "");
    // The refused transmit is reported as an error and that answer is lost, yet request 2 still
    // runs, and its answer is the only one sent.
    EXPECT_EQ(server.errors(), std::vector<std::string>{"Exception: Loopback transmit refused"});
    request(1, 2, 3, "");
    EXPECT_EQ(impl.calls.size(), 2u);
    ASSERT_EQ(server.sent().size(), 1u);
    EXPECT_EQ(RpcTest::parseRpcMessage(server.sent()[0].bytes).request_id(), 2u);
}

TEST(RpcServerHandleTest, PreparesTheResponseFromTheRequest) {
    CLoopbackRpcController controller;
    CGandryClientService service(1, &controller, nullptr);
    CRemoteRpcEnvelope* request = new CRemoteRpcEnvelope(1, SERVICE);
    request->setRequestId(12);
    request->getPayload()->setMethodSignature(2);
    CRemoteRpcEnvelope* response = new CRemoteRpcEnvelope(2, SERVICE);
    CConnectionRpcEndPoint* endPoint = CLoopbackRpcController::newEndPoint(1);
    // Building the handle copies the request id and method signature into the response envelope
    // and sets code 0; the handle also takes one extra reference on the request.
    CRpcServerHandle* handle = new CRpcServerHandle(endPoint, &service, request, response);
    EXPECT_EQ(handle->getMethodSignature(), 2);
    EXPECT_EQ(response->getRequestId(), 12u);
    EXPECT_EQ(handle->getResponseEnvelope().getMethodSignature(), 2);
    EXPECT_EQ(handle->getResponseEnvelope().getResponseCode(), 0);
    EXPECT_EQ(handle->toString(),
              "RpcServerHandle(service=GandryClientService,endpoint=" + endPoint->toString() +
                  ",request=RpcEnvelope(type=1,service=GandryClientService,requestId=12) "
                  "RpcMessagePayload(methodSignature=2))");
    EXPECT_EQ(request->getRefCount(), 2);
    handle->refRelease();
    // Once the handle is released, the request, the response and the end point are each back to
    // their creators' single reference.
    EXPECT_EQ(request->getRefCount(), 1);
    EXPECT_EQ(response->getRefCount(), 1);
    EXPECT_EQ(endPoint->getRefCount(), 1);
    request->refRelease();
    response->refRelease();
    endPoint->refRelease();
}

TEST(RpcEndPointRequestQueueDeathTest, ARequestCompletedOutOfTurnStopsTheProcess) {
    // The threadsafe style runs the death test in a freshly started copy of the test binary
    // instead of forking the current process.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Handles 1 and 2 are queued, then requestDone is called for handle 3, which is not at the
    // front. The process has to stop with the failed assertion, whose text the regex matches with
    // its parentheses escaped.
    EXPECT_DEATH(
        {
            CLoopbackRpcController controller;
            CGandryClientService service(1, &controller, nullptr);
            CConnectionRpcEndPoint* endPoint = CLoopbackRpcController::newEndPoint(1);
            auto handleFor = [&](uint32_t id) {
                CRemoteRpcEnvelope* request = new CRemoteRpcEnvelope(1, SERVICE);
                request->setRequestId(id);
                CRemoteRpcEnvelope* response = new CRemoteRpcEnvelope(2, SERVICE);
                return new CRpcServerHandle(endPoint, &service, request, response);
            };
            struct Idle : CRpcEndPointRequestQueue::CProcessRequestListener {
                // Idle never completes anything, so handle 1 stays at the front of the queue when
                // handle 3 is reported done.
                void processRequest(CRpcServerHandle*) override {}
            } idle;
            CRpcEndPointRequestQueue queue;
            queue.enqueueServerHandle(handleFor(1), &idle);
            queue.enqueueServerHandle(handleFor(2), &idle);
            queue.requestDone(handleFor(3));
        },
        "requestQueue.front\\(\\)->getServerHandle\\(\\) == serverHandle");
}
