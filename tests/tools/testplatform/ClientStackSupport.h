#pragma once

// One client assembled as the client core assembles it, for tests that drive the platform with
// the client's own stack: the SSL RPC transport, the generated client stubs of every service the
// client calls, and served implementations of the services the servers call on the client.

#include "tests/tools/testplatform/PlatformTestSupport.h"

#include "BroadcastClientService.zelk.h"
#include "ChannelAdminAttributesService.zelk.h"
#include "ClientBroadcastService.zelk.h"
#include "ClientFacebookService.zelk.h"
#include "ClientFrequencyExtendedAttributesService.zelk.h"
#include "ClientGandryAdminService.zelk.h"
#include "ClientGandryFriendsService.zelk.h"
#include "ClientGandryMessageLogService.zelk.h"
#include "ClientGandryService.zelk.h"
#include "ClientGandryVoteoutService.zelk.h"
#include "ClientServerService.zelk.h"
#include "GandryClientAudioRecordingService.zelk.h"
#include "GandryClientFrequencyBanListService.zelk.h"
#include "GandryClientFrequencyLocksService.zelk.h"
#include "GandryClientFriendsService.zelk.h"
#include "GandryClientMessageLogService.zelk.h"
#include "GandryClientService.zelk.h"
#include "GandryGlobalsService.zelk.h"
#include "Platform/CStreamSettings.h"
#include "Rpc/CCFSSLRpcClientService.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRpcClientHandle.h"
#include "Rpc/CRpcTypedCallback.h"
#include "RpcRemoteExceptionPinBoard.zelk.h"
#include "ThreadServices/CSymmetricService.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace TestPlatformTests {

inline constexpr auto STACK_WAIT = std::chrono::seconds(30);

// Lines of what reached one client, each with the bytes it carried, waited on by the test.
class CSeen {
public:
    void add(const std::string& what, const std::string& bytes = std::string());
    // The bytes of the first line equal to what, once it is there.
    std::optional<std::string> waitFor(const std::string& what);
    // The bytes of the count-th line (from 1) equal to what, once there are that many.
    std::optional<std::string> waitForNth(const std::string& what, std::size_t count);
    // How many lines equal what right now.
    std::size_t count(const std::string& what);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<std::string, std::string>> m_items;
};

// Records a call's answer as three lines: "<name> answered" with the response's bytes,
// "<name> codes" with "<response code> <remote exception>" and "<name> pin board" with the
// exception pin board's bytes (empty when there is none).
template <class TResponse> class CAnswerCallback : public CRpcTypedCallback<TResponse> {
public:
    CAnswerCallback(CSeen& seen, std::string name) : m_seen(seen), m_name(std::move(name)) {}
    void invoke(CRpcClientHandle* handle) override {
        std::string pinBoard;
        if (handle->getExceptionPinBoard() != nullptr) {
            pinBoard = handle->getExceptionPinBoard()->message().SerializePartialAsString();
        }
        std::string bytes;
        if (this->response != nullptr) {
            bytes = this->response->message().SerializePartialAsString();
        }
        m_seen.add(m_name + " answered", bytes);
        m_seen.add(m_name + " codes", std::to_string(handle->getResponseCode()) + " " +
                                          std::to_string(handle->getRemoteException()));
        m_seen.add(m_name + " pin board", pinBoard);
    }

private:
    CSeen& m_seen;
    std::string m_name;
};

// The client core's stand-in: target of the transport and receiver of its connection reports,
// seen as "status <status> port <port>" with the connection id.
class COwner : public CSymmetricService {
public:
    explicit COwner(CSeen& seen);
    ~COwner() override;

protected:
    bool handleMessage(CServiceMessage* message) override;

private:
    CSeen& m_seen;
};

