#include "ThreadServices/CUnixRunLoopService.h"
#include "QXThreads/CArgumentException.h"
#include "QXThreads/CIllegalStateException.h"
#include "QXThreads/CPipe.h"
#include "QXThreads/ThreadName.h"
#include "ServiceTestSupport.h"
#include "tests/support/ThreadSwitches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace ServiceTestSupport;

namespace {

class CPollService : public CUnixRunLoopService {
public:
    explicit CPollService(const char* name) : CUnixRunLoopService(name) { defineInputQueue(); }
    ~CPollService() override { stop(); }
    void closeFeederEnd() { getInputPipe()->getWriteStream()->close(); }
};

// A connected pair of local sockets: the test writes one end, the service watches the other.
class CSocketPair {
public:
    CSocketPair() { EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, ends)); }
    ~CSocketPair() {
        close(ends[0]);
        close(ends[1]);
    }
    int watched() const { return ends[0]; }
    void send(const std::string& text) {
        EXPECT_EQ(ssize_t(text.size()), write(ends[1], text.data(), text.size()));
    }

private:
    int ends[2];
};

// What a descriptor handler saw; its behaviour on the next event is set by the test.
struct CHandlerRecord {
    std::mutex mutex;
    std::string received;
    std::vector<std::string> threadNames;
    std::atomic<int> events{0};
    std::atomic<bool> failNext{false};
    CUnixRunLoopService* service = nullptr;
    int unwatchOnEvent = -1;

    static void handle(int32_t descriptor, int16_t returned, void* context) {
        CHandlerRecord* record = static_cast<CHandlerRecord*>(context);
        char buffer[64];
        ssize_t count = read(descriptor, buffer, sizeof(buffer));
        {
            std::lock_guard<std::mutex> lock(record->mutex);
            if (count > 0) {
                record->received.append(buffer, size_t(count));
            }
            record->threadNames.push_back(QX_Thread::currentThreadName());
        }
        if (record->unwatchOnEvent >= 0) {
            record->service->unwatchUnixDescriptor(record->unwatchOnEvent);
            record->unwatchOnEvent = -1;
        }
        ++record->events;
        if (record->failNext.exchange(false)) {
            throw QX_Common::CIllegalStateException("handler failed");
        }
    }
    std::string getReceived() {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }
};

TEST(CUnixRunLoopServiceTest, ANewServiceWatchesOnlyItsPipe) {
    CPollService service("Fresh");
    ASSERT_EQ(1, service.getPollEntryCount());
    EXPECT_EQ(POLLIN, service.getPollEntry(0).events);
    EXPECT_FALSE(service.isPollEntryFree(0));
}

TEST(CUnixRunLoopServiceTest, WatchingADescriptorAgainChangesItInPlace) {
    CHandlerRecord record;
    CPollService service("Rewatch");
    service.watchUnixDescriptor(500, POLLIN, &CHandlerRecord::handle, &record);
    service.watchUnixDescriptor(500, POLLOUT, &CHandlerRecord::handle, &record);
    ASSERT_EQ(2, service.getPollEntryCount());
    EXPECT_EQ(500, service.getPollEntry(1).fd);
    EXPECT_EQ(POLLOUT, service.getPollEntry(1).events);
}

TEST(CUnixRunLoopServiceTest, AnUnwatchedEntryStaysUntilTheNextTurnOfTheLoop) {
    CSocketPair pair;
    CHandlerRecord record;
    CPollService service("Compaction");
    service.start();
    runOnWorker(service, [&] {
        service.watchUnixDescriptor(pair.watched(), POLLIN, &CHandlerRecord::handle, &record);
    });
    runOnWorker(service, [&] {
        service.unwatchUnixDescriptor(pair.watched());
        service.watchUnixDescriptor(pair.watched(), POLLIN, &CHandlerRecord::handle, &record);
        ASSERT_EQ(3, service.getPollEntryCount());
        EXPECT_TRUE(service.isPollEntryFree(1));
        EXPECT_FALSE(service.isPollEntryFree(2));
        EXPECT_EQ(pair.watched(), service.getPollEntry(2).fd);
    });
    runOnWorker(service, [&] {
        ASSERT_EQ(2, service.getPollEntryCount());
        EXPECT_FALSE(service.isPollEntryFree(1));
        EXPECT_EQ(pair.watched(), service.getPollEntry(1).fd);
    });
}

TEST(CUnixRunLoopServiceTest, ThePollSetHasAFixedCapacityAndKnowsItsDescriptors) {
    CPollService service("Capacity");
    for (int index = 1; index < CUnixRunLoopService::CAPACITY; ++index) {
        service.watchUnixDescriptor(100000 + index, POLLIN, nullptr, nullptr);
    }
    try {
        service.watchUnixDescriptor(99999, POLLIN, nullptr, nullptr);
        FAIL();
    } catch (const QX_Common::CIllegalStateException& exception) {
        EXPECT_EQ("Exception: New connection exceeds allocation count", exception.getMessage());
    }
    // An unwatched entry counts until the loop removes it.
    service.unwatchUnixDescriptor(100001);
    EXPECT_THROW(service.watchUnixDescriptor(99999, POLLIN, nullptr, nullptr),
                 QX_Common::CIllegalStateException);
    try {
        service.unwatchUnixDescriptor(12345);
        FAIL();
    } catch (const QX_Common::CArgumentException& exception) {
        EXPECT_EQ("Exception: 12345: File descriptor not registered", exception.getMessage());
    }
}

