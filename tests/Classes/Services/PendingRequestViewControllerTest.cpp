// The RPC request bridge with the real client, connected and registered on the loopback
// platform: a screen's call, its result or failure on the main thread, and the overlay.

#include "Classes/Services/PendingRequestViewController.h"

#include "Classes/Services/AlertView.h"
#include "Classes/Services/MainThread.h"
#include "Classes/Services/StringTable.h"
#include "ClientServerService.zelk.h"
#include "GlobalGetChannels.zelk.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRpcClientHandle.h"
#include "Rpc/CRpcStaticNotificationCallback.h"
#include "tests/Client/ClientTestSupport.h"
#include "tests/support/CLogCapture.h"
#include "tests/support/QtTestSupport.h"

#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <optional>

using TestPlatform::CScriptedAnswer;

namespace {

const QString table = QStringLiteral("PendingRequestViewController");
const char* const channelsService = "ClientServerService";
constexpr int getChannelsMethod = 9;

// A screen that makes the client's getChannels call through its bridge and records what it
// hears, in order.
class CChannelsScreen : public PendingRequestViewDelegate {
public:
    explicit CChannelsScreen(CDistributedGandryClient& client) : client(client) {}

    // Sends getChannels with the bridge's callback, as a screen does in rpcMakeRequest.
    const CRpcClientHandle* requestChannels(PendingRequestViewController* bridge) {
        CRpcServiceBinding<CClientServerService> binding = client.getClientServerService();
        GlobalGetChannelsRequest request;
        const CRpcClientHandle* handle = binding.service->getChannels(binding.endPoint, request, bridge->notificationCallback());
        binding.endPoint->refRelease();
        return handle;
    }

    void rpcMakeRequest(PendingRequestViewController* bridge) override {
        note("make");
        sentHandle = requestChannels(bridge);
        if (cancelAfterSending) {
            bridge->cancelPressed();
        }
    }
    void rpcRequestDoneResponseHandle(PendingRequestViewController* bridge, const RefCountedObjectWrapper& result,
                                      const CRpcClientHandle* handle) override {
        note("done");
        response = result;
        doneHandle = handle;
        pinnedOnHandle = const_cast<CRpcClientHandle*>(handle)->getPinBoard()->getObject("RESPONSE");
        overlayShownAtDone = bridge->view()->isVisible();
        if (whileHandling) {
            whileHandling();
        }
    }
    void rpcFailedHandle(PendingRequestViewController* bridge, const CRpcClientHandle* handle) override {
        note("failed");
        failedHandle = handle;
        alertShownAtFailure = bridge->failureAlert() != nullptr;
    }
    void pendingRequestCancelled(PendingRequestViewController* bridge) override {
        note("cancelled");
        overlayShownAtCancel = bridge->view()->isVisible() || bridge->view()->parentWidget() != nullptr;
    }

    CDistributedGandryClient& client;
    std::vector<std::string> calls;
    bool allOnMainThread = true;
    bool cancelAfterSending = false;
    std::function<void()> whileHandling;
    const CRpcClientHandle* sentHandle = nullptr;
    const CRpcClientHandle* doneHandle = nullptr;
    const CRpcClientHandle* failedHandle = nullptr;
    const CRefCountedObject* pinnedOnHandle = nullptr;
    RefCountedObjectWrapper response;
    bool overlayShownAtDone = false;
    bool overlayShownAtCancel = true;
    bool alertShownAtFailure = true;

protected:
    void note(const std::string& what) {
        calls.push_back(what);
        allOnMainThread = allOnMainThread && MainThread::isMainThread();
    }
};

// The same screen with the optional remote-exception method, answering as told.
class CRemoteHandlingScreen : public CChannelsScreen {
public:
    CRemoteHandlingScreen(CDistributedGandryClient& client, bool handles) : CChannelsScreen(client), handles(handles) {}

    bool rpcCanHandleRemoteExcpetionHandle(PendingRequestViewController* bridge, const CRpcClientHandle* handle) override {
        (void)bridge;
        note("remote");
        remoteCode = handle->getRemoteException();
        return handles;
    }

