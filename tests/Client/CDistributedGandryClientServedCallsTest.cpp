// The servers' calls that bring other speakers' voice to the user: a floor heard end to end
// through the loopback platform, and the players' queues handed over and withdrawn while voice
// streams in.

#include "AudioBroadcastRequest.pb.h"
#include "AudioBroadcastResponse.pb.h"
#include "AudioBroadcastStartingRequest.pb.h"
#include "AudioBroadcastTerminateRequest.pb.h"
#include "Client/CAudioPacketQueue.h"
#include "Client/CMessagePacketQueue.h"
#include "QXThreads/CThreadMutexLocker.h"
#include "ThreadServices/CMediaPacket.h"
#include "tests/Client/ClientTestSupport.h"
#include "tests/tools/testplatform/PlatformTestSupport.h"
#include "tools/testplatform/CWireFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <thread>

using namespace ClientTests;
using TestPlatform::CTranscriptEntry;
using TestPlatform::CWireFormat;
using TestPlatformTests::CUdpTestPeer;

namespace {

// Packets of the broadcast waiting in the queue.
unsigned filed(CAudioPacketQueue& queue, uint32_t messageId) {
    CThreadMutexLocker locker(&queue.getMutex());
    locker.lock();
    CMessagePacketQueue* found = queue.findQueue(messageId);
    return found == nullptr ? 0 : found->getPacketMap().size();
}

// The events the client raised, in order; the floor queue is handed over while the starting
// call's event runs, as the app's audio controller may do.
struct CEventRecord {
    CDistributedGandryClient* client = nullptr;
    CAudioPacketQueue* queueOnStart = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> events;

    static void onEvent(int event, void* context) {
        auto* record = static_cast<CEventRecord*>(context);
        if (event == EventFloorStarting && record->queueOnStart != nullptr) {
            record->client->setFloorPacketQueue(record->queueOnStart);
        }
        std::lock_guard<std::mutex> lock(record->mutex);
        record->events.push_back(event);
        record->changed.notify_all();
    }
    bool waitFor(int event) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(
            lock, WAIT, [&] { return std::find(events.begin(), events.end(), event) != events.end(); });
    }
    std::vector<int> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
};

// What the queue's one-shot fill callback saw.
struct CFillRecord {
    std::atomic<int> firings{0};
    std::atomic<uint32_t> messageId{0};
    std::atomic<unsigned> packetsAtFiring{0};

    static void onFill(uint32_t messageId, CMessagePacketQueue* queue, void* context) {
        auto* record = static_cast<CFillRecord*>(context);
        record->messageId = messageId;
        record->packetsAtFiring = queue->getPacketMap().size();
        ++record->firings;
    }
};

// Join datagrams that reached the media port from any port but the excluded one.
std::optional<uint16_t> joinerOf(const TestPlatform::CTestPlatform& platform, uint16_t mediaPort,
                                 uint16_t excluded) {
    for (const CTranscriptEntry& entry : platform.transcript().entries()) {
        if (entry.kind == CTranscriptEntry::CKind::Datagram && entry.localPort == mediaPort &&
            entry.peerPort != excluded && entry.isTransportMessage && entry.message.type == 2) {
            return entry.peerPort;
        }
    }
    return std::nullopt;
}

} // namespace

