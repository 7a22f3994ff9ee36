// The RPC transport over real TLS on 127.0.0.1: calls through the generated stubs, calls from
// the peer, what is dropped without an answer, and how the end of a connection is held back.
// The peer is written here: its own framing over the test TLS server and its own RpcMessage
// handling with the schema's generated classes.

#include "Rpc/CCFSSLRpcClientService.h"
#include "GandryClientService.zelk.h"
#include "Platform/CStreamSettings.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRpcEnvelope.h"
#include "Rpc/CRpcException.h"
#include "Rpc/CRpcResponseEnvelope.h"
#include "Rpc/CRpcServerHandle.h"
#include "ThreadServices/CCFConnectionStatusUpdateMessage.h"
#include "ThreadServices/CMessage.h"
#include "ThreadServices/CMessagePacketMessage.h"
#include "ThreadServices/CServicePerformAction.h"
#include "ThreadServices/CSymmetricService.h"
#include "tests/Rpc/SchemaTestSupport.h"
#include "tests/Rpc/support/RpcTestDoubles.h"
#include "tests/support/CLogCapture.h"
#include "tests/support/CTestTlsServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using SchemaTest::bytes;
using SchemaTest::hex;
using TestSupport::CTestTlsPeer;
using TestSupport::CTestTlsServer;

namespace {

constexpr auto WAIT = std::chrono::seconds(60);
const char* const SERVICE = "GandryClientService";

// One line of what happened, in the order the threads saw it.
class CEventLog {
public:
    void add(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
        changed.notify_all();
    }
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    bool waitFor(const std::string& prefix) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, WAIT, [&] { return indexLocked(prefix) >= 0; });
    }
    int indexOf(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(mutex);
        return indexLocked(prefix);
    }

private:
    int indexLocked(const std::string& prefix) const {
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i].rfind(prefix, 0) == 0) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
};

// The client core's stand-in: the target service of the transport and the receiver of its
// ports 2 and 3. It writes what reaches it into the event log.
class COwner : public CSymmetricService {
public:
    explicit COwner(CEventLog& log) : CSymmetricService("TestOwner", 1), events(log) { defineInputQueue(); }
    ~COwner() override { stop(); }

    // Returns once everything posted to the owner before this call has been processed.
    void barrier() {
        struct CNothing {
            void run() {}
        } nothing;
        performAction(new CAction<CNothing>(&nothing, &CNothing::run), true);
    }

protected:
    bool handleMessage(CServiceMessage* message) override {
        std::unique_ptr<CServiceMessage> owned(message);
        if (message->getType() == CServiceMessage::TYPE_CONNECTION_STATUS_UPDATE) {
            auto* update = static_cast<CConnectionStatusUpdateMessage*>(message);
            auto* withError = dynamic_cast<CCFConnectionStatusUpdateMessage*>(message);
            events.add("status " + std::to_string(update->getStatus()) + " id " +
                       std::to_string(update->getConnectionId().getId()) + " cause " +
                       std::to_string(update->getFailureCause()) + " error [" +
                       (withError != nullptr ? withError->getError() : std::string("-")) + "]");
        } else if (message->getType() == CServiceMessage::TYPE_PACKET) {
            CMessage* carried = static_cast<CMessagePacketMessage*>(message)->getMessage();
            events.add("packet " + hex(std::string(reinterpret_cast<const char*>(carried->getBytes()),
                                                   carried->getSize())));
        }
        return true;
    }

private:
    CEventLog& events;
};

// The transport with two windows for the tests: what it transmits, and the moment the
// connection service reports an end to it.
class CObservedTransport : public CCFSSLRpcClientService {
public:
    explicit CObservedTransport(CEventLog& log) : CCFSSLRpcClientService("gandry"), events(log) {}

    void transmit(CRpcEndPoint* endPoint, CRpcEnvelope* envelope) override {
        events.add("transmit type " + std::to_string(envelope->getType()) + " id " +
                   std::to_string(envelope->getRequestId()));
        CCFSSLRpcClientService::transmit(endPoint, envelope);
    }
    void reportEnd(const CConnectionId& id, int status, ConnectionFailureCause cause,
                   const Platform::CStreamError* error) {
        onConnectionStatus(id, status, cause, error);
    }

protected:
    void onConnectionStatus(const CConnectionId& id, int status, ConnectionFailureCause cause,
                            const Platform::CStreamError* error) override {
        events.add("end reported by the connection service, error [" +
                   (error != nullptr ? error->description : "-") + "]");
        CCFSSLRpcClientService::onConnectionStatus(id, status, cause, error);
    }

private:
    CEventLog& events;
};