    bool handles;
    int remoteCode = -1;
};

bool overlayRemoved(PendingRequestViewController& bridge) {
    return !bridge.view()->isVisible() && bridge.view()->parentWidget() == nullptr;
}

class PendingRequestViewControllerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fixture = new ClientTests::CClientFixture();
        ASSERT_TRUE(fixture->registerGuest());
    }
    static void TearDownTestSuite() {
        delete fixture;
        fixture = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(fixture, nullptr);
        fixture->platform.clearScriptedAnswers();
        window.resize(320, 480);
        screenView = new QWidget(&window);
        screenView->setGeometry(0, 64, 320, 416);
        window.show();
    }

    static void script(CScriptedAnswer::CAction action, uint32_t remoteCode = 0) {
        CScriptedAnswer answer;
        answer.service = channelsService;
        answer.method = getChannelsMethod;
        answer.action = action;
        answer.remoteExceptionCode = remoteCode;
        fixture->platform.scriptAnswer(answer);
    }
    static size_t channelRequests() {
        return ClientTests::requestsAt(fixture->platform, channelsService, getChannelsMethod).size();
    }

    static ClientTests::CClientFixture* fixture;
    QWidget window;
    QWidget* screenView = nullptr;
};

ClientTests::CClientFixture* PendingRequestViewControllerTest::fixture = nullptr;

TEST_F(PendingRequestViewControllerTest, ASuccessBringsTheTypedResponseAndTheSameHandleAndTheOverlayStays) {
    CChannelsScreen screen(*fixture->client);
    PendingRequestViewController bridge(&screen, QStringLiteral("Loading channels"));
    bridge.startInView(screenView);
    EXPECT_TRUE(bridge.view()->isVisible());
    // The call is made only once the overlay has faded in.
    EXPECT_TRUE(screen.calls.empty());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return screen.calls.size() == 2; }));

    EXPECT_EQ(screen.calls, (std::vector<std::string>{"make", "done"}));
    EXPECT_TRUE(screen.allOnMainThread);
    EXPECT_EQ(screen.doneHandle, screen.sentHandle);
    const auto* channels = screen.response.objectAs<CGlobalGetChannelsResponse>();
    ASSERT_NE(channels, nullptr);
    EXPECT_EQ(screen.pinnedOnHandle, channels);
    ASSERT_GE(channels->message().channels_size(), 1);
    EXPECT_TRUE(channels->message().channels(0).static_channel());
    EXPECT_EQ(bridge.failureAlert(), nullptr);
    EXPECT_TRUE(screen.overlayShownAtDone);

    // The bridge does not dismiss itself, however long it runs; the screen does.
    TestSupport::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(bridge.view()->isVisible());
    EXPECT_EQ(bridge.view()->parentWidget(), screenView);
    bridge.dismiss();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return overlayRemoved(bridge); }));
}

struct CFailureCase {
    const char* name;
    CScriptedAnswer::CAction action;
    uint32_t remoteCode;
    // Whether the screen has the optional remote-exception method, and its answer.
    std::optional<bool> screenHandlesRemote;
    std::vector<std::string> expectedCalls;
    // Null: no alert.
    const char* alertTitleKey;
    const char* alertMessageKey;
    const char* alertButtonKey;
};

