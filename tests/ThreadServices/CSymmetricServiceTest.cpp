#include "ThreadServices/CSymmetricService.h"
#include "QXThreads/CIllegalStateException.h"
#include "QXThreads/ThreadName.h"
#include "ServiceTestSupport.h"
#include "ThreadServices/CServicePerformAction.h"
#include "ThreadServices/CServiceQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace ServiceTestSupport;

namespace {

// A one-worker service whose handler keeps, drops or fails on messages as told, and which
// notes what its hooks saw.
class CHandlingService : public CSymmetricService {
public:
    enum Verdict { Drop, Keep, Fail };

    explicit CHandlingService(const char* name, int workers = 1) : CSymmetricService(name, workers) {
        defineInputQueue();
    }
    ~CHandlingService() override {
        stop();
        for (CServiceMessage* message : kept) {
            delete message;
        }
    }

    void onThreadStart(QX_Thread::CLightWeightThread* thread) override {
        std::lock_guard<std::mutex> lock(mutex);
        startHookThreadName = QX_Thread::currentThreadName();
    }
    bool handleMessage(CServiceMessage* message) override {
        handled++;
        if (verdict == Fail) {
            throw QX_Common::CIllegalStateException("handler failed");
        }
        if (verdict == Keep) {
            kept.push_back(message);
            return true;
        }
        return false;
    }

    std::mutex mutex;
    std::string startHookThreadName;
    std::atomic<Verdict> verdict{Drop};
    std::atomic<int> handled{0};
    std::vector<CServiceMessage*> kept;
};

TEST(CSymmetricServiceTest, StartReturnsOnceTheWorkerRanItsStartHookUnderItsName) {
    CHandlingService service("Starter");
    testing::internal::CaptureStdout();
    service.start();
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, output.find(" INF: Starting Starter with 1 workers\n")) << output;
    std::lock_guard<std::mutex> lock(service.mutex);
    EXPECT_EQ("Starter/" + service.getCreationTime(), service.startHookThreadName);
    EXPECT_TRUE(service.isRunning());
}

TEST(CSymmetricServiceTest, ActionsRunOnTheWorkerAndOtherMessagesReachTheHandler) {
    std::atomic<int> deletions(0);
    CHandlingService service("Dispatcher");
    service.start();
    std::string actionThread;
    runOnWorker(service, [&] { actionThread = QX_Thread::currentThreadName(); });
    EXPECT_EQ("Dispatcher/" + service.getCreationTime(), actionThread);

    service.postMessage(new CCountedMessage(&deletions), nullptr);
    runOnWorker(service, [] {});
    EXPECT_EQ(1, service.handled.load());
    EXPECT_EQ(1, deletions.load());

    service.verdict = CHandlingService::Keep;
    service.postMessage(new CCountedMessage(&deletions), nullptr);
    runOnWorker(service, [] {});
    EXPECT_EQ(1, deletions.load());
    EXPECT_EQ(1u, service.kept.size());
}

TEST(CSymmetricServiceTest, AFailingHandlerIsLoggedItsMessageDeletedAndTheNextServed) {
    CHandlingService service("Failing");
    service.start();
    service.verdict = CHandlingService::Fail;
    std::atomic<int> deletions(0);
    testing::internal::CaptureStdout();
    service.postMessage(new CCountedMessage(&deletions), nullptr);
    runOnWorker(service, [] {});
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, output.find(" NTC: Failing: Received exception Exception: handler failed\n"))
        << output;
    EXPECT_EQ(1, deletions.load());

    service.verdict = CHandlingService::Drop;
    service.postMessage(new CCountedMessage(&deletions), nullptr);
    runOnWorker(service, [] {});
    EXPECT_EQ(2, service.handled.load());
}

