#include "ThreadServices/CCFSSLClientService.h"
#include "ServiceTestSupport.h"
#include "ThreadServices/CCFConnectionStatusUpdateMessage.h"
#include "ThreadServices/CConnectionStatusUpdateMessage.h"
#include "ThreadServices/CMessage.h"
#include "ThreadServices/CMessagePacketMessage.h"
#include "ThreadServices/CSendConfirmationMessage.h"
#include "ThreadServices/CServicePerformAction.h"
#include "ThreadServices/CSymmetricService.h"
#include "tests/support/CLogCapture.h"
#include "tests/support/CRefusedPort.h"
#include "tests/support/CSilentListener.h"
#include "tests/support/CTestTlsServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using TestSupport::CRefusedPort;
using TestSupport::CTestTlsPeer;
using TestSupport::CTestTlsServer;

namespace {

constexpr auto WAIT = std::chrono::seconds(60);

// Keeps every message the service routes to it, for the test to look at.
class CRecorder : public CSymmetricService {
public:
    struct CStatus {
        uint32_t id;
        std::string address;
        int callerRef;
        int status;
        int cause;
        bool throughHook; // a status update with the stream's error slot
        std::string error;
    };
    struct CReceived {
        uint32_t id;
        std::string bytes;
    };

    CRecorder() : CSymmetricService("TestRecorder", 1) { defineInputQueue(); }
    ~CRecorder() override {
        stop();
        for (CServiceMessage* message : messages) {
            delete message;
        }
    }

    template <class P> bool waitFor(P predicate) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, WAIT, [&] { return predicate(); });
    }
    template <class F> auto withLock(F function) {
        std::lock_guard<std::mutex> lock(mutex);
        return function();
    }

    std::vector<CStatus> statuses() {
        std::lock_guard<std::mutex> lock(mutex);
        return statusesLocked();
    }
    std::vector<CReceived> received() {
        std::lock_guard<std::mutex> lock(mutex);
        return receivedLocked();
    }
    size_t countLocked(const char* type) const {
        return std::count_if(messages.begin(), messages.end(),
                             [&](CServiceMessage* message) { return message->getType() == type; });
    }
    std::vector<CSendConfirmationMessage*> confirmations() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<CSendConfirmationMessage*> found;
        for (CServiceMessage* message : messages) {
            if (message->getType() == CServiceMessage::TYPE_SEND_CONFIRMATION) {
                found.push_back(static_cast<CSendConfirmationMessage*>(message));
            }
        }
        return found;
    }

    // For predicates, which run with the lock held.
    std::vector<CStatus> statusesLocked() const {
        std::vector<CStatus> found;
        for (CServiceMessage* message : messages) {
            if (message->getType() != CServiceMessage::TYPE_CONNECTION_STATUS_UPDATE) {
                continue;
            }
            auto* update = static_cast<CConnectionStatusUpdateMessage*>(message);
            auto* withError = dynamic_cast<CCFConnectionStatusUpdateMessage*>(message);
            CConnectionId id = update->getConnectionId();
            found.push_back(CStatus{id.getId(), id.getRemoteAddress().toString(), id.getCallerRef(),
                                    update->getStatus(), update->getFailureCause(), withError != nullptr,
                                    withError != nullptr ? withError->getError() : ""});
        }
        return found;
    }
    std::vector<CReceived> receivedLocked() const {
        std::vector<CReceived> found;
        for (CServiceMessage* message : messages) {
            if (message->getType() == CServiceMessage::TYPE_PACKET) {
                auto* packet = static_cast<CMessagePacketMessage*>(message);
                CMessage* carried = packet->getMessage();
                found.push_back(CReceived{
                    packet->getConnectionId().getId(),
                    std::string(reinterpret_cast<const char*>(carried->getBytes()), carried->getSize())});
            }
        }
        return found;
    }

protected:
    bool handleMessage(CServiceMessage* message) override {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(message);
        changed.notify_all();
        return true;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<CServiceMessage*> messages;
};

using ServiceTestSupport::loopback;
using TestSupport::CLogCapture;

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int value : values) {
        out.push_back(static_cast<char>(value));
    }
    return out;
}

