// The controller: service registries, routing, end points as keys, and the hop of incoming
// envelopes onto a target service's thread.

#include "GandryClientService.zelk.h"
#include "GandryGlobalsService.zelk.h"
#include "QXThreads/CArgumentException.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRemoteRpcEnvelope.h"
#include "Rpc/CRpcException.h"
#include "ThreadServices/CSymmetricService.h"
#include "tests/Rpc/support/CLoopbackRpcController.h"
#include "tests/Rpc/support/RpcTestDoubles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>

namespace {

// Runs a callable and returns the message of a CArgumentException it throws, or "no exception" if
// none is thrown.
constexpr auto argumentErrorOf = &RpcTest::errorOf<QX_Common::CArgumentException>;

} // namespace

// Role 0 registers the client side and role 1 the server side; the same signature may be held once
// in each role.
TEST(RpcControllerTest, RegistersOneServicePerSignatureAndRole) {
    CLoopbackRpcController controller;
    CGandryClientService client(0, &controller);
    CGandryClientService server(1, &controller, nullptr); // a client and a server may share a name
    EXPECT_EQ(argumentErrorOf([&] { CGandryClientService again(0, &controller); }),
              "Exception: GandryClientService: Client service signature already registered");
    EXPECT_EQ(argumentErrorOf([&] { CGandryClientService again(1, &controller, nullptr); }),
              "Exception: GandryClientService: Server service signature already registered");

    // A refused service left the registry as it was.
    EXPECT_EQ(argumentErrorOf([&] { controller.unregisterService("GandryClientService", &client); }),
              "no exception");
    EXPECT_EQ(argumentErrorOf([&] { controller.registerService("GandryClientService", &client); }),
              "no exception");
}

