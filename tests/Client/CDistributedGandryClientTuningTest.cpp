// Tuning against the loopback platform: the control server's tune and seeks, broadcast-server
// connections opened, reused, retried and reopened, and refusals with their root causes.

#include "Client/CFrequencyValue.h"
#include "FrequencyBanListRootCause.pb.h"
#include "FrequencyLocksRootCause.pb.h"
#include "QXThreads/CNetworkSerializer.h"
#include "Rpc/CCFSSLRpcClientService.h"
#include "Rpc/CRpcEnvelope.h"
#include "Rpc/CRpcException.h"
#include "RpcRemoteExceptionPinBoard.pb.h"
#include "ThreadServices/CConnectionStatusUpdateMessage.h"
#include "TuneRequest.pb.h"
#include "tests/Client/ClientTestSupport.h"
#include "tests/Client/RefusingClient.h"
#include "tests/support/CLogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>

using namespace ClientTests;
using TestPlatform::CScriptedAnswer;
using TestPlatform::CTranscriptEntry;

namespace {

// Broadcast connections the platform saw open, and how many of them are still open.
std::pair<int, int> broadcastConnections(const TestPlatform::CTestPlatform& platform) {
    std::set<int> opened;
    std::set<int> closed;
    for (const auto& entry : platform.transcript().entries()) {
        if (entry.serverIndex < 0) {
            continue;
        }
        if (entry.kind == CTranscriptEntry::CKind::ConnectionOpened) {
            opened.insert(entry.connectionId);
        } else if (entry.kind == CTranscriptEntry::CKind::ConnectionClosed) {
            closed.insert(entry.connectionId);
        }
    }
    int open = 0;
    for (int id : opened) {
        open += closed.count(id) == 0 ? 1 : 0;
    }
    return {static_cast<int>(opened.size()), open};
}

TestPlatform::CPlatformOptions servers(int count) {
    TestPlatform::CPlatformOptions options = CClientFixture::quietOptions();
    options.broadcastServers = count;
    return options;
}

CScriptedAnswer refusal(const std::string& service, int method, uint32_t code, const std::string& pinBoard) {
    CScriptedAnswer answer;
    answer.service = service;
    answer.method = method;
    answer.action = pinBoard.empty() && code == 0 ? CScriptedAnswer::CAction::Fail
                                                  : CScriptedAnswer::CAction::RemoteException;
    answer.remoteExceptionCode = code;
    answer.hasPinBoard = !pinBoard.empty();
    answer.pinBoard = pinBoard;
    return answer;
}

// The root causes, with the refused frequency when one is given (-1: none).
std::string banPinBoard(int64_t target = -1) {
    RpcRemoteExceptionPinBoard board;
    FrequencyBanListRootCauseData* data = board.MutableExtension(frequency_ban_list_root_cause_data);
    data->set_root_cause(FREQUENCY_BAN_LIST_BANNED);
    if (target >= 0) {
        data->set_target_frequency(static_cast<uint32_t>(target));
    }
    return board.SerializeAsString();
}

std::string lockPinBoard(int64_t target = -1) {
    RpcRemoteExceptionPinBoard board;
    FrequencyLocksRootCauseData* data = board.MutableExtension(frequency_locks_root_cause_data);
    data->set_root_cause(FREQUENCY_LOCKS_NO_KEY);
    if (target >= 0) {
        data->set_target_frequency(static_cast<uint32_t>(target));
    }
    return board.SerializeAsString();
}

// Waits until the platform has seen a connection to the broadcast server end.
bool waitForClosedBroadcastConnection(const TestPlatform::CTestPlatform& platform, int serverIndex) {
    return waitUntil([&] {
        for (const auto& entry : platform.transcript().entries()) {
            if (entry.serverIndex == serverIndex && entry.kind == CTranscriptEntry::CKind::ConnectionClosed) {
                return true;
            }
        }
        return false;
    });
}

// A client whose transport can refuse broadcast requests, and which can hold back the reports
// of connections established to one port until the test lets them through.
class CTestClient : public CDistributedGandryClient {
public:
    ~CTestClient() override {
        // The worker calls into this object: it ends before this class's part does.
        stop();
        std::lock_guard<std::mutex> lock(mutex);
        for (CServiceMessage* message : held) {
            delete message;
        }
    }