// A version-1 type-2 message of the given total size, its payload a recognisable pattern.
CMessage* rpcMessage(int totalSize, int seed = 0) {
    auto* message = new CMessage(CMessage::TYPE_RPC, totalSize - CMessage::SEQUENCED_HEADER_LENGTH);
    for (int i = 0; i < message->getPayloadSize(); ++i) {
        message->getPayload()[i] = static_cast<uint8_t>(i * 7 + seed);
    }
    return message;
}

std::string wireBytes(const CMessage& message) {
    return std::string(reinterpret_cast<const char*>(message.getBytes()), message.getSize());
}

class CCFSSLClientServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        service.connectOutput(CCFSSLClientService::PORT_RECEIVED_MESSAGES, &recorder);
        service.connectOutput(CCFSSLClientService::PORT_CONNECTION_STATUS, &recorder);
        recorder.start();
        service.start();
        service.setOption(1);
    }
    void TearDown() override {
        service.stop();
        recorder.stop();
    }

    Platform::CStreamSettings trusting(CTestTlsServer& server, const std::string& host = "localhost") {
        Platform::CStreamSettings settings;
        settings.trustAnchorFile = server.caFile();
        settings.serverHostName = host;
        return settings;
    }

    size_t statusCount() { return recorder.statuses().size(); }

    size_t establishedCountLocked() {
        auto statuses = recorder.statusesLocked();
        return std::count_if(statuses.begin(), statuses.end(),
                             [](auto& status) { return status.status == 0; });
    }

    // Opens a connection to the server and waits until it is established; returns its id.
    CConnectionId connectTo(CTestTlsServer& server, std::unique_ptr<CTestTlsPeer>& peer, int callerRef = 0) {
        size_t before = recorder.withLock([&] { return establishedCountLocked(); });
        Platform::CStreamSettings settings = trusting(server);
        service.connect(loopback(server.port()), &settings, &settings, callerRef);
        peer = server.accept();
        EXPECT_TRUE(peer) << server.lastError();
        EXPECT_TRUE(recorder.waitFor([&] { return establishedCountLocked() > before; }));
        CRecorder::CStatus status{};
        for (auto& candidate : recorder.statuses()) {
            if (candidate.status == 0) {
                status = candidate;
            }
        }
        EXPECT_FALSE(status.throughHook);
        EXPECT_EQ(status.callerRef, callerRef);
        return CConnectionId(status.id, loopback(server.port()), ConnectionIdTypeTcp, callerRef);
    }

    // The statuses reported for one connection, in order.
    std::vector<CRecorder::CStatus> statusesOf(const CConnectionId& id) {
        std::vector<CRecorder::CStatus> found;
        for (auto& status : recorder.statuses()) {
            if (status.id == id.getId()) {
                found.push_back(status);
            }
        }
        return found;
    }

    bool waitForReceived(size_t count) {
        return recorder.waitFor([&] { return recorder.receivedLocked().size() >= count; });
    }
    bool waitForStatuses(size_t count) {
        return recorder.waitFor([&] { return recorder.statusesLocked().size() >= count; });
    }

    CRecorder recorder;
    CCFSSLClientService service;
};

} // namespace

TEST_F(CCFSSLClientServiceTest, FramesOutCarryExactHeadersAndPerConnectionSequenceNumbers) {
    CTestTlsServer server;
    std::unique_ptr<CTestTlsPeer> first, second;
    CConnectionId firstId = connectTo(server, first);
    CConnectionId secondId = connectTo(server, second);
    EXPECT_EQ(firstId.getId(), 1u);
    EXPECT_EQ(secondId.getId(), 2u);

    struct CCase {
        int size;
        std::string header;
    } cases[] = {
        {10, bytes({0x66, 0x00, 0x0A})},
        {65535, bytes({0x66, 0xFF, 0xFF})},
        {65536, bytes({0x67, 0x00, 0x01, 0x00, 0x00})},
        {70000, bytes({0x67, 0x00, 0x01, 0x11, 0x70})},
    };
    uint32_t sequence = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.size);
        ++sequence;
        CMessage* message = rpcMessage(test.size, test.size);
        CMessage expected(*message);
        expected.setSequenceNumber(sequence);
        service.send(message, firstId);
        std::string frame = first->read(test.header.size() + test.size);
        ASSERT_EQ(frame.size(), test.header.size() + test.size) << first->lastError();
        EXPECT_EQ(frame.substr(0, test.header.size()), test.header);
        EXPECT_TRUE(frame.substr(test.header.size()) == wireBytes(expected));
    }
    // The other connection numbers its own messages from 1.
    service.send(rpcMessage(10), secondId);
    std::string frame = second->read(13);
    EXPECT_EQ(frame.substr(0, 10), bytes({0x66, 0x00, 0x0A, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01}));
}

