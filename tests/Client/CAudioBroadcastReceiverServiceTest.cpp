#include "Client/CAudioBroadcastReceiverService.h"
#include "Client/CAudioPacketQueue.h"
#include "Client/CMessagePacketQueue.h"
#include "QXThreads/CThreadMutexLocker.h"
#include "ThreadServices/CMediaPacket.h"
#include "ThreadServices/CPTTSocket.h"
#include "ThreadServices/CServicePerformAction.h"
#include "ThreadServices/CSocketException.h"
#include "tests/support/CLogCapture.h"
#include "tests/tools/testplatform/PlatformTestSupport.h"
#include "tools/testplatform/CWireFormat.h"

#include "AudioBroadcastRequest.pb.h"
#include "AudioBroadcastResponse.pb.h"
#include "AudioBroadcastStartingRequest.pb.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <dirent.h>
#include <functional>
#include <iostream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace TestPlatformTests;
using TestPlatform::CTranscriptEntry;
using TestPlatform::CWireFormat;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr milliseconds patience(20000);

CSocketAddress loopback(uint16_t port) {
    CSocketAddress address;
    address.setIp("127.0.0.1");
    address.setPort(port);
    return address;
}

template <class TPredicate> bool waitUntil(TPredicate predicate, milliseconds timeout = patience) {
    const auto deadline = Clock::now() + timeout;
    while (!predicate()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
}

// Packets of the broadcast waiting in the queue.
unsigned filed(CAudioPacketQueue& queue, uint32_t messageId) {
    CThreadMutexLocker locker(&queue.getMutex());
    locker.lock();
    CMessagePacketQueue* found = queue.findQueue(messageId);
    return found == nullptr ? 0 : found->getPacketMap().size();
}

// The sequence numbers of the broadcast's packets, taken out in order.
std::vector<uint32_t> takeAll(CAudioPacketQueue& queue, uint32_t messageId) {
    std::vector<uint32_t> sequences;
    CThreadMutexLocker locker(&queue.getMutex());
    locker.lock();
    CMessagePacketQueue* found = queue.findQueue(messageId);
    while (found != nullptr && found->getPacketMap().size() != 0) {
        CMediaPacket* packet = found->getPacketMap().pop();
        EXPECT_EQ(messageId, packet->getMessageId());
        sequences.push_back(packet->getSequenceNumber());
        delete packet;
    }
    return sequences;
}

std::size_t countLines(const TestSupport::CLogCapture& log, const std::string& fragment) {
    std::size_t count = 0;
    for (const std::string& line : log.lines()) {
        count += line.find(fragment) != std::string::npos ? 1 : 0;
    }
    return count;
}

// The descriptor of this process's UDP socket bound to the port, -1 when there is none.
int udpDescriptorOnPort(uint16_t port) {
    DIR* folder = ::opendir("/proc/self/fd");
    int found = -1;
    while (dirent* item = ::readdir(folder)) {
        const int descriptor = std::atoi(item->d_name);
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        int type = 0;
        socklen_t typeLength = sizeof(type);
        if (item->d_name[0] == '.' || descriptor == ::dirfd(folder) ||
            ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0) {
            continue;
        }
        if (address.sin_family == AF_INET && type == SOCK_DGRAM && ntohs(address.sin_port) == port) {
            found = descriptor;
        }
    }
    ::closedir(folder);
    return found;
}

// A receiver whose socket can be made to fail to open, and on whose worker a test can run
// steps (a poll report, say).
class CTestReceiver : public CAudioBroadcastReceiverService {
public:
    std::atomic<bool> failOpen{false};

    // The worker must be gone before this class's part of the object is.
    ~CTestReceiver() override { stop(); }

    // Runs the step on the worker and returns once it has run.
    void onWorker(std::function<void()> step) {
        pending = std::move(step);
        performAction(new CAction<CTestReceiver>(this, &CTestReceiver::runPending), true);
    }

    void reportSocketEvents(int16_t events) {
        onWorker([this, events] { onSocketEvent(events); });
    }

protected:
    CPTTSocket* createSocket() override {
        if (failOpen) {
            throw CSocketException("Unable to create new socket");
        }
        return CAudioBroadcastReceiverService::createSocket();
    }

private:
    void runPending() { pending(); }

    std::function<void()> pending;
};

TEST(CAudioBroadcastReceiverJoinTest, JoinDatagramCarriesTheParticipantIdAsAVarint) {
    const struct {
        uint32_t participantId;
        std::string bytes;
    } cases[] = {
        {42, std::string("\x01\x02\x00\x00\x00\x00\x00\x08\x2A", 9)},
        {300, std::string("\x01\x02\x00\x00\x00\x00\x00\x08\xAC\x02", 10)},
        {0, std::string("\x01\x02\x00\x00\x00\x00\x00\x08\x00", 9)},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.bytes, CAudioBroadcastReceiverService::buildJoinDatagram(testCase.participantId))
            << testCase.participantId;
    }
}

