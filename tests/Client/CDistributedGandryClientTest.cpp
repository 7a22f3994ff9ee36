/*
 * Checks the client's own state and its service bindings: the defaults of a new client, bindings
 * refused before the first connect, bindings on the control connection, a binding released right
 * after its call, a client run with no callbacks, and getters read from another thread while
 * operations run. The accessors() table lets each binding test loop over all ten service getters
 * in the same way. CChannelsAnswer and onChannels collect one asynchronous getChannels answer
 * under a mutex, so the test thread can wait for it with a condition variable.
 */
#include "tests/Client/ClientTestSupport.h"

#include "ChannelAdminAttributesService.zelk.h"
#include "ClientFacebookService.zelk.h"
#include "ClientFrequencyExtendedAttributesService.zelk.h"
#include "ClientGandryAdminService.zelk.h"
#include "ClientServerService.zelk.h"
#include "GandryClientFrequencyBanListService.zelk.h"
#include "GandryClientFrequencyLocksService.zelk.h"
#include "GandryClientFriendsService.zelk.h"
#include "GandryClientMessageLogService.zelk.h"
#include "GandryGlobalsService.zelk.h"
#include "GlobalGetChannels.pb.h"
#include "QXThreads/CIllegalStateException.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRpcClientHandle.h"
#include "Rpc/CRpcStaticNotificationCallback.h"
#include "tests/support/CLogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using ClientTests::CClientFixture;

namespace {

// The ten accessors, each as a call that takes a binding and hands back its end point and the
// name of the service it carries.
struct CAccessor {
    const char* name;
    // Calls one getter on the client and returns the binding's service and end point; the tests
    // drop each returned end point with refRelease once done with it.
    std::function<std::pair<CRpcService*, CConnectionRpcEndPoint*>(CDistributedGandryClient&)> take;
};

// Reduces a binding of any service type to the same pair, so that all ten templated getters fit
// one std::function type in the table.
template <class TService>
std::pair<CRpcService*, CConnectionRpcEndPoint*> pairOf(const CRpcServiceBinding<TService>& binding) {
    return {binding.service, binding.endPoint};
}

// Built once on first use and shared by every test; each name is also the signature the binding
// test expects from the service.
const std::vector<CAccessor>& accessors() {
    static const std::vector<CAccessor> all = {
        {"ClientServerService", [](auto& c) { return pairOf(c.getClientServerService()); }},
        {"ClientGandryAdminService", [](auto& c) { return pairOf(c.getClientGandryAdminService()); }},
        {"GandryClientFriendsService", [](auto& c) { return pairOf(c.getGandryClientFriendsService()); }},
        {"ChannelAdminAttributesService", [](auto& c) { return pairOf(c.getChannelAdminAttributesService()); }},
        {"GandryClientFrequencyLocksService",
         [](auto& c) { return pairOf(c.getGandryClientFrequencyLocksService()); }},
        {"GandryClientMessageLogService", [](auto& c) { return pairOf(c.getGandryClientMessageLogService()); }},
        {"GandryGlobalsService", [](auto& c) { return pairOf(c.getGandryGlobalsService()); }},
        {"GandryClientFrequencyBanListService",
         [](auto& c) { return pairOf(c.getGandryClientFrequencyBanListService()); }},
        {"ClientFacebookService", [](auto& c) { return pairOf(c.getClientFacebookService()); }},
        {"ClientFrequencyExtendedAttributesService",
         [](auto& c) { return pairOf(c.getClientFrequencyExtendedAttributesService()); }},
    };
    return all;
}

// A value of -1 in responseCode and channels means no answer has been recorded; answers counts
// callbacks, so the waiter can wait for exactly the first.
struct CChannelsAnswer {
    std::mutex mutex;
    std::condition_variable changed;
    int answers = 0;
    int responseCode = -1;
    int channels = -1;
};

// Takes the code from the handle and, when the response is null, stores -1 as the channel count;
// everything is written and notified under the mutex, so the waiter's predicate sees one
// consistent answer.
void onChannels(CGlobalGetChannelsResponse* response, const CRpcClientHandle* handle, void* context) {
    auto* answer = static_cast<CChannelsAnswer*>(context);
    std::lock_guard<std::mutex> lock(answer->mutex);
    ++answer->answers;
    answer->responseCode = handle->getResponseCode();
    answer->channels = response != nullptr ? response->message().channels_size() : -1;
    answer->changed.notify_all();
}

} // namespace