TEST(CUnixRunLoopServiceTest, MessagesFromOtherThreadsAreServedOnTheWorkerInOrder) {
    CPollService service("Burst");
    service.start();
    std::vector<int> order;
    std::vector<std::string> names;
    struct CStep {
        std::vector<int>* order;
        std::vector<std::string>* names;
        int index;
        void run() {
            order->push_back(index);
            names->push_back(QX_Thread::currentThreadName());
        }
    };
    std::vector<CStep> steps;
    for (int index = 0; index < 50; ++index) {
        steps.push_back(CStep{&order, &names, index});
    }
    for (CStep& step : steps) {
        service.performAction(new CAction<CStep>(&step, &CStep::run));
    }
    runOnWorker(service, [] {});
    ASSERT_EQ(50u, order.size());
    for (int index = 0; index < 50; ++index) {
        EXPECT_EQ(index, order[size_t(index)]);
        EXPECT_EQ("Burst/" + service.getCreationTime(), names[size_t(index)]);
    }
}

TEST(CUnixRunLoopServiceTest, DescriptorEventsReachTheirHandlerOnTheWorkerAndAreMeasured) {
    CSocketPair pair;
    CHandlerRecord record;
    CPollService service("Reader");
    service.start();
    runOnWorker(service, [&] {
        service.watchUnixDescriptor(pair.watched(), POLLIN, &CHandlerRecord::handle, &record);
    });
    pair.send("hello");
    ASSERT_TRUE(waitUntil([&] { return record.getReceived() == "hello"; }));
    uint64_t reads = 0;
    runOnWorker(service, [&] {
        reads = service.getMessageStats(CUnixRunLoopService::STATS_READ_PROCESSING)->getCount();
    });
    EXPECT_GE(reads, 1u);
    std::lock_guard<std::mutex> lock(record.mutex);
    EXPECT_EQ("Reader/" + service.getCreationTime(), record.threadNames.front());
}

TEST(CUnixRunLoopServiceTest, AFailingHandlerIsLoggedAndTheLoopGoesOn) {
    CSocketPair pair;
    CHandlerRecord record;
    CPollService service("Resilient");
    record.failNext = true;
    service.start();
    runOnWorker(service, [&] {
        service.watchUnixDescriptor(pair.watched(), POLLIN, &CHandlerRecord::handle, &record);
    });
    testing::internal::CaptureStdout();
    pair.send("a");
    ASSERT_TRUE(waitUntil([&] { return record.events.load() == 1; }));
    runOnWorker(service, [] {});
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos,
              output.find(" NTC: Resilient: Received exception Exception: handler failed\n"))
        << output;
    pair.send("b");
    ASSERT_TRUE(waitUntil([&] { return record.getReceived() == "ab"; }));
    EXPECT_TRUE(service.isRunning());
}

TEST(CUnixRunLoopServiceTest, AnEventOfADescriptorUnwatchedInTheSamePassIsLoggedNotHandled) {
    CSocketPair first, second;
    CHandlerRecord firstRecord, secondRecord;
    CPollService service("SamePass");
    firstRecord.service = &service;
    firstRecord.unwatchOnEvent = second.watched();
    service.start();
    runOnWorker(service, [&] {
        service.watchUnixDescriptor(first.watched(), POLLIN, &CHandlerRecord::handle, &firstRecord);
        service.watchUnixDescriptor(second.watched(), POLLIN, &CHandlerRecord::handle, &secondRecord);
    });
    // Both become readable while the worker is busy, so that one poll reports both.
    CWorkerBlocker blocker;
    ASSERT_TRUE(blocker.occupy(service));
    first.send("1");
    second.send("2");
    testing::internal::CaptureStdout();
    blocker.release();
    ASSERT_TRUE(waitUntil([&] { return firstRecord.events.load() == 1; }));
    runOnWorker(service, [] {});
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, output.find(" NTC: SamePass: Received poll event on unregistered fd " +
                                             std::to_string(second.watched()) + "\n"))
        << output;
    EXPECT_EQ(0, secondRecord.events.load());
}