// Serves GandryClientService on the owner's thread. A registration is answered at once, or
// kept for a later answer when the test asks for that.
class CServedService : public CGandryClientServiceImpl {
public:
    explicit CServedService(CEventLog& log) : events(log) {}
    ~CServedService() override {
        if (kept != nullptr) {
            kept->refRelease();
        }
    }

    int clientRegister(CRpcEndPoint*, CRegisterRequest*, RegisterResponse* response,
                       CRpcServerHandle* handle) override {
        events.add("serving clientRegister");
        if (keepNext) {
            keepNext = false;
            handle->refRetain();
            kept = handle;
            return 1;
        }
        response->set_gandry_id(300);
        response->set_username("al");
        return 0;
    }
    int setActivityState(CRpcEndPoint*, CSetActivityStateRequest*, RpcVoid*, CRpcServerHandle*) override {
        return 0;
    }
    int setAudioState(CRpcEndPoint*, CSetAudioStateRequest*, RpcVoid*, CRpcServerHandle*) override {
        return 0;
    }
    int keepalive(CRpcEndPoint*, CRpcVoid*, RpcVoid*, CRpcServerHandle*) override {
        events.add("serving keepalive");
        return 0;
    }

    // Answers the kept registration; on the owner's thread, like every answer.
    void answerKept() {
        RegisterResponse response;
        response.set_gandry_id(301);
        response.set_username("late");
        kept->getResponseEnvelope().serializeResponse(response);
        service->sendResponse(kept);
        kept->refRelease();
        kept = nullptr;
    }

    bool keepNext = false;
    CGandryClientService* service = nullptr;

private:
    CEventLog& events;
    CRpcServerHandle* kept = nullptr;
};

using TestSupport::CLogCapture;

// One transport message as the peer reads or writes it.
struct CWireMessage {
    std::string frame; // the whole frame, start byte and length included
    std::string header;
    std::string payload;
};

// The peer's framing: 'f' and a 16-bit length for the frames it sends; both forms read.
std::string frameOf(const std::string& body) {
    std::string frame = "f";
    frame.push_back(static_cast<char>(body.size() >> 8));
    frame.push_back(static_cast<char>(body.size()));
    return frame + body;
}

// A reliable transport message: version 1, type, flags, sequence number, payload.
std::string transportMessage(int type, int flags, uint32_t sequence, const std::string& payload) {
    std::string body{1, static_cast<char>(type), static_cast<char>(flags)};
    for (int shift = 24; shift >= 0; shift -= 8) {
        body.push_back(static_cast<char>(sequence >> shift));
    }
    return body + payload;
}

bool readMessage(CTestTlsPeer& peer, CWireMessage& out) {
    std::string start = peer.read(1);
    if (start.size() != 1 || (start[0] != 'f' && start[0] != 'g')) {
        return false;
    }
    std::string length = peer.read(start[0] == 'f' ? 2 : 4);
    uint32_t n = 0;
    for (unsigned char c : length) {
        n = (n << 8) | c;
    }
    std::string body = peer.read(n);
    if (body.size() != n || n < 7) {
        return false;
    }
    out.frame = start + length + body;
    out.header = body.substr(0, 7);
    out.payload = body.substr(7);
    return true;
}

CSocketAddress loopback(uint16_t port) {
    CSocketAddress address;
    address.setIp("127.0.0.1");
    address.setPort(port);
    return address;
}

