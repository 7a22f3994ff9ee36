#include "ThreadServices/CCFRunLoopService.h"
#include "Platform/CTLSClientStream.h"
#include "QXThreads/CArgumentException.h"
#include "ThreadServices/CServiceMessage.h"
#include "tests/support/CLogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr auto WAIT = std::chrono::seconds(60);

const char* const TEST_MESSAGE = "RunLoopTestMessage";

std::atomic<int> destroyedMessages{0};

// A message that counts its own destruction and carries its place in the sequence.
class CNumberedMessage : public CServiceMessage {
public:
    explicit CNumberedMessage(int number) : CServiceMessage(TEST_MESSAGE), number(number) {}
    ~CNumberedMessage() override { ++destroyedMessages; }
    int number;
};

// Records the messages its worker handles; the first message may be held at a gate.
class CTestRunLoopService : public CCFRunLoopService {
public:
    CTestRunLoopService() : CCFRunLoopService("TestRunLoop") { defineInputQueue(); }
    ~CTestRunLoopService() override { stop(); }

    void holdFirstMessage() { holding = true; }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    template <class P> bool waitFor(P predicate) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, WAIT, [&] { return predicate(); });
    }
    // For predicates, which run with the lock held.
    size_t handledCountLocked() const { return numbers.size(); }
    std::vector<int> handled() {
        std::lock_guard<std::mutex> lock(mutex);
        return numbers;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard<std::mutex> lock(mutex);
        return handlingThreads;
    }

    using CCFRunLoopService::watchDescriptor;
    Platform::CEventLoop& loop() { return getEventLoop(); }

protected:
    bool handleMessage(CServiceMessage* message) override {
        std::unique_lock<std::mutex> lock(mutex);
        numbers.push_back(static_cast<CNumberedMessage*>(message)->number);
        handlingThreads.push_back(std::this_thread::get_id());
        changed.notify_all();
        if (holding && numbers.size() == 1) {
            changed.wait(lock, [&] { return released; });
        }
        return false;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> numbers;
    std::vector<std::thread::id> handlingThreads;
    bool holding = false;
    bool released = false;
};

using TestSupport::CLogCapture;

} // namespace

TEST(CCFRunLoopServiceTest, MessagesFromAnotherThreadAreHandledInOrderOnTheWorker) {
    CTestRunLoopService service;
    service.start();
    std::thread poster([&] {
        for (int i = 1; i <= 10; ++i) {
            service.postMessage(new CNumberedMessage(i), nullptr);
        }
    });
    std::thread::id posterId = poster.get_id();
    poster.join();
    ASSERT_TRUE(service.waitFor([&] { return service.handledCountLocked() == 10; }));
    EXPECT_EQ(service.handled(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    auto threads = service.threads();
    for (auto id : threads) {
        EXPECT_EQ(id, threads[0]);
        EXPECT_NE(id, posterId);
        EXPECT_NE(id, std::this_thread::get_id());
    }
    CLogCapture log;
    service.stop();
    EXPECT_NE(log.text().find("TestRunLoop: Terminating on request"), std::string::npos) << log.text();
}

// Stopping while the worker is busy, with one message handed over to the loop and another on its
// way: the loop never takes them, yet stop returns and neither message is lost in memory.
TEST(CCFRunLoopServiceTest, StopReleasesTheFeederAndLosesNoMessageInMemory) {
    destroyedMessages = 0;
    {
        CTestRunLoopService service;
        service.holdFirstMessage();
        service.start();
        for (int i = 1; i <= 4; ++i) {
            service.postMessage(new CNumberedMessage(i), nullptr);
        }
        ASSERT_TRUE(service.waitFor([&] { return service.handledCountLocked() == 1; }));
        // Meanwhile the feeder hands message 2 over and waits to hand over message 3, which the
        // stopped loop will never take.
        std::thread stopper([&] { service.stop(); });
        auto deadline = std::chrono::steady_clock::now() + WAIT;
        while (!service.loop().isStopped() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        ASSERT_TRUE(service.loop().isStopped());
        service.release();
        stopper.join();
        EXPECT_EQ(service.handled(), std::vector<int>{1});
    }
    // Whether a message was with the feeder, in the bridge or still queued, none outlives the
    // service.
    EXPECT_EQ(destroyedMessages.load(), 4);
}

TEST(CCFRunLoopServiceTest, WatchingChecksTheDescriptorTypeAndRegistration) {
    CTestRunLoopService service;
    Platform::CTLSClientStream stream(service.loop());
    CCFRunLoopService::CCFWatchedDescriptor read(CRunLoopService::CWatchedDescriptor::KIND_READ_STREAM,
                                                 Platform::CTLSClientStream::EventHasBytesAvailable, &stream);
    CCFRunLoopService::CCFWatchedDescriptor write(CRunLoopService::CWatchedDescriptor::KIND_WRITE_STREAM,
                                                  Platform::CTLSClientStream::EventCanAcceptBytes, &stream);
    class COtherDescriptor : public CRunLoopService::CWatchedDescriptor {
    public:
        int getKind() const override { return KIND_READ_STREAM; }
    } other;

    auto failure = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const QX_Common::CException& exception) {
            return exception.getMessage();
        }
        return std::string("no exception");
    };
    EXPECT_EQ(failure([&] { service.unwatchDescriptor(&read); }),
              "Exception: read: Read stream descriptor not registered");
    service.watchDescriptor(&read);
    service.watchDescriptor(&write);
    EXPECT_EQ(failure([&] { service.watchDescriptor(&read); }),
              "Exception: read: Read stream descriptor already registered");
    EXPECT_EQ(failure([&] { service.watchDescriptor(&write); }),
              "Exception: write: Write stream descriptor already registered");
    EXPECT_EQ(failure([&] { service.watchDescriptor(&other); }),
              "Exception: PKN15CRunLoopService18CWatchedDescriptorE: Descriptor is not of type "
              "PKN17CCFRunLoopService20CCFWatchedDescriptorE");
    EXPECT_EQ(failure([&] { service.watchDescriptor(nullptr); }),
              "Exception: PKN15CRunLoopService18CWatchedDescriptorE: Descriptor is not of type "
              "PKN17CCFRunLoopService20CCFWatchedDescriptorE");
    service.unwatchDescriptor(&read);
    service.unwatchDescriptor(&write);
    EXPECT_EQ(failure([&] { service.unwatchDescriptor(&write); }),
              "Exception: write: Write stream descriptor not registered");
}