// A raw participant (id 1) holds the floor of frequency 100 and speaks through the platform's
// relay; the receiver listens as participant 42, tuned to the same frequency.
class CReceiverOnPlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform = startedPlatform("account speaker pw id=1\naccount listener pw id=42\n");
        speaker = tunedParticipant(*platform, accountRequest("speaker", "pw"), 100);
        listener = tunedParticipant(*platform, accountRequest("listener", "pw"), 100);
        ASSERT_TRUE(speaker && listener);
        AudioBroadcastRequest request;
        request.set_destination_id(100);
        const auto granted = speaker->broadcast->call(broadcastService, 2, request);
        ASSERT_TRUE(granted && granted->responseCode == 0);
        const auto grant = parsed<AudioBroadcastResponse>(granted->payload);
        messageId = grant.message_id();
        mediaPort = static_cast<uint16_t>(grant.broadcast_address().port());
        // The listener learns the broadcast as the client would, from the server's call.
        const auto starting = listener->broadcast->waitForCall(clientBroadcastService, 2);
        ASSERT_TRUE(starting);
        const auto notice = parsed<AudioBroadcastStartingRequest>(starting->payload);
        ASSERT_EQ(messageId, notice.message_id());
        media = CSocketAddress(notice.broadcast_address());
        ASSERT_EQ(loopback(mediaPort), media);
        joinMedia(*platform, *speaker, mediaPort);
        receiver.setParticipantId(42);
        receiver.start();
        ASSERT_NE(0, receiver.getLocalPort());
    }

    // Standard output, where test failures are written too, goes to the capture while the test
    // runs: show it when something failed.
    void TearDown() override {
        if (HasFailure()) {
            std::cerr << log.text();
        }
    }

    // The join datagrams the relay received from the port.
    std::vector<CTranscriptEntry> joinsFrom(uint16_t port) const {
        std::vector<CTranscriptEntry> joins;
        for (const CTranscriptEntry& entry : platform->transcript().entries()) {
            if (entry.kind == CTranscriptEntry::CKind::Datagram && entry.peerPort == port &&
                entry.localPort == mediaPort && entry.isTransportMessage && entry.message.type == 2) {
                joins.push_back(entry);
            }
        }
        return joins;
    }

    bool waitForJoins(uint16_t port, std::size_t count, milliseconds timeout = patience) const {
        return waitUntil([&] { return joinsFrom(port).size() >= count; }, timeout);
    }

    void listen() {
        receiver.addBroadcast(messageId, media, &queue);
        ASSERT_TRUE(waitForJoins(receiver.getLocalPort(), 1));
    }

    void speak(uint32_t sequence) {
        ASSERT_TRUE(speaker->media.sendTo(mediaPort, CWireFormat::mediaDatagram(messageId, 1, sequence, "voice")));
    }

    // A datagram from the broadcast's own media address, past the relay's checks.
    void fromMediaAddress(const std::string& bytes) {
        ASSERT_TRUE(platform->sendDatagram(mediaPort, receiver.getLocalPort(), bytes));
    }

    TestSupport::CLogCapture log;
    std::unique_ptr<TestPlatform::CTestPlatform> platform;
    std::unique_ptr<CParticipant> speaker, listener;
    uint32_t messageId = 0;
    uint16_t mediaPort = 0;
    CSocketAddress media;
    CAudioPacketQueue queue;
    CAudioPacketQueue otherQueue;
    CTestReceiver receiver;
};

