// Client calls: sending, matching responses to pending calls, callbacks, cancellation,
// termination, and the failures a caller can meet.

#include "GandryClientService.zelk.h"
#include "GandryGlobalsService.zelk.h"
#include "QXThreads/CException.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRpcException.h"
#include "Rpc/CRpcStaticNotificationCallback.h"
#include "ThreadServices/CSymmetricService.h"
#include "tests/Rpc/SchemaTestSupport.h"
#include "tests/Rpc/support/CLoopbackRpcController.h"
#include "tests/Rpc/support/RpcTestDoubles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using RpcTest::CCallRecord;
using RpcTest::CRecordingCallback;
using SchemaTest::bytes;

namespace {

std::string registeredAnswer() {
    RegisterResponse response;
    response.set_gandry_id(300);
    response.set_username("al");
    return response.SerializeAsString();
}

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

// Fixture that connects two loopback controllers. It puts a calling CGandryClientService (role 0)
// on client and a serving one (role 1) on server, backed by the scripted impl, so every test can
// make real calls and answer them.
class RpcClientCallTest : public testing::Test {
public:
    void SetUp() override {
        CLoopbackRpcController::connect(client, server);
        stub = std::make_unique<CGandryClientService>(0, &client);
        served = std::make_unique<CGandryClientService>(1, &server, &impl);
    }

    // clientRegister on the connection, with a recording callback.
    std::shared_ptr<CCallRecord> registerOn(uint32_t connection, CRpcClientHandle** handle = nullptr) {
        // The record is shared between the test and the callback, so the test can still read
        // invocations and the destroyed flag after the callback object itself is gone.
        auto record = std::make_shared<CCallRecord>();
        CConnectionRpcEndPoint* endPoint = CLoopbackRpcController::newEndPoint(connection);
        // The callback is passed in with new and is later seen destroyed once the call is
        // answered, cancelled or dropped. The caller only keeps it when the send throws, as the
        // failed-send test shows.
        CRpcClientHandle* sent = stub->clientRegister(endPoint, RpcTest::guestRegistration(),
                                                      new CRecordingCallback<CRegisterResponse>(record));
        // The handle is reported only when asked for; the cancel test needs it to cancel the
        // pending call.
        if (handle != nullptr)
            *handle = sent;
        // Releases only this test's reference. A CRpcClientHandle holds its own reference to its
        // end point, as RpcClientHandleTest shows by the count going to 2.
        endPoint->refRelease();
        return record;
    }

    // Reads the id from the newest envelope the client sent, so it must run right after the call
    // of interest and before anything else goes out.
    uint32_t lastRequestId() const {
        return RpcTest::parseRpcMessage(client.sent().back().bytes).request_id();
    }