class CCFSSLRpcClientServiceTest : public testing::Test {
protected:
    void SetUp() override {
        transport.connectOutput(CCFSSLClientService::PORT_RECEIVED_MESSAGES, &owner);
        transport.connectOutput(CCFSSLClientService::PORT_CONNECTION_STATUS, &owner);
        transport.setService(&owner);
        client = std::make_unique<CGandryClientService>(0, &transport);
        served = std::make_unique<CGandryClientService>(1, &transport, &implementation);
        implementation.service = served.get();
        owner.start();
        transport.start();
        transport.setOption(1);

        Platform::CStreamSettings settings;
        settings.trustAnchorFile = server.caFile();
        settings.serverHostName = "localhost";
        transport.connect(loopback(server.port()), &settings, &settings);
        peer = server.accept();
        ASSERT_NE(peer, nullptr) << server.lastError();
        ASSERT_TRUE(events.waitFor("status 0 "));
        connectionId = std::stoul(events.all()[static_cast<size_t>(events.indexOf("status 0 "))].substr(12));
        endPoint = new CConnectionRpcEndPoint(
            CConnectionId(connectionId, loopback(server.port()), ConnectionIdTypeTcp, 0));
    }
    void TearDown() override {
        transport.stop();
        owner.stop();
        client.reset();
        served.reset();
        if (endPoint != nullptr) {
            endPoint->refRelease();
        }
    }

    void peerSends(int flags, uint32_t sequence, const std::string& payload) {
        ASSERT_TRUE(peer->write(frameOf(transportMessage(CMessage::TYPE_RPC, flags, sequence, payload))));
    }

    // The next message from the client, as an RpcMessage.
    RpcMessage peerReads(CWireMessage* raw = nullptr) {
        CWireMessage message;
        EXPECT_TRUE(readMessage(*peer, message)) << peer->lastError();
        if (raw != nullptr) {
            *raw = message;
        }
        return RpcTest::parseRpcMessage(message.payload);
    }

    CEventLog events;
    COwner owner{events};
    CObservedTransport transport{events};
    CServedService implementation{events};
    std::unique_ptr<CGandryClientService> client;
    std::unique_ptr<CGandryClientService> served;
    CTestTlsServer server;
    std::unique_ptr<CTestTlsPeer> peer;
    uint32_t connectionId = 0;
    CConnectionRpcEndPoint* endPoint = nullptr;
};

size_t countLines(const std::vector<std::string>& lines, const std::string& fragment) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(fragment) != std::string::npos;
    }));
}