TEST_F(PendingRequestViewControllerTest, FailuresAreRoutedByResponseCodeWithTheBridgesAlerts) {
    using Action = CScriptedAnswer::CAction;
    const CFailureCase cases[] = {
        {"failure", Action::Fail, 0, std::nullopt, {"make", "failed"}, "ALERT_RPC_FAILURE_TITLE",
         "ALERT_RPC_FAILURE_BODY", "ALERT_RPC_FAILURE_BUTTON"},
        {"unauthorized, no handler", Action::RemoteException, 1, std::nullopt, {"make"}, "ALERT_REMOTE_EXCEPTION_TITLE",
         "REMOTE_EXCEPTION_UNAUTHORIZED", "ALERT_REMOTE_EXCEPTION_BUTTON"},
        {"other code, no handler", Action::RemoteException, 9, std::nullopt, {"make"}, "ALERT_REMOTE_EXCEPTION_TITLE",
         "REMOTE_EXCEPTION_UNKNOWN", "ALERT_REMOTE_EXCEPTION_BUTTON"},
        {"handler answers no", Action::RemoteException, 1, false, {"make", "remote"}, "ALERT_REMOTE_EXCEPTION_TITLE",
         "REMOTE_EXCEPTION_UNAUTHORIZED", "ALERT_REMOTE_EXCEPTION_BUTTON"},
        {"handler answers yes", Action::RemoteException, 1, true, {"make", "remote"}, nullptr, nullptr, nullptr},
        {"server exception", Action::ServerException, 0, std::nullopt, {"make"}, "ALERT_SERVER_EXCEPTION_TITLE",
         "ALERT_SERVER_EXCEPTION_BODY", "ALERT_SERVER_EXCEPTION_BUTTON"},
    };
    for (const CFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.action, c.remoteCode);
        std::unique_ptr<CChannelsScreen> screen;
        CRemoteHandlingScreen* remoteScreen = nullptr;
        if (c.screenHandlesRemote) {
            remoteScreen = new CRemoteHandlingScreen(*fixture->client, *c.screenHandlesRemote);
            screen.reset(remoteScreen);
        } else {
            screen = std::make_unique<CChannelsScreen>(*fixture->client);
        }
        PendingRequestViewController bridge(screen.get());
        const size_t before = channelRequests();
        bridge.startInView(screenView);

        if (c.alertTitleKey) {
            ASSERT_TRUE(TestSupport::waitUntil([&] { return bridge.failureAlert() && bridge.failureAlert()->isVisible(); }));
            AlertView* alert = bridge.failureAlert();
            EXPECT_EQ(alert->text(), StringTable::text(table, c.alertTitleKey));
            EXPECT_EQ(alert->informativeText(), StringTable::text(table, c.alertMessageKey));
            ASSERT_EQ(alert->numberOfButtons(), 1);
            EXPECT_EQ(alert->buttonTitleAtIndex(0), StringTable::text(table, c.alertButtonKey));
            // The overlay stays under the alert until the alert is answered.
            EXPECT_TRUE(bridge.view()->isVisible());
            alert->clickButtonAtIndex(0);
        } else {
            ASSERT_TRUE(TestSupport::waitUntil([&] { return screen->calls.size() == c.expectedCalls.size(); }));
            EXPECT_EQ(bridge.failureAlert(), nullptr);
            EXPECT_TRUE(bridge.view()->isVisible());
            // A screen that dealt with the exception dismisses the overlay itself.
            bridge.dismiss();
        }
        EXPECT_TRUE(TestSupport::waitUntil([&] { return overlayRemoved(bridge); }));
        EXPECT_EQ(screen->calls, c.expectedCalls);
        EXPECT_TRUE(screen->allOnMainThread);
        EXPECT_EQ(channelRequests(), before + 1);
        if (c.action == Action::Fail) {
            // The screen heard of the failure before the alert was shown.
            EXPECT_FALSE(screen->alertShownAtFailure);
            EXPECT_EQ(screen->failedHandle, screen->sentHandle);
        }
        if (remoteScreen) {
            EXPECT_EQ(remoteScreen->remoteCode, static_cast<int>(c.remoteCode));
        }
    }
}

TEST_F(PendingRequestViewControllerTest, TheWorkerWaitsUntilTheScreenHasHandledTheResult) {
    CChannelsScreen first(*fixture->client);
    CChannelsScreen second(*fixture->client);
    PendingRequestViewController firstBridge(&first);
    PendingRequestViewController secondBridge(&second);
    bool secondAnsweredWhileFirstWasHandled = true;
    first.whileHandling = [&] {
        // The second call is answered at once, but its result comes through the client's worker,
        // which is held until this handler returns: spinning the main thread's events here
        // must not deliver it.
        const size_t before = channelRequests();
        second.requestChannels(&secondBridge);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return channelRequests() == before + 1; }));
        TestSupport::waitUntil([&] { return !second.calls.empty(); }, std::chrono::milliseconds(500));
        secondAnsweredWhileFirstWasHandled = !second.calls.empty();
    };
    firstBridge.startInView(nullptr);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !second.calls.empty(); }));
    EXPECT_FALSE(secondAnsweredWhileFirstWasHandled);
    EXPECT_EQ(first.calls, (std::vector<std::string>{"make", "done"}));
    EXPECT_EQ(second.calls, std::vector<std::string>{"done"});
    EXPECT_NE(second.response.objectAs<CGlobalGetChannelsResponse>(), nullptr);
}

