#include "Classes/Services/MainThread.h"

#include "tests/support/QtTestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(MainThreadTest, AQueuedCallRunsLaterOnTheMainThreadAlsoWhenPostedThere) {
    bool ran = false;
    MainThread::perform([&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return ran; }));

    std::atomic<bool> onMain{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        MainThread::perform([&] {
            onMain = MainThread::isMainThread();
            done = true;
        });
    });
    worker.join();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return done.load(); }));
    EXPECT_TRUE(onMain);
}

TEST(MainThreadTest, AWaitingCallRunsAtOnceOnTheMainThreadAndBlocksAWorkerUntilItHasRun) {
    bool ranAtOnce = false;
    MainThread::performAndWait([&] { ranAtOnce = true; });
    EXPECT_TRUE(ranAtOnce);

    std::atomic<int> step{0};
    std::atomic<bool> workerSawItRun{false};
    std::thread worker([&] {
        EXPECT_FALSE(MainThread::isMainThread());
        MainThread::performAndWait([&] { step = 1; });
        workerSawItRun = step.load() == 1;
        step = 2;
    });
    EXPECT_TRUE(TestSupport::waitUntil([&] { return step.load() == 2; }));
    worker.join();
    EXPECT_TRUE(workerSawItRun);
}

TEST(MainThreadTest, ACallForAReceiverGoneBeforeItRunsIsDropped) {
    bool ran = false;
    auto* receiver = new QObject;
    MainThread::perform([&] { ran = true; }, receiver);
    delete receiver;
    bool later = false;
    MainThread::perform([&] { later = true; });
    EXPECT_TRUE(TestSupport::waitUntil([&] { return later; }));
    EXPECT_FALSE(ran);

    // A worker waiting on a call whose receiver goes is released.
    auto* waited = new QObject;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        MainThread::performAndWait([] {}, waited);
        returned = true;
    });
    // Give the worker's call time to be queued before the receiver goes; either way it returns.
    TestSupport::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    delete waited;
    EXPECT_TRUE(TestSupport::waitUntil([&] { return returned.load(); }));
    worker.join();
}

// The main thread waits for a worker that waits for it: the worker's call runs during the wait,
// after what was queued before it for the same receiver; other queued calls wait for the loop.
TEST(MainThreadTest, AMainThreadWaitingForAWorkerServesOnlyTheCallsWorkersWaitFor) {
    QObject waited;
    std::vector<int> order;
    bool otherRan = false;
    MainThread::perform([&] { otherRan = true; });
    MainThread::perform([&] { order.push_back(1); }, &waited);
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        MainThread::performAndWait(
            [&] {
                ranOnMain = MainThread::isMainThread();
                order.push_back(2);
            },
            &waited);
        done = true;
        MainThread::wake();
    });
    MainThread::waitServingUntil([&] { return done.load(); });
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_FALSE(otherRan);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return otherRan; }));
}

} // namespace