    std::atomic<bool> refuseBroadcastRequests{false};

    void holdEstablishedTo(uint16_t port) { heldPort = port; }
    bool waitForHeld(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, WAIT, [&] { return held.size() >= count; });
    }
    // Lets the first held report through.
    void releaseOne() {
        CServiceMessage* message;
        {
            std::lock_guard<std::mutex> lock(mutex);
            message = held.front();
            held.erase(held.begin());
        }
        CDistributedGandryClient::postMessage(message, message->getSource());
    }

    void postMessage(CServiceMessage* message, CService* source) override {
        if (message->getType() == CServiceMessage::TYPE_CONNECTION_STATUS_UPDATE) {
            auto* update = static_cast<CConnectionStatusUpdateMessage*>(message);
            if (update->getStatus() == CConnectionStatusUpdateMessage::STATUS_ESTABLISHED &&
                update->getConnectionId().getRemoteAddress().getPort() == heldPort) {
                message->setSource(source);
                std::lock_guard<std::mutex> lock(mutex);
                held.push_back(message);
                changed.notify_all();
                return;
            }
        }
        CDistributedGandryClient::postMessage(message, source);
    }

protected:
    CCFSSLRpcClientService* createTransport() override {
        return new CRefusingTransport(refuseBroadcastRequests, "BroadcastClientService");
    }

private:
    std::atomic<uint16_t> heldPort{0};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<CServiceMessage*> held;
};

// The next broadcast-server tune is never answered.
CScriptedAnswer silentBroadcastTune() {
    CScriptedAnswer silent;
    silent.service = "BroadcastClientService";
    silent.method = 1;
    silent.action = CScriptedAnswer::CAction::NeverAnswer;
    return silent;
}

// Broadcast-server tunes the platform received at one server, by the connection they came on.
std::vector<int> broadcastTunesAt(const TestPlatform::CTestPlatform& platform, int serverIndex) {
    std::vector<int> connections;
    for (const auto& entry : requestsAt(platform, "BroadcastClientService", 1)) {
        if (entry.serverIndex == serverIndex) {
            connections.push_back(entry.connectionId);
        }
    }
    return connections;
}

// The connections to the broadcast server that the platform saw closed.
std::set<int> closedAt(const TestPlatform::CTestPlatform& platform, int serverIndex) {
    std::set<int> closed;
    for (const auto& entry : platform.transcript().entries()) {
        if (entry.serverIndex == serverIndex && entry.kind == CTranscriptEntry::CKind::ConnectionClosed) {
            closed.insert(entry.connectionId);
        }
    }
    return closed;
}

} // namespace

TEST(CFrequencyValue, PrintsAndSerialisesItsValue) {
    struct CCase {
        CFrequencyValue value;
        std::string text;
        std::string bytes;
    } cases[] = {
        {CFrequencyValue(), "(frequency=NULL)", std::string("\x00\xff\xff\xff", 4)},
        {CFrequencyValue(0xffffff), "(frequency=NULL)", std::string("\x00\xff\xff\xff", 4)},
        {CFrequencyValue(0), "(frequency=0)", std::string("\x00\x00\x00\x00", 4)},
        {CFrequencyValue(100), "(frequency=100)", std::string("\x00\x00\x00\x64", 4)},
        {CFrequencyValue(0x01020304), "(frequency=16909060)", std::string("\x01\x02\x03\x04", 4)},
    };
    for (const CCase& c : cases) {
        EXPECT_EQ(c.text, c.value.toString());
        CNetworkSerializer out;
        c.value.serialize(out);
        ASSERT_EQ(4, out.getPosition());
        EXPECT_EQ(c.bytes, std::string(reinterpret_cast<const char*>(out.getBuffer()), 4));
        CNetworkSerializer in(const_cast<char*>(c.bytes.data()), 4);
        CFrequencyValue read(7);
        read.deserialize(in);
        EXPECT_EQ(c.value.getValue(), read.getValue());
    }
}

