// The demo participant heard through the client core, as the app hears it.

#include "tests/Client/ClientTestSupport.h"
#include "tests/tools/testplatform/PlatformTestSupport.h"

#include "Client/CAudioPacketQueue.h"
#include "Client/CMessagePacketQueue.h"
#include "ThreadServices/CMediaPacket.h"

#include "BroadcastParticipantUpdateRequest.pb.h"

#include <gtest/gtest.h>

using namespace ClientTests;

namespace {

constexpr uint32_t echoId = 400000;

// This struct collects only the demo participant's names from participant updates. The mutex
// guards names, because the callback writes them and the test reads them.
struct CHeard {
    std::mutex mutex;
    std::vector<std::string> names;
    static void onUpdate(const BroadcastParticipantUpdate* update, void* context) {
        auto* self = static_cast<CHeard*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (update->gandry_id() == echoId) {
            self->names.push_back(update->attributes().name());
        }
    }
};

// The broadcast's packets, once the queue holds its last sequence number and every packet up to it.
std::vector<CMediaPacket*> wholeBroadcast(CAudioPacketQueue& queue) {
    std::vector<CMediaPacket*> packets;
    // The first message id is read before the queue's mutex is taken: it takes the mutex itself.
    waitUntil([&] {
        // The first message id is read anew on each check, so the wait follows whichever message
        // the queue holds first.
        const uint32_t messageId = queue.getFirstMessageId();
        CThreadMutexLocker locker(&queue.getMutex());
        locker.lock();
        CMessagePacketQueue* found = queue.findQueue(messageId);
        // A packet map as large as the last sequence number holds every packet from 1 to that
        // number. Example: last sequence number 100 and 100 packets in the map.
        return found != nullptr && found->hasLastSequenceNumber() &&
               found->getPacketMap().size() == found->getLastSequenceNumber();
    });
    // This read also happens before the lock is taken, for the same reason as inside the wait.
    const uint32_t messageId = queue.getFirstMessageId();
    CThreadMutexLocker locker(&queue.getMutex());
    locker.lock();
    CMessagePacketQueue* found = queue.findQueue(messageId);
    while (found != nullptr && found->getPacketMap().size() != 0) {
        // The popped packets belong to the caller, which deletes them.
        packets.push_back(found->getPacketMap().pop());
    }
    return packets;
}

TEST(DemoParticipantClientTest, ATunedClientListsEchoAndHearsItsGreetingInItsFloorQueue) {
    TestPlatform::CPlatformOptions options = CClientFixture::quietOptions();
    options.demoParticipant = true;
    options.demoParticipantId = echoId;
    // A 300 ms greeting period makes the greeting come soon after tuning. The expected 100 packets
    // match codec 16 in DemoParticipantTest.
    options.demoGreetingPeriod = std::chrono::milliseconds(300);
    CClientFixture fixture(options);
    CHeard heard;
    CAudioPacketQueue queue;
    fixture.client->setParticipantUpdateCallback(&CHeard::onUpdate, &heard);
    fixture.client->setFloorPacketQueue(&queue);
    ASSERT_TRUE(fixture.registerGuest());
    ASSERT_TRUE(fixture.tune(100));
    {
        std::lock_guard<std::mutex> lock(heard.mutex);
        // By the time tune returns, the demo participant has been listed exactly once, under the
        // name "echo".
        EXPECT_EQ(std::vector<std::string>{"echo"}, heard.names);
    }

    ASSERT_TRUE(waitUntil([&] {
        for (const CCallbackLog::CEntry& entry : fixture.log.all()) {
            if (entry.kind == "event" && entry.value == EventFloorStarting) {
                return true;
            }
        }
        return false;
    }));
    // Once the floor has started, the client reports the demo participant as the floor's source.
    EXPECT_EQ(echoId, fixture.client->getFloorSourceId());

    const std::vector<CMediaPacket*> packets = wholeBroadcast(queue);
    ASSERT_EQ(100u, packets.size());
    std::vector<std::string> payloads;
    for (std::size_t index = 0; index < packets.size(); ++index) {
        EXPECT_EQ(index + 1, packets[index]->getSequenceNumber());
        EXPECT_EQ(echoId, packets[index]->getSourceId());
        payloads.emplace_back(reinterpret_cast<const char*>(packets[index]->getPayloadBytes()),
                              static_cast<std::size_t>(packets[index]->getPayloadSize()));
        // Each packet came out of the queue in wholeBroadcast and is owned here.
        delete packets[index];
    }
    EXPECT_GT(TestPlatformTests::decodedLoudness(16, payloads), 2000.0);
    // The queue is declared after the fixture, so it is destroyed first. Detaching it here keeps
    // the client from holding a pointer to a destroyed queue.
    fixture.client->setFloorPacketQueue(nullptr);
}

} // namespace