TEST(CDistributedGandryClientServedCalls, AnotherSpeakersFloorIsHeardEndToEnd) {
    // Declared before the client, so that they outlive it whatever happens.
    CFillRecord fill;
    CAudioPacketQueue queue;
    CEventRecord record;
    CClientFixture fixture;
    ASSERT_TRUE(fixture.registerGuest());
    ASSERT_TRUE(fixture.tune(100));
    queue.setThresholdCallback(&CFillRecord::onFill, 8, &fill);
    record.client = fixture.client.get();
    record.queueOnStart = &queue;
    fixture.client->setEventCallback(&CEventRecord::onEvent, &record);

    auto speaker =
        TestPlatformTests::tunedParticipant(fixture.platform, TestPlatformTests::guestRequest(), 100);
    ASSERT_TRUE(speaker);
    AudioBroadcastRequest request;
    request.set_destination_id(100);
    const auto granted = speaker->broadcast->call("BroadcastClientService", 2, request);
    ASSERT_TRUE(granted);
    ASSERT_EQ(0u, granted->responseCode);
    const auto grant = TestPlatformTests::parsed<AudioBroadcastResponse>(granted->payload);
    const uint32_t messageId = grant.message_id();
    const uint16_t mediaPort = static_cast<uint16_t>(grant.broadcast_address().port());

    // The starting call: event 11, the speaker known, and the queue installed by the event is
    // the one the receiver joins the broadcast for.
    ASSERT_TRUE(record.waitFor(EventFloorStarting));
    EXPECT_EQ(speaker->gandryId, fixture.client->getFloorSourceId());
    TestPlatformTests::joinMedia(fixture.platform, *speaker, mediaPort);
    ASSERT_TRUE(
        waitUntil([&] { return joinerOf(fixture.platform, mediaPort, speaker->media.port()).has_value(); }));

    // Ten packets out of order: the 8th to arrive fills the queue's threshold, once.
    for (uint32_t sequence : {3u, 1u, 2u, 5u, 4u, 6u, 8u, 7u, 10u, 9u}) {
        ASSERT_TRUE(speaker->media.sendTo(
            mediaPort, CWireFormat::mediaDatagram(messageId, speaker->gandryId, sequence, "voice")));
    }
    ASSERT_TRUE(waitUntil([&] { return filed(queue, messageId) == 10; }));
    EXPECT_EQ(1, fill.firings.load());
    EXPECT_EQ(messageId, fill.messageId.load());
    EXPECT_EQ(8u, fill.packetsAtFiring.load());

    // The terminated call stores the last number in the broadcast's queue.
    AudioBroadcastTerminateRequest release;
    release.set_message_id(messageId);
    const auto released = speaker->broadcast->call("BroadcastClientService", 3, release);
    ASSERT_TRUE(released);
    ASSERT_EQ(0u, released->responseCode);
    ASSERT_TRUE(record.waitFor(EventFloorTerminated));
    EXPECT_EQ((std::vector<int>{EventFloorStarting, EventFloorTerminated}), record.all());
    EXPECT_EQ(messageId, queue.getFirstMessageId());
    {
        CThreadMutexLocker locker(&queue.getMutex());
        locker.lock();
        CMessagePacketQueue* broadcast = queue.findQueue(messageId);
        ASSERT_NE(nullptr, broadcast);
        EXPECT_EQ(10u, broadcast->getLastSequenceNumber());
        for (uint32_t expected = 1; expected <= 10; ++expected) {
            std::unique_ptr<CMediaPacket> packet(broadcast->getPacketMap().pop());
            EXPECT_EQ(expected, packet->getSequenceNumber());
            EXPECT_EQ(messageId, packet->getMessageId());
            EXPECT_EQ(speaker->gandryId, packet->getSourceId());
        }
    }
    fixture.client->setFloorPacketQueue(nullptr);
}

namespace {

// A media address that streams voice to the client's receiver once the receiver has joined it:
// packets of whichever broadcast the test names, until stopped.
class CStreamingPeer {
public:
    CStreamingPeer() = default;
    ~CStreamingPeer() { stop(); }