TEST(CDistributedGandryClientTuning, TuneAndSeeksReachTheFrequency) {
    CClientFixture fixture;
    ASSERT_TRUE(fixture.registerGuest());
    EXPECT_EQ(CDistributedGandryClient::FREQUENCY_UNSET, fixture.client->getCurrentFrequency());
    struct CStep {
        const char* what;
        std::function<int(CDistributedGandryClient&)> operation;
        uint32_t frequency;
    } steps[] = {
        {"tune", [](CDistributedGandryClient& c) { return c.tuneToFrequency(100); }, 100},
        {"seek forward", [](CDistributedGandryClient& c) { return c.requestFrequencyForwardSeek(); }, 101},
        {"seek forward", [](CDistributedGandryClient& c) { return c.requestFrequencyForwardSeek(); }, 102},
        {"seek backward", [](CDistributedGandryClient& c) { return c.requestFrequencyBackwardSeek(); }, 101},
        {"tune again", [](CDistributedGandryClient& c) { return c.tuneToFrequency(7); }, 7},
    };
    for (const CStep& step : steps) {
        SCOPED_TRACE(step.what);
        const size_t from = fixture.log.statusCount();
        ASSERT_EQ(1, step.operation(*fixture.client));
        ASSERT_TRUE(fixture.log.waitForStatus(StatusTuned, from));
        const std::vector<int> statuses = fixture.log.statuses();
        EXPECT_EQ((std::vector<int>{StatusTuning, StatusTuned}), std::vector<int>(statuses.begin() + from, statuses.end()));
        EXPECT_EQ(step.frequency, fixture.client->getCurrentFrequency());
        EXPECT_EQ(FailureCauseNone, fixture.client->getFailureCause());
    }
    // One broadcast server: one connection for every tune.
    EXPECT_EQ(1, broadcastConnections(fixture.platform).first);
    const auto tunes = requestsAt(fixture.platform, "ClientServerService", 0);
    ASSERT_EQ(2u, tunes.size());
    TuneRequest request;
    ASSERT_TRUE(request.ParseFromString(tunes[1].rpc.payload));
    EXPECT_EQ(7u, request.frequency());

    fixture.client->disconnect();
    EXPECT_TRUE(waitUntil([&] { return broadcastConnections(fixture.platform).second == 0; }));
    EXPECT_TRUE(fixture.waitForControlConnections(1, 0));
}

TEST(CDistributedGandryClientTuning, TuningOutsideItsStatusesSendsNothing) {
    CClientFixture fixture;
    EXPECT_EQ(0, fixture.client->tuneToFrequency(100));
    EXPECT_EQ(0, fixture.client->requestFrequencyForwardSeek());
    ASSERT_TRUE(fixture.connect());
    EXPECT_EQ(0, fixture.client->requestFrequencyBackwardSeek());
    EXPECT_EQ(0, fixture.client->tuneToFrequency(100));
    EXPECT_EQ(StatusConnected, fixture.client->getStatus());
    EXPECT_TRUE(requestsAt(fixture.platform, "ClientServerService", 0).empty());
}

TEST(CDistributedGandryClientTuning, EachBroadcastServerGetsOneConnectionAndTuningBackReusesIt) {
    CClientFixture fixture(servers(2));
    ASSERT_TRUE(fixture.registerGuest());
    // Frequency modulo 2 picks the server.
    struct CStep {
        uint32_t frequency;
        int opened;
    } steps[] = {{100, 1}, {101, 2}, {102, 2}, {103, 2}, {100, 2}};
    for (const CStep& step : steps) {
        SCOPED_TRACE(step.frequency);
        const size_t broadcastTunes = requestsAt(fixture.platform, "BroadcastClientService", 1).size();
        ASSERT_TRUE(fixture.tune(step.frequency));
        EXPECT_EQ(step.frequency, fixture.client->getCurrentFrequency());
        EXPECT_EQ(step.opened, broadcastConnections(fixture.platform).first);
        EXPECT_EQ(step.opened, broadcastConnections(fixture.platform).second);
        EXPECT_EQ(broadcastTunes + 1, requestsAt(fixture.platform, "BroadcastClientService", 1).size());
    }
    fixture.client->disconnect();
    EXPECT_TRUE(waitUntil([&] { return broadcastConnections(fixture.platform).second == 0; }));
}

