// What floods of made-up numbers leave in a player's packet queues, beside what the same queues
// hold for the traffic they are made for, measured in the same run:
// - 200,000 media packets of the broadcast being heard with random sequence numbers (as spoofed
//   datagrams from the broadcast's address bring them), beside one broadcast's packets arriving
//   in order while the player takes them as it plays (the 8 it keeps ahead);
// - 100,000 ends of broadcasts under ever new message ids (a server's floor-end messages),
//   beside the ends of broadcasts the player has played.
// Figures: packets or queues held afterwards, the heap they hold ("held_bytes", from the
// allocator's count of bytes in use), and the time per packet or end, each with "baseline_" for
// the legitimate traffic. Before the bounds, the flood of packets left 188,369 queued.
#include "Client/CAudioPacketQueue.h"
#include "Client/CMessagePacketQueue.h"
#include "QXThreads/CThreadMutexLocker.h"
#include "ThreadServices/CMediaPacket.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <malloc.h>
#include <memory>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;
// A SILK packet of 20 ms is some 40 bytes.
constexpr int payloadSize = 40;
constexpr int floodPackets = 200000;
constexpr uint32_t floodEnds = 100000;
constexpr uint32_t heard = 7;

CMediaPacket* mediaPacket(uint32_t messageId, uint32_t sequenceNumber) {
    auto* packet = new CMediaPacket(payloadSize);
    uint8_t payload[payloadSize] = {};
    packet->setPayload(payload);
    packet->setMessageId(messageId);
    packet->setSourceId(1);
    packet->setSequenceNumber(sequenceNumber);
    return packet;
}

std::size_t heapInUse() {
    return mallinfo2().uordblks;
}

struct Figures {
    std::size_t items = 0;
    std::size_t bytes = 0;
    double secondsPerItem = 0;
};

// Runs a load into a fresh queue set and reports what it holds afterwards; `count` tells what
// is held.
template <typename Load, typename Count>
Figures measure(std::size_t loadSize, Load load, Count count) {
    auto queue = std::make_unique<CAudioPacketQueue>();
    const std::size_t before = heapInUse();
    const auto start = Clock::now();
    load(*queue);
    const auto took = Clock::now() - start;
    Figures figures;
    const std::size_t after = heapInUse();
    figures.bytes = after > before ? after - before : 0;
    figures.items = count(*queue);
    figures.secondsPerItem = std::chrono::duration<double>(took).count() / static_cast<double>(loadSize);
    return figures;
}

// The queues of the message ids from firstId to before endId, or the packets they hold.
std::size_t held(CAudioPacketQueue& queue, uint32_t firstId, uint32_t endId, bool packets) {
    CThreadMutexLocker locker(&queue.getMutex());
    locker.lock();
    std::size_t count = 0;
    for (uint32_t id = firstId; id < endId; ++id) {
        if (CMessagePacketQueue* found = queue.findQueue(id)) {
            count += packets ? found->getPacketMap().size() : 1;
        }
    }
    return count;
}

void report(benchmark::State& state, const Figures& ours, const Figures& baseline) {
    state.counters["held"] = static_cast<double>(ours.items);
    state.counters["held_bytes"] = static_cast<double>(ours.bytes);
    state.counters["us_each"] = ours.secondsPerItem * 1e6;
    state.counters["baseline_held"] = static_cast<double>(baseline.items);
    state.counters["baseline_held_bytes"] = static_cast<double>(baseline.bytes);
    state.counters["baseline_us_each"] = baseline.secondsPerItem * 1e6;
}

void BM_SpoofedPacketsWithRandomSequenceNumbers(benchmark::State& state) {
    Figures ours, baseline;
    for (auto _ : state) {
        ours = measure(
            floodPackets,
            [](CAudioPacketQueue& queue) {
                std::mt19937 random(46);
                for (int i = 0; i < floodPackets; ++i) {
                    queue.addPacket(mediaPacket(heard, static_cast<uint32_t>(random())));
                }
            },
            [](CAudioPacketQueue& queue) { return held(queue, heard, heard + 1, true); });
        baseline = measure(
            floodPackets,
            [](CAudioPacketQueue& queue) {
                // In order, the player taking the oldest once 8 wait, as it plays.
                for (uint32_t sequenceNumber = 1; sequenceNumber <= floodPackets; ++sequenceNumber) {
                    queue.addPacket(mediaPacket(heard, sequenceNumber));
                    if (sequenceNumber > 8) {
                        CThreadMutexLocker locker(&queue.getMutex());
                        locker.lock();
                        delete queue.findQueue(heard)->getPacketMap().pop();
                    }
                }
            },
            [](CAudioPacketQueue& queue) { return held(queue, heard, heard + 1, true); });
    }
    report(state, ours, baseline);
}

void BM_EndsOfBroadcastsUnderNewMessageIds(benchmark::State& state) {
    Figures ours, baseline;
    for (auto _ : state) {
        ours = measure(
            floodEnds,
            [](CAudioPacketQueue& queue) {
                for (uint32_t id = 1; id <= floodEnds; ++id) {
                    queue.setLastSequenceNumber(id, 50);
                }
            },
            [](CAudioPacketQueue& queue) { return held(queue, 1, floodEnds + 1, false); });
        baseline = measure(
            floodEnds,
            [](CAudioPacketQueue& queue) {
                // Each broadcast ends and the player, having played it, drops its queue.
                for (uint32_t id = 1; id <= floodEnds; ++id) {
                    queue.setLastSequenceNumber(id, 50);
                    queue.dropQueuesUpTo(id, true);
                }
            },
            [](CAudioPacketQueue& queue) { return held(queue, 1, floodEnds + 1, false); });
    }
    report(state, ours, baseline);
}

} // namespace

BENCHMARK(BM_SpoofedPacketsWithRandomSequenceNumbers)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndsOfBroadcastsUnderNewMessageIds)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