    uint16_t port() const { return peer.port(); }
    // Waits for the receiver's first join, then streams from another thread.
    bool startOnJoin() {
        const auto join = peer.receive(WAIT);
        if (!join) {
            return false;
        }
        receiverPort = join->fromPort;
        streamer = std::thread([this] { run(); });
        return true;
    }
    void setMessageId(uint32_t id) { messageId = id; }
    void stop() {
        stopping = true;
        if (streamer.joinable()) {
            streamer.join();
        }
    }

private:
    void run() {
        uint32_t sequence = 0;
        while (!stopping) {
            peer.sendTo(receiverPort, CWireFormat::mediaDatagram(messageId, 77, ++sequence, "voice"));
            // Paced so the receiver is never flooded, yet packets are always in flight.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    CUdpTestPeer peer;
    uint16_t receiverPort = 0;
    std::atomic<uint32_t> messageId{0};
    std::atomic<bool> stopping{false};
    std::thread streamer;
};

AudioBroadcastStartingRequest startingFrom(uint32_t messageId, uint16_t port) {
    AudioBroadcastStartingRequest starting;
    starting.set_message_id(messageId);
    starting.set_source_id(77);
    starting.set_destination_id(0);
    CWireFormat::fillSocketAddress(*starting.mutable_broadcast_address(),
                                   CWireFormat::ipv4Number("127.0.0.1"), port);
    return starting;
}

} // namespace

TEST(CDistributedGandryClientServedCalls, WithdrawnQueuesGetNoPacketOnceTheirSetterHasReturned) {
    // Declared before the client, which must not outlive the queues it was given.
    std::vector<std::unique_ptr<CAudioPacketQueue>> queues;
    struct CWithdrawal {
        CAudioPacketQueue* queue;
        uint32_t messageId;
        unsigned packets;
    };
    std::vector<CWithdrawal> withdrawals;
    CClientFixture fixture;
    ASSERT_TRUE(fixture.registerGuest());
    ASSERT_TRUE(fixture.tune(100));
    const int control = fixture.latestControlConnection();
    const int broadcast = fixture.platform.broadcastConnectionsOf(fixture.client->getGandryId()).at(0);

    struct CKind {
        const char* name;
        void (CDistributedGandryClient::*setter)(CAudioPacketQueue*);
        const char* service;
        uint32_t method;
        int connection;
    } kinds[] = {
        {"floor", &CDistributedGandryClient::setFloorPacketQueue, "ClientBroadcastService", 2, broadcast},
        {"whisper", &CDistributedGandryClient::setWhisperPacketQueue, "ClientGandryService", 0, control},
    };
    CStreamingPeer peers[2];
    CAudioPacketQueue* current[2] = {nullptr, nullptr};
    uint32_t registered[2] = {0, 0};
    bool streaming[2] = {false, false};
    uint32_t nextMessageId = 1;

    // The server announces a new broadcast from the kind's peer; waits until its voice is filed
    // in the kind's queue.
    auto startBroadcast = [&](int kind) {
        const uint32_t messageId = nextMessageId++;
        peers[kind].setMessageId(messageId);
        const uint32_t id =
            fixture.platform.callClient(kinds[kind].connection, kinds[kind].service, kinds[kind].method,
                                        startingFrom(messageId, peers[kind].port()));
        ASSERT_NE(0u, id);
        const auto answer = fixture.platform.waitForClientAnswer(kinds[kind].connection, id, WAIT);
        ASSERT_TRUE(answer && answer->responseCode == 0);
        if (!streaming[kind]) {
            ASSERT_TRUE(peers[kind].startOnJoin());
            streaming[kind] = true;
        }
        registered[kind] = messageId;
        ASSERT_TRUE(waitUntil([&] { return filed(*current[kind], messageId) >= 3; }));
    };

    enum class EAction { Replace, Same, Null };
    const EAction actions[] = {EAction::Replace, EAction::Replace, EAction::Same,
                               EAction::Replace, EAction::Replace, EAction::Null,
                               EAction::Replace, EAction::Same,    EAction::Null};
    int step = 0;
    for (EAction action : actions) {
        for (int kind = 0; kind < 2; ++kind) {
            SCOPED_TRACE(std::string(kinds[kind].name) + ", step " + std::to_string(step));
            CAudioPacketQueue* const old = current[kind];
            if (action == EAction::Replace) {
                queues.push_back(std::make_unique<CAudioPacketQueue>());
                current[kind] = queues.back().get();
            } else if (action == EAction::Null) {
                current[kind] = nullptr;
            }
            (fixture.client.get()->*kinds[kind].setter)(current[kind]);
            // The setter has returned: the old broadcast gets nothing more.
            if (old != nullptr && registered[kind] != 0) {
                const bool counted = std::any_of(withdrawals.begin(), withdrawals.end(),
                                                 [&](const CWithdrawal& each) { return each.queue == old; });
                if (old != current[kind] && step % 2 == 1 && !counted) {
                    // The audio controller may delete a replaced queue at once.
                    for (auto& owned : queues) {
                        if (owned.get() == old) {
                            owned.reset();
                        }
                    }
                } else {
                    withdrawals.push_back({old, registered[kind], filed(*old, registered[kind])});
                }
                registered[kind] = 0;
            }
            if (current[kind] != nullptr) {
                ASSERT_NO_FATAL_FAILURE(startBroadcast(kind));
            }
        }
        ++step;
    }
    // Voice went on flowing after every withdrawal (each later step waited for new packets);
    // none of it reached a withdrawn broadcast.
    for (CStreamingPeer& peer : peers) {
        peer.stop();
    }
    ASSERT_FALSE(withdrawals.empty());
    for (const CWithdrawal& withdrawal : withdrawals) {
        SCOPED_TRACE("broadcast " + std::to_string(withdrawal.messageId));
        EXPECT_EQ(withdrawal.packets, filed(*withdrawal.queue, withdrawal.messageId));
    }
    fixture.client.reset();
}
