#include "QXThreads/CSynchronizedQueue.h"
#include "QXThreads/CLightWeightThread.h"
#include "QXThreads/CThreadTerminatingException.h"
#include "tests/QXThreads/BlockedThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

using QX_Thread::CLightWeightThread;
using Queue = CSynchronizedQueue<int>;

namespace {

// A consumer thread that pops once and records what happened.
struct Consumer {
    Queue* queue = nullptr;
    std::atomic<bool> started{false};
    std::atomic<pid_t> threadId{0};
    std::atomic<bool> finished{false};
    int value = 0;
    bool terminated = false;
    CLightWeightThread thread{[](CLightWeightThread*, void* argument) {
        Consumer* self = static_cast<Consumer*>(argument);
        self->threadId = ::gettid();
        self->started = true;
        try {
            self->value = self->queue->pop();
        } catch (const QX_Thread::CThreadTerminatingException&) {
            self->terminated = true;
        }
        self->finished = true;
    }};

    explicit Consumer(Queue* queue) : queue(queue) {
        thread.start(this);
        while (!started) {
            std::this_thread::yield();
        }
        TestSupport::waitUntilBlocked(threadId);
    }
    // A negative check: the consumer has had a fair chance to return and has not.
    bool stillWaiting() {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return !finished;
    }
};

struct CallbackCounter {
    int calls = 0;
    static void count(Queue*, void* context) { ++static_cast<CallbackCounter*>(context)->calls; }
};

TEST(CSynchronizedQueueTest, ItemsFromManyProducersArriveOncePerProducerInOrder) {
    constexpr int producers = 4;
    constexpr int perProducer = 2000;
    Queue queue;
    struct Producer {
        Queue* queue;
        int index;
    };
    std::vector<Producer> arguments;
    for (int p = 0; p < producers; ++p) {
        arguments.push_back({&queue, p});
    }
    std::vector<std::unique_ptr<CLightWeightThread>> threads;
    for (int p = 0; p < producers; ++p) {
        threads.push_back(std::make_unique<CLightWeightThread>([](CLightWeightThread*, void* argument) {
            Producer* producer = static_cast<Producer*>(argument);
            for (int n = 0; n < perProducer; ++n) {
                producer->queue->push(producer->index * perProducer + n);
            }
        }));
        threads.back()->start(&arguments[p]);
    }
    std::vector<int> next(producers, 0);
    for (int received = 0; received < producers * perProducer; ++received) {
        const int item = queue.pop();
        const int producer = item / perProducer;
        ASSERT_EQ(item % perProducer, next[producer]) << "producer " << producer;
        ++next[producer];
    }
    for (auto& thread : threads) {
        thread->join();
    }
    EXPECT_EQ(queue.size(), 0u);
}

TEST(CSynchronizedQueueTest, PopWaitsForAPush) {
    Queue queue;
    Consumer consumer(&queue);
    EXPECT_TRUE(consumer.stillWaiting());
    queue.push(42);
    consumer.thread.join();
    EXPECT_EQ(consumer.value, 42);
    EXPECT_FALSE(consumer.terminated);
}

TEST(CSynchronizedQueueTest, TerminateWakesWaitingPopsAndLaterPopsThrowWhileItemsRemain) {
    Queue queue;
    Consumer first(&queue);
    Consumer second(&queue);
    queue.terminate();
    first.thread.join();
    second.thread.join();
    EXPECT_TRUE(first.terminated);
    EXPECT_TRUE(second.terminated);

    queue.push(1);
    queue.push(2);
    EXPECT_THROW(queue.pop(), QX_Thread::CThreadTerminatingException);
    EXPECT_EQ(queue.size(), 2u);

    // The recorder reuses its queue after a stop.
    queue.clearTerminated();
    EXPECT_EQ(queue.pop(), 1);
    EXPECT_EQ(queue.size(), 1u);
}

TEST(CSynchronizedQueueTest, CallbackFiresOnEveryPushThatReachesTheThreshold) {
    struct Case {
        unsigned threshold;
        std::vector<int> callsAfterEachPush;
    };
    const Case cases[] = {
        {3, {0, 0, 1, 2, 3}},
        {1, {1, 2, 3}},
        {0, {1, 2}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.threshold);
        Queue queue;
        CallbackCounter counter;
        queue.setThreshold(testCase.threshold, &CallbackCounter::count, &counter);
        const int armedCalls = counter.calls;
        EXPECT_EQ(armedCalls, testCase.threshold == 0 ? 1 : 0);
        for (std::size_t push = 0; push < testCase.callsAfterEachPush.size(); ++push) {
            queue.push(static_cast<int>(push));
            EXPECT_EQ(counter.calls - armedCalls, testCase.callsAfterEachPush[push]) << "push " << push + 1;
        }
    }
}

TEST(CSynchronizedQueueTest, SettingAThresholdAlreadyReachedCallsAtOnce) {
    struct Case {
        int queued;
        unsigned threshold;
        bool withCallback;
        int expectedCalls;
    };
    const Case cases[] = {
        {0, 0, true, 1}, {0, 0, false, 0}, {2, 2, true, 1}, {1, 2, true, 0}, {3, 2, true, 1},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testing::Message() << testCase.queued << " queued, threshold " << testCase.threshold);
        Queue queue;
        for (int i = 0; i < testCase.queued; ++i) {
            queue.push(i);
        }
        CallbackCounter counter;
        queue.setThreshold(testCase.threshold, testCase.withCallback ? &CallbackCounter::count : nullptr,
                           &counter);
        EXPECT_EQ(counter.calls, testCase.expectedCalls);
    }
}