    CLoopbackRpcController client;
    CLoopbackRpcController server;
    RpcTest::CScriptedClientService impl;
    std::unique_ptr<CGandryClientService> stub;
    std::unique_ptr<CGandryClientService> served;
};

TEST_F(RpcClientCallTest, AnswersReachTheCallbackWithTheirCodes) {
    // The code column gives the response code the callback sees. In these cases 0 is an answer, 1
    // a failure, 2 a remote exception and 3 a server exception, and only a code of 2 comes with a
    // pin board.
    struct Case {
        const char* name;
        std::function<void(RpcClientCallTest&)> answer;
        int code;
        int remoteException;
        std::string response;
        bool pinBoard;
    };
    // Turns a server behaviour into a case action: it installs the behaviour on impl, then lets
    // the server process the held request. The server, still immediate, answers straight back to
    // the client's pending call.
    const auto serve =
        [](std::function<int(RegisterRequest&, RegisterResponse*, CRpcServerHandle*)> behaviour) {
            return [behaviour](RpcClientCallTest& test) {
                test.impl.onRegister = behaviour;
                test.server.deliverAll();
            };
        };
    const Case cases[] = {
        {"answered", serve([](RegisterRequest&, RegisterResponse* r, CRpcServerHandle*) {
             r->set_gandry_id(300);
             r->set_username("al");
             return 0;
         }),
         0, 0, registeredAnswer(), false},
        {"remote exception", serve([](RegisterRequest&, RegisterResponse*, CRpcServerHandle*) -> int {
             // The second argument becomes the remote exception code, so this case expects 4 in
             // both remoteException and the code column's companion field.
             throw CRpcRemoteException("Client too old", 4);
         }),
         2, 4, "", true},
        {"server exception", serve([](RegisterRequest&, RegisterResponse*, CRpcServerHandle*) -> int {
             throw QX_Common::CException("broken");
         }),
         3, 0, "", false},
        {"failed, from the peer",
         [](RpcClientCallTest& test) {
             // Injects a response as if from the peer on connection 1, bypassing the server. The
             // arguments are the service, the request id, the method, the response code and the
             // payload.
             test.client.receive(
                 1, RpcTest::responseBytes("GandryClientService", test.lastRequestId(), 0, 1, ""));
         },
         1, 0, "", false},
        {"code 3 with a remote code set by the peer",
         [](RpcClientCallTest& test) {
             // The trailing 9 is the remote code sent by the peer; with response code 3 it is not
             // passed on, so remoteException stays 0.
             test.client.receive(
                 1, RpcTest::responseBytes("GandryClientService", test.lastRequestId(), 0, 3, "", 9));
         },
         3, 0, "", false},
    };
    // Holds the client's requests until server.deliverAll runs, so each case decides how and when
    // its answer arrives.
    client.setImmediate(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case makes a fresh call with its own record, taking the next request id.
        std::shared_ptr<CCallRecord> record = registerOn(1);
        c.answer(*this);
        EXPECT_EQ(record->invocations, 1);
        EXPECT_EQ(record->responseCode, c.code);
        EXPECT_EQ(record->hasError, c.code != 0);
        EXPECT_EQ(record->remoteException, c.remoteException);
        EXPECT_EQ(SchemaTest::hex(record->response), SchemaTest::hex(c.response));
        EXPECT_EQ(record->hadPinBoard, c.pinBoard);
        EXPECT_TRUE(record->destroyed) << "the call is no longer pending";
    }
    // Failed and code-3 answers still count as valid responses to pending calls, so they log no
    // error on either side.
    EXPECT_TRUE(client.errors().empty());
    EXPECT_TRUE(server.errors().empty());
}

// Both sides are immediate, so this passes only if the call is filed as pending before its
// envelope is sent. Otherwise the answer would meet an unknown id.
TEST_F(RpcClientCallTest, FilesTheCallBeforeTheEnvelopeLeaves) {
    // Both sides deliver at once: the answer is processed inside the send, before the
    // client call has returned.
    std::shared_ptr<CCallRecord> record = registerOn(1);
    EXPECT_EQ(record->invocations, 1);
    EXPECT_EQ(record->responseCode, 0);
    EXPECT_TRUE(client.errors().empty());
}

TEST_F(RpcClientCallTest, RequestIdsComeFromOneCounterForEveryEndPoint) {
    CGandryGlobalsService globals(0, &client);
    client.setImmediate(false);
    server.setImmediate(false);
    // With a null implementation, every call to this served service is answered with code 3.
    CGandryGlobalsService servedGlobals(1, &server, nullptr); // answers with code 3

    std::shared_ptr<CCallRecord> first = registerOn(1);
    auto second = std::make_shared<CCallRecord>();
    // The second and third calls go out on connection 2, while the first used connection 1.
    CConnectionRpcEndPoint* two = CLoopbackRpcController::newEndPoint(2);
    SetActivityStateRequest state;
    state.set_activity_state(ACTIVITY_STATE_BACKGROUND);
    stub->setActivityState(two, state, new CRecordingCallback<CRpcVoid>(second));
    auto third = std::make_shared<CCallRecord>();
    UserSearchRequest search;
    search.set_query("al");
    search.set_scope(USER_SEARCH_SCOPE_ALL);
    search.set_results_limit(0);
    globals.userSearch(two, search, new CRecordingCallback<CUserSearchResponse>(third));
    two->refRelease();

    // With the client held, all three requests are still waiting, so exactly three envelopes were
    // sent.
    ASSERT_EQ(client.sent().size(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(RpcTest::parseRpcMessage(client.sent()[i].bytes).request_id(), i + 1);

    // The answers come back newest first; each reaches its own callback.
    server.deliverAll();
    // deliverLatest returns false once the queue is empty; draining newest first shows that
    // matching goes by request id, not by order.
    while (client.deliverLatest()) {
    }
    EXPECT_EQ(first->invocations, 1);
    EXPECT_EQ(first->responseCode, 0);
    EXPECT_EQ(second->invocations, 1);
    EXPECT_EQ(second->responseCode, 0);
    EXPECT_EQ(third->invocations, 1);
    // The third call reached the globals server, which has no implementation, hence code 3.
    EXPECT_EQ(third->responseCode, 3);
    EXPECT_TRUE(client.errors().empty());
}

// The call is cancelled before the server sees the request, so its answer arrives later for a call
// that is no longer active.
TEST_F(RpcClientCallTest, ACancelledCallsAnswerInvokesNothing) {
    client.setImmediate(false);
    CRpcClientHandle* handle = nullptr;
    std::shared_ptr<CCallRecord> record = registerOn(1, &handle);
    handle->cancel();
    server.deliverAll();
    EXPECT_EQ(record->invocations, 0);
    EXPECT_TRUE(record->destroyed);
    // An answer to a cancelled call logs no error, unlike a response whose id was never filed.
    EXPECT_TRUE(client.errors().empty());
}

TEST_F(RpcClientCallTest, ACallWithoutCallbackIsAnsweredLikeAnyOther) {
    CConnectionRpcEndPoint* endPoint = CLoopbackRpcController::newEndPoint(1);
    // A null callback is allowed; both sides are immediate, so the call is answered before
    // clientRegister returns.
    stub->clientRegister(endPoint, RpcTest::guestRegistration(), nullptr);
    endPoint->refRelease();
    EXPECT_TRUE(client.errors().empty());

    // The first answer removed the pending call: the same answer again matches nothing.
    client.receive(1, server.sent().back().bytes);
    EXPECT_EQ(client.errors(), std::vector<std::string>{"Exception: Invalid response request ID 1"});
}

TEST_F(RpcClientCallTest, OnlyTheConnectionACallWentOutOnCanAnswerIt) {
    // Request ids are shared by every connection of the controller: a peer on another
    // connection that sends the id back must not complete, or feed its data to, the call.
    client.setImmediate(false);
    std::shared_ptr<CCallRecord> record = registerOn(1);
    // The id must be read before anything else is sent, because lastRequestId looks only at the
    // newest envelope.
    const uint32_t requestId = lastRequestId();
    RegisterResponse forged;
    forged.set_gandry_id(666);
    forged.set_username("mallory");
    // Uses the right request id but arrives on connection 2. It is rejected with the same message
    // as an unknown id, and the call is neither invoked nor destroyed.
    client.receive(
        2, RpcTest::responseBytes("GandryClientService", requestId, 0, 0, forged.SerializeAsString()));
    EXPECT_EQ(client.errors(), std::vector<std::string>{"Exception: Invalid response request ID " +
                                                        std::to_string(requestId)});
    EXPECT_EQ(record->invocations, 0);
    EXPECT_FALSE(record->destroyed);

    // The call stays pending for its own peer, whose answer still completes it.
    client.receive(1, RpcTest::responseBytes("GandryClientService", requestId, 0, 0, registeredAnswer()));
    EXPECT_EQ(record->invocations, 1);
    EXPECT_EQ(record->responseCode, 0);
    EXPECT_EQ(record->response, registeredAnswer());
    // The error count is still 1: the proper answer from connection 1 added no error.
    EXPECT_EQ(client.errors().size(), 1u);
}

TEST_F(RpcClientCallTest, TerminationDropsTheEndPointsCallsWithoutCallbacks) {
    client.setImmediate(false);
    server.setImmediate(false);
    // These calls take ids 1, 2 and 3 on connection 1; the call on connection 2 takes id 4.
    std::vector<std::shared_ptr<CCallRecord>> onOne = {registerOn(1), registerOn(1), registerOn(1)};
    std::shared_ptr<CCallRecord> onTwo = registerOn(2);

    // The data pointer is passed through unchanged into the termination report, which is why it is
    // compared by address.
    CRefCountedObject* data = new CRefCountedObject();
    // A fresh end point object for connection 1 still ends the calls made through other objects,
    // since end points of one connection compare as one key.
    CConnectionRpcEndPoint* one = CLoopbackRpcController::newEndPoint(1);
    client.terminateEndPoint(one, data);
    for (const auto& record : onOne) {
        EXPECT_TRUE(record->destroyed);
        EXPECT_EQ(record->invocations, 0);
    }
    EXPECT_FALSE(onTwo->destroyed);
    // No server request was in progress on it: the end is reported at once.
    ASSERT_EQ(client.terminations().size(), 1u);
    // The report records the end point's string form alongside the data.
    EXPECT_EQ(client.terminations()[0].endPoint, one->toString());
    EXPECT_EQ(client.terminations()[0].data, data);
    one->refRelease();
    data->refRelease();

    // The server now answers all four calls. The three answers for dropped calls match nothing and
    // log ids 1 to 3, while id 4 still completes the call on connection 2.
    server.deliverAll();
    client.deliverAll();
    EXPECT_EQ(client.errors(), (std::vector<std::string>{"Exception: Invalid response request ID 1",
                                                         "Exception: Invalid response request ID 2",
                                                         "Exception: Invalid response request ID 3"}));
    EXPECT_EQ(onTwo->invocations, 1);
}

TEST_F(RpcClientCallTest, DestroyingTheServiceDropsItsCalls) {
    client.setImmediate(false);
    std::vector<std::shared_ptr<CCallRecord>> records = {registerOn(1), registerOn(2)};
    // Destroying the calling service drops its pending calls and destroys their callbacks without
    // invoking them.
    stub.reset();
    for (const auto& record : records) {
        EXPECT_TRUE(record->destroyed);
        EXPECT_EQ(record->invocations, 0);
    }
    // Once the stub is gone, the client controller has no client of that name, so each answer
    // fails routing by signature.
    server.deliverAll();
    EXPECT_EQ(client.errors(),
              (std::vector<std::string>{"Exception: Unknown service signature GandryClientService",
                                        "Exception: Unknown service signature GandryClientService"}));
}

TEST_F(RpcClientCallTest, AFailedSendFilesNothingAndLeavesTheCallbackToTheCaller) {
    auto record = std::make_shared<CCallRecord>();
    auto* callback = new CRecordingCallback<CRegisterResponse>(record);
    CConnectionRpcEndPoint* endPoint = CLoopbackRpcController::newEndPoint(1);
    // Makes the next send fail, so clientRegister throws a CRpcException instead of returning a
    // handle.
    client.failNextTransmit();
    EXPECT_THROW(stub->clientRegister(endPoint, RpcTest::guestRegistration(), callback), CRpcException);
    endPoint->refRelease();
    // The callback was not destroyed on the failed send, so ownership stays with the caller; hence
    // the delete below.
    EXPECT_FALSE(record->destroyed);
    delete callback;

    // A response with id 1 matches nothing, showing that the failed call was never filed.
    client.receive(1, RpcTest::responseBytes("GandryClientService", 1, 0, 0, registeredAnswer()));
    EXPECT_EQ(client.errors(), std::vector<std::string>{"Exception: Invalid response request ID 1"});
    // The id drawn for the failed send is not used again.
    registerOn(1);
    // The next call gets id 2, because the id is drawn before the send and is kept even when the
    // send fails.
    EXPECT_EQ(lastRequestId(), 2u);
}

TEST_F(RpcClientCallTest, ACallbackThatThrowsIsLoggedAndItsCallRemoved) {
    auto record = std::make_shared<CCallRecord>();
    // The callback throws while the answer is processed inside clientRegister; the exception does
    // not reach the test.
    record->onInvoke = [] { throw QX_Common::CException("boom"); };
    CConnectionRpcEndPoint* endPoint = CLoopbackRpcController::newEndPoint(1);
    testing::internal::CaptureStdout();
    stub->clientRegister(endPoint, RpcTest::guestRegistration(),
                         new CRecordingCallback<CRegisterResponse>(record));
    const std::string log = testing::internal::GetCapturedStdout();
    endPoint->refRelease();

    EXPECT_EQ(countOf(log, "NTC: RPC-GandryClientService: Response recieved exception: Exception: boom\n"), 1)
        << log;
    // Exactly one newline means the logged notice is the only output of the whole call.
    EXPECT_EQ(countOf(log, "\n"), 1) << log;
    EXPECT_TRUE(record->destroyed);
    // Replaying the answer fails with id 1, so the call was removed even though its callback
    // threw.
    client.receive(1, server.sent().back().bytes);
    EXPECT_EQ(client.errors(), std::vector<std::string>{"Exception: Invalid response request ID 1"});
}

TEST_F(RpcClientCallTest, AnAnswerNamingAnotherMethodFailsTheCall) {
    // Read as the method named in the answer (3, keepalive), the result would be an RpcVoid
    // handed to a callback that expects a RegisterResponse.
    client.setImmediate(false);
    std::shared_ptr<CCallRecord> record = registerOn(1);
    testing::internal::CaptureStdout();
    // A response for request 1 that names method 3 with code 0 and an empty payload.
    client.receive(1, RpcTest::responseBytes("GandryClientService", 1, 3, 0, ""));
    const std::string log = testing::internal::GetCapturedStdout();

    EXPECT_EQ(record->invocations, 1);
    // Instead of decoding the payload as another method's result, the call fails with code 1 and
    // an empty response.
    EXPECT_EQ(record->responseCode, 1);
    EXPECT_EQ(record->remoteException, 0);
    EXPECT_EQ(record->response, "");
    EXPECT_NE(log.find("NTC: RPC-GandryClientService: Response to request 1 names method 3 instead of 0"),
              std::string::npos)
        << log;
    EXPECT_TRUE(record->destroyed);
}

TEST_F(RpcClientCallTest, AnUnreadableSuccessFailsTheCall) {
    // Code 0, but the result lacks its required user name.
    client.setImmediate(false);
    std::shared_ptr<CCallRecord> record = registerOn(1);
    testing::internal::CaptureStdout();
    // The payload bytes are given as hex; see the comment above for why they cannot be read as a
    // RegisterResponse.
    client.receive(1, RpcTest::responseBytes("GandryClientService", 1, 0, 0, bytes("08 AC 02")));
    const std::string log = testing::internal::GetCapturedStdout();

    EXPECT_EQ(record->invocations, 1);
    // A code of 0 whose payload fails to parse reaches the callback as code 1 with an empty
    // response.
    EXPECT_EQ(record->responseCode, 1);
    EXPECT_TRUE(record->hasError);
    EXPECT_EQ(record->response, "");
    EXPECT_NE(
        log.find("NTC: RPC-GandryClientService: Response recieved exception: Exception: Unable to parse "
                 "response payload"),
        std::string::npos)
        << log;
}

TEST_F(RpcClientCallTest, ACallbackOnAnyWrapperReceivesTheResult) {
    struct Seen {
        CRefCountedObject* response = nullptr;
        int count = 0;
    } seen;
    // A static callback typed on the base class receives the result as a CRefCountedObject, plus
    // the context pointer given at construction.
    auto function = [](CRefCountedObject* response, const CRpcClientHandle*, void* context) {
        auto* s = static_cast<Seen*>(context);
        // Retains the result so that it outlives the callback; the retained pointer is kept for
        // the checks below.
        s->response = response->refRetain();
        ++s->count;
    };
    CConnectionRpcEndPoint* endPoint = CLoopbackRpcController::newEndPoint(1);
    stub->clientRegister(endPoint, RpcTest::guestRegistration(),
                         new CRpcStaticNotificationCallback<CRefCountedObject>(function, &seen));
    endPoint->refRelease();
    ASSERT_EQ(seen.count, 1);
    // The base pointer must point to the concrete CRegisterResponse wrapper for the method that
    // was called.
    auto* wrapper = dynamic_cast<CRegisterResponse*>(seen.response);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->message().gandry_id(), 300u);
    // The callback and the dispatcher have let go: the retained reference is the only one.
    EXPECT_EQ(wrapper->getRefCount(), 1);
    seen.response->refRelease();
}

TEST(RpcClientHandleTest, PrintsItsCodesAndPinBoard) {
    CConnectionRpcEndPoint* endPoint = CLoopbackRpcController::newEndPoint(1);
    // The handle takes a reference to its end point, so the count rises from 1 to 2.
    CRpcClientHandle* handle = new CRpcClientHandle(endPoint, 7, nullptr);
    EXPECT_EQ(endPoint->getRefCount(), 2);
    EXPECT_EQ(handle->toString(), "RpcClientHandle(requestId=7, responseCode=0, remoteException=0)");
    handle->setResponseCode(2);
    handle->setRemoteException(4);
    CRpcRemoteExceptionPinBoard* board = new CRpcRemoteExceptionPinBoard();
    handle->setExceptionPinBoard(board);
    // Setting the pin board makes the handle retain it, so the board's count rises to 2.
    EXPECT_EQ(board->getRefCount(), 2);
    board->refRelease();
    // Once a pin board is set, toString appends its text after the handle's codes.
    EXPECT_EQ(handle->toString(),
              "RpcClientHandle(requestId=7, responseCode=2, remoteException=4),exceptionPinBoard()");
    handle->refRelease();
    // Releasing the handle also releases its reference to the end point.
    EXPECT_EQ(endPoint->getRefCount(), 1);
    endPoint->refRelease();
}

namespace {

// A service whose one worker thread processes the client's incoming envelopes.
class CWorker : public CSymmetricService {
public:
    // A symmetric service with one worker thread and an input queue, so the client controller can
    // hand incoming envelopes to it.
    CWorker() : CSymmetricService("RpcClientCallTestWorker", 1) { defineInputQueue(); }
};

} // namespace

TEST(RpcClientCallThreadTest, AnswersProcessedOnAnotherThreadFindTheirCalls) {
    // The server answers inside the send, and the client's worker processes each answer while
    // the sending thread may still be inside the client call.
    CLoopbackRpcController client;
    CLoopbackRpcController server;
    CLoopbackRpcController::connect(client, server);
    CWorker worker;
    // From here on, the client's incoming envelopes are processed on the worker thread, not on the
    // thread that receives them.
    client.setService(&worker);
    worker.start();

    // Many calls widen the window in which an answer can be processed while the sending thread is
    // still filing its call.
    const int calls = 200;
    std::mutex mutex;
    std::condition_variable done;
    int answered = 0;
    std::vector<std::shared_ptr<CCallRecord>> records;
    // Captures stdout so that any logged "Invalid response request ID" can be checked after the
    // run.
    testing::internal::CaptureStdout();
    {
        RpcTest::CScriptedClientService impl;
        CGandryClientService stub(0, &client);
        CGandryClientService served(1, &server, &impl);
        CConnectionRpcEndPoint* endPoint = CLoopbackRpcController::newEndPoint(1);
        for (int i = 0; i < calls; ++i) {
            auto record = std::make_shared<CCallRecord>();
            // Runs on the worker thread, counting answers under the mutex and waking the waiting
            // test thread.
            record->onInvoke = [&] {
                std::lock_guard<std::mutex> lock(mutex);
                ++answered;
                done.notify_all();
            };
            records.push_back(record);
            stub.keepalive(endPoint, RpcVoid(), new CRecordingCallback<CRpcVoid>(record));
        }
        endPoint->refRelease();
        std::unique_lock<std::mutex> lock(mutex);
        // The wait is bounded, so lost answers fail the test after 60 seconds instead of hanging
        // it.
        EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(60), [&] { return answered == calls; }));
        lock.unlock();
        // Stops the worker before the services go out of scope, so no envelope is processed while
        // they are being destroyed.
        worker.stop();
    }
    const std::string log = testing::internal::GetCapturedStdout();
    for (const auto& record : records)
        EXPECT_EQ(record->invocations, 1);
    EXPECT_EQ(log.find("Invalid response request ID"), std::string::npos) << log;
}