// Holds the service's thread in an action until the test opens it.
class CGate {
public:
    void hold() {
        std::unique_lock<std::mutex> lock(mutex);
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return opened; });
    }
    void waitUntilHeld() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return held; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex);
        opened = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool opened = false;
};

// Sends that reach the service's thread in one hand-over are written together: their frames,
// byte for byte as when sent one by one, share one TLS record. With the thread held while forty
// sends are queued they arrive in at most three hand-overs (the feeder's first pop may take the
// first send alone, and its second what had been queued by then).
TEST_F(CCFSSLClientServiceTest, FramesHandedOverTogetherShareOneTlsRecord) {
    CTestTlsServer server;
    std::unique_ptr<CTestTlsPeer> peer;
    CConnectionId id = connectTo(server, peer);
    CGate gate;
    service.performAction(new CAction<CGate>(&gate, &CGate::hold));
    gate.waitUntilHeld();
    const int sends = 40;
    std::string expected;
    {
        struct COpenAtEnd {
            CGate& gate;
            ~COpenAtEnd() { gate.open(); }
        } openAtEnd{gate};
        for (int i = 0; i < sends; ++i) {
            CMessage* message = rpcMessage(10, i);
            CMessage numbered(*message);
            numbered.setSequenceNumber(static_cast<uint32_t>(i + 1));
            expected += bytes({0x66, 0x00, 0x0A}) + wireBytes(numbered);
            service.send(message, id);
        }
    }
    std::vector<std::string> records = peer->readRecords(expected.size());
    std::string wire;
    for (const std::string& record : records) {
        wire += record;
    }
    EXPECT_TRUE(wire == expected) << peer->lastError();
    EXPECT_LE(records.size(), 3u);
}

TEST_F(CCFSSLClientServiceTest, MessagesSentWhileOpeningGoOutInOrderOnceTheHandshakeIsDone) {
    CTestTlsServer server;
    Platform::CStreamSettings settings = trusting(server);
    service.connect(loopback(server.port()), &settings, &settings);
    // The first connection takes id 1; the server has not even accepted it yet.
    CConnectionId id(1, loopback(server.port()), ConnectionIdTypeTcp, 0);
    for (int i = 0; i < 3; ++i) {
        service.send(rpcMessage(10 + i, i), id);
    }
    auto peer = server.accept();
    ASSERT_TRUE(peer) << server.lastError();
    std::string wire = peer->read(13 + 14 + 15);
    ASSERT_EQ(wire.size(), 42u) << peer->lastError();
    std::string expected;
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<CMessage> message(rpcMessage(10 + i, i));
        message->setSequenceNumber(i + 1);
        expected += bytes({0x66, 0x00, 10 + i}) + wireBytes(*message);
    }
    EXPECT_EQ(wire, expected);
}