TEST_F(CReceiverOnPlatformTest, JoinsAtOnceThenEverySecondAndFilesTheBroadcastInOrder) {
    const auto added = Clock::now();
    receiver.addBroadcast(messageId, media, &queue);
    const uint16_t port = receiver.getLocalPort();
    ASSERT_TRUE(waitForJoins(port, 3));
    const std::vector<CTranscriptEntry> joins = joinsFrom(port);
    for (const CTranscriptEntry& join : joins) {
        EXPECT_EQ(std::string("\x01\x02\x00\x00\x00\x00\x00\x08\x2A", 9), join.bytes);
    }
    // The first join leaves at once, ahead of the timer's first tick a second after the add.
    EXPECT_LT(joins[0].time - added, milliseconds(950));
    // The gaps are read from arrival times at the platform, so a join delayed on its way (a busy
    // machine) shortens the gap after it: the lower bounds leave room for that.
    EXPECT_GE(joins[1].time - joins[0].time, milliseconds(700));
    EXPECT_LT(joins[1].time - added, milliseconds(3000));
    EXPECT_GE(joins[2].time - joins[1].time, milliseconds(700));
    EXPECT_LT(joins[2].time - joins[1].time, milliseconds(2500));

    for (uint32_t sequence : {3u, 1u, 2u, 5u, 4u, 6u, 8u, 7u}) {
        speak(sequence);
    }
    ASSERT_TRUE(waitUntil([&] { return filed(queue, messageId) == 8; }));
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}), takeAll(queue, messageId));
}

TEST_F(CReceiverOnPlatformTest, ABroadcastIsForgottenAtTheTickAfterItsQueueWasDropped) {
    listen();
    speak(1);
    ASSERT_TRUE(waitUntil([&] { return filed(queue, messageId) == 1; }));
    EXPECT_TRUE(receiver.isKeepaliveTimerRunning());
    const auto dropped = Clock::now();
    queue.dropQueuesUpTo(messageId, true);
    ASSERT_TRUE(waitUntil([&] { return !receiver.isKeepaliveTimerRunning(); }, milliseconds(5000)));
    const auto stopped = Clock::now();
    EXPECT_LT(stopped - dropped, milliseconds(3000));
    // Nothing joins the forgotten broadcast any more.
    std::this_thread::sleep_for(milliseconds(1500));
    for (const CTranscriptEntry& join : joinsFrom(receiver.getLocalPort())) {
        EXPECT_LT(join.time, stopped);
    }
}

TEST_F(CReceiverOnPlatformTest, ASilentBroadcastIsJoinedEverySecondUntilItsQueueIsWithdrawn) {
    receiver.addBroadcast(messageId + 100, media, &queue);
    const uint16_t port = receiver.getLocalPort();
    ASSERT_TRUE(waitForJoins(port, 3));
    receiver.removeAudioPacketQueue(&queue);
    const auto withdrawn = Clock::now();
    EXPECT_FALSE(receiver.isKeepaliveTimerRunning());
    std::this_thread::sleep_for(milliseconds(1500));
    for (const CTranscriptEntry& join : joinsFrom(port)) {
        EXPECT_LT(join.time, withdrawn);
    }
    // The queue is no longer fed: a packet from the address is of an unknown source now.
    speak(1);
    ASSERT_TRUE(log.waitFor("AudioBroadcastReceiver: Received packet from unknown source (IP=127.0.0.1,port=" +
                            std::to_string(mediaPort) + ")"));
    EXPECT_EQ(0u, filed(queue, messageId));
}

TEST_F(CReceiverOnPlatformTest, BadDatagramsAreLoggedOnceAndNotFiledAndReceivingGoesOn) {
    listen();
    CUdpTestPeer stranger;
    const std::string packetBytes = CWireFormat::mediaPacket(messageId, 1, 1000, "voice");
    const struct {
        const char* name;
        bool fromStranger;
        std::string bytes;
        std::string logged;
    } cases[] = {
        {"unknown source", true, CWireFormat::mediaDatagram(messageId, 1, 1000, "voice"),
         "Received packet from unknown source (IP=127.0.0.1,port=" + std::to_string(stranger.port()) + ")"},
        {"wrong message id", false, CWireFormat::mediaDatagram(messageId + 1, 1, 1000, "voice"),
         "Received packet with invalid broadcast ID " + std::to_string(messageId + 1) + "!=" +
             std::to_string(messageId)},
        {"too short for a transport message", false, std::string("\x01\x04", 2),
         "Unable to recieve message: Exception: Message too short: 2/3"},
        {"malformed media packet", false, CWireFormat::mediaDatagram(messageId, 1, 1000, "voice").substr(0, 19),
         "Could not parse MediaPacket"},
        {"cut at 1500 bytes", false, CWireFormat::mediaDatagram(messageId, 1, 1000, std::string(1600, 'v')),
         "Datagram too long: 1617/1500"},
        {"not a media message", false, CWireFormat::transportMessage(2, 0, 0, packetBytes),
         "Not a media message: type 2"},
    };
    uint32_t good = 0;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        if (testCase.fromStranger) {
            ASSERT_TRUE(stranger.sendTo(receiver.getLocalPort(), testCase.bytes));
        } else {
            fromMediaAddress(testCase.bytes);
        }
        // A good packet behind the bad one is still filed.
        ++good;
        fromMediaAddress(CWireFormat::mediaDatagram(messageId, 1, good, "voice"));
        ASSERT_TRUE(waitUntil([&] { return filed(queue, messageId) == good; }));
        EXPECT_EQ(1u, countLines(log, testCase.logged));
    }
    EXPECT_EQ(4u, countLines(log, "AudioBroadcastReceiver: Unable to recieve message: "));
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4, 5, 6}), takeAll(queue, messageId));
}