TEST(RpcControllerTest, RefusesToUnregisterWhatItDoesNotHold) {
    CLoopbackRpcController controller;
    CLoopbackRpcController elsewhere;
    CGandryGlobalsService client(0, &controller);
    CGandryGlobalsService server(1, &controller, nullptr);
    CGandryGlobalsService stranger(0, &elsewhere);
    // Covers a name that is not registered in each role, and a name that is held but by a service
    // from another controller.
    struct Case {
        const char* name;
        std::string signature;
        CRpcService* service;
        const char* message;
    } cases[] = {
        {"client, unknown name", "Nothing", &client,
         "Exception: Nothing: Client service signature not registered"},
        {"server, unknown name", "Nothing", &server,
         "Exception: Nothing: Server service signature not registered"},
        {"client, another service's name", "GandryGlobalsService", &stranger,
         "Exception: GandryGlobalsService: Client service signature registered to different service"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(argumentErrorOf([&] { controller.unregisterService(c.signature, c.service); }), c.message);
    }
}

// Each envelope must fail: a response goes to the client registry and a request to the server
// registry, while types 0 and 3 reach neither.
TEST(RpcControllerTest, RoutesRequestsToServersAndResponsesToClients) {
    CLoopbackRpcController controller;
    RpcTest::CScriptedClientService impl;
    CGandryClientService servedOnly(1, &controller, &impl);
    CGandryGlobalsService calledOnly(0, &controller);
    struct Case {
        const char* name;
        int type;
        const char* service;
    } cases[] = {
        {"a response for a service served only", 2, "GandryClientService"},
        {"a request for a service called only", 1, "GandryGlobalsService"},
        {"type 0", 0, "GandryClientService"},
        {"type 3", 3, "GandryClientService"},
        {"an unknown name", 1, "Unknown"},
    };
    CConnectionRpcEndPoint* endPoint = CLoopbackRpcController::newEndPoint(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRemoteRpcEnvelope* envelope = new CRemoteRpcEnvelope(c.type, c.service);
        try {
            controller.processIncomingEnvelope(endPoint, envelope);
            ADD_FAILURE() << "routed";
        } catch (const CRpcException& exception) {
            EXPECT_EQ(exception.getMessage(),
                      std::string("Exception: Unknown service signature ") + c.service);
        }
        envelope->refRelease();
    }
    endPoint->refRelease();
    // No case reached the served implementation.
    EXPECT_TRUE(impl.calls.empty());
}

TEST(RpcControllerTest, StampsRequestsAndLeavesResponsesTheirIds) {
    CLoopbackRpcController controller;
    CConnectionRpcEndPoint* endPoint = CLoopbackRpcController::newEndPoint(1);
    CRemoteRpcEnvelope* request = new CRemoteRpcEnvelope(1, "S");
    CRemoteRpcEnvelope* response = new CRemoteRpcEnvelope(2, "S");
    response->setRequestId(77);
    // An outgoing request is stamped with the next id from the controller's counter.
    controller.sendEnvelope(endPoint, request);
    controller.sendEnvelope(endPoint, response);
    // Sending the same request object again restamps it with 2; the response in between kept its
    // 77 and did not use up an id.
    controller.sendEnvelope(endPoint, request);
    EXPECT_EQ(RpcTest::parseRpcMessage(controller.sent()[0].bytes).request_id(), 1u);
    EXPECT_EQ(RpcTest::parseRpcMessage(controller.sent()[1].bytes).request_id(), 77u);
    EXPECT_EQ(RpcTest::parseRpcMessage(controller.sent()[2].bytes).request_id(), 2u);
    request->refRelease();
    response->refRelease();
    endPoint->refRelease();
}

namespace {

// An end point of another kind, to see how connection end points compare with it.
class COtherEndPoint : public CRpcEndPoint {
public:
    std::string toString() const override { return "Other"; }
    // Never orders itself before another end point; only its type matters to the test below.
    bool lessThanEndPoint(const CRpcEndPoint*) const override { return false; }
};

} // namespace

TEST(RpcEndPointTest, EndPointsOfOneConnectionAreOneKey) {
    CConnectionRpcEndPoint* first = CLoopbackRpcController::newEndPoint(1);
    CConnectionRpcEndPoint* same = CLoopbackRpcController::newEndPoint(1);
    CConnectionRpcEndPoint* other = CLoopbackRpcController::newEndPoint(2);
    // Neither end point of connection 1 is less than the other, so they act as one key in an
    // ordered container.
    EXPECT_FALSE(first->lessThan(same));
    EXPECT_FALSE(same->lessThan(first));
    // End points of different connections are ordered strictly in exactly one direction.
    EXPECT_NE(first->lessThan(other), other->lessThan(first));
    EXPECT_EQ(first->toString(), "ConnectionEndPoint-" + first->getConnectionId().toString());

    // Against null or an object that is no end point, the addresses decide.
    CRefCountedObject* plain = new CRefCountedObject();
    // Against null, lessThan returns false.
    EXPECT_FALSE(first->lessThan(nullptr));
    EXPECT_EQ(first->lessThan(plain), static_cast<const void*>(first) < static_cast<const void*>(plain));
    COtherEndPoint* kind = new COtherEndPoint();
    // Comparing with an end point of another kind throws std::bad_cast, as a failed dynamic_cast
    // to a reference does.
    EXPECT_THROW(first->lessThan(kind), std::bad_cast);

    kind->refRelease();
    plain->refRelease();
    other->refRelease();
    same->refRelease();
    first->refRelease();
}

namespace {

class CWorker : public CSymmetricService {
public:
    CWorker() : CSymmetricService("RpcControllerTestWorker", 1) { defineInputQueue(); }
};

} // namespace

TEST(RpcServiceControllerTest, ProcessesIncomingEnvelopesOnTheTargetServicesThread) {
    CLoopbackRpcController controller;
    CWorker worker;
    controller.setService(&worker);
    worker.start();

    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    bool served = false;
    std::thread::id servedOn;
    RpcTest::CScriptedClientService impl;
    // The handler blocks until release is set. If it ran on the sending thread,
    // processIncomingEnvelope would not return and served would already be true at the check
    // below.
    impl.onRegister = [&](RegisterRequest&, RegisterResponse* response, CRpcServerHandle*) {
        std::unique_lock<std::mutex> lock(mutex);
        // Bounded, so that processing on the sending thread fails the test instead of hanging it.
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return release; });
        servedOn = std::this_thread::get_id();
        served = true;
        changed.notify_all();
        response->set_gandry_id(1);
        response->set_username("u");
        return 0;
    };
    {
        CGandryClientService service(1, &controller, &impl);
        CConnectionRpcEndPoint* endPoint = CLoopbackRpcController::newEndPoint(1);
        CRemoteRpcEnvelope* envelope = new CRemoteRpcEnvelope(1, "GandryClientService");
        // Method 0 is the register call, and the request payload is serialized into the request
        // envelope.
        envelope->getPayload()->setMethodSignature(0);
        dynamic_cast<CRpcRequestEnvelope&>(*envelope->getPayload())
            .serializeRequest(RpcTest::guestRegistration());

        // Returns before the envelope is processed; the action keeps envelope and end point.
        controller.processIncomingEnvelope(endPoint, envelope);
        envelope->refRelease();
        endPoint->refRelease();

        std::unique_lock<std::mutex> lock(mutex);
        // The envelope has been handed off but not yet served, since the handler is still waiting
        // for release.
        EXPECT_FALSE(served);
        release = true;
        changed.notify_all();
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return served; }));
        lock.unlock();
        worker.stop();
    }
    // The handler recorded the worker's thread, not the test thread.
    EXPECT_NE(servedOn, std::this_thread::get_id());
    ASSERT_EQ(controller.sent().size(), 1u);
    // The worker's answer went out through the controller with code 0.
    EXPECT_EQ(RpcTest::parseRpcMessage(controller.sent()[0].bytes).response().response_code(), 0u);
}