TEST(CSymmetricServiceTest, StoppingFinishesTheCurrentMessageAndDropsTheQueuedOnes) {
    std::atomic<int> deletions(0);
    {
        CHandlingService service("Stopping");
        service.start();
        CWorkerBlocker blocker;
        ASSERT_TRUE(blocker.occupy(service));
        for (int index = 0; index < 5; ++index) {
            service.postMessage(new CCountedMessage(&deletions), nullptr);
        }
        testing::internal::CaptureStdout();
        std::thread stopper([&] { service.stop(); });
        ASSERT_TRUE(waitUntil([&] { return service.getInputQueue()->isTerminated(); }));
        blocker.release();
        stopper.join();
        std::string output = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(blocker.hasFinished());
        EXPECT_EQ(0, service.handled.load());
        EXPECT_NE(std::string::npos, output.find(" NTC: Stopping: Terminating on request\n")) << output;
        EXPECT_FALSE(service.isRunning());
        // Stopping again, or a service that never ran, does nothing.
        service.stop();
        EXPECT_EQ(0, deletions.load());
    }
    // The undispatched messages die with the service.
    EXPECT_EQ(5, deletions.load());
    CHandlingService idle("Idle");
    idle.stop();
}

TEST(CSymmetricServiceTest, EachWorkerKeepsProcessingStatisticsPerKind) {
    CHandlingService service("Statistics");
    service.start();
    for (int index = 0; index < 3; ++index) {
        runOnWorker(service, [] {});
    }
    std::atomic<int> deletions(0);
    service.postMessage(new CCountedMessage(&deletions), nullptr);
    uint64_t actions = 0, counted = 0;
    runOnWorker(service, [&] {
        // The running action's own sample comes after it.
        actions = service.getMessageStats(CServiceMessage::TYPE_PERFORM_ACTION)->getCount();
        counted = service.getMessageStats(CCountedMessage::TYPE)->getCount();
    });
    EXPECT_EQ(3u, actions);
    EXPECT_EQ(1u, counted);
    // A thread that is no worker has no statistics.
    EXPECT_EQ(nullptr, service.getMessageStats(CServiceMessage::TYPE_PERFORM_ACTION));
}

TEST(CSymmetricServiceTest, TheStatisticsRingKeepsTheLast128Samples) {
    CSymmetricService::CMessageStats stats;
    EXPECT_EQ(0xFFFFFFFFu, stats.getMinimum());
    for (uint32_t sample = 1; sample <= 130; ++sample) {
        stats.addSample(sample * 10);
    }
    EXPECT_EQ(2u, stats.getIndex());
    EXPECT_EQ(130u, stats.getCount());
    EXPECT_EQ(10u, stats.getMinimum());
    EXPECT_EQ(1300u, stats.getMaximum());
    EXPECT_EQ(10u * 130u * 131u / 2u, stats.getTotal());
    EXPECT_EQ(1290u, stats.getSample(0));
    EXPECT_EQ(1300u, stats.getSample(1));
    EXPECT_EQ(30u, stats.getSample(2));
}

TEST(CSymmetricServiceTest, SeveralWorkersShareOneQueue) {
    CHandlingService service("Pool", 3);
    service.start();
    std::mutex mutex;
    std::vector<std::string> names;
    CLatch release;
    std::atomic<int> waiting(0);
    struct CMeeting {
        std::mutex* mutex;
        std::vector<std::string>* names;
        CLatch* release;
        std::atomic<int>* waiting;
        void run() {
            {
                std::lock_guard<std::mutex> lock(*mutex);
                names->push_back(QX_Thread::currentThreadName());
            }
            ++*waiting;
            release->wait();
        }
    } meeting{&mutex, &names, &release, &waiting};
    for (int index = 0; index < 3; ++index) {
        auto* action = new CAction<CMeeting>(&meeting, &CMeeting::run);
        service.performAction(action);
    }
    // Three actions can only be waiting at once on three different workers.
    ASSERT_TRUE(waitUntil([&] { return waiting.load() == 3; }));
    release.open();
    service.stop();
    std::string expected = "Pool/" + service.getCreationTime();
    for (const std::string& name : names) {
        EXPECT_EQ(expected, name);
    }
}

} // namespace
