/*
 * Builds one test client from the client's own SSL RPC transport and records everything that
 * reaches it in a CSeen log that tests wait on. Connection reports from the transport go to
 * COwner, which logs each status update with its port and connection id. Calls the servers make
 * arrive at CServedCalls, which logs each request's bytes under the rpc's name, and answers to the
 * client's own calls are logged by CAnswerCallback. open, registerAccount and tuneFrequency each
 * count the matching lines before they act and then wait for one more, so repeated connections and
 * calls on one stack never match an older line. registerAndTune chains registration, tuning at the
 * control server and joining at the broadcast server that tuning names.
 */
#include "tests/tools/testplatform/ClientStackSupport.h"

#include "AudioBroadcastStartingRequest.pb.h"
#include "AudioBroadcastTerminatedRequest.pb.h"
#include "BroadcastNodeUpdateRequest.pb.h"
#include "BroadcastParticipantUpdateRequest.pb.h"
#include "BroadcastServerTuneRequest.pb.h"
#include "BroadcastServerTuneResponse.pb.h"
#include "FriendUpdate.pb.h"
#include "RegisterResponse.pb.h"
#include "ThreadServices/CConnectionStatusUpdateMessage.h"
#include "TuneRequest.pb.h"
#include "TuneResponse.pb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace TestPlatformTests {

void CSeen::add(const std::string& what, const std::string& bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_items.emplace_back(what, bytes);
    // Every waiter wakes and rescans the whole list, because each waiter looks for its own line
    // and count.
    m_changed.notify_all();
}

std::optional<std::string> CSeen::waitFor(const std::string& what) {
    return waitForNth(what, 1);
}