TEST(CUnixRunLoopServiceTest, ALostMessagePipeIsReportedOnceAndDescriptorsAreStillServed) {
    CSocketPair pair;
    CHandlerRecord record;
    CPollService service("PipeLost");
    service.start();
    testing::internal::CaptureStdout();
    runOnWorker(service, [&] {
        service.watchUnixDescriptor(pair.watched(), POLLIN, &CHandlerRecord::handle, &record);
        service.closeFeederEnd();
    });
    pair.send("a");
    ASSERT_TRUE(waitUntil([&] { return record.getReceived() == "a"; }));
    pair.send("b");
    ASSERT_TRUE(waitUntil([&] { return record.getReceived() == "ab"; }));
    EXPECT_TRUE(service.isRunning());
    service.stop();
    std::string output = testing::internal::GetCapturedStdout();
    std::string closed = " ERR: PipeLost: Input queue pipe closed\n";
    size_t first = output.find(closed);
    EXPECT_NE(std::string::npos, first) << output;
    EXPECT_EQ(std::string::npos, output.find(closed, first + 1)) << output;
    EXPECT_NE(std::string::npos, output.find(" NTC: PipeLost: Terminating on request\n")) << output;
}

TEST(CUnixRunLoopServiceTest, EventsAreNamedByMeaning) {
    struct Case {
        int events;
        std::string text;
    } cases[] = {
        {0, ""},
        {POLLIN | POLLHUP, "FDEventHUP FDEventRead "},
        {POLLOUT, "FDEventWrite "},
        {POLLOUT | POLLWRNORM, "FDEventWrite FDEventWriteNormal "},
        {POLLERR | POLLNVAL, "FDEventError FDEventInvalid "},
        {POLLPRI | POLLRDBAND | POLLRDNORM | POLLWRBAND,
         "FDEventReadPriority FDEventReadBand FDEventReadNormal FDEvenWriteBand "},
        {POLLERR | POLLHUP | POLLIN | POLLNVAL | POLLOUT | POLLPRI | POLLRDBAND | POLLRDNORM | POLLWRBAND |
             POLLWRNORM,
         "FDEventError FDEventHUP FDEventRead FDEventInvalid FDEventWrite FDEventReadPriority "
         "FDEventReadBand "
         "FDEventReadNormal FDEvenWriteBand FDEventWriteNormal "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, CUnixRunLoopService::describeEvents(c.events)) << c.events;
    }
}

TEST(CUnixRunLoopServiceTest, StoppingEndsTheWorkerAndTheFeederPromptly) {
    CPollService service("PollStop");
    service.start();
    runOnWorker(service, [] {});
    testing::internal::CaptureStdout();
    auto before = std::chrono::steady_clock::now();
    service.stop();
    auto elapsed = std::chrono::steady_clock::now() - before;
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_LT(elapsed, patience);
    EXPECT_NE(std::string::npos, output.find(" PollStop_queue ")) << output;
    EXPECT_NE(std::string::npos, output.find(" NTC: PollStop: Input queue thread terminating on request\n"))
        << output;
    EXPECT_NE(std::string::npos, output.find(" NTC: PollStop: Terminating on request\n")) << output;
    EXPECT_FALSE(service.isRunning());
}

// An idle loop waits in poll until a descriptor or a message wakes it: no turns of its own to
// look at the running flag (they cost every loop ten wake-ups a second). What the service
// schedules for later still runs when due, and a stop still ends it promptly.
TEST(CUnixRunLoopServiceTest, AnIdleLoopSleepsUntilSomethingWakesIt) {
    CPollService service("PollIdle");
    service.start();
    pid_t worker = 0;
    runOnWorker(service, [&worker] { worker = gettid(); });
    // After the action's answer the worker takes one more turn; then it has nothing to do.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uint64_t before = TestSupport::threadSwitches(worker).total();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_LE(TestSupport::threadSwitches(worker).total() - before, 1u);

    struct CDue {
        CLatch ran;
        std::chrono::steady_clock::time_point at;
        void run() {
            at = std::chrono::steady_clock::now();
            ran.open();
        }
    } due;
    const auto scheduled = std::chrono::steady_clock::now();
    service.scheduleAction(QX_Unix::CTimeStamp() + 300, new CAction<CDue>(&due, &CDue::run));
    ASSERT_TRUE(due.ran.wait());
    EXPECT_GE(due.at - scheduled, std::chrono::milliseconds(290));

    const auto stopping = std::chrono::steady_clock::now();
    service.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, patience);
    EXPECT_FALSE(service.isRunning());
}

TEST(CUnixRunLoopServiceTest, MessagesLeftAtStopDieWithTheService) {
    std::atomic<int> deletions(0);
    {
        CPollService service("Leftovers");
        service.start();
        CWorkerBlocker blocker;
        ASSERT_TRUE(blocker.occupy(service));
        for (int index = 0; index < 3; ++index) {
            service.postMessage(new CCountedMessage(&deletions), nullptr);
        }
        std::thread stopper([&] { service.stop(); });
        ASSERT_TRUE(waitUntil([&] { return !service.isRunning(); }));
        blocker.release();
        stopper.join();
        EXPECT_EQ(0, deletions.load());
    }
    EXPECT_EQ(3, deletions.load());
}

} // namespace
