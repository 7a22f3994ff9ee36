#include "ThreadServices/CService.h"
#include "QXThreads/CArgumentException.h"
#include "QXThreads/CIllegalStateException.h"
#include "QXThreads/CNotSupportedException.h"
#include "QXThreads/CThreadTerminatingException.h"
#include "QXThreads/CTimeStamp.h"
#include "QXThreads/ThreadName.h"
#include "ServiceTestSupport.h"
#include "ThreadServices/CServiceException.h"
#include "ThreadServices/CServicePerformAction.h"
#include "ThreadServices/CServiceQueue.h"
#include "ThreadServices/CSymmetricService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace ServiceTestSupport;

namespace {

// A service whose queue only the test consumes; it notes every post in a shared journal.
class CInbox : public CService {
public:
    CInbox(const char* name, std::vector<std::string>* journal) : CService(name), journal(journal) {
        defineInputQueue();
    }
    void postMessage(CServiceMessage* message, CService* source) override {
        CCountedMessage* counted = static_cast<CCountedMessage*>(message);
        journal->push_back(getName() + (counted->copied ? " copy" : " original"));
        CService::postMessage(message, source);
    }

    std::vector<std::string>* journal;
};

// A one-worker service that performs actions; other messages go to the default handler.
class CWorker : public CSymmetricService {
public:
    explicit CWorker(const char* name) : CSymmetricService(name, 1) { defineInputQueue(); }
    ~CWorker() override { stop(); }
};

// What actions run against: counts runs and notes the thread they ran on.
class CTicker {
public:
    void tick() {
        std::lock_guard<std::mutex> lock(mutex);
        ++runs;
        threadName = QX_Thread::currentThreadName();
    }
    void fail() { throw QX_Common::CIllegalStateException("tick failed"); }
    int getRuns() {
        std::lock_guard<std::mutex> lock(mutex);
        return runs;
    }
    std::string getThreadName() {
        std::lock_guard<std::mutex> lock(mutex);
        return threadName;
    }

private:
    std::mutex mutex;
    int runs = 0;
    std::string threadName;
};

// An action that reports its deletion.
class CTrackedAction : public CAction<CTicker> {
public:
    CTrackedAction(CTicker* ticker, void (CTicker::*method)(), std::atomic<int>* deletions)
        : CAction<CTicker>(ticker, method), deletions(deletions) {}
    ~CTrackedAction() override { ++*deletions; }
    std::atomic<int>* deletions;
};

const char routerName[] = "Router";

TEST(CServiceTest, RoutingSendsCopiesToTheLaterConnectionsFirstAndTheMessageToTheFirst) {
    std::vector<std::string> journal;
    CInbox first("First", &journal), second("Second", &journal), third("Third", &journal);
    CService router(routerName);
    router.connectOutput(5, &first);
    router.connectOutput(5, &second);
    router.connectOutput(5, &third);

    std::atomic<int> deletions(0);
    CCountedMessage* message = new CCountedMessage(&deletions, 7);
    router.routeMessage(5, message);
    EXPECT_EQ((std::vector<std::string>{"Second copy", "Third copy", "First original"}), journal);

    for (CInbox* inbox : {&first, &second, &third}) {
        std::unique_ptr<CServiceMessage> received(inbox->popMessage());
        EXPECT_EQ(&router, received->getSource());
        EXPECT_EQ(7, static_cast<CCountedMessage*>(received.get())->label);
        EXPECT_EQ(inbox == &first, received.get() == message);
    }
    EXPECT_EQ(3, deletions.load());
}

TEST(CServiceTest, RoutingToAnUnconnectedPortLogsAndDropsTheMessage) {
    CService router(routerName);
    std::atomic<int> deletions(0);
    testing::internal::CaptureStdout();
    router.routeMessage(9, new CCountedMessage(&deletions));
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos,
              output.find(" NTC: Router: No output queue for message CServiceMessage(CountedMessage)\n"))
        << output;
    EXPECT_EQ(1, deletions.load());
}

TEST(CServiceTest, RoutingAKindThatCannotBeCopiedToSeveralDestinationsDeliversNothing) {
    std::vector<std::string> journal;
    CInbox first("First", &journal), second("Second", &journal);
    CService router(routerName);
    router.connectOutput(1, &first);
    router.connectOutput(1, &second);
    EXPECT_THROW(router.routeMessage(1, new CServiceMessage(CServiceMessage::TYPE_PACKET)),
                 QX_Common::CNotSupportedException);
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(0u, first.getInputQueue()->size());
}

