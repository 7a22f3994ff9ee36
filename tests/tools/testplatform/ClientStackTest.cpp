// The platform driven by the client's own stack: the SSL RPC transport, the generated client
// stubs of the control and broadcast services, and served implementations of the services the
// servers call on the client.

#include "tests/tools/testplatform/PlatformTestSupport.h"

#include "AudioBroadcastRequest.pb.h"
#include "AudioBroadcastResponse.pb.h"
#include "AudioBroadcastTerminateRequest.pb.h"
#include "BroadcastClientService.zelk.h"
#include "BroadcastParticipantUpdateRequest.pb.h"
#include "BroadcastServerTuneResponse.pb.h"
#include "ClientBroadcastService.zelk.h"
#include "ClientGandryService.zelk.h"
#include "ClientServerService.zelk.h"
#include "FacebookRootCause.pb.h"
#include "GandryClientService.zelk.h"
#include "Platform/CStreamSettings.h"
#include "RegisterResponse.pb.h"
#include "Rpc/CCFSSLRpcClientService.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRpcClientHandle.h"
#include "Rpc/CRpcTypedCallback.h"
#include "RpcRemoteExceptionPinBoard.zelk.h"
#include "ThreadServices/CConnectionStatusUpdateMessage.h"
#include "ThreadServices/CSymmetricService.h"
#include "TuneResponse.pb.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>

using namespace TestPlatformTests;
using TestPlatform::CAccountBook;
using TestPlatform::CPlatformOptions;
using TestPlatform::CTestPlatform;