bool waitUntil(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + WAIT;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace

TEST_F(CCFSSLRpcClientServiceTest, CallsGoOutThroughTheStubAndTheirAnswersReachTheCallbacks) {
    auto registered = std::make_shared<RpcTest::CCallRecord>();
    auto kept = std::make_shared<RpcTest::CCallRecord>();
    RegisterRequest registration = RpcTest::guestRegistration();
    client->clientRegister(endPoint, registration,
                           new RpcTest::CRecordingCallback<CRegisterResponse>(registered));
    client->keepalive(endPoint, RpcVoid(), new RpcTest::CRecordingCallback<CRpcVoid>(kept));

    // The registration: the first reliable message of the connection and the first request id.
    CWireMessage raw;
    RpcMessage request = peerReads(&raw);
    std::string expected = RpcTest::requestBytes(SERVICE, 1, 0, registration.SerializeAsString());
    EXPECT_EQ(hex(raw.frame), hex(frameOf(bytes("01 02 04 00 00 00 01") + expected)));
    // The keep-alive: method 3 with an empty argument, sequence number 2, request id 2.
    RpcMessage keepalive = peerReads(&raw);
    EXPECT_EQ(hex(raw.header), hex(bytes("01 02 04 00 00 00 02")));
    EXPECT_EQ(hex(raw.payload), hex(RpcTest::requestBytes(SERVICE, 2, 3, "")));

    // Answered in the other order; each answer finds its own call.
    peerSends(CMessage::FLAG_RPC, 1, RpcTest::responseBytes(SERVICE, keepalive.request_id(), 3, 0, ""));
    RegisterResponse answer;
    answer.set_gandry_id(300);
    answer.set_username("al");
    peerSends(CMessage::FLAG_RPC, 2,
              RpcTest::responseBytes(SERVICE, request.request_id(), 0, 0, answer.SerializeAsString()));

    ASSERT_TRUE(waitUntil([&] { return registered->invocations == 1 && kept->invocations == 1; }));
    EXPECT_FALSE(registered->hasError);
    EXPECT_EQ(hex(registered->response), hex(answer.SerializeAsString()));
    EXPECT_FALSE(kept->hasError);
    EXPECT_EQ(events.indexOf("status 1"), -1);
}

TEST_F(CCFSSLRpcClientServiceTest, ACallFromThePeerIsAnsweredWithTheExactBytes) {
    peerSends(CMessage::FLAG_RPC, 1,
              RpcTest::requestBytes(SERVICE, 41, 0, RpcTest::guestRegistration().SerializeAsString()));
    CWireMessage raw;
    peerReads(&raw);
    // Response, the request's id 41, method 0, code 0, remote code 0, the registration result.
    std::string answer =
        bytes("08 02 12 13") + SERVICE + bytes("18 29 4A 10 08 00 10 00 18 00 82 01 07 08 AC 02 12 02 61 6C");
    EXPECT_EQ(hex(raw.frame), hex(bytes("66 00 32 01 02 04 00 00 00 01") + answer));
}

TEST_F(CCFSSLRpcClientServiceTest, WhatCannotBeServedGetsNoAnswerAndTheConnectionStaysUp) {
    std::string undecodable = bytes("FF FF FF");
    struct Case {
        const char* name;
        int flags;
        std::string payload;
        const char* logged; // a line that names the fault
        size_t debugLines;  // lines of the transport's own "Unable to RPC process message"
        const char* onPort2;
    } cases[] = {
        {"a service the client does not serve", CMessage::FLAG_RPC,
         RpcTest::requestBytes("NoSuchService", 5, 0, ""), "Unknown service signature NoSuchService", 0,
         nullptr},
        {"an answer to no call", CMessage::FLAG_RPC, RpcTest::responseBytes(SERVICE, 999, 3, 0, ""),
         "Invalid response request ID 999", 0, nullptr},
        {"a flagged message that is no RpcMessage", CMessage::FLAG_RPC, undecodable,
         "Unable to RPC process message", 1, nullptr},
        {"a message without the RPC flag", 0, RpcTest::requestBytes(SERVICE, 6, 3, ""), nullptr, 0,
         "packet "},
    };
    uint32_t sequence = 0;
    uint32_t probeId = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines;
        RpcMessage answer;
        {
            // Only the log is captured here: the test's own reports go to the same output.
            CLogCapture log;
            peerSends(c.flags, ++sequence, c.payload);
            // The next request is answered first: the one before it got no answer.
            peerSends(CMessage::FLAG_RPC, ++sequence, RpcTest::requestBytes(SERVICE, ++probeId, 3, ""));
            answer = peerReads();
            owner.barrier();
            lines = log.lines();
        }
        EXPECT_EQ(answer.message_type(), 2u);
        EXPECT_EQ(answer.request_id(), probeId);
        EXPECT_EQ(countLines(lines, "Unable to RPC process message"), c.debugLines);
        if (c.logged != nullptr) {
            EXPECT_EQ(countLines(lines, c.logged), 1u);
        }
        if (c.onPort2 != nullptr) {
            EXPECT_GE(events.indexOf(std::string(c.onPort2) +
                                     hex(transportMessage(CMessage::TYPE_RPC, 0, sequence - 1, c.payload))),
                      0);
        }
        if (c.debugLines == 1) {
            std::string wire =
                transportMessage(CMessage::TYPE_RPC, CMessage::FLAG_RPC, sequence - 1, undecodable);
            std::unique_ptr<CMessage> sent(CMessage::parse(wire.data(), static_cast<int>(wire.size())));
            std::string text = "CFSSLClientService: Unable to RPC process message " + sent->toString() +
                               ": " + CRpcException("Unable to parse remote RPC payload").getMessage();
            bool found = false;
            for (const std::string& line : lines) {
                if (line.find(text) != std::string::npos) {
                    found = true;
                    EXPECT_NE(line.find(") DBG: "), std::string::npos) << line;
                }
            }
            EXPECT_TRUE(found) << text;
        }
    }
    EXPECT_EQ(events.indexOf("status 1"), -1);
    EXPECT_EQ(events.indexOf("end reported"), -1);
}