TEST_F(CReceiverOnPlatformTest, ANewBroadcastReplacesTheEntryOfItsQueueAndOfItsAddress) {
    listen();
    CUdpTestPeer other;
    // The same queue at another address: the first address is no longer heard.
    receiver.addBroadcast(messageId, loopback(other.port()), &queue);
    ASSERT_TRUE(other.receive());
    fromMediaAddress(CWireFormat::mediaDatagram(messageId, 1, 1, "voice"));
    ASSERT_TRUE(log.waitFor("Received packet from unknown source (IP=127.0.0.1,port=" + std::to_string(mediaPort) + ")"));
    // Another queue at that address takes the entry over.
    receiver.addBroadcast(messageId + 1, loopback(other.port()), &otherQueue);
    ASSERT_TRUE(log.waitFor("AudioBroadcastReceiver: Broadcast " + std::to_string(messageId + 1) +
                            " replaces broadcast " + std::to_string(messageId) + " at (IP=127.0.0.1,port=" +
                            std::to_string(other.port()) + ")"));
    ASSERT_TRUE(other.sendTo(receiver.getLocalPort(), CWireFormat::mediaDatagram(messageId + 1, 1, 1, "voice")));
    ASSERT_TRUE(waitUntil([&] { return filed(otherQueue, messageId + 1) == 1; }));
    EXPECT_EQ(0u, filed(queue, messageId));
    // Withdrawing a queue without an entry changes nothing; a broadcast without a queue is refused.
    receiver.removeAudioPacketQueue(&queue);
    EXPECT_TRUE(receiver.isKeepaliveTimerRunning());
    receiver.addBroadcast(7, loopback(other.port()), nullptr);
    EXPECT_TRUE(log.waitFor("AudioBroadcastReceiver: Refusing broadcast 7 from (IP=127.0.0.1,port=" +
                            std::to_string(other.port()) + ") without a packet queue"));
    receiver.removeAllBroadcasts();
    EXPECT_FALSE(receiver.isKeepaliveTimerRunning());
}

TEST_F(CReceiverOnPlatformTest, ASocketErrorReopensTheSocketOnANewPortAndKeepsTheEntries) {
    listen();
    const uint16_t oldPort = receiver.getLocalPort();
    const int descriptor = udpDescriptorOnPort(oldPort);
    ASSERT_GE(descriptor, 0);
    // The socket's descriptor becomes the write end of a pipe without reader, which poll reports
    // as an error. Done on the worker, which owns the descriptor.
    int ends[2];
    ASSERT_EQ(0, ::pipe(ends));
    ::close(ends[0]);
    int replaced = -1;
    receiver.onWorker([&] { replaced = ::dup2(ends[1], descriptor); });
    ASSERT_EQ(descriptor, replaced);
    ::close(ends[1]);
    ASSERT_TRUE(log.waitFor("AudioBroadcastReceiver: Received error on local socket, restarting"));
    ASSERT_TRUE(waitUntil([&] { return receiver.getLocalPort() != 0 && receiver.getLocalPort() != oldPort; }));
    const uint16_t newPort = receiver.getLocalPort();
    // The entry stays: the next tick joins from the new port, and the relay sends there.
    ASSERT_TRUE(waitForJoins(newPort, 1));
    speak(1);
    ASSERT_TRUE(waitUntil([&] { return filed(queue, messageId) == 1; }));
    EXPECT_EQ(1u, countLines(log, "Received error on local socket, restarting"));
}

// ---- Without the platform ----