// Several threads post at once: whatever batches the feeder makes of their messages, each
// sender's messages leave in the order it posted them, numbered one after the other on the wire.
// Senders on several threads, each alternating between two connections: whatever batches the
// feeder hands over, every connection numbers its frames from 1 and carries each sender's
// messages in the order that sender posted them.
TEST_F(CCFSSLClientServiceTest, MessagesPostedFromSeveralThreadsKeepEachSendersOrder) {
    CTestTlsServer server;
    std::unique_ptr<CTestTlsPeer> peers[2];
    CConnectionId ids[2] = {connectTo(server, peers[0]), connectTo(server, peers[1])};
    const int senders = 4;
    const int perSender = 200;
    std::vector<std::thread> threads;
    for (int sender = 0; sender < senders; ++sender) {
        threads.emplace_back([&, sender] {
            for (int i = 0; i < perSender; ++i) {
                auto* message = new CMessage(CMessage::TYPE_RPC, 3);
                message->getPayload()[0] = static_cast<uint8_t>(sender);
                message->getPayload()[1] = static_cast<uint8_t>(i >> 8);
                message->getPayload()[2] = static_cast<uint8_t>(i);
                service.send(message, ids[(sender + i) % 2]);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const size_t frameSize = 3 + CMessage::SEQUENCED_HEADER_LENGTH + 3;
    const size_t framesEach = senders * perSender / 2;
    for (int connection = 0; connection < 2; ++connection) {
        SCOPED_TRACE(connection);
        std::string wire = peers[connection]->read(frameSize * framesEach);
        ASSERT_EQ(wire.size(), frameSize * framesEach) << peers[connection]->lastError();
        std::vector<int> last(senders, -1);
        for (size_t frame = 0; frame < framesEach; ++frame) {
            SCOPED_TRACE(frame);
            const auto* bytes = reinterpret_cast<const uint8_t*>(wire.data() + frame * frameSize);
            ASSERT_EQ(bytes[0], 'f');
            ASSERT_EQ(bytes[1] << 8 | bytes[2], static_cast<int>(frameSize - 3));
            uint32_t sequence = static_cast<uint32_t>(bytes[6]) << 24 | bytes[7] << 16 | bytes[8] << 8 | bytes[9];
            EXPECT_EQ(sequence, frame + 1);
            int sender = bytes[10];
            ASSERT_LT(sender, senders);
            int index = bytes[11] << 8 | bytes[12];
            // This sender's next message for this connection: two further on, same parity.
            EXPECT_EQ(index, last[sender] < 0 ? (connection - sender % 2 + 2) % 2 : last[sender] + 2);
            last[sender] = index;
        }
        for (int sender = 0; sender < senders; ++sender) {
            EXPECT_GE(last[sender], perSender - 2) << "sender " << sender;
        }
    }
}

TEST_F(CCFSSLClientServiceTest, FramesInAreFoundAcrossJunkLengthFormsAndRecordBoundaries) {
    CTestTlsServer server;
    std::unique_ptr<CMessage> seven(rpcMessage(7));
    std::string message = wireBytes(*seven);

    // Many frames, each byte of the stream in a TLS record of its own, all in one burst.
    std::vector<std::string> oneBytePerRecord;
    std::vector<std::string> manyMessages;
    for (int i = 0; i < 40; ++i) {
        std::unique_ptr<CMessage> small(rpcMessage(7 + i % 5, i));
        manyMessages.push_back(wireBytes(*small));
        std::string frame = bytes({0x66, 0x00, small->getSize()}) + manyMessages.back();
        for (char c : frame) {
            oneBytePerRecord.push_back(std::string(1, c));
        }
    }

    struct CCase {
        const char* name;
        std::vector<std::string> records;
        std::vector<std::string> expected;
    } cases[] = {
        {"junk before the start byte", {bytes({0x00, 0x7F, 0x66, 0x00, 0x07}) + message}, {message}},
        {"32-bit length for a small body", {bytes({0x67, 0x00, 0x00, 0x00, 0x07}) + message}, {message}},
        {"every byte its own record", oneBytePerRecord, manyMessages},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::unique_ptr<CTestTlsPeer> peer;
        CConnectionId id = connectTo(server, peer);
        size_t before = recorder.received().size();
        ASSERT_TRUE(peer->writeRecordsInOneBurst(test.records));
        ASSERT_TRUE(waitForReceived(before + test.expected.size()));
        auto received = recorder.received();
        ASSERT_EQ(received.size(), before + test.expected.size());
        for (size_t i = 0; i < test.expected.size(); ++i) {
            EXPECT_EQ(received[before + i].id, id.getId());
            EXPECT_EQ(received[before + i].bytes, test.expected[i]) << "message " << i;
        }
    }
}

// A frame length that arrives in two TLS records: the byte of the first is kept until the rest
// comes, instead of being dropped and the frame misread.
TEST_F(CCFSSLClientServiceTest, LengthSplitAcrossRecordsIsReadWhole) {
    CTestTlsServer server;
    std::unique_ptr<CTestTlsPeer> peer;
    CConnectionId id = connectTo(server, peer);
    std::unique_ptr<CMessage> seven(rpcMessage(7));
    {
        CLogCapture log;
        ASSERT_TRUE(peer->write(bytes({0x66, 0x00})));
        ASSERT_TRUE(log.waitFor("CFSSLClientService: Short ready while reading size"));
    }
    ASSERT_TRUE(peer->write(bytes({0x07}) + wireBytes(*seven)));
    ASSERT_TRUE(waitForReceived(1));
    EXPECT_EQ(recorder.received()[0].bytes, wireBytes(*seven));
    EXPECT_EQ(recorder.received()[0].id, id.getId());
}

TEST_F(CCFSSLClientServiceTest, BadFramesEndOnlyTheirOwnConnection) {
    CTestTlsServer server;
    struct CCase {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"length beyond the data buffer's maximum", bytes({0x67, 0x01, 0x00, 0x00, 0x00})},
        {"body too short for a message", bytes({0x66, 0x00, 0x02, 0x01, 0x02})},
        {"body shorter than its header", bytes({0x66, 0x00, 0x05, 0x01, 0x02, 0x00, 0x00, 0x00})},
        {"empty body", bytes({0x66, 0x00, 0x00})},
    };
    std::unique_ptr<CTestTlsPeer> bystander;
    CConnectionId bystanderId = connectTo(server, bystander);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::unique_ptr<CTestTlsPeer> victim;
        CConnectionId victimId = connectTo(server, victim);
        ASSERT_TRUE(victim->write(test.bytes));
        ASSERT_TRUE(recorder.waitFor([&] {
            auto statuses = recorder.statusesLocked();
            return std::count_if(statuses.begin(), statuses.end(),
                                 [&](auto& status) { return status.id == victimId.getId(); }) == 2;
        }));
        CRecorder::CStatus status = statusesOf(victimId).at(1);
        EXPECT_EQ(status.status, 1);
        EXPECT_EQ(status.cause, 2);
        EXPECT_TRUE(status.throughHook);
        EXPECT_TRUE(victim->waitForClose());

        size_t received = recorder.received().size();
        std::unique_ptr<CMessage> message(rpcMessage(9));
        ASSERT_TRUE(bystander->write(bytes({0x66, 0x00, 0x09}) + wireBytes(*message)));
        ASSERT_TRUE(waitForReceived(received + 1));
        EXPECT_EQ(recorder.received().back().id, bystanderId.getId());
    }
}

TEST_F(CCFSSLClientServiceTest, AckWithoutPendingConfirmationIsLoggedAndDropped) {
    CTestTlsServer server;
    std::unique_ptr<CTestTlsPeer> peer;
    CConnectionId id = connectTo(server, peer, 7);
    std::unique_ptr<CMessage> after(rpcMessage(8));
    CLogCapture log;
    ASSERT_TRUE(peer->write(bytes({0x66, 0x00, 0x07, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x05}) +
                            bytes({0x66, 0x00, 0x08}) + wireBytes(*after)));
    ASSERT_TRUE(waitForReceived(1));
    auto received = recorder.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].bytes, wireBytes(*after));
    EXPECT_NE(log.text().find("CFSSLClientService: Connection (socketFD=" + std::to_string(id.getId()) +
                              ",remoteAddress=(IP=127.0.0.1,port=" + std::to_string(server.port()) +
                              "),callerRef=7) recieved ACK while not expecting confirmation for sequence 5"),
              std::string::npos)
        << log.text();
}