TEST(CDistributedGandryClientTuning, RefusalsGiveTheirRootCauseAndFrequency) {
    struct CCase {
        const char* what;
        bool seek;
        uint32_t code;
        std::string pinBoard;
        int cause;
        uint32_t frequency;
    } cases[] = {
        {"banned", false, 1, banPinBoard(), FailureCauseFrequencyBanned, 300},
        {"locked", false, 1, lockPinBoard(), FailureCauseFrequencyLocked, 300},
        {"unauthorized without a root cause", false, 1, "", FailureCauseNone, 100},
        {"another code with a root cause", false, 16, banPinBoard(), FailureCauseNone, 100},
        {"failed", false, 0, "", FailureCauseNone, 100},
        // The server names the refused frequency: a seek's target, which the client did not know.
        {"seek into a banned frequency", true, 1, banPinBoard(101), FailureCauseFrequencyBanned, 101},
        {"seek into a locked frequency", true, 1, lockPinBoard(99), FailureCauseFrequencyLocked, 99},
        {"banned, named", false, 1, banPinBoard(300), FailureCauseFrequencyBanned, 300},
        // Without a name, the frequency asked for; a seek has none and keeps the current one.
        {"seek into a banned frequency, unnamed", true, 1, banPinBoard(), FailureCauseFrequencyBanned, 100},
        {"seek into a locked frequency, unnamed", true, 1, lockPinBoard(), FailureCauseFrequencyLocked, 100},
        // A name outside the registered bounds (1 to 999) is not believed.
        {"named beyond the bounds", false, 1, lockPinBoard(5000), FailureCauseFrequencyLocked, 300},
        {"seek named beyond the bounds", true, 1, banPinBoard(0), FailureCauseFrequencyBanned, 100},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        CClientFixture fixture;
        ASSERT_TRUE(fixture.registerGuest());
        ASSERT_TRUE(fixture.tune(100));
        fixture.platform.scriptAnswer(refusal("ClientServerService", c.seek ? 1 : 0, c.code, c.pinBoard));
        const size_t from = fixture.log.statusCount();
        ASSERT_EQ(1, c.seek ? fixture.client->requestFrequencyForwardSeek() : fixture.client->tuneToFrequency(300));
        ASSERT_TRUE(fixture.log.waitForStatus(StatusTuningFailed, from));
        EXPECT_EQ(c.cause, fixture.client->getFailureCause());
        EXPECT_EQ(c.frequency, fixture.client->getCurrentFrequency());
        // The next tune clears the cause.
        ASSERT_TRUE(fixture.tune(101));
        EXPECT_EQ(FailureCauseNone, fixture.client->getFailureCause());
    }
}

TEST(CDistributedGandryClientTuning, AnUnreachableBroadcastServerIsRetriedAfterFiveSeconds) {
    CClientFixture fixture;
    ASSERT_TRUE(fixture.registerGuest());
    fixture.platform.refuseConnections(0, true);
    const size_t from = fixture.log.statusCount();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(1, fixture.client->tuneToFrequency(100));
    // The first open fails; let the retry through.
    ASSERT_TRUE(waitForClosedBroadcastConnection(fixture.platform, 0));
    fixture.platform.refuseConnections(0, false);
    ASSERT_TRUE(fixture.log.waitForStatus(StatusTuned, from));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_GE(elapsed, std::chrono::milliseconds(4500));
    const std::vector<int> statuses = fixture.log.statuses();
    EXPECT_EQ((std::vector<int>{StatusTuning, StatusTuned}), std::vector<int>(statuses.begin() + from, statuses.end()));
    EXPECT_EQ(1u, requestsAt(fixture.platform, "BroadcastClientService", 1).size());
    fixture.client->disconnect();
    EXPECT_TRUE(waitUntil([&] { return broadcastConnections(fixture.platform).second == 0; }));
}

