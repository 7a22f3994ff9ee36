// What the plug-in generates from a small fixture schema: a service served by this side that
// answers through two controllers, a left-out client call whose dispatch stays, and wrappers
// that count their holders across threads.

#include "FixtureEchoService.zelk.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRemoteRpcResponseEnvelope.h"
#include "tests/Rpc/support/CLoopbackRpcController.h"
#include "tests/Rpc/support/RpcTestDoubles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

using RpcTest::CCallRecord;
using RpcTest::CRecordingCallback;

namespace {

template <class S>
concept HasEchoCall = requires(S service, CRpcEndPoint* endPoint, const FixtureEchoRequest& request) {
    service.echo(endPoint, request, nullptr);
};
template <class S>
concept HasPingCall = requires(S service, CRpcEndPoint* endPoint, const RpcVoid& request) {
    service.ping(endPoint, request, nullptr);
};

static_assert(HasEchoCall<CFixtureEchoService>);
static_assert(!HasPingCall<CFixtureEchoService>, "ping is listed without a client call");
static_assert(std::is_base_of_v<CRefCountedObject, CFixtureEchoResponse_Detail>);
static_assert(std::is_abstract_v<CFixtureEchoServiceImpl>);

// Answers echo with the text and its length, counts count's texts, and keeps every request
// wrapper it is given.
class CEcho : public CFixtureEchoServiceImpl {
public:
    ~CEcho() override {
        for (CFixtureEchoRequest* request : kept)
            request->refRelease();
    }
    int echo(CRpcEndPoint*, CFixtureEchoRequest* request, FixtureEchoResponse* response,
             CRpcServerHandle*) override {
        kept.push_back(static_cast<CFixtureEchoRequest*>(request->refRetain()));
        response->set_text(request->message().text());
        response->set_length(static_cast<uint32_t>(request->message().text().size()));
        return 0;
    }
    int ping(CRpcEndPoint*, CRpcVoid*, RpcVoid*, CRpcServerHandle*) override {
        ++pings;
        return 0;
    }
    int count(CRpcEndPoint*, CFixtureEchoRequest* request, RpcVoid*, CRpcServerHandle*) override {
        counted += request->message().text();
        return 0;
    }

    std::vector<CFixtureEchoRequest*> kept;
    int pings = 0;
    std::string counted;
};

} // namespace

class ZelkGeneratorTest : public testing::Test {
public:
    void SetUp() override { CLoopbackRpcController::connect(client, server); }
    void TearDown() override { endPoint->refRelease(); }

    CLoopbackRpcController client;
    CLoopbackRpcController server;
    CEcho impl;
    CFixtureEchoService stub{0, &client};
    CFixtureEchoService served{1, &server, &impl};
    CConnectionRpcEndPoint* endPoint = CLoopbackRpcController::newEndPoint(1);
};

TEST_F(ZelkGeneratorTest, AServedServiceAnswersThroughTwoControllers) {
    auto echoed = std::make_shared<CCallRecord>();
    CFixtureEchoRequest* request = new CFixtureEchoRequest();
    (*request)->set_text("hello");
    stub.echo(endPoint, *request, new CRecordingCallback<CFixtureEchoResponse>(echoed));
    request->refRelease();

    auto counted = std::make_shared<CCallRecord>();
    FixtureEchoRequest plain;
    plain.set_text("abc");
    stub.count(endPoint, &plain, new CRecordingCallback<CRpcVoid>(counted));

    FixtureEchoResponse expected;
    expected.set_text("hello");
    expected.set_length(5);
    EXPECT_EQ(echoed->invocations, 1);
    EXPECT_EQ(echoed->responseCode, 0);
    EXPECT_EQ(echoed->response, expected.SerializeAsString());
    EXPECT_EQ(counted->invocations, 1);
    EXPECT_EQ(impl.counted, "abc");

    // The request wrapper the dispatcher made is held by the implementation alone.
    ASSERT_EQ(impl.kept.size(), 1u);
    EXPECT_EQ(impl.kept[0]->getRefCount(), 1);
    EXPECT_EQ(impl.kept[0]->message().text(), "hello");
    EXPECT_TRUE(client.errors().empty());
    EXPECT_TRUE(server.errors().empty());
}

TEST_F(ZelkGeneratorTest, ARpcWithoutClientCallIsStillDispatched) {
    // The peer calls ping (index 1) ...
    server.receive(1, RpcTest::requestBytes("FixtureEchoService", 9, 1, ""));
    EXPECT_EQ(impl.pings, 1);
    const RpcMessage answer = RpcTest::parseRpcMessage(server.sent().back().bytes);
    EXPECT_EQ(answer.request_id(), 9u);
    EXPECT_EQ(answer.response().method_signature(), 1u);
    EXPECT_EQ(answer.response().response_code(), 0u);

    // ... and an answer for it is read as an RpcVoid.
    auto record = std::make_shared<CCallRecord>();
    CRpcClientHandle* handle = new CRpcClientHandle(endPoint, 9, new CRecordingCallback<CRpcVoid>(record));
    CRemoteRpcResponseEnvelope response;
    response.setMethodSignature(1);
    stub.dispatchResponse(handle, 1, response);
    EXPECT_EQ(record->invocations, 1);
    EXPECT_TRUE(record->responseComplete);
    handle->refRelease();
}

TEST(ZelkWrapperTest, CountsItsHoldersAndIsDeletedByTheLastReleaseOnAnyThread) {
    static std::atomic<int> deletions{0};
    struct CObserved : CFixtureEchoRequest {
        ~CObserved() override { ++deletions; }
    };
    CObserved* wrapper = new CObserved();
    EXPECT_EQ(wrapper->getRefCount(), 1);
    wrapper->message().set_text("x");
    const FixtureEchoRequest& asMessage = *wrapper;
    EXPECT_EQ(asMessage.text(), "x");
    EXPECT_EQ((*wrapper)->text(), "x");

    // Other threads share it and let go concurrently; the creator's release, made on yet
    // another thread, is the last one.
    const int threads = 4;
    const int rounds = 10000;
    std::vector<std::thread> holders;
    for (int t = 0; t < threads; ++t) {
        holders.emplace_back([wrapper] {
            for (int i = 0; i < rounds; ++i) {
                wrapper->refRetain();
                wrapper->refRelease();
            }
        });
    }
    for (std::thread& holder : holders)
        holder.join();
    EXPECT_EQ(wrapper->getRefCount(), 1);
    EXPECT_EQ(deletions, 0);
    std::thread last([wrapper] { wrapper->refRelease(); });
    last.join();
    EXPECT_EQ(deletions, 1);
}