TEST_F(PendingRequestViewControllerTest, TheOverlayCoversTheParentFromTheTopAndWithoutAParentHasNoFrame) {
    const struct {
        QRect parent;
        QRect overlay;
    } frames[] = {
        {QRect(0, 64, 320, 416), QRect(0, 0, 320, 480)},
        {QRect(0, 0, 320, 460), QRect(0, 0, 320, 460)},
        {QRect(10, 20, 300, 400), QRect(10, 0, 300, 420)},
        {QRect(0, -20, 320, 500), QRect(0, -20, 320, 500)},
    };
    for (const auto& frame : frames) {
        EXPECT_EQ(PendingRequestViewController::overlayFrame(frame.parent), frame.overlay);
    }

    // A bridge without a screen only shows and hides its overlay.
    CChannelsScreen screen(*fixture->client);
    PendingRequestViewController bridge(nullptr);
    bridge.startInView(screenView);
    EXPECT_EQ(bridge.view()->geometry(), QRect(0, 0, 320, 480));
    EXPECT_EQ(bridge.view()->parentWidget(), screenView);
    bridge.cancelPressed();

    bridge.setDelegate(&screen);
    bridge.startInView(nullptr);
    EXPECT_EQ(bridge.view()->geometry(), QRect());
    EXPECT_EQ(bridge.view()->parentWidget(), nullptr);
    // The call is still asked for once the (invisible) fade has run.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return screen.calls.size() == 2; }));
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"make", "done"}));
}

TEST_F(PendingRequestViewControllerTest, ACancelRemovesTheOverlayAtOnceAndTheLaterResultStillArrives) {
    CChannelsScreen screen(*fixture->client);
    screen.cancelAfterSending = true;
    PendingRequestViewController bridge(&screen);
    bridge.startInView(screenView);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return screen.calls.size() == 3; }));
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"make", "cancelled", "done"}));
    EXPECT_FALSE(screen.overlayShownAtCancel);
    EXPECT_EQ(screen.doneHandle, screen.sentHandle);
    EXPECT_NE(screen.response.objectAs<CGlobalGetChannelsResponse>(), nullptr);

    // Cancelled while fading in, a cycle makes no call.
    CChannelsScreen early(*fixture->client);
    PendingRequestViewController earlyBridge(&early);
    const size_t before = channelRequests();
    earlyBridge.startInView(screenView);
    earlyBridge.cancelPressed();
    EXPECT_TRUE(overlayRemoved(earlyBridge));
    TestSupport::waitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(early.calls, std::vector<std::string>{"cancelled"});
    EXPECT_EQ(channelRequests(), before);
}

TEST_F(PendingRequestViewControllerTest, AResultForAScreenOrBridgeThatIsGoneIsReleasedAndLogged) {
    TestSupport::CLogCapture errors(STDERR_FILENO);
    auto logged = [&](const std::string& fragment, size_t times) {
        return TestSupport::waitUntil([&] {
            const std::string text = errors.text();
            size_t found = 0;
            for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) {
                ++found;
            }
            return found >= times;
        });
    };

    // The screen goes while its bridge waits for the result; the bridge's overlay goes too.
    script(CScriptedAnswer::CAction::Fail);
    auto goneScreen = std::make_unique<CChannelsScreen>(*fixture->client);
    PendingRequestViewController bridge(goneScreen.get());
    bridge.view()->setParent(screenView);
    bridge.view()->show();
    goneScreen->requestChannels(&bridge);
    // Nothing is delivered before the main thread runs its events again.
    goneScreen.reset();
    EXPECT_TRUE(logged("RPC request bridge: the screen is gone; failure dropped", 1));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return overlayRemoved(bridge); }));
    EXPECT_EQ(bridge.failureAlert(), nullptr);

    // Qt deletes the screen view and the bridge with it.
    CChannelsScreen screen(*fixture->client);
    auto* ownerView = new QWidget(&window);
    auto* ownedBridge = new PendingRequestViewController(&screen, QString(), ownerView);
    screen.requestChannels(ownedBridge);
    delete ownerView;
    EXPECT_TRUE(logged("RPC request bridge: the screen of a call is gone; its result is released", 1));
    EXPECT_TRUE(screen.calls.empty());

    // The worker was let go: the next call is answered.
    CChannelsScreen next(*fixture->client);
    PendingRequestViewController nextBridge(&next);
    next.requestChannels(&nextBridge);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return next.calls.size() == 1; }));
}

} // namespace