TEST(CAudioBroadcastReceiverServiceTest, AnUnexpectedPollEventReopensTheSocket) {
    TestSupport::CLogCapture log;
    CTestReceiver receiver;
    receiver.start();
    const uint16_t oldPort = receiver.getLocalPort();
    receiver.reportSocketEvents(POLLPRI);
    EXPECT_TRUE(log.waitFor("AudioBroadcastReceiver: Received unhandled event on socket: FDEventReadPriority"));
    EXPECT_NE(0, receiver.getLocalPort());
    EXPECT_NE(oldPort, receiver.getLocalPort());
    EXPECT_TRUE(receiver.isRunning());
}

TEST(CAudioBroadcastReceiverServiceTest, AFailedReopenLeavesTheLoopUpAndTheNextTickOpensTheSocket) {
    TestSupport::CLogCapture log;
    CUdpTestPeer broadcast;
    CAudioPacketQueue queue;
    CTestReceiver receiver;
    receiver.start();
    receiver.addBroadcast(5, loopback(broadcast.port()), &queue);
    const auto first = broadcast.receive();
    ASSERT_TRUE(first);
    receiver.failOpen = true;
    receiver.reportSocketEvents(POLLERR);
    EXPECT_TRUE(log.waitFor("AudioBroadcastReceiver: Unable to open local socket: "));
    EXPECT_EQ(0, receiver.getLocalPort());
    receiver.failOpen = false;
    // Joins of the next ticks come from a new socket.
    std::optional<CUdpTestPeer::CDatagram> next;
    while ((next = broadcast.receive()) && next->fromPort == first->fromPort) {
    }
    ASSERT_TRUE(next);
    EXPECT_EQ(receiver.getLocalPort(), next->fromPort);
    EXPECT_EQ(CAudioBroadcastReceiverService::buildJoinDatagram(0), next->bytes);
    receiver.removeAllBroadcasts();
    EXPECT_FALSE(receiver.isKeepaliveTimerRunning());
}

TEST(CAudioBroadcastReceiverServiceTest, AFailedJoinIsRetriedAtTheTicksAndTheWalkGoesOn) {
    TestSupport::CLogCapture log;
    CUdpTestPeer broadcast;
    CAudioPacketQueue failing, working;
    CAudioBroadcastReceiverService receiver;
    receiver.start();
    // The platform refuses datagrams to port 0; this entry sorts first in the walk.
    receiver.addBroadcast(7, loopback(0), &failing);
    const std::string failed = "AudioBroadcastReceiver: Unable to join broadcast 7 at (IP=127.0.0.1,port=0)";
    ASSERT_TRUE(waitUntil([&] { return countLines(log, failed) >= 2; }));
    receiver.addBroadcast(8, loopback(broadcast.port()), &working);
    ASSERT_TRUE(broadcast.receive());
    const std::size_t failuresBefore = countLines(log, failed);
    ASSERT_TRUE(broadcast.receive());
    EXPECT_GT(countLines(log, failed), failuresBefore);
}

TEST(CAudioBroadcastReceiverServiceTest, RemovalsReturnAtOnceWhenTheWorkerDoesNotRun) {
    CAudioPacketQueue queue;
    CAudioBroadcastReceiverService receiver;
    receiver.removeAudioPacketQueue(&queue);
    receiver.removeAllBroadcasts();
    receiver.start();
    receiver.addBroadcast(3, loopback(9), &queue);
    receiver.removeAudioPacketQueue(&queue);
    EXPECT_FALSE(receiver.isKeepaliveTimerRunning());
    receiver.stop();
    receiver.removeAudioPacketQueue(&queue);
    receiver.removeAllBroadcasts();
    EXPECT_EQ(0, receiver.getLocalPort());
}

// A flush returns once every packet handed over before it has left the socket, so that a
// speaker's last packets go out before the release that closes the broadcast.
TEST(CAudioBroadcastReceiverServiceTest, AFlushReturnsOnceEveryPacketHandedOverBeforeItHasLeft) {
    CUdpTestPeer relay;
    CAudioBroadcastReceiverService receiver;
    receiver.flushOutgoingMedia(); // without a worker: at once
    receiver.start();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        for (int index = 0; index < 30; ++index) {
            CMediaPacket packet(20);
            receiver.sendMediaPacket(packet, loopback(relay.port()));
        }
        receiver.flushOutgoingMedia();
        int arrived = 0;
        while (relay.receive(milliseconds(0))) {
            ++arrived;
        }
        EXPECT_EQ(30, arrived);
    }
    receiver.stop();
    receiver.flushOutgoingMedia(); // stopped: at once
}

} // namespace
