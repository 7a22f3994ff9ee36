#include "Platform/CMessageBridge.h"
#include "tests/Platform/CLoopThread.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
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