TEST(CSynchronizedQueueTest, PushesWithACallbackDoNotWakeTheConsumer) {
    Queue queue;
    CallbackCounter counter;
    Consumer consumer(&queue);
    queue.setThreshold(2, &CallbackCounter::count, &counter);
    queue.push(1);
    queue.push(2);
    EXPECT_EQ(counter.calls, 1);
    EXPECT_TRUE(consumer.stillWaiting());
    // Only a push made without a callback wakes it; it then takes the oldest item.
    queue.setThreshold(0, nullptr, nullptr);
    queue.push(3);
    consumer.thread.join();
    EXPECT_EQ(consumer.value, 1);
    EXPECT_EQ(counter.calls, 1);
}

TEST(CSynchronizedQueueTest, OneShotCallbackMayUseTheQueueItself) {
    struct OneShot {
        int calls = 0;
        int popped = -1;
        static void fire(Queue* queue, void* context) {
            OneShot* self = static_cast<OneShot*>(context);
            ++self->calls;
            queue->setThreshold(0, nullptr, nullptr);
            self->popped = queue->pop();
        }
    } oneShot;
    Queue queue;
    queue.setThreshold(1, &OneShot::fire, &oneShot);
    queue.push(10);
    queue.push(11);
    EXPECT_EQ(oneShot.calls, 1);
    EXPECT_EQ(oneShot.popped, 10);
    EXPECT_EQ(queue.size(), 1u);
}

// The owner arms and disarms the callback on its own thread while a producer pushes.
TEST(CSynchronizedQueueTest, ArmingWhileAnotherThreadPushesIsSafe) {
    struct Shared {
        Queue queue;
        std::atomic<int> calls{0};
        static void count(Queue*, void* context) { ++static_cast<Shared*>(context)->calls; }
    } shared;
    CLightWeightThread producer([](CLightWeightThread*, void* argument) {
        Shared* state = static_cast<Shared*>(argument);
        for (int n = 0; n < 5000; ++n) {
            state->queue.push(n);
        }
    });
    producer.start(&shared);
    for (int n = 0; n < 500; ++n) {
        shared.queue.setThreshold(1, &Shared::count, &shared);
        shared.queue.setThreshold(0, nullptr, nullptr);
    }
    producer.join();
    EXPECT_EQ(shared.queue.size(), 5000u);
}

} // namespace