// The count is over the whole history, not over lines added after the call. A caller that expects
// a new line therefore reads count() first and asks for that number plus one.
std::optional<std::string> CSeen::waitForNth(const std::string& what, std::size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    std::optional<std::string> found;
    // The predicate is checked under the lock before any sleep, so a line that is already there
    // returns at once. If STACK_WAIT runs out first, found stays empty and the caller gets
    // nullopt.
    m_changed.wait_for(lock, STACK_WAIT, [&] {
        std::size_t seen = 0;
        for (const auto& [line, bytes] : m_items) {
            // Example: with items "tune answered", "keepalive", "tune answered" and count 2, seen
            // reaches 2 at the third item, and that item's bytes are returned.
            if (line == what && ++seen == count) {
                found = bytes;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::size_t CSeen::count(const std::string& what) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t seen = 0;
    for (const auto& item : m_items) {
        seen += item.first == what ? 1 : 0;
    }
    return seen;
}

// defineInputQueue gives the service the queue that the transport's outputs are connected to in
// the CClientStack constructor.
COwner::COwner(CSeen& seen) : CSymmetricService("StackOwner", 1), m_seen(seen) {
    defineInputQueue();
}

COwner::~COwner() {
    stop();
}

bool COwner::handleMessage(CServiceMessage* message) {
    // The unique_ptr deletes every message on return, whatever its type, so only status updates
    // leave a trace.
    std::unique_ptr<CServiceMessage> owned(message);
    if (message->getType() == CServiceMessage::TYPE_CONNECTION_STATUS_UPDATE) {
        const auto* update = static_cast<CConnectionStatusUpdateMessage*>(message);
        const CConnectionId id = update->getConnectionId();
        // The line reads "status <status> port <remote port>" and its bytes are the connection id
        // as decimal text. open builds the same line for status 0 and parses those bytes back with
        // stoul.
        m_seen.add("status " + std::to_string(update->getStatus()) + " port " +
                       std::to_string(id.getRemoteAddress().getPort()),
                   std::to_string(id.getId()));
    }
    return true;
}

int CServedCalls::whisperStarting(CRpcEndPoint*, CAudioBroadcastStartingRequest* request, RpcVoid*,
                                  CRpcServerHandle*) {
    // Each served call records the request's serialized bytes and returns 0 at once, without
    // filling a response. Tests parse the bytes back with parsed<>.
    m_seen.add("whisperStarting", request->message().SerializeAsString());
    return 0;
}

int CServedCalls::whisperTerminated(CRpcEndPoint*, CAudioBroadcastTerminatedRequest* request, RpcVoid*,
                                    CRpcServerHandle*) {
    m_seen.add("whisperTerminated", request->message().SerializeAsString());
    return 0;
}

int CServedCalls::keepalive(CRpcEndPoint*, CRpcVoid*, RpcVoid*, CRpcServerHandle*) {
    // keepalive and messageReceived take no request, so their lines carry the default empty bytes.
    m_seen.add("keepalive");
    return 0;
}

int CServedCalls::updateNode(CRpcEndPoint*, CBroadcastNodeUpdateRequest* request, RpcVoid*,
                             CRpcServerHandle*) {
    m_seen.add("updateNode", request->message().SerializeAsString());
    return 0;
}

int CServedCalls::updateParticipant(CRpcEndPoint*, CBroadcastParticipantUpdateRequest* request, RpcVoid*,
                                    CRpcServerHandle*) {
    m_seen.add("updateParticipant", request->message().SerializeAsString());
    return 0;
}

int CServedCalls::floorStarting(CRpcEndPoint*, CAudioBroadcastStartingRequest* request, RpcVoid*,
                                CRpcServerHandle*) {
    m_seen.add("floorStarting", request->message().SerializeAsString());
    return 0;
}

int CServedCalls::floorTerminated(CRpcEndPoint*, CAudioBroadcastTerminatedRequest* request, RpcVoid*,
                                  CRpcServerHandle*) {
    m_seen.add("floorTerminated", request->message().SerializeAsString());
    return 0;
}

int CServedCalls::updateFriend(CRpcEndPoint*, CFriendUpdate* request, RpcVoid*, CRpcServerHandle*) {
    m_seen.add("updateFriend", request->message().SerializeAsString());
    return 0;
}

int CServedCalls::messageReceived(CRpcEndPoint*, CRpcVoid*, RpcVoid*, CRpcServerHandle*) {
    m_seen.add("messageReceived");
    return 0;
}

std::string nextCallName() {
    // The counter is shared by every stack in the test program and is incremented atomically, so
    // the first call gets "call 1", the next "call 2", and no two answers share line names.
    static std::atomic<int> calls{0};
    return "call " + std::to_string(++calls);
}

CClientStack::CClientStack(const std::string& caFile) {
    m_settings.trustAnchorFile = caFile;
    m_settings.serverHostName = "localhost";
    // Both the received messages and the connection status reports go to the owner, which is how
    // open learns the connection id.
    transport.connectOutput(CCFSSLClientService::PORT_RECEIVED_MESSAGES, &m_owner);
    transport.connectOutput(CCFSSLClientService::PORT_CONNECTION_STATUS, &m_owner);
    transport.setService(&m_owner);
    // The owner starts before the transport, so it is already running when the transport's first
    // reports reach it.
    m_owner.start();
    transport.start();
    transport.setOption(1);
}

CClientStack::~CClientStack() {
    // Each end point was created with new in open and is let go by refRelease here. The transport
    // then stops before the owner, the reverse of the startup order.
    for (CConnectionRpcEndPoint* endPoint : m_endPoints) {
        endPoint->refRelease();
    }
    transport.stop();
    m_owner.stop();
}

CConnectionRpcEndPoint* CClientStack::open(uint16_t port) {
    const std::string opened = "status 0 port " + std::to_string(port);
    // Counting first makes a second connection to the same port wait for a second "status 0" line.
    // Example: with one such line already seen, before is 1 and the wait is for the 2nd.
    const std::size_t before = seen.count(opened);
    CSocketAddress address;
    address.setIp("127.0.0.1");
    address.setPort(port);
    // m_settings, with the trust anchor file and "localhost" as the server host name, is passed
    // for both settings arguments.
    transport.connect(address, &m_settings, &m_settings);
    const auto id = seen.waitForNth(opened, before + 1);
    if (!id) {
        return nullptr;
    }
    m_endPoints.push_back(new CConnectionRpcEndPoint(
        CConnectionId(static_cast<uint32_t>(std::stoul(*id)), address, ConnectionIdTypeTcp, 0)));
    return m_endPoints.back();
}

CConnectionRpcEndPoint* registerAccount(TestPlatform::CTestPlatform& platform, CClientStack& client,
                                        const std::string& name, uint32_t gandryId) {
    CConnectionRpcEndPoint* control = client.open(platform.controlPort());
    if (control == nullptr) {
        // ADD_FAILURE records a non-fatal failure, so the caller must check for null itself.
        ADD_FAILURE() << name << ": no control connection";
        return nullptr;
    }
    const std::size_t before = client.seen.count("register answered");
    // Every account is registered with the password "pw". The callback is created with new and
    // handed to the call.
    client.control.clientRegister(control, accountRequest(name, "pw"),
                                  new CAnswerCallback<CRegisterResponse>(client.seen, "register"));
    const auto registered = client.seen.waitForNth("register answered", before + 1);
    if (!registered) {
        ADD_FAILURE() << name << ": no register answer";
        return nullptr;
    }
    // A mismatched id only fails the expectation, and the control end point is still returned.
    EXPECT_EQ(gandryId, parsed<RegisterResponse>(*registered).gandry_id()) << name;
    return control;
}

CConnectionRpcEndPoint* tuneFrequency(CClientStack& client, CConnectionRpcEndPoint* control,
                                      uint32_t gandryId, uint32_t frequency) {
    const std::size_t before = client.seen.count("tune answered");
    TuneRequest tune;
    tune.set_frequency(frequency);
    // The tune answer names the broadcast server, whose port the next step connects to.
    client.channels.tune(control, tune, new CAnswerCallback<CTuneResponse>(client.seen, "tune"));
    const auto tuned = client.seen.waitForNth("tune answered", before + 1);
    if (!tuned) {
        ADD_FAILURE() << gandryId << ": no tune answer";
        return nullptr;
    }
    const TuneResponse response = parsed<TuneResponse>(*tuned);
    CConnectionRpcEndPoint* broadcast =
        client.open(static_cast<uint16_t>(response.broadcast_server_address().port()));
    if (broadcast == nullptr) {
        ADD_FAILURE() << gandryId << ": no broadcast connection";
        return nullptr;
    }
    const std::size_t joins = client.seen.count("broadcast tune codes");
    BroadcastServerTuneRequest join;
    // The frequency from the tune response is sent as the broadcast node id, together with the
    // caller's gandry id.
    join.set_node_id(response.frequency());
    join.set_gandry_id(gandryId);
    client.broadcast.tune(broadcast, join,
                          new CAnswerCallback<CBroadcastServerTuneResponse>(client.seen, "broadcast tune"));
    // "0 0" is response code 0 and remote exception 0, in CAnswerCallback's format. On a timeout
    // the empty string fails the expectation, but the broadcast end point is still returned.
    EXPECT_EQ("0 0", client.seen.waitForNth("broadcast tune codes", joins + 1).value_or(""));
    return broadcast;
}

CConnectionRpcEndPoint* registerAndTune(TestPlatform::CTestPlatform& platform, CClientStack& client,
                                        const std::string& name, uint32_t gandryId) {
    CConnectionRpcEndPoint* control = registerAccount(platform, client, name, gandryId);
    // Registration failure skips tuning. Every caller of this function tunes to frequency 100.
    return control == nullptr ? nullptr : tuneFrequency(client, control, gandryId, 100);
}

} // namespace TestPlatformTests