namespace {

class CReceipt : public QX_Common::CReplicable {
public:
    explicit CReceipt(int value) : value(value) {}
    CReceipt* replicate() const override { return new CReceipt(value); }
    int value;
};

} // namespace

TEST_F(CCFSSLClientServiceTest, AcknowledgedSendAsksForConfirmationAndHandsBackItsObject) {
    CTestTlsServer server;
    std::unique_ptr<CTestTlsPeer> peer;
    CConnectionId id = connectTo(server, peer);
    auto* packet = new CMessagePacketMessage(CPacketMessage::DIRECTION_OUTGOING, rpcMessage(10), id);
    packet->setConfirmationRequested(true);
    QX_Common::COwnedPointer receipt(new CReceipt(42));
    packet->getConfirmation() = receipt;
    service.postMessage(packet, nullptr);

    std::string frame = peer->read(13);
    ASSERT_EQ(frame.size(), 13u);
    EXPECT_EQ(frame.substr(3, 7), bytes({0x01, 0x02, 0x02, 0x00, 0x00, 0x00, 0x01}));
    ASSERT_TRUE(peer->write(bytes({0x66, 0x00, 0x07, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01})));
    ASSERT_TRUE(
        recorder.waitFor([&] { return recorder.countLocked(CServiceMessage::TYPE_SEND_CONFIRMATION) == 1; }));
    auto confirmations = recorder.confirmations();
    ASSERT_EQ(confirmations.size(), 1u);
    EXPECT_EQ(confirmations[0]->getConnectionId(), id);
    auto* handedBack = dynamic_cast<CReceipt*>(confirmations[0]->getConfirmation().get());
    ASSERT_NE(handedBack, nullptr);
    EXPECT_EQ(handedBack->value, 42);
    EXPECT_TRUE(recorder.received().empty());
}