// The calls the servers make on the client, answered at once and seen by the rpc's name with
// the request's bytes.
class CServedCalls : public CClientGandryServiceImpl,
                     public CClientBroadcastServiceImpl,
                     public CClientGandryFriendsServiceImpl,
                     public CClientGandryMessageLogServiceImpl {
public:
    explicit CServedCalls(CSeen& seen) : m_seen(seen) {}
    int whisperStarting(CRpcEndPoint*, CAudioBroadcastStartingRequest* request, RpcVoid*,
                        CRpcServerHandle*) override;
    int whisperTerminated(CRpcEndPoint*, CAudioBroadcastTerminatedRequest* request, RpcVoid*,
                          CRpcServerHandle*) override;
    int keepalive(CRpcEndPoint*, CRpcVoid*, RpcVoid*, CRpcServerHandle*) override;
    int updateNode(CRpcEndPoint*, CBroadcastNodeUpdateRequest* request, RpcVoid*, CRpcServerHandle*) override;
    int updateParticipant(CRpcEndPoint*, CBroadcastParticipantUpdateRequest* request, RpcVoid*,
                          CRpcServerHandle*) override;
    int floorStarting(CRpcEndPoint*, CAudioBroadcastStartingRequest* request, RpcVoid*,
                      CRpcServerHandle*) override;
    int floorTerminated(CRpcEndPoint*, CAudioBroadcastTerminatedRequest* request, RpcVoid*,
                        CRpcServerHandle*) override;
    int updateFriend(CRpcEndPoint*, CFriendUpdate* request, RpcVoid*, CRpcServerHandle*) override;
    int messageReceived(CRpcEndPoint*, CRpcVoid*, RpcVoid*, CRpcServerHandle*) override;

private:
    CSeen& m_seen;
};

// One client: owner, transport, the services it calls and the services it serves, all on the
// transport's controller.
class CClientStack {
public:
    explicit CClientStack(const std::string& caFile);
    ~CClientStack();

    // Opens a connection to the platform's port; null when it was not established in time.
    CConnectionRpcEndPoint* open(uint16_t port);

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
    CGandryGlobalsService globals{0, &transport};
    CGandryClientFriendsService friends{0, &transport};
    CGandryClientMessageLogService messageLog{0, &transport};
    CGandryClientAudioRecordingService recordings{0, &transport};
    CClientFacebookService facebook{0, &transport};
    CChannelAdminAttributesService adminAttributes{0, &transport};
    CClientGandryAdminService admins{0, &transport};
    CClientGandryVoteoutService voteout{0, &transport};
    CGandryClientFrequencyLocksService locks{0, &transport};
    CGandryClientFrequencyBanListService banList{0, &transport};
    CClientFrequencyExtendedAttributesService extendedAttributes{0, &transport};
    CClientGandryService servedControl{1, &transport, &served};
    CClientBroadcastService servedBroadcast{1, &transport, &served};
    CClientGandryFriendsService servedFriends{1, &transport, &served};
    CClientGandryMessageLogService servedMessageLog{1, &transport, &served};
};

// What one call's callback saw: "<response code> <remote exception>" ("no answer" when none came
// in time), the response's bytes and the exception pin board's bytes.
struct CAnswer {
    std::string codes;
    std::string bytes;
    std::string pinBoard;
};

// A call name no other call of the test program has had, for the lines of its answer.
std::string nextCallName();

// Makes one call with a callback of its own and waits for its answer.
template <class TResponse> CAnswer ask(CClientStack& client, const std::function<void(CRpcCallback*)>& send) {
    const std::string name = nextCallName();
    send(new CAnswerCallback<TResponse>(client.seen, name));
    CAnswer answer;
    const auto codes = client.seen.waitFor(name + " codes");
    if (!codes) {
        answer.codes = "no answer";
        return answer;
    }
    answer.codes = *codes;
    answer.bytes = client.seen.waitFor(name + " answered").value_or("");
    answer.pinBoard = client.seen.waitFor(name + " pin board").value_or("");
    return answer;
}

// Registers on the control server as the account; the control end point, or null (with a test
// failure) when that does not work.
CConnectionRpcEndPoint* registerAccount(TestPlatform::CTestPlatform& platform, CClientStack& client,
                                        const std::string& name, uint32_t gandryId);
// Tunes the frequency at the control server and then at the broadcast server it names; the
// broadcast end point, or null (with a test failure).
CConnectionRpcEndPoint* tuneFrequency(CClientStack& client, CConnectionRpcEndPoint* control,
                                      uint32_t gandryId, uint32_t frequency);
// Both of the above, for frequency 100.
CConnectionRpcEndPoint* registerAndTune(TestPlatform::CTestPlatform& platform, CClientStack& client,
                                        const std::string& name, uint32_t gandryId);

} // namespace TestPlatformTests