TEST(CServiceTest, MisusedQueuesFailWithTheServiceName) {
    const char name[] = "Queueless";
    CService service(name);
    std::atomic<int> deletions(0);
    CCountedMessage message(&deletions);
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            if (attempt == 0) {
                service.postMessage(&message, nullptr);
            } else if (attempt == 1) {
                service.popMessage();
            } else {
                service.flushInputQueue();
            }
            FAIL();
        } catch (const CServiceException& exception) {
            EXPECT_EQ("Exception: Queueless: No input queue defined", exception.getMessage());
            EXPECT_EQ("Service Exception", exception.getName());
        }
    }
    service.defineInputQueue();
    try {
        service.defineInputQueue();
        FAIL();
    } catch (const CServiceException& exception) {
        EXPECT_EQ("Exception: Queueless: Input queue already defined", exception.getMessage());
    }
    EXPECT_EQ(0, deletions.load());
}

TEST(CServiceTest, TheQueueKeepsOrderFrontPushesAndStatistics) {
    CServiceQueue queue;
    std::atomic<int> deletions(0);
    std::vector<CServiceMessage*> pushed;
    for (int label = 0; label < 10; ++label) {
        pushed.push_back(new CCountedMessage(&deletions, label));
        queue.push(pushed.back());
    }
    EXPECT_EQ(10u, queue.getEnqueueCount());
    EXPECT_EQ(10u, queue.getMaximumDepth());
    CServiceMessage* urgent = new CCountedMessage(&deletions, 99);
    queue.pushFront(urgent);
    EXPECT_EQ(10u, queue.getEnqueueCount());
    EXPECT_EQ(10u, queue.getMaximumDepth());
    EXPECT_EQ(urgent, queue.pop());
    delete urgent;
    for (CServiceMessage* expected : pushed) {
        CServiceMessage* popped = queue.pop();
        EXPECT_EQ(expected, popped);
        delete popped;
    }
    queue.resetStatistics();
    EXPECT_EQ(0u, queue.getEnqueueCount());
    EXPECT_EQ(0u, queue.getMaximumDepth());
    EXPECT_EQ(11, deletions.load());
}

TEST(CServiceTest, ATerminatedQueueRefusesPopsAndPushesAndDeletesWhatItHeldAtTheEnd) {
    std::atomic<int> deletions(0);
    {
        CServiceQueue queue;
        queue.push(new CCountedMessage(&deletions));
        queue.push(new CCountedMessage(&deletions));
        queue.terminate();
        EXPECT_THROW(queue.pop(), QX_Thread::CThreadTerminatingException);
        EXPECT_EQ(2u, queue.size());
        CCountedMessage late(&deletions);
        EXPECT_THROW(queue.push(&late), QX_Thread::CThreadTerminatingException);
        EXPECT_THROW(queue.pushFront(&late), QX_Thread::CThreadTerminatingException);
        EXPECT_THROW(queue.flush(), QX_Thread::CThreadTerminatingException);
        EXPECT_EQ(0, deletions.load());
    }
    EXPECT_EQ(3, deletions.load());
}

TEST(CServiceTest, ATerminationWakesAWaitingPop) {
    CServiceQueue queue;
    std::atomic<bool> threw(false);
    std::thread consumer([&] {
        try {
            queue.pop();
        } catch (const QX_Thread::CThreadTerminatingException&) {
            threw = true;
        }
    });
    queue.terminate();
    consumer.join();
    EXPECT_TRUE(threw.load());
}

TEST(CServiceTest, FlushDeletesEveryQueuedMessage) {
    CService service("Flushed");
    service.defineInputQueue();
    std::atomic<int> deletions(0);
    for (int index = 0; index < 4; ++index) {
        service.postMessage(new CCountedMessage(&deletions), nullptr);
    }
    service.flushInputQueue();
    EXPECT_EQ(4, deletions.load());
    EXPECT_EQ(0u, service.getInputQueue()->size());
}

TEST(CServiceTest, ASynchronousActionRunsOnTheWorkerAndReturnsAfterAThrowingOne) {
    CWorker worker("SyncWorker");
    worker.start();
    CTicker ticker;
    testing::internal::CaptureStdout();
    worker.performAction(new CAction<CTicker>(&ticker, &CTicker::fail), true);
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, output.find(" NTC: SyncWorker: Received exception Exception: tick failed\n"))
        << output;

    worker.performAction(new CAction<CTicker>(&ticker, &CTicker::tick), true);
    EXPECT_EQ(1, ticker.getRuns());
    EXPECT_EQ("SyncWorker/" + worker.getCreationTime(), ticker.getThreadName());
}