// Every way a connection can fail to come about is reported as "could not connect" with cause
// "Other" and the stream's own cause, which is logged; a refused or unverified connection had
// taken its id.
TEST_F(CCFSSLClientServiceTest, ConnectionsThatCannotBeMadeOrTrustedReportCouldNotConnect) {
    CTestTlsServer::COptions stranger;
    stranger.untrusted = true;
    CTestTlsServer::COptions otherName;
    otherName.dnsNames = {"other.example"};
    otherName.ipAddresses = {};
    struct CCase {
        const char* name;
        bool refused;
        CTestTlsServer::COptions server;
        const char* error;
    } cases[] = {
        {"refused", true, {}, "Unable to connect: Connection refused"},
        {"untrusted certificate", false, stranger,
         "Certificate verification failed: unable to get local issuer certificate"},
        {"wrong host name", false, otherName, "Certificate verification failed: hostname mismatch"},
    };
    uint32_t expectedId = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ++expectedId;
        uint16_t port;
        std::unique_ptr<CRefusedPort> refuser;
        std::unique_ptr<CTestTlsServer> server;
        Platform::CStreamSettings settings;
        if (test.refused) {
            refuser = std::make_unique<CRefusedPort>();
            port = refuser->port();
        } else {
            server = std::make_unique<CTestTlsServer>(test.server);
            port = server->port();
            settings = trusting(*server);
        }
        size_t before = statusCount();
        CLogCapture log;
        service.connect(loopback(port), &settings, &settings, 9);
        if (server) {
            EXPECT_FALSE(server->accept());
        }
        ASSERT_TRUE(waitForStatuses(before + 1));
        // The reason is in the log too.
        EXPECT_TRUE(log.waitFor(std::string(" failed: ") + test.error)) << log.text();
        CRecorder::CStatus status = recorder.statuses().at(before);
        EXPECT_EQ(status.id, expectedId);
        EXPECT_EQ(status.address, loopback(port).toString());
        EXPECT_EQ(status.callerRef, 9);
        EXPECT_EQ(status.status, 2);
        EXPECT_EQ(status.cause, 255);
        EXPECT_TRUE(status.throughHook);
        EXPECT_EQ(status.error, test.error);
    }
}

TEST_F(CCFSSLClientServiceTest, OpenWithoutHandshakeInTimeIsEndedAsCouldNotConnect) {
    // A server that takes the TCP connection and then says nothing must not hold the opener for
    // ever. One connection that does open in time is left alone by its own time-out, which falls
    // due before the silent one's.
    service.setOpenTimeout(400);
    CTestTlsServer server;
    std::unique_ptr<CTestTlsPeer> peer;
    CConnectionId opened = connectTo(server, peer, 1);

    TestSupport::CSilentListener silent;
    Platform::CStreamSettings settings = trusting(server);
    service.connect(loopback(silent.port()), &settings, &settings, 2);
    ASSERT_TRUE(recorder.waitFor([&] {
        auto statuses = recorder.statusesLocked();
        return std::any_of(statuses.begin(), statuses.end(), [](auto& status) { return status.callerRef == 2; });
    }));
    std::vector<CRecorder::CStatus> ended;
    for (auto& status : recorder.statuses()) {
        if (status.callerRef == 2) {
            ended.push_back(status);
        }
    }
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].status, CConnectionStatusUpdateMessage::STATUS_COULD_NOT_CONNECT);
    EXPECT_EQ(ended[0].cause, ConnectionFailureCauseResponseTimeout);
    EXPECT_EQ(ended[0].address, loopback(silent.port()).toString());
    EXPECT_TRUE(ended[0].throughHook);
    EXPECT_EQ(ended[0].error, "Timed out after 400 ms opening the connection");

    // The opened connection still works and was never reported ended.
    ASSERT_EQ(statusesOf(opened).size(), 1u);
    service.send(rpcMessage(12), opened);
    EXPECT_EQ(peer->read(3 + 12).size(), 15u);
}