TEST(CDistributedGandryClientTuning, ADroppedBroadcastConnectionIsReopenedAndTunedAgain) {
    CClientFixture fixture;
    ASSERT_TRUE(fixture.registerGuest());
    ASSERT_TRUE(fixture.tune(100));
    const std::vector<int> connections = fixture.platform.broadcastConnectionsOf(fixture.client->getGandryId());
    ASSERT_EQ(1u, connections.size());
    const size_t from = fixture.log.statusCount();
    ASSERT_TRUE(fixture.platform.dropConnection(connections[0]));
    ASSERT_TRUE(fixture.log.waitForStatus(StatusTuned, from));
    EXPECT_EQ(100u, fixture.client->getCurrentFrequency());
    EXPECT_EQ(2, broadcastConnections(fixture.platform).first);
    EXPECT_EQ(1, broadcastConnections(fixture.platform).second);
    fixture.client->disconnect();
    EXPECT_TRUE(waitUntil([&] { return broadcastConnections(fixture.platform).second == 0; }));
}

TEST(CDistributedGandryClientTuning, ABroadcastServerThatKeepsRefusingEndsTheTuneAfterThreeRetunes) {
    CClientFixture fixture;
    ASSERT_TRUE(fixture.registerGuest());
    CScriptedAnswer answer = refusal("BroadcastClientService", 1, 16, "");
    answer.times = -1;
    fixture.platform.scriptAnswer(answer);
    ASSERT_TRUE(fixture.tune(100, StatusTuningFailed));
    EXPECT_EQ(FailureCauseNone, fixture.client->getFailureCause());
    EXPECT_EQ(1u + CDistributedGandryClient::MAX_BROADCAST_RETUNES,
              requestsAt(fixture.platform, "ClientServerService", 0).size());
    EXPECT_EQ(1u + CDistributedGandryClient::MAX_BROADCAST_RETUNES,
              requestsAt(fixture.platform, "BroadcastClientService", 1).size());
    // A tune by the app starts the count afresh; a grant comes once the server relents.
    fixture.platform.clearScriptedAnswers();
    answer.times = 2;
    fixture.platform.scriptAnswer(answer);
    ASSERT_TRUE(fixture.tune(100));
    EXPECT_EQ(4u + CDistributedGandryClient::MAX_BROADCAST_RETUNES,
              requestsAt(fixture.platform, "ClientServerService", 0).size());
}

TEST(CDistributedGandryClientTuning, OnlyTheLatestTunesAnswersCount) {
    TestSupport::CLogCapture capture;
    CClientFixture fixture;
    ASSERT_TRUE(fixture.registerGuest());
    CScriptedAnswer slow;
    slow.service = "ClientServerService";
    slow.method = 0;
    slow.action = CScriptedAnswer::CAction::Handle;
    slow.delay = std::chrono::milliseconds(500);
    fixture.platform.scriptAnswer(slow);
    const size_t from = fixture.log.statusCount();
    ASSERT_EQ(1, fixture.client->tuneToFrequency(100));
    ASSERT_EQ(1, fixture.client->tuneToFrequency(200));
    ASSERT_TRUE(fixture.log.waitForStatus(StatusTuned, from));
    // The late answer for 100 arrives after 200 is tuned and changes nothing.
    ASSERT_TRUE(capture.waitFor("Dropping TuneResponse of an earlier tune"));
    EXPECT_EQ(200u, fixture.client->getCurrentFrequency());
    EXPECT_EQ(StatusTuned, fixture.client->getStatus());
    EXPECT_EQ(1u, requestsAt(fixture.platform, "BroadcastClientService", 1).size());
}

