#include "Platform/CMessageBridge.h"
#include "tests/Platform/CLoopThread.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Platform::CMessageBridge;

TEST(CMessageBridgeTest, ItemsFromAnotherThreadArriveInOrderOnTheLoopThread) {
    CLoopThread runner;
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<intptr_t> items;
    bool wrongThread = false;
    std::unique_ptr<CMessageBridge> bridge = runner.call([&] {
        return std::make_unique<CMessageBridge>(runner.loop(), [&](void* item) {
            std::lock_guard<std::mutex> lock(mutex);
            wrongThread |= std::this_thread::get_id() != runner.threadId();
            items.push_back(reinterpret_cast<intptr_t>(item));
            arrived.notify_all();
        });
    });

    std::thread producer([&] {
        for (intptr_t i = 1; i <= 10; ++i) {
            EXPECT_TRUE(bridge->write(reinterpret_cast<void*>(i)));
        }
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(60), [&] { return items.size() == 10; }));
    }
    producer.join();
    EXPECT_EQ(items, (std::vector<intptr_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_FALSE(wrongThread);
    runner.call([&] { bridge.reset(); });
}

TEST(CMessageBridgeTest, ClosingReleasesAWaitingWriterAndHandsBackTheUnreadItem) {
    // No loop runs, so the first item is never taken and the second write has to wait.
    Platform::CEventLoop loop;
    int delivered = 0;
    CMessageBridge bridge(loop, [&](void*) { ++delivered; });
    int first = 1, second = 2;
    bool secondAccepted = true;
    ASSERT_TRUE(bridge.write(&first));
    std::thread producer([&] { secondAccepted = bridge.write(&second); });
    bridge.close();
    producer.join();
    EXPECT_FALSE(secondAccepted);
    EXPECT_FALSE(bridge.write(&second));
    EXPECT_EQ(bridge.takeLeftover(), &first);
    EXPECT_EQ(bridge.takeLeftover(), nullptr);
    loop.runOnce(0);
    EXPECT_EQ(delivered, 0);
}

// A batch goes over in one hand-over: the loop hands its items to the receiver in their order
// in one turn, and says when the batch is done; the writer gets its vector back empty.
TEST(CMessageBridgeTest, ABatchArrivesWholeInOneTurnFollowedByItsEnd) {
    Platform::CEventLoop loop;
    std::vector<std::string> seen;
    CMessageBridge bridge(
        loop, [&](void* item) { seen.push_back(std::to_string(reinterpret_cast<intptr_t>(item))); },
        [&] { seen.push_back("end"); });
    std::vector<void*> batch;
    for (intptr_t i = 1; i <= 4; ++i) {
        batch.push_back(reinterpret_cast<void*>(i));
    }
    std::thread producer([&] { EXPECT_TRUE(bridge.writeBatch(batch)); });
    producer.join();
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(loop.runOnce(60000), Platform::CEventLoop::ERunResult::HandledSource);
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3", "4", "end"}));
}

TEST(CMessageBridgeTest, ClosingHandsBackEveryUntakenItemOfABatchInOrder) {
    Platform::CEventLoop loop;
    CMessageBridge bridge(loop, [](void*) {});
    int a = 1, b = 2, c = 3;
    std::vector<void*> batch{&a, &b, &c};
    ASSERT_TRUE(bridge.writeBatch(batch));
    bridge.close();
    std::vector<void*> refused{&a};
    EXPECT_FALSE(bridge.writeBatch(refused));
    EXPECT_EQ(refused.size(), 1u);
    EXPECT_EQ(bridge.takeLeftover(), &a);
    EXPECT_EQ(bridge.takeLeftover(), &b);
    EXPECT_EQ(bridge.takeLeftover(), &c);
    EXPECT_EQ(bridge.takeLeftover(), nullptr);
}