TEST_F(CCFSSLClientServiceTest, AFrameThatStopsArrivingEndsItsConnectionAsIdle) {
    // A frame announced long and left unfinished (here 16 MB announced, 100 bytes sent) ends its
    // connection once no byte of it came for the stall time; a frame that keeps coming, however
    // slowly, and the other connections are left alone. The stall time is many times the slow
    // writer's pace, so that a loaded machine's late wake-ups do not make that one stall.
    service.setFrameStallTimeout(1500);
    CTestTlsServer server;
    std::unique_ptr<CTestTlsPeer> stalled, slow;
    CConnectionId stalledId = connectTo(server, stalled);
    CConnectionId slowId = connectTo(server, slow);

    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(stalled->write(bytes({0x67, 0x00, 0xFF, 0xFF, 0xFF}) + std::string(100, 'x')));
    std::unique_ptr<CMessage> message(rpcMessage(12));
    const std::string frame = bytes({0x66, 0x00, 0x0C}) + wireBytes(*message);
    for (char byte : frame) {
        ASSERT_TRUE(slow->write(std::string(1, byte)));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(waitForReceived(1));
    EXPECT_EQ(recorder.received().at(0).id, slowId.getId());
    EXPECT_EQ(recorder.received().at(0).bytes, wireBytes(*message));

    ASSERT_TRUE(recorder.waitFor([&] {
        auto statuses = recorder.statusesLocked();
        return std::count_if(statuses.begin(), statuses.end(),
                             [&](auto& status) { return status.id == stalledId.getId(); }) == 2;
    }));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
    CRecorder::CStatus ended = statusesOf(stalledId).at(1);
    EXPECT_EQ(ended.status, CConnectionStatusUpdateMessage::STATUS_TERMINATED);
    EXPECT_EQ(ended.cause, ConnectionFailureCauseIdleTimeout);
    EXPECT_TRUE(ended.throughHook);
    EXPECT_EQ(ended.error, "No byte of the frame being read for 1500 ms");
    EXPECT_TRUE(stalled->waitForClose());
    EXPECT_EQ(statusesOf(slowId).size(), 1u);
}

TEST_F(CCFSSLClientServiceTest, ADroppedConnectionIsReportedLostWithItsCause) {
    CTestTlsServer server;
    std::unique_ptr<CTestTlsPeer> dropped, kept;
    CConnectionId droppedId = connectTo(server, dropped);
    CConnectionId keptId = connectTo(server, kept);
    service.dropConnection(droppedId, ConnectionFailureCauseResponseTimeout);
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.statusesLocked().size() == 3; }));
    CRecorder::CStatus ended = statusesOf(droppedId).at(1);
    EXPECT_EQ(ended.status, CConnectionStatusUpdateMessage::STATUS_TERMINATED);
    EXPECT_EQ(ended.cause, ConnectionFailureCauseResponseTimeout);
    EXPECT_TRUE(ended.throughHook);
    EXPECT_TRUE(dropped->waitForClose());

    // Dropping it again, or an id that names nothing, changes nothing; the other still works.
    service.dropConnection(droppedId, ConnectionFailureCauseResponseTimeout);
    service.dropConnection(CConnectionId(99, loopback(server.port()), ConnectionIdTypeTcp, 0),
                           ConnectionFailureCauseResponseTimeout);
    service.send(rpcMessage(12), keptId);
    EXPECT_EQ(kept->read(3 + 12).size(), 15u);
    EXPECT_EQ(recorder.statuses().size(), 3u);
}