TEST(CDistributedGandryClientTuning, ASilentControlServerLeavesTheClientTuningUntilDisconnect) {
    CClientFixture fixture;
    ASSERT_TRUE(fixture.registerGuest());
    CScriptedAnswer silent;
    silent.service = "ClientServerService";
    silent.method = 0;
    silent.action = CScriptedAnswer::CAction::NeverAnswer;
    fixture.platform.scriptAnswer(silent);
    ASSERT_EQ(1, fixture.client->tuneToFrequency(100));
    EXPECT_EQ(StatusTuning, fixture.client->getStatus());
    fixture.client->disconnect();
    EXPECT_EQ(StatusDisconnected, fixture.client->getStatus());
    EXPECT_TRUE(fixture.waitForControlConnections(1, 0));
    EXPECT_EQ(0, broadcastConnections(fixture.platform).second);
}

TEST(CDistributedGandryClientTuning, AFailedConnectLeavesTheCachedConnectionOpenAndKeptAlive) {
    CClientFixture fixture(servers(2));
    // Only the keep-alive asked for here goes out, so that it can be counted.
    CDistributedGandryClient::CTimeouts timeouts;
    timeouts.keepaliveIntervalMilliseconds = 0;
    fixture.client->setTimeouts(timeouts);
    ASSERT_TRUE(fixture.registerGuest());
    ASSERT_TRUE(fixture.tune(100));
    fixture.platform.refuseConnections(1, true);
    ASSERT_EQ(1, fixture.client->tuneToFrequency(101));
    // The failed open of server 1 does not close or forget server 0's connection.
    ASSERT_TRUE(waitForClosedBroadcastConnection(fixture.platform, 1));
    EXPECT_EQ(1, broadcastConnections(fixture.platform).second);
    const size_t keepalives = requestsAt(fixture.platform, "BroadcastClientService", 0).size();
    EXPECT_EQ(1, fixture.client->sendKeepalive());
    EXPECT_TRUE(waitUntil(
        [&] { return requestsAt(fixture.platform, "BroadcastClientService", 0).size() == keepalives + 1; }));
    // Tuning back to server 0 reuses it at once.
    ASSERT_TRUE(fixture.tune(102));
    EXPECT_EQ(1, broadcastConnections(fixture.platform).first);
    fixture.client->disconnect();
    EXPECT_TRUE(waitUntil([&] { return broadcastConnections(fixture.platform).second == 0; }));
}

TEST(CDistributedGandryClientTuning, ABroadcastTuneThatCannotBeSentEndsTheTune) {
    struct CCase {
        const char* what;
        // Tuned once before, so the second tune reuses the cached connection.
        bool cached;
    } cases[] = {{"on a newly opened connection", false}, {"on a cached connection", true}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestSupport::CLogCapture capture;
        CClientFixture fixture;
        auto owned = std::make_unique<CTestClient>();
        CTestClient& client = *owned;
        fixture.useClient(std::move(owned));
        ASSERT_TRUE(fixture.registerGuest());
        if (c.cached) {
            ASSERT_TRUE(fixture.tune(100));
        }
        const size_t tunesBefore = broadcastTunesAt(fixture.platform, 0).size();
        client.refuseBroadcastRequests = true;
        const size_t from = fixture.log.statusCount();
        ASSERT_EQ(1, client.tuneToFrequency(102));
        ASSERT_TRUE(fixture.log.waitForStatus(StatusTuningFailed, from));
        EXPECT_TRUE(
            capture.waitFor("NTC: Failed to send BroadcastServerTuneRequest: Exception: Transport refused"));
        const std::vector<int> statuses = fixture.log.statuses();
        EXPECT_EQ((std::vector<int>{StatusTuning, StatusTuningFailed}),
                  std::vector<int>(statuses.begin() + static_cast<long>(from), statuses.end()));
        EXPECT_EQ(tunesBefore, broadcastTunesAt(fixture.platform, 0).size());
        // The connection stays cached: the next tune goes out on it.
        client.refuseBroadcastRequests = false;
        ASSERT_TRUE(fixture.tune(102));
        EXPECT_EQ(1, broadcastConnections(fixture.platform).first);
        fixture.client->disconnect();
        EXPECT_TRUE(waitUntil([&] { return broadcastConnections(fixture.platform).second == 0; }));
        if (::testing::Test::HasFailure()) {
            std::cerr << capture.text();
        }
    }
}

