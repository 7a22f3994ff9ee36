#include "Client/CAudioPacketQueue.h"
#include "Client/CMessagePacketQueue.h"
#include "QXThreads/CThreadMutexLocker.h"
#include "QXThreads/CThreadTerminatingException.h"
#include "ThreadServices/CMediaPacket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

CMediaPacket* packet(uint32_t messageId, uint32_t sequenceNumber, uint32_t sourceId = 0) {
    CMediaPacket* made = new CMediaPacket(2);
    made->setMessageId(messageId);
    made->setSequenceNumber(sequenceNumber);
    made->setSourceId(sourceId);
    return made;
}

// What the fill callback saw, each firing as "<message id>@<packets in the queue>".
struct CFirings {
    std::vector<std::string> seen;
    std::vector<std::thread::id> threads;

    static void fired(uint32_t messageId, CMessagePacketQueue* queue, void* context) {
        CFirings* self = static_cast<CFirings*>(context);
        self->seen.push_back(std::to_string(messageId) + "@" + std::to_string(queue->getPacketMap().size()));
        self->threads.push_back(std::this_thread::get_id());
    }

    std::string text() const {
        std::string joined;
        for (const std::string& firing : seen) {
            joined += (joined.empty() ? "" : " ") + firing;
        }
        return joined;
    }
};

// Runs a script of queue operations, one per ';':
//   arm N | disarm | add M S[,S...|-S2] [src] | last M N | drop M [block] | clear | first N
// and describes the queues left as "M[seq,...]" per queue (a sequence number followed by
// "/src" when its source id is not 0), with "^N" for a stored last sequence number.
class CScript {
public:
    void run(const std::string& script) {
        std::istringstream steps(script);
        std::string step;
        while (std::getline(steps, step, ';')) {
            std::istringstream words(step);
            std::string operation;
            words >> operation;
            if (operation == "arm") {
                uint32_t count;
                words >> count;
                queue.setThresholdCallback(&CFirings::fired, count, &firings);
            } else if (operation == "disarm") {
                queue.setThresholdCallback(nullptr, 0, nullptr);
            } else if (operation == "add") {
                uint32_t messageId, sourceId = 0;
                std::string sequences;
                words >> messageId >> sequences >> sourceId;
                for (uint32_t sequenceNumber : parseSequences(sequences)) {
                    queue.addPacket(packet(messageId, sequenceNumber, sourceId));
                }
            } else if (operation == "last") {
                uint32_t messageId, last;
                words >> messageId >> last;
                queue.setLastSequenceNumber(messageId, last);
            } else if (operation == "drop") {
                uint32_t messageId;
                std::string block;
                words >> messageId >> block;
                queue.dropQueuesUpTo(messageId, block == "block");
            } else if (operation == "clear") {
                queue.clear();
            } else if (operation == "first") {
                uint32_t expected;
                words >> expected;
                EXPECT_EQ(expected, queue.getFirstMessageId()) << "at: " << step;
            } else if (!operation.empty()) {
                ADD_FAILURE() << "unknown step " << step;
            }
        }
    }

    // Pops every packet: the description is the last thing a case looks at.
    std::string describe() {
        std::string text;
        for (uint32_t messageId = 1; messageId <= 20; ++messageId) {
            CThreadMutexLocker locker(&queue.getMutex());
            locker.lock();
            CMessagePacketQueue* found = queue.findQueue(messageId);
            if (found == nullptr) {
                continue;
            }
            text += (text.empty() ? "" : " ") + std::to_string(messageId) + "[";
            bool first = true;
            while (found->getPacketMap().size() != 0) {
                CMediaPacket* taken = found->getPacketMap().pop();
                text += (first ? "" : ",") + std::to_string(taken->getSequenceNumber());
                if (taken->getSourceId() != 0) {
                    text += "/" + std::to_string(taken->getSourceId());
                }
                first = false;
                delete taken;
            }
            text += "]";
            if (found->hasLastSequenceNumber()) {
                text += "^" + std::to_string(found->getLastSequenceNumber());
            }
        }
        return text;
    }

    CAudioPacketQueue queue;
    CFirings firings;

private:
    static std::vector<uint32_t> parseSequences(const std::string& text) {
        std::vector<uint32_t> numbers;
        const std::size_t dash = text.find('-');
        if (dash != std::string::npos) {
            for (uint32_t n = std::stoul(text.substr(0, dash)); n <= std::stoul(text.substr(dash + 1)); ++n) {
                numbers.push_back(n);
            }
            return numbers;
        }
        std::istringstream items(text);
        std::string item;
        while (std::getline(items, item, ',')) {
            numbers.push_back(static_cast<uint32_t>(std::stoul(item)));
        }
        return numbers;
    }
};