TEST_F(CCFSSLRpcClientServiceTest, AnEndDuringARequestIsReportedOnlyAfterItsAnswer) {
    implementation.keepNext = true;
    peerSends(CMessage::FLAG_RPC, 1,
              RpcTest::requestBytes(SERVICE, 7, 0, RpcTest::guestRegistration().SerializeAsString()));
    ASSERT_TRUE(events.waitFor("serving clientRegister"));
    peer->reset();
    ASSERT_TRUE(events.waitFor("end reported by the connection service"));
    // The termination has been handed to the owner's thread and has run there; the request
    // is still unanswered, so nothing reached the owner.
    owner.barrier();
    EXPECT_EQ(events.indexOf("status 1"), -1);

    struct CAnswer {
        CServedService* implementation;
        void run() { implementation->answerKept(); }
    } answer{&implementation};
    owner.performAction(new CAction<CAnswer>(&answer, &CAnswer::run), true);
    ASSERT_TRUE(events.waitFor("status 1"));

    int answered = events.indexOf("transmit type 2 id 7");
    int reported = events.indexOf("status 1");
    ASSERT_GE(answered, 0);
    EXPECT_LT(answered, reported);
    // The owner sees what the connection service reported, error included.
    std::string endLine = events.all()[static_cast<size_t>(events.indexOf("end reported"))];
    std::string error = endLine.substr(endLine.find('['));
    std::string status = events.all()[static_cast<size_t>(reported)];
    EXPECT_EQ(status.rfind("status 1 id " + std::to_string(connectionId) + " cause ", 0), 0u) << status;
    EXPECT_EQ(status.substr(status.find('[')), error);
}

TEST_F(CCFSSLRpcClientServiceTest, PendingCallsOfADroppedConnectionNeverCallBack) {
    auto registered = std::make_shared<RpcTest::CCallRecord>();
    auto kept = std::make_shared<RpcTest::CCallRecord>();
    client->clientRegister(endPoint, RpcTest::guestRegistration(),
                           new RpcTest::CRecordingCallback<CRegisterResponse>(registered));
    client->keepalive(endPoint, RpcVoid(), new RpcTest::CRecordingCallback<CRpcVoid>(kept));
    peerReads();
    peerReads();
    peer->reset();
    ASSERT_TRUE(events.waitFor("status 1"));
    owner.barrier();
    // Dropped and deleted, never invoked.
    EXPECT_TRUE(registered->destroyed);
    EXPECT_TRUE(kept->destroyed);
    EXPECT_EQ(registered->invocations, 0);
    EXPECT_EQ(kept->invocations, 0);
}

// The hold-back without a socket: the end is reported by hand, with and without an error, on a
// transport with a target service and on one whose target service was never set.
TEST(CCFSSLRpcClientServiceEndTest, TheOwnerSeesTheEndAsReportedOnceThePendingCallsAreDropped) {
    struct Case {
        const char* name;
        bool withTarget;
        bool withError;
    } cases[] = {
        {"target, error", true, true},
        {"target, no error", true, false},
        {"no target yet, error", false, true},
        {"no target yet, no error", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEventLog events;
        COwner owner(events);
        CObservedTransport transport(events);
        transport.connectOutput(CCFSSLClientService::PORT_CONNECTION_STATUS, &owner);
        if (c.withTarget) {
            transport.setService(&owner);
        }
        owner.start();
        transport.start();
        {
            CGandryClientService client(0, &transport);
            CConnectionId id(4, loopback(1250), ConnectionIdTypeTcp, 0);
            auto* endPoint = new CConnectionRpcEndPoint(id);
            auto call = std::make_shared<RpcTest::CCallRecord>();
            // No connection 4 exists: the request is posted and dropped by the connection
            // service, and the call stays pending.
            client.keepalive(endPoint, RpcVoid(), new RpcTest::CRecordingCallback<CRpcVoid>(call));
            endPoint->refRelease();

            Platform::CStreamError error{Platform::CStreamError::EDomain::Posix, 104,
                                         "Connection reset by peer"};
            transport.reportEnd(id, 1, ConnectionFailureCauseNetworkFailure, c.withError ? &error : nullptr);
            ASSERT_TRUE(events.waitFor("status "));
            std::string expected = std::string("status 1 id 4 cause 2 error [") +
                                   (c.withError ? "Connection reset by peer" : "") + "]";
            EXPECT_EQ(events.all().back(), expected);
            EXPECT_TRUE(call->destroyed);
            EXPECT_EQ(call->invocations, 0);
        }
        transport.stop();
        owner.stop();
    }
}