// Only setFacebookLinked changes anything here; all other checks read state that no connect, tune
// or register has touched.
TEST(CDistributedGandryClient, ANewClientIsDisconnectedIdleAndUntuned) {
    CDistributedGandryClient client;
    EXPECT_EQ(client.getName(), "GandryClient");
    EXPECT_EQ(client.getStatus(), StatusDisconnected);
    EXPECT_EQ(client.getSubStatus(), SubStatusIdle);
    EXPECT_EQ(client.getFailureCause(), FailureCauseNone);
    EXPECT_EQ(client.getCurrentFrequency(), 0xffffffu);
    EXPECT_EQ(client.getGandryId(), 0u);
    EXPECT_EQ(client.getUsername(), "");
    EXPECT_FALSE(client.isFacebookLinked());
    EXPECT_FALSE(client.isListenOnly());
    EXPECT_FALSE(client.isRunning());
    EXPECT_FALSE(client.getControlConnectionId().isSet());
    EXPECT_EQ(client.getNodeAttributes().ByteSizeLong(), 0u);
    EXPECT_EQ(client.getParticipantAttributes().ByteSizeLong(), 0u);
    client.setFacebookLinked(true);
    EXPECT_TRUE(client.isFacebookLinked());
}

// The log capture is declared first, so it is already in place when the first refused binding logs
// its message.
TEST(CDistributedGandryClient, BindingsBeforeTheFirstConnectAreRefused) {
    TestSupport::CLogCapture capture;
    CDistributedGandryClient client;
    for (const CAccessor& accessor : accessors()) {
        SCOPED_TRACE(accessor.name);
        EXPECT_THROW(accessor.take(client), QX_Common::CIllegalStateException);
    }
    EXPECT_TRUE(capture.waitFor("Service binding requested before the first connect"));
}

TEST(CDistributedGandryClient, BindingsCarryTheirServiceAndDistinctEndPointsOnTheControlConnection) {
    CClientFixture fixture;
    ASSERT_TRUE(fixture.connect());
    const CConnectionId control = fixture.client->getControlConnectionId();
    ASSERT_TRUE(control.isSet());
    for (const CAccessor& accessor : accessors()) {
        SCOPED_TRACE(accessor.name);
        // Taking the same binding twice must give the same service object but two distinct end
        // points, both on the control connection.
        auto [service, first] = accessor.take(*fixture.client);
        auto [sameService, second] = accessor.take(*fixture.client);
        ASSERT_NE(service, nullptr);
        EXPECT_EQ(service->getSignature(), accessor.name);
        EXPECT_EQ(service->getType(), 0);
        EXPECT_EQ(sameService, service);
        EXPECT_NE(first, second);
        EXPECT_EQ(first->getConnectionId(), control);
        EXPECT_EQ(second->getConnectionId(), control);
        first->refRelease();
        second->refRelease();
    }
}

TEST(CDistributedGandryClient, ABindingReleasedRightAfterItsCallStillDeliversAndFollowsReconnects) {
    CClientFixture fixture;
    ASSERT_TRUE(fixture.registerGuest());
    CChannelsAnswer answer;
    // The binding is taken by value and its end point is released at once after the call is
    // issued; the answer must still arrive, so the pending call cannot depend on the caller's
    // reference.
    auto ask = [&](CRpcServiceBinding<CClientServerService> binding) {
        GlobalGetChannelsRequest request;
        binding.service->getChannels(binding.endPoint, request,
                                     new CRpcStaticNotificationCallback<CGlobalGetChannelsResponse>(&onChannels,
                                                                                                    &answer));
        binding.endPoint->refRelease();
    };
    ask(fixture.client->getClientServerService());
    {
        std::unique_lock<std::mutex> lock(answer.mutex);
        // Waits up to WAIT for exactly one answer; a channel count of 0 or more shows that the
        // response was not null.
        ASSERT_TRUE(answer.changed.wait_for(lock, ClientTests::WAIT, [&] { return answer.answers == 1; }));
        EXPECT_EQ(answer.responseCode, 0);
        EXPECT_GE(answer.channels, 0);
    }

    // A binding taken before a reconnect stays on the old connection; a new one is on the new.
    auto old = fixture.client->getClientServerService();
    const CConnectionId before = fixture.client->getControlConnectionId();
    // Connecting again must produce a new control connection id, while the end point taken earlier
    // keeps the old one.
    ASSERT_TRUE(fixture.connect());
    const CConnectionId after = fixture.client->getControlConnectionId();
    EXPECT_NE(after, before);
    EXPECT_EQ(old.endPoint->getConnectionId(), before);
    auto renewed = fixture.client->getClientServerService();
    EXPECT_EQ(renewed.endPoint->getConnectionId(), after);
    EXPECT_EQ(renewed.service, old.service);
    old.endPoint->refRelease();
    renewed.endPoint->refRelease();
}