struct CQueueCase {
    const char* name;
    const char* script;
    const char* firings;
    const char* queues;
};

void PrintTo(const CQueueCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class CAudioPacketQueueCases : public ::testing::TestWithParam<CQueueCase> {};

TEST_P(CAudioPacketQueueCases, Run) {
    const CQueueCase& testCase = GetParam();
    CScript script;
    script.run(testCase.script);
    EXPECT_EQ(testCase.firings, script.firings.text());
    for (std::thread::id thread : script.firings.threads) {
        EXPECT_EQ(std::this_thread::get_id(), thread);
    }
    EXPECT_EQ(testCase.queues, script.describe());
}

const CQueueCase queueCases[] = {
    {"PacketAtTheMinimumIsAcceptedAndBelowItDeleted", "drop 5; add 5 1; add 4 1", "", "5[1]"},
    {"EighthPacketFiresOnceWithItsMessageId", "arm 8; add 5 1-9", "5@8", "5[1,2,3,4,5,6,7,8,9]"},
    {"ArmingALowestQueueThatIsFullEnoughFiresAtOnce", "add 5 1-8; arm 8", "5@8", "5[1,2,3,4,5,6,7,8]"},
    {"ArmingCoversOnlyTheLowestQueueAndQueuesCreatedAfterIt", "add 4 1; add 6 1; arm 8; add 6 2-9; add 9 1-8",
     "9@8", "4[1] 6[1,2,3,4,5,6,7,8,9] 9[1,2,3,4,5,6,7,8]"},
    // Broadcasts that ended while the player was busy with an earlier one: the arming after
    // it passes over an ended queue that holds nothing, and starts a short ended one at once.
    {"ArmingPassesOverAnEndedEmptyQueue", "add 6 1-8; last 5 3; arm 8", "6@8", "5[]^3 6[1,2,3,4,5,6,7,8]"},
    {"ArmingStartsAShortEndedQueueAtOnce", "add 5 1-3; last 5 3; add 6 1-8; arm 8; drop 5 block; arm 8",
     "5@3 6@8", "6[1,2,3,4,5,6,7,8]"},
    {"LastSequenceNumberCreatesAnEmptyQueueEvenBelowTheMinimum", "drop 5 block; last 3 7", "", "3[]^7"},
    {"DropWithBlockDiscardsThatBroadcastAndAcceptsTheNext",
     "add 3 1; add 5 1; add 7 1; drop 5 block; add 5 2; add 6 1", "", "6[1] 7[1]"},
    {"DropWithoutBlockLetsTheBroadcastGatherAgain", "add 5 1; drop 5; add 5 2", "", "5[2]"},
    {"ClearAcceptsEveryMessageIdAgainAndKeepsTheArming", "add 3 1; drop 5 block; arm 2; clear; add 1 1-2",
     "1@2", "1[1,2]"},
    {"FirstMessageIdIsZeroWithoutQueues", "first 0; add 7 1; add 4 1; first 4", "", "4[1] 7[1]"},
    {"ALaterPacketWithTheSameSequenceNumberReplacesTheEarlier", "add 5 7 1; add 5 7 2", "", "5[7/2]"},
    {"PacketsComeOutInSequenceOrder", "add 5 5,3,4", "", "5[3,4,5]"},
    {"DisarmingStopsTheFiring", "arm 3; add 5 1; disarm; add 5 2-4; add 6 1-4", "", "5[1,2,3,4] 6[1,2,3,4]"},
    // An arming fires only for its own queues: a queue armed by an arming that was withdrawn
    // does not start the player on a later broadcast ahead of the one it waits for.
    {"QueueOfAnEarlierArmingNoLongerFires", "arm 8; add 5 1; add 7 1; disarm; arm 8; add 7 2-9; add 5 2-8",
     "5@8", "5[1,2,3,4,5,6,7,8] 7[1,2,3,4,5,6,7,8,9]"},
    {"QueueOfAnArmingThatFiredNoLongerFires",
     "arm 2; add 5 1; add 7 1; add 5 2; drop 5 block; add 6 1; arm 2; add 7 2; add 8 1-2", "5@2 8@2",
     "6[1] 7[1,2] 8[1,2]"},
    // A stored 0 is a stored last sequence number too.
    {"LastSequenceNumberZeroIsToldApartFromNone", "add 5 1; last 5 0; add 6 1", "", "5[1]^0 6[1]"},
    // Blocking the highest message id does not wrap the minimum round to 0.
    {"BlockingTheHighestMessageIdKeepsEveryIdOut",
     "add 4294967295 1; drop 4294967295 block; add 4294967295 2; add 3 1; first 0", "", ""},
    {"DeletingTheSetDeletesItsQueuesAndPackets", "add 1 1-3; add 2 1; last 4 2", "", "1[1,2,3] 2[1] 4[]^2"},
    // A broadcast's packets lie within 1024 numbers above the lowest one waiting.
    {"APacketPastTheBroadcastsLastOneIsDropped", "last 5 4; add 5 3-6", "", "5[3,4]^4"},
    {"APacketFarAboveTheLowestWaitingIsDropped", "add 5 10; add 5 1034; add 5 1035; add 5 4000000000", "",
     "5[10,1034]"},
    {"ALowerPacketMovesTheWindowDownAndDropsWhatLiesBeyond", "add 5 10,1000,1034; add 5 5", "", "5[5,10,1000]"},
    {"AMadeUpNumberAheadOfABroadcastGivesWayToItsPackets", "arm 8; add 5 3000000000; add 5 1-8", "5@8",
     "5[1,2,3,4,5,6,7,8]"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CAudioPacketQueueCases, ::testing::ValuesIn(queueCases),
                         [](const ::testing::TestParamInfo<CQueueCase>& info) { return info.param.name; });

// Floods of made-up numbers from the network: random sequence numbers of the broadcast being
// heard, and ends of broadcasts under ever new message ids. What they leave queued is bounded,
// and the broadcast's own packets still come out in order after them.
TEST(CAudioPacketQueueTest, AFloodOfMadeUpNumbersLeavesABoundedQueue) {
    constexpr uint32_t heard = 7;
    struct Flood {
        const char* name;
        void (*send)(CAudioPacketQueue& queue, std::mt19937& random);
        size_t maximumQueues;
        size_t maximumPackets;
    };
    const Flood floods[] = {
        {"random sequence numbers",
         [](CAudioPacketQueue& queue, std::mt19937& random) {
             for (int i = 0; i < 200000; ++i) {
                 queue.addPacket(packet(heard, static_cast<uint32_t>(random())));
             }
         },
         1, CAudioPacketQueue::SEQUENCE_WINDOW + 1},
        {"ends of broadcasts under new message ids",
         [](CAudioPacketQueue& queue, std::mt19937&) {
             for (uint32_t id = 1000; id < 101000; ++id) {
                 queue.setLastSequenceNumber(id, 50);
             }
         },
         CAudioPacketQueue::MAXIMUM_QUEUES, 0},
        {"packets under new message ids",
         [](CAudioPacketQueue& queue, std::mt19937& random) {
             for (uint32_t id = 1000; id < 101000; ++id) {
                 queue.addPacket(packet(id, static_cast<uint32_t>(random() % 100)));
             }
         },
         CAudioPacketQueue::MAXIMUM_QUEUES, CAudioPacketQueue::MAXIMUM_QUEUES},
    };
    for (const Flood& flood : floods) {
        SCOPED_TRACE(flood.name);
        CAudioPacketQueue queue;
        std::mt19937 random(46);
        queue.addPacket(packet(heard, 1));
        flood.send(queue, random);
        size_t queues = 0, packets = 0;
        {
            CThreadMutexLocker locker(&queue.getMutex());
            locker.lock();
            for (uint32_t id : {heard}) {
                if (CMessagePacketQueue* found = queue.findQueue(id)) {
                    ++queues;
                    packets += found->getPacketMap().size();
                }
            }
            for (uint32_t id = 1000; id < 101000; ++id) {
                if (CMessagePacketQueue* found = queue.findQueue(id)) {
                    ++queues;
                    packets += found->getPacketMap().size();
                }
            }
        }
        EXPECT_LE(queues, flood.maximumQueues);
        EXPECT_LE(packets, flood.maximumPackets + 1);
        // The broadcast being heard goes on: its next packets are taken, in order.
        for (uint32_t sequenceNumber = 2; sequenceNumber <= 20; ++sequenceNumber) {
            queue.addPacket(packet(heard, sequenceNumber));
        }
        CThreadMutexLocker locker(&queue.getMutex());
        locker.lock();
        CMessagePacketQueue* found = queue.findQueue(heard);
        ASSERT_NE(found, nullptr);
        for (uint32_t sequenceNumber = 1; sequenceNumber <= 20; ++sequenceNumber) {
            std::unique_ptr<CMediaPacket> taken(found->getPacketMap().pop());
            EXPECT_EQ(taken->getSequenceNumber(), sequenceNumber);
        }
    }
}

TEST(CAudioPacketQueueTest, DeletingTheSetWithQueuesLeftFreesEverything) {
    // Under the address sanitizer a packet or queue left behind is reported as a leak.
    CAudioPacketQueue* queue = new CAudioPacketQueue();
    queue->addPacket(packet(1, 1));
    queue->addPacket(packet(1, 2));
    queue->addPacket(packet(3, 1));
    queue->setLastSequenceNumber(5, 9);
    delete queue;
}

TEST(CAudioPacketQueueTest, DroppingAQueueEndsAWaitingPopOfAConsumerThatHoldsIt) {
    CAudioPacketQueue queue;
    queue.setLastSequenceNumber(4, 10);
    CMessagePacketQueue* held;
    {
        CThreadMutexLocker locker(&queue.getMutex());
        locker.lock();
        held = queue.findQueue(4);
    }
    held->refRetain();
    std::atomic<bool> ended{false};
    std::thread consumer([&] {
        try {
            held->getPacketMap().pop();
        } catch (const QX_Thread::CThreadTerminatingException&) {
            ended = true;
        }
    });
    queue.dropQueuesUpTo(4, true);
    consumer.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(0u, queue.getFirstMessageId());
    held->refRelease();
}

// A receiver-like producer files broadcasts one after the other, a render-like consumer takes
// each broadcast's packets in order from the queue the fill callback handed it, drops the
// broadcast and re-arms, as a player does between broadcasts.
TEST(CAudioPacketQueueTest, ProducerAndRenderConsumerPlayEveryBroadcastInOrder) {
    constexpr uint32_t broadcasts = 40;
    constexpr uint32_t packetsPerBroadcast = 24;
    CAudioPacketQueue queue;
    struct CHandOver {
        std::atomic<CMessagePacketQueue*> queue{nullptr};
        std::atomic<uint32_t> messageId{0};
        static void fired(uint32_t messageId, CMessagePacketQueue* queue, void* context) {
            CHandOver* self = static_cast<CHandOver*>(context);
            self->messageId = messageId;
            self->queue = queue;
        }
    } handOver;
    queue.setThresholdCallback(&CHandOver::fired, 8, &handOver);

    // Broadcasts follow one another as floors do: the next one starts once the player has
    // taken the one before; within a broadcast producer and consumer run side by side.
    std::atomic<uint32_t> taken{0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::thread producer([&] {
        for (uint32_t messageId = 1; messageId <= broadcasts; ++messageId) {
            while (taken.load() + 1 < messageId && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            // Pairs arrive swapped: 2, 1, 4, 3, ...
            for (uint32_t sequence = 1; sequence <= packetsPerBroadcast; sequence += 2) {
                queue.addPacket(packet(messageId, sequence + 1));
                queue.addPacket(packet(messageId, sequence));
            }
            queue.setLastSequenceNumber(messageId, packetsPerBroadcast);
        }
    });

    std::vector<uint32_t> played;
    std::vector<std::string> faults;
    while (played.size() < broadcasts && std::chrono::steady_clock::now() < deadline) {
        CMessagePacketQueue* current = handOver.queue.exchange(nullptr);
        if (current == nullptr) {
            std::this_thread::yield();
            continue;
        }
        const uint32_t messageId = handOver.messageId;
        taken = messageId;
        uint32_t expected = 1;
        while (expected <= packetsPerBroadcast && std::chrono::steady_clock::now() < deadline) {
            CMessagePacketQueue::CPacketMap& packets = current->getPacketMap();
            // As a player does, it looks at the first packet before it takes it, and waits for
            // one that is late.
            if (packets.size() == 0 || packets.front()->getSequenceNumber() != expected) {
                std::this_thread::yield();
                continue;
            }
            CMediaPacket* taken = packets.pop();
            if (taken->getMessageId() != messageId || taken->getSequenceNumber() != expected) {
                faults.push_back(std::to_string(messageId) + ":" + std::to_string(taken->getSequenceNumber()));
            }
            delete taken;
            ++expected;
        }
        // The producer stores the last number after filing the last packet.
        while (!current->hasLastSequenceNumber() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        if (!current->hasLastSequenceNumber() || current->getLastSequenceNumber() != packetsPerBroadcast) {
            faults.push_back(std::to_string(messageId) + ": no last sequence number");
        }
        played.push_back(messageId);
        queue.dropQueuesUpTo(messageId, true);
        queue.setThresholdCallback(&CHandOver::fired, 8, &handOver);
    }
    producer.join();
    EXPECT_TRUE(faults.empty()) << faults.front();
    std::vector<uint32_t> all;
    for (uint32_t messageId = 1; messageId <= broadcasts; ++messageId) {
        all.push_back(messageId);
    }
    EXPECT_EQ(all, played);
}

} // namespace
