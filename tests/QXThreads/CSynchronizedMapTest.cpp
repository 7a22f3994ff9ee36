#include "QXThreads/CSynchronizedMap.h"
#include "QXThreads/CLightWeightThread.h"
#include "QXThreads/CThreadTerminatingException.h"
#include "tests/QXThreads/BlockedThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using QX_Thread::CLightWeightThread;
using Map = CSynchronizedMap<unsigned, std::string*>;

namespace {

struct CallbackCounter {
    int calls = 0;
    static void count(Map*, void* context) { ++static_cast<CallbackCounter*>(context)->calls; }
};

TEST(CSynchronizedMapTest, PopsTheSmallestKeyFirst) {
    std::string five = "5", two = "2", nine = "9";
    Map map;
    map.insert(5, &five);
    map.insert(2, &two);
    map.insert(9, &nine);
    EXPECT_EQ(map.front(), &two);
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.pop(), &two);
    EXPECT_EQ(map.pop(), &five);
    EXPECT_EQ(map.pop(), &nine);
    EXPECT_EQ(map.front(), nullptr);
}

TEST(CSynchronizedMapTest, InsertUnderAnExistingKeyReplacesWithoutGrowing) {
    std::string first = "first", second = "second";
    Map map;
    CallbackCounter counter;
    map.setThreshold(2, &CallbackCounter::count, &counter);
    map.insert(7, &first);
    map.insert(7, &second);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(counter.calls, 0);
    map.insert(8, &first);
    EXPECT_EQ(counter.calls, 1);
    EXPECT_EQ(map.pop(), &second);
    EXPECT_EQ(first, "first");
}

TEST(CSynchronizedMapTest, InsertHandsBackTheValueItReplaced) {
    std::string first = "first", second = "second";
    Map map;
    EXPECT_EQ(map.insert(7, &first), nullptr);
    EXPECT_EQ(map.insert(7, &second), &first);
    EXPECT_EQ(map.insert(8, &first), nullptr);
    EXPECT_EQ(map.pop(), &second);
}

// Keys kept within a span of 10 above the smallest: what stays and what is handed back.
TEST(CSynchronizedMapTest, InsertWithinSpanKeepsKeysWithinTheSpanAboveTheSmallest) {
    struct Case {
        const char* name;
        std::vector<unsigned> held;
        unsigned key;
        std::vector<unsigned> kept;
        std::vector<unsigned> handedBack;
    };
    const Case cases[] = {
        {"into an empty map, any key", {}, 4000000000u, {4000000000u}, {}},
        {"at the span's end", {5}, 15, {5, 15}, {}},
        {"beyond the span", {5}, 16, {5}, {16}},
        {"an equal key replaces", {5, 7}, 7, {5, 7}, {7}},
        {"below the smallest, the span moves down", {5, 12, 14, 15}, 3, {3, 5, 12}, {15, 14}},
        {"far below, everything else goes", {5, 12}, 1, {1, 5}, {12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<unsigned>> values;
        auto value = [&values](unsigned key) {
            values.push_back(std::make_unique<unsigned>(key));
            return values.back().get();
        };
        CSynchronizedMap<unsigned, unsigned*> map;
        for (unsigned key : c.held) {
            map.insert(key, value(key));
        }
        unsigned* inserted = value(c.key);
        std::vector<unsigned> handedBack;
        for (unsigned* released : map.insertWithinSpan(c.key, inserted, 10)) {
            // The refused or replaced value of an equal key tells itself apart by its address.
            handedBack.push_back(*released);
        }
        std::vector<unsigned> kept;
        while (map.size() != 0) {
            kept.push_back(*map.pop());
        }
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(handedBack, c.handedBack);
    }
}

TEST(CSynchronizedMapTest, ATerminatedMapCanBeDrainedOnceReopened) {
    std::string value = "value";
    Map map;
    map.insert(1, &value);
    map.terminate();
    EXPECT_THROW(map.pop(), QX_Thread::CThreadTerminatingException);
    map.clearTerminated();
    EXPECT_EQ(map.pop(), &value);
}

TEST(CSynchronizedMapTest, ConsumerWakesOnlyForInsertsWithoutCallbackAndEndsOnTerminate) {
    struct Consumer {
        Map map;
        std::atomic<bool> started{false};
        std::atomic<pid_t> threadId{0};
        std::atomic<int> taken{0};
        std::vector<std::string*> values;
        bool terminated = false;
    } consumer;
    CLightWeightThread thread([](CLightWeightThread*, void* argument) {
        Consumer* self = static_cast<Consumer*>(argument);
        self->threadId = ::gettid();
        self->started = true;
        try {
            for (;;) {
                self->values.push_back(self->map.pop());
                ++self->taken;
            }
        } catch (const QX_Thread::CThreadTerminatingException&) {
            self->terminated = true;
        }
    });
    thread.start(&consumer);
    while (!consumer.started) {
        std::this_thread::yield();
    }
    TestSupport::waitUntilBlocked(consumer.threadId);
    std::string a = "a", b = "b";
    CallbackCounter counter;
    consumer.map.setThreshold(1, &CallbackCounter::count, &counter);
    consumer.map.insert(3, &b);
    EXPECT_EQ(counter.calls, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(consumer.taken, 0);

    consumer.map.setThreshold(0, nullptr, nullptr);
    consumer.map.insert(1, &a);
    while (consumer.taken < 2) {
        std::this_thread::yield();
    }
    consumer.map.terminate();
    thread.join();
    EXPECT_TRUE(consumer.terminated);
    EXPECT_EQ(consumer.values, (std::vector<std::string*>{&a, &b}));

    std::string c = "c";
    consumer.map.insert(4, &c);
    EXPECT_THROW(consumer.map.pop(), QX_Thread::CThreadTerminatingException);
    EXPECT_EQ(consumer.map.size(), 1u);
}

TEST(CSynchronizedMapTest, KeysFromManyProducersPopInAscendingOrder) {
    using NumberMap = CSynchronizedMap<unsigned, unsigned>;
    constexpr unsigned producers = 4;
    constexpr unsigned perProducer = 1000;
    struct Producer {
        NumberMap* map;
        unsigned index;
    };
    NumberMap map;
    std::vector<Producer> arguments;
    for (unsigned p = 0; p < producers; ++p) {
        arguments.push_back({&map, p});
    }
    std::vector<std::unique_ptr<CLightWeightThread>> threads;
    for (unsigned p = 0; p < producers; ++p) {
        threads.push_back(std::make_unique<CLightWeightThread>([](CLightWeightThread*, void* argument) {
            Producer* producer = static_cast<Producer*>(argument);
            // Interleaved keys, each producer inserting in descending order.
            for (unsigned n = perProducer; n-- > 0;) {
                const unsigned key = n * producers + producer->index;
                producer->map->insert(key, key * 10);
            }
        }));
        threads.back()->start(&arguments[p]);
    }
    for (auto& thread : threads) {
        thread->join();
    }
    ASSERT_EQ(map.size(), producers * perProducer);
    for (unsigned key = 0; key < producers * perProducer; ++key) {
        ASSERT_EQ(map.pop(), key * 10);
    }
    EXPECT_EQ(map.size(), 0u);
}

} // namespace