TEST(CDistributedGandryClient, WithoutCallbacksEverythingRunsAndNothingIsCalled) {
    TestSupport::CTemporaryFolder home;
    // Sets ZELK_HOME to a fresh temporary folder for the scope of this test, before the platform
    // and the client are created.
    TestSupport::CEnvironmentGuard zelkHome("ZELK_HOME", home.path());
    TestPlatform::CTestPlatform platform(CClientFixture::quietOptions());
    platform.start();
    {
        CDistributedGandryClient client;
        ClientTests::pointAtPlatform(client, platform);
        client.initializeSecurity("");
        // One deadline is shared by all three waits, so the whole sequence, not each step, is
        // bounded by WAIT.
        auto deadline = std::chrono::steady_clock::now() + ClientTests::WAIT;
        while (client.getStatus() != StatusSecurityInitializationSuccessful &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        // Connect is only issued after security initialization succeeds or the deadline passes;
        // the assert below fails in the second case.
        client.connect();
        while (client.getStatus() != StatusConnected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        ASSERT_EQ(client.getStatus(), StatusConnected);
        ASSERT_EQ(client.registerGuest("b", "", "u", "", "", "", 0), 1);
        while (client.getStatus() != StatusRegistered && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        EXPECT_EQ(client.getStatus(), StatusRegistered);
        // The client is disconnected and destroyed in this inner block, before the platform it
        // points at is stopped.
        client.disconnect();
    }
    platform.stop();
}

TEST(CDistributedGandryClient, GettersAndOperationsRaceAcrossThreads) {
    CClientFixture fixture;
    std::atomic<bool> done{false};
    // The main thread connects, registers and disconnects; the worker and the security thread
    // report; another thread reads everything meanwhile.
    auto reader = std::async(std::launch::async, [&] {
        uint64_t reads = 0;
        while (!done.load()) {
            // The client is reached through the fixture on every pass; the sum is returned so that
            // every read feeds a result.
            CDistributedGandryClient& client = *fixture.client;
            reads += static_cast<uint64_t>(client.getStatus() + client.getSubStatus() + client.getFailureCause());
            reads += client.getGandryId() + client.getUsername().size();
            reads += static_cast<uint64_t>(client.getMinimumFrequency()) + client.getMaximumFrequency() +
                     client.getDefaultFrequency();
            reads += static_cast<uint64_t>(client.getWhisperAudioCodec() + client.getModalAudioCodec()) +
                     client.isListenOnly();
            reads += client.getNodeAttributes().ByteSizeLong() + client.getParticipantAttributes().ByteSizeLong();
            reads += client.getCurrentFrequency() + client.getControlConnectionId().getId();
            reads += client.isFacebookLinked();
        }
        return reads;
    });
    fixture.client->initializeSecurity("");
    ASSERT_TRUE(fixture.log.waitForStatus(StatusSecurityInitializationSuccessful));
    // Three rounds of register and disconnect, with the Facebook flag alternating between true and
    // false, let the reader see each status change several times.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(fixture.registerGuest());
        fixture.client->setFacebookLinked(round % 2 == 0);
        fixture.client->disconnect();
    }
    // Stopping the reader before get() ends its loop; get() waits for the thread and rethrows
    // anything it threw.
    done.store(true);
    reader.get();
    EXPECT_EQ(fixture.client->getStatus(), StatusDisconnected);
}