TEST(CDistributedGandryClientTuning, AnEstablishedConnectionNobodyWaitsForIsClosedAtOnce) {
    // Server 1's connection is established while the tune that opened it is no longer what the
    // client waits for; each case makes it so, then lets its report through.
    struct CCase {
        const char* what;
        std::function<void(CClientFixture&, CTestClient&)> makeUnwanted;
        int statusAfter;
    } cases[] = {
        {"no longer tuning",
         [](CClientFixture& fixture, CTestClient& client) {
             fixture.platform.scriptAnswer(refusal("ClientServerService", 0, 16, ""));
             const size_t from = fixture.log.statusCount();
             ASSERT_EQ(1, client.tuneToFrequency(300));
             ASSERT_TRUE(fixture.log.waitForStatus(StatusTuningFailed, from));
         },
         StatusTuningFailed},
        {"tuning on another server",
         [](CClientFixture& fixture, CTestClient& client) {
             fixture.platform.scriptAnswer(silentBroadcastTune());
             const size_t before = broadcastTunesAt(fixture.platform, 0).size();
             ASSERT_EQ(1, client.tuneToFrequency(102));
             ASSERT_TRUE(
                 waitUntil([&] { return broadcastTunesAt(fixture.platform, 0).size() == before + 1; }));
         },
         StatusTuning},
        {"its server's connection cached meanwhile",
         [](CClientFixture& fixture, CTestClient& client) {
             // A second tune to the same server opens a second connection; the first one's report
             // is let through and its tune left unanswered, so the client still waits.
             fixture.platform.scriptAnswer(silentBroadcastTune());
             ASSERT_EQ(1, client.tuneToFrequency(103));
             ASSERT_TRUE(client.waitForHeld(2));
             client.releaseOne();
             ASSERT_TRUE(waitUntil([&] { return broadcastTunesAt(fixture.platform, 1).size() == 1; }));
         },
         StatusTuned},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        CClientFixture fixture(servers(2));
        auto owned = std::make_unique<CTestClient>();
        CTestClient& client = *owned;
        fixture.useClient(std::move(owned));
        ASSERT_TRUE(fixture.registerGuest());
        ASSERT_TRUE(fixture.tune(100));
        client.holdEstablishedTo(fixture.platform.broadcastPorts().at(1));
        ASSERT_EQ(1, client.tuneToFrequency(101));
        ASSERT_TRUE(client.waitForHeld(1));
        ASSERT_NO_FATAL_FAILURE(c.makeUnwanted(fixture, client));
        const size_t tunesBefore = broadcastTunesAt(fixture.platform, 1).size();
        const size_t from = fixture.log.statusCount();
        client.releaseOne();
        // The unwanted connection is closed at once; no tune goes out on it.
        ASSERT_TRUE(waitUntil([&] { return closedAt(fixture.platform, 1).size() == 1; }));
        if (c.statusAfter == StatusTuned) {
            EXPECT_TRUE(fixture.log.waitForStatus(StatusTuned, from));
        }
        EXPECT_EQ(c.statusAfter, client.getStatus());
        const std::vector<int> tunes = broadcastTunesAt(fixture.platform, 1);
        if (c.statusAfter == StatusTuned) {
            // The tune went again on the cached connection, which stays open.
            ASSERT_EQ(tunesBefore + 1, tunes.size());
            EXPECT_EQ(tunes.front(), tunes.back());
            EXPECT_EQ(0u, closedAt(fixture.platform, 1).count(tunes.back()));
            EXPECT_EQ(103u, client.getCurrentFrequency());
        } else {
            EXPECT_EQ(tunesBefore, tunes.size());
        }
        fixture.client->disconnect();
        EXPECT_TRUE(waitUntil([&] { return broadcastConnections(fixture.platform).second == 0; }));
    }
}