TEST_F(CCFSSLClientServiceTest, OpenThatCannotStartReportsIdZeroAndUsesUpNoId) {
    Platform::CStreamSettings unreadable;
    unreadable.trustAnchorFile = "/nonexistent/zelk/ca.pem";
    service.connect(loopback(1250), &unreadable, &unreadable, 4);
    ASSERT_TRUE(waitForStatuses(1));
    CRecorder::CStatus status = recorder.statuses().at(0);
    EXPECT_EQ(status.id, 0u);
    EXPECT_EQ(status.address, "(IP=127.0.0.1,port=1250)");
    EXPECT_EQ(status.callerRef, 4);
    EXPECT_EQ(status.status, 2);
    EXPECT_EQ(status.cause, 0);
    EXPECT_FALSE(status.throughHook);

    CTestTlsServer server;
    std::unique_ptr<CTestTlsPeer> peer;
    EXPECT_EQ(connectTo(server, peer).getId(), 1u);
}

TEST_F(CCFSSLClientServiceTest, PeerEndingTheConnectionIsReportedOnce) {
    struct CCase {
        const char* name;
        bool properClose;
    } cases[] = {{"close notify", true}, {"reset", false}};
    CTestTlsServer server;
    std::vector<std::unique_ptr<CTestTlsPeer>> probes;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::unique_ptr<CTestTlsPeer> peer;
        CConnectionId id = connectTo(server, peer);
        if (test.properClose) {
            peer->shutdown();
        } else {
            peer->reset();
        }
        ASSERT_TRUE(recorder.waitFor([&] {
            auto statuses = recorder.statusesLocked();
            return std::any_of(statuses.begin(), statuses.end(),
                               [&](auto& status) { return status.id == id.getId() && status.status != 0; });
        }));
        // A second report would have come before a connection opened afterwards is established.
        probes.emplace_back();
        connectTo(server, probes.back());
        auto statuses = statusesOf(id);
        ASSERT_EQ(statuses.size(), 2u);
        EXPECT_EQ(statuses[1].status, 1);
        EXPECT_EQ(statuses[1].cause, 255);
        EXPECT_TRUE(statuses[1].throughHook);
    }
}

TEST_F(CCFSSLClientServiceTest, CloseRequestReportsRequestAndUnknownIdsChangeNothing) {
    CTestTlsServer server;
    std::unique_ptr<CTestTlsPeer> peer;
    CConnectionId id = connectTo(server, peer);
    service.closeConnection(id);
    ASSERT_TRUE(waitForStatuses(2));
    CRecorder::CStatus status = recorder.statuses().at(1);
    EXPECT_EQ(status.id, id.getId());
    EXPECT_EQ(status.status, 1);
    EXPECT_EQ(status.cause, 3);
    EXPECT_TRUE(status.throughHook);
    EXPECT_EQ(status.error, "");
    EXPECT_TRUE(peer->waitForClose());

    // Neither the closed id nor one never issued reaches a connection; the closing caller returns.
    service.closeConnection(id);
    service.send(rpcMessage(10), CConnectionId(77, loopback(1), ConnectionIdTypeTcp, 0));
    std::unique_ptr<CTestTlsPeer> other;
    connectTo(server, other);
    EXPECT_EQ(statusesOf(id).size(), 2u);
}

TEST_F(CCFSSLClientServiceTest, MessageWithoutSequenceNumberIsRefusedWithoutUsingOneUp) {
    CTestTlsServer server;
    std::unique_ptr<CTestTlsPeer> peer;
    CConnectionId id = connectTo(server, peer);
    CLogCapture log;
    service.send(new CMessage(CMessage::TYPE_MEDIA, 7), id);
    service.send(rpcMessage(10), id);
    std::string frame = peer->read(13);
    ASSERT_EQ(frame.size(), 13u);
    EXPECT_EQ(frame.substr(0, 10), bytes({0x66, 0x00, 0x0A, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01}));
    EXPECT_NE(
        log.text().find("CFSSLClientService: Received exception Exception: Trying to set sequence number on "
                        "non-reliable message"),
        std::string::npos)
        << log.text();
}
