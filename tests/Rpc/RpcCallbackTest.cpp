// The callback kinds that deliver a call's result, and protobuf's own log output reaching the
// process log once a controller exists.

#include "GandryClientService.zelk.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRpcObjectNotificationCallback.h"
#include "Rpc/CRpcStaticNotificationCallback.h"
#include "tests/Rpc/support/CLoopbackRpcController.h"
#include "tests/Rpc/support/RpcTestDoubles.h"

#include <google/protobuf/stubs/logging.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stands for the client core: a handler per form, recording what it is given.
class CReceiver {
public:
    // Writes "plain", the answer's gandry id and the handle's response code; the test compares the
    // whole line, so the format here must match the expected strings.
    void onRegistered(CRegisterResponse* response, const CRpcClientHandle* handle) {
        seen.push_back("plain " + std::to_string(response->message().gandry_id()) + " code " +
                       std::to_string(handle->getResponseCode()));
    }
    void onRegisteredWithContext(CRegisterResponse* response, const CRpcClientHandle* handle,
                                 CRefCountedObject* context) {
        // Compares pointers only: "same" means the callback handed back the very object it was
        // built with.
        seen.push_back("context " + std::to_string(response->message().gandry_id()) + " " +
                       (context == expectedContext ? "same" : "other"));
    }

    // Filled in the order the callbacks run; since each call answers synchronously, that order is
    // the order of the stub calls.
    std::vector<std::string> seen;
    CRefCountedObject* expectedContext = nullptr;
};

} // namespace

// The constructor connects the two loopback controllers, so the stub's requests through client
// reach served and its scripted implementation through server.
class RpcCallbackTest : public testing::Test {
public:
    // Both sides deliver at once: a call's callback has run when the client call returns.
    RpcCallbackTest() { CLoopbackRpcController::connect(client, server); }
    // Releases the reference that newEndPoint handed to the fixture; the calls themselves do not
    // keep it alive past the test.
    ~RpcCallbackTest() override { endPoint->refRelease(); }

    CLoopbackRpcController client;
    CLoopbackRpcController server;
    RpcTest::CScriptedClientService impl;
    CGandryClientService stub{0, &client};
    CGandryClientService served{1, &server, &impl};
    CConnectionRpcEndPoint* endPoint = CLoopbackRpcController::newEndPoint(1);
};

TEST_F(RpcCallbackTest, ObjectCallbacksCallTheirFormAndKeepTheirContext) {
    CReceiver receiver;
    CRefCountedObject* context = new CRefCountedObject();
    receiver.expectedContext = context;
    typedef CRpcObjectNotificationCallback<CReceiver, CRegisterResponse> CCallback;

    stub.clientRegister(endPoint, RpcTest::guestRegistration(),
                        new CCallback(&receiver, &CReceiver::onRegistered));
    auto* withContext = new CCallback(&receiver, &CReceiver::onRegisteredWithContext, context);
    // One reference is the test's own from new; the callback has taken the second.
    EXPECT_EQ(context->getRefCount(), 2);
    stub.clientRegister(endPoint, RpcTest::guestRegistration(), withContext);
    // The answered call's handle and callback are gone, and with them the callback's reference.
    EXPECT_EQ(context->getRefCount(), 1);
    // The answers carry gandry id 300 from the scripted implementation, and the plain form reports
    // response code 0.
    EXPECT_EQ(receiver.seen, (std::vector<std::string>{"plain 300 code 0", "context 300 same"}));
    context->refRelease();
}

TEST_F(RpcCallbackTest, StaticCallbacksPassTheirContextAndMayHaveNoFunction) {
    struct Seen {
        std::vector<uint32_t> ids;
    } seen;
    auto function = [](CRegisterResponse* response, const CRpcClientHandle*, void* context) {
        static_cast<Seen*>(context)->ids.push_back(response->message().gandry_id());
    };
    stub.clientRegister(endPoint, RpcTest::guestRegistration(),
                        new CRpcStaticNotificationCallback<CRegisterResponse>(function, &seen));
    // A static callback with no function is accepted: the answer arrives but nothing runs, so only
    // the first call adds an id.
    stub.clientRegister(endPoint, RpcTest::guestRegistration(),
                        new CRpcStaticNotificationCallback<CRegisterResponse>(nullptr, &seen));
    EXPECT_EQ(seen.ids, std::vector<uint32_t>{300});
    // A missing function is not counted as a call error by the client controller.
    EXPECT_TRUE(client.errors().empty());
}

TEST(RpcProtobufLogTest, ProtobufsOwnMessagesReachTheProcessLog) {
    // Only constructed, never used: the test relies on its construction routing protobuf's log
    // into the process log.
    CLoopbackRpcController controller;
    testing::internal::CaptureStdout();
    GOOGLE_LOG(WARNING) << "probe of the log bridge";
    const std::string log = testing::internal::GetCapturedStdout();
    // Warnings come out with the "WRN: " level tag followed by the library name, and the text
    // after a colon.
    EXPECT_NE(log.find("WRN: libprotobuf "), std::string::npos) << log;
    EXPECT_NE(log.find(": probe of the log bridge\n"), std::string::npos) << log;
}