// Nobody would ever consume a message posted to a stopped service.
TEST(CServiceTest, AStoppedServiceRefusesPostsAndActionsInsteadOfBlockingTheCaller) {
    CWorker worker("Stopped");
    worker.start();
    worker.stop();
    std::atomic<int> deletions(0);
    CCountedMessage message(&deletions);
    try {
        worker.postMessage(&message, nullptr);
        FAIL();
    } catch (const CServiceException& exception) {
        EXPECT_EQ("Exception: Stopped: Service is stopped", exception.getMessage());
    }
    CTicker ticker;
    for (bool wait : {true, false}) {
        EXPECT_THROW(worker.performAction(new CTrackedAction(&ticker, &CTicker::tick, &deletions), wait),
                     CServiceException);
    }
    // Both refused actions died with their messages.
    EXPECT_EQ(2, deletions.load());
    EXPECT_EQ(0, ticker.getRuns());
}

TEST(CServiceTest, ADestroyedServiceLeavesTheRegistry) {
    static const char name[] = "Registered";
    auto* older = new CService(name);
    EXPECT_EQ(older, CService::findService(name));
    auto* newer = new CService(name);
    EXPECT_EQ(newer, CService::findService(name));
    // The older one must not take the newer one's entry with it.
    delete older;
    EXPECT_EQ(newer, CService::findService(name));
    delete newer;
    EXPECT_EQ(nullptr, CService::findService(name));
}

TEST(CServiceTest, AOneShotTimedActionRunsOnceOnTheWorker) {
    CWorker worker("Timed");
    worker.start();
    CTicker ticker;
    std::atomic<int> deletions(0);
    int32_t taskId = worker.scheduleAction(QX_Unix::CTimeStamp() + 200,
                                           new CTrackedAction(&ticker, &CTicker::tick, &deletions));
    ASSERT_TRUE(waitUntil([&] { return deletions.load() == 1; }));
    EXPECT_EQ(1, ticker.getRuns());
    EXPECT_EQ("Timed/" + worker.getCreationTime(), ticker.getThreadName());
    try {
        CService::cancelScheduledAction(taskId);
        FAIL();
    } catch (const QX_Common::CArgumentException& exception) {
        EXPECT_EQ("Exception: " + std::to_string(taskId) + ": Invalid task ID", exception.getMessage());
    }
}

TEST(CServiceTest, ACancelledTimedActionIsReleasedAndNeverRuns) {
    CWorker worker("Cancelled");
    worker.start();
    CTicker ticker;
    std::atomic<int> deletions(0);
    int32_t taskId = worker.scheduleAction(QX_Unix::CTimeStamp() + 5000,
                                           new CTrackedAction(&ticker, &CTicker::tick, &deletions));
    CService::cancelScheduledAction(taskId);
    EXPECT_EQ(1, deletions.load());
    EXPECT_THROW(CService::cancelScheduledAction(taskId), QX_Common::CArgumentException);
    EXPECT_EQ(0, ticker.getRuns());
}

TEST(CServiceTest, ATimedActionThatIsNotInTheFutureIsRefusedAndReleased) {
    CWorker worker("Late");
    CTicker ticker;
    std::atomic<int> deletions(0);
    try {
        worker.scheduleAction(QX_Unix::CTimeStamp(), new CTrackedAction(&ticker, &CTicker::tick, &deletions));
        FAIL();
    } catch (const QX_Common::CArgumentException& exception) {
        EXPECT_NE(std::string::npos,
                  exception.getMessage().find(": Invalid task SchedulerAlarmMessage time"));
    }
    EXPECT_EQ(1, deletions.load());
}

TEST(CServiceTest, ARepeatingActionRunsUntilCancelled) {
    CWorker worker("Repeating");
    worker.start();
    CTicker ticker;
    std::atomic<int> deletions(0);
    auto* action = new CTrackedAction(&ticker, &CTicker::tick, &deletions);
    // Due far enough ahead that a loaded machine cannot let the time pass before the scheduler
    // reads it (a due time already past is refused).
    int32_t taskId = worker.scheduleRepeatingAction(QX_Unix::CTimeStamp() + 200, 10, action);
    EXPECT_TRUE(action->isMultiFire());
    ASSERT_TRUE(waitUntil([&] { return ticker.getRuns() >= 3; }));
    CService::cancelScheduledAction(taskId);
    // A run posted before the cancel may still be queued; once the queue has been served the
    // last reference is gone.
    worker.performAction(new CAction<CTicker>(&ticker, &CTicker::tick), true);
    EXPECT_EQ(1, deletions.load());
    int runs = ticker.getRuns();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(runs, ticker.getRuns());
}

} // namespace