namespace {

constexpr auto WAIT = std::chrono::seconds(30);

// Lines of what reached one client, each with the bytes it carried, waited on by the test.
class CSeen {
public:
    void add(const std::string& what, const std::string& bytes = std::string()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.emplace_back(what, bytes);
        m_changed.notify_all();
    }
    // The bytes of the first line equal to what, once it is there.
    std::optional<std::string> waitFor(const std::string& what) {
        std::unique_lock<std::mutex> lock(m_mutex);
        std::optional<std::string> found;
        m_changed.wait_for(lock, WAIT, [&] {
            for (const auto& [line, bytes] : m_items) {
                if (line == what) {
                    found = bytes;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<std::string, std::string>> m_items;
};

// What one call's answer was, as its typed callback saw it.
struct CAnswer {
    int responseCode = -1;
    int remoteException = -1;
    std::string response;
    std::string pinBoard;
};

template <class TResponse> class CAnswerCallback : public CRpcTypedCallback<TResponse> {
public:
    CAnswerCallback(CSeen& seen, std::string name) : m_seen(seen), m_name(std::move(name)) {}
    void invoke(CRpcClientHandle* handle) override {
        std::string pinBoard;
        if (handle->getExceptionPinBoard() != nullptr) {
            pinBoard = handle->getExceptionPinBoard()->message().SerializePartialAsString();
        }
        m_seen.add(m_name + " answered", this->response->message().SerializePartialAsString());
        m_seen.add(m_name + " codes", std::to_string(handle->getResponseCode()) + " " +
                                          std::to_string(handle->getRemoteException()));
        m_seen.add(m_name + " pin board", pinBoard);
    }

private:
    CSeen& m_seen;
    std::string m_name;
};

// The client core's stand-in: target of the transport and receiver of its connection reports.
class COwner : public CSymmetricService {
public:
    explicit COwner(CSeen& seen) : CSymmetricService("StackOwner", 1), m_seen(seen) { defineInputQueue(); }
    ~COwner() override { stop(); }

protected:
    bool handleMessage(CServiceMessage* message) override {
        std::unique_ptr<CServiceMessage> owned(message);
        if (message->getType() == CServiceMessage::TYPE_CONNECTION_STATUS_UPDATE) {
            const auto* update = static_cast<CConnectionStatusUpdateMessage*>(message);
            const CConnectionId id = update->getConnectionId();
            m_seen.add("status " + std::to_string(update->getStatus()) + " port " +
                           std::to_string(id.getRemoteAddress().getPort()),
                       std::to_string(id.getId()));
        }
        return true;
    }

private:
    CSeen& m_seen;
};

// The calls the servers make on the client, answered at once.
class CServedCalls : public CClientGandryServiceImpl, public CClientBroadcastServiceImpl {
public:
    explicit CServedCalls(CSeen& seen) : m_seen(seen) {}
    int whisperStarting(CRpcEndPoint*, CAudioBroadcastStartingRequest* request, RpcVoid*,
                        CRpcServerHandle*) override {
        m_seen.add("whisperStarting", request->message().SerializeAsString());
        return 0;
    }
    int whisperTerminated(CRpcEndPoint*, CAudioBroadcastTerminatedRequest* request, RpcVoid*,
                          CRpcServerHandle*) override {
        m_seen.add("whisperTerminated", request->message().SerializeAsString());
        return 0;
    }
    int keepalive(CRpcEndPoint*, CRpcVoid*, RpcVoid*, CRpcServerHandle*) override {
        m_seen.add("keepalive");
        return 0;
    }
    int updateNode(CRpcEndPoint*, CBroadcastNodeUpdateRequest*, RpcVoid*, CRpcServerHandle*) override {
        m_seen.add("updateNode");
        return 0;
    }
    int updateParticipant(CRpcEndPoint*, CBroadcastParticipantUpdateRequest* request, RpcVoid*,
                          CRpcServerHandle*) override {
        m_seen.add("updateParticipant", request->message().SerializeAsString());
        return 0;
    }
    int floorStarting(CRpcEndPoint*, CAudioBroadcastStartingRequest* request, RpcVoid*,
                      CRpcServerHandle*) override {
        m_seen.add("floorStarting", request->message().SerializeAsString());
        return 0;
    }
    int floorTerminated(CRpcEndPoint*, CAudioBroadcastTerminatedRequest* request, RpcVoid*,
                        CRpcServerHandle*) override {
        m_seen.add("floorTerminated", request->message().SerializeAsString());
        return 0;
    }

private:
    CSeen& m_seen;
};

// One client as the client core assembles it: owner, transport, the services it calls and
// the services it serves, all on the transport's controller.
class CClientStack {
public:
    explicit CClientStack(const std::string& caFile) {
        m_settings.trustAnchorFile = caFile;
        m_settings.serverHostName = "localhost";
        transport.connectOutput(CCFSSLClientService::PORT_RECEIVED_MESSAGES, &m_owner);
        transport.connectOutput(CCFSSLClientService::PORT_CONNECTION_STATUS, &m_owner);
        transport.setService(&m_owner);
        m_owner.start();
        transport.start();
        transport.setOption(1);
    }
    ~CClientStack() {
        for (CConnectionRpcEndPoint* endPoint : m_endPoints) {
            endPoint->refRelease();
        }
        transport.stop();
        m_owner.stop();
    }

    // Opens a connection to the platform's port; null when it was not established in time.
    CConnectionRpcEndPoint* open(uint16_t port) {
        CSocketAddress address;
        address.setIp("127.0.0.1");
        address.setPort(port);
        transport.connect(address, &m_settings, &m_settings);
        const auto id = seen.waitFor("status 0 port " + std::to_string(port));
        if (!id) {
            return nullptr;
        }
        m_endPoints.push_back(new CConnectionRpcEndPoint(
            CConnectionId(static_cast<uint32_t>(std::stoul(*id)), address, ConnectionIdTypeTcp, 0)));
        return m_endPoints.back();
    }

    CSeen seen;

private:
    COwner m_owner{seen};
    Platform::CStreamSettings m_settings;
    std::vector<CConnectionRpcEndPoint*> m_endPoints;

public:
    CCFSSLRpcClientService transport{"gandry"};
    CServedCalls served{seen};
    CGandryClientService control{0, &transport};
    CClientServerService channels{0, &transport};
    CBroadcastClientService broadcast{0, &transport};
    CClientGandryService servedControl{1, &transport, &served};
    CClientBroadcastService servedBroadcast{1, &transport, &served};
};

class ClientStackTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::istringstream accounts("account alice pw id=1\naccount bob pw id=2\n");
        CPlatformOptions options;
        options.accounts = CAccountBook::parse(accounts);
        platform = std::make_unique<CTestPlatform>(options);
        platform->start();
    }

    std::unique_ptr<CTestPlatform> platform;
};

// Registers and tunes 100 through the stubs; returns the broadcast end point.
CConnectionRpcEndPoint* registerAndTune(CTestPlatform& platform, CClientStack& client,
                                        const std::string& name, uint32_t gandryId) {
    CConnectionRpcEndPoint* control = client.open(platform.controlPort());
    if (control == nullptr) {
        ADD_FAILURE() << name << ": no control connection";
        return nullptr;
    }
    client.control.clientRegister(control, accountRequest(name, "pw"),
                                  new CAnswerCallback<CRegisterResponse>(client.seen, "register"));
    const auto registered = client.seen.waitFor("register answered");
    EXPECT_TRUE(registered);
    EXPECT_EQ(gandryId, parsed<RegisterResponse>(registered.value_or("")).gandry_id());

    TuneRequest tune;
    tune.set_frequency(100);
    client.channels.tune(control, tune, new CAnswerCallback<CTuneResponse>(client.seen, "tune"));
    const auto tuned = client.seen.waitFor("tune answered");
    if (!tuned) {
        ADD_FAILURE() << name << ": no tune answer";
        return nullptr;
    }
    const TuneResponse response = parsed<TuneResponse>(*tuned);
    CConnectionRpcEndPoint* broadcast =
        client.open(static_cast<uint16_t>(response.broadcast_server_address().port()));
    if (broadcast == nullptr) {
        ADD_FAILURE() << name << ": no broadcast connection";
        return nullptr;
    }
    BroadcastServerTuneRequest join;
    join.set_node_id(response.frequency());
    join.set_gandry_id(gandryId);
    client.broadcast.tune(broadcast, join,
                          new CAnswerCallback<CBroadcastServerTuneResponse>(client.seen, "broadcast tune"));
    EXPECT_EQ("0 0", client.seen.waitFor("broadcast tune codes").value_or(""));
    return broadcast;
}

TEST_F(ClientStackTest, RegistersTunesAndSharesTheFloorThroughTheGeneratedStubs) {
    CClientStack alice(platform->caFile());
    CClientStack bob(platform->caFile());
    CConnectionRpcEndPoint* aliceFloor = registerAndTune(*platform, alice, "alice", 1);
    ASSERT_NE(nullptr, aliceFloor);
    CConnectionRpcEndPoint* bobFloor = registerAndTune(*platform, bob, "bob", 2);
    ASSERT_NE(nullptr, bobFloor);
    const auto joined = alice.seen.waitFor("updateParticipant");
    ASSERT_TRUE(joined);
    EXPECT_EQ(2u, parsed<BroadcastParticipantUpdateRequest>(*joined).updates(0).gandry_id());

    AudioBroadcastRequest floor;
    floor.set_destination_id(100);
    alice.broadcast.requestFloor(aliceFloor, floor,
                                 new CAnswerCallback<CAudioBroadcastResponse>(alice.seen, "floor"));
    const auto granted = alice.seen.waitFor("floor answered");
    ASSERT_TRUE(granted);
    const uint32_t messageId = parsed<AudioBroadcastResponse>(*granted).message_id();
    EXPECT_NE(0u, messageId);
    const auto starting = bob.seen.waitFor("floorStarting");
    ASSERT_TRUE(starting);
    EXPECT_EQ(messageId, parsed<AudioBroadcastStartingRequest>(*starting).message_id());

    bob.broadcast.requestFloor(bobFloor, floor,
                               new CAnswerCallback<CAudioBroadcastResponse>(bob.seen, "floor"));
    EXPECT_EQ("2 2", bob.seen.waitFor("floor codes").value_or(""));

    AudioBroadcastTerminateRequest release;
    release.set_message_id(messageId);
    alice.broadcast.releaseFloor(aliceFloor, release, nullptr);
    const auto ended = bob.seen.waitFor("floorTerminated");
    ASSERT_TRUE(ended);
    EXPECT_EQ(AUDIO_BROADCAST_TERMINATION_CAUSE_REQUEST,
              parsed<AudioBroadcastTerminatedRequest>(*ended).cause());
}

TEST_F(ClientStackTest, RefusalsAndServerCallsTravelThroughTheClientTransport) {
    CClientStack client(platform->caFile());
    CConnectionRpcEndPoint* control = client.open(platform->controlPort());
    ASSERT_NE(nullptr, control);
    client.control.clientRegister(control, facebookRequest("UNKNOWN-TOKEN"),
                                  new CAnswerCallback<CRegisterResponse>(client.seen, "refused"));
    EXPECT_EQ("2 1", client.seen.waitFor("refused codes").value_or(""));
    const auto pinBoard = client.seen.waitFor("refused pin board");
    ASSERT_TRUE(pinBoard);
    EXPECT_EQ(FACEBOOK_SIGNIN_FAILED_BAD_TOKEN,
              parsed<RpcRemoteExceptionPinBoard>(*pinBoard).GetExtension(facebook_root_cause));

    client.control.clientRegister(control, accountRequest("alice", "pw"),
                                  new CAnswerCallback<CRegisterResponse>(client.seen, "register"));
    ASSERT_EQ("0 0", client.seen.waitFor("register codes").value_or(""));
    const int connection = platform->controlConnectionOf(1);
    ASSERT_GE(connection, 0);
    const uint32_t call = platform->callClient(connection, clientGandryService, 2, RpcVoid());
    ASSERT_NE(0u, call);
    EXPECT_TRUE(client.seen.waitFor("keepalive"));
    const auto answer = platform->waitForClientAnswer(connection, call, WAIT);
    ASSERT_TRUE(answer);
    EXPECT_EQ(0u, answer->responseCode);

    ASSERT_TRUE(platform->dropConnection(connection));
    EXPECT_TRUE(client.seen.waitFor("status 1 port " + std::to_string(platform->controlPort())));
}

} // namespace
