#include "Platform/CEventLoop.h"
#include "tests/Platform/CLoopThread.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using Platform::CEventLoop;

namespace {

struct CPipe {
    CPipe() { EXPECT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
    ~CPipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void put(const std::string& bytes) {
        ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), (ssize_t)bytes.size());
    }
    std::string drain() {
        char buffer[256];
        std::string out;
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof(buffer))) > 0) {
            out.append(buffer, n);
        }
        return out;
    }
    int readEnd() const { return fds[0]; }
    int fds[2];
};

} // namespace

TEST(CEventLoopTest, TurnResultsFollowWhatThereIsToServe) {
    CEventLoop loop;
    EXPECT_EQ(loop.runOnce(0), CEventLoop::ERunResult::Finished);

    CPipe pipe;
    std::string received;
    loop.watch(pipe.readEnd(), POLLIN, [&](short revents) {
        EXPECT_TRUE(revents & POLLIN);
        received += pipe.drain();
    });
    EXPECT_EQ(loop.runOnce(0), CEventLoop::ERunResult::TimedOut);
    pipe.put("abc");
    EXPECT_EQ(loop.runOnce(10000), CEventLoop::ERunResult::HandledSource);
    EXPECT_EQ(received, "abc");

    // A descriptor asking for nothing is not polled, so its pending bytes do not spin the loop.
    loop.setEvents(pipe.readEnd(), 0);
    pipe.put("d");
    EXPECT_EQ(loop.runOnce(0), CEventLoop::ERunResult::TimedOut);
    EXPECT_EQ(received, "abc");

    loop.unwatch(pipe.readEnd());
    EXPECT_EQ(loop.runOnce(0), CEventLoop::ERunResult::Finished);
    loop.stop();
    EXPECT_EQ(loop.runOnce(0), CEventLoop::ERunResult::Stopped);
}

TEST(CEventLoopTest, WatchingTwiceOrUnwatchingUnknownDescriptorsIsRefused) {
    CEventLoop loop;
    CPipe pipe;
    loop.watch(pipe.readEnd(), POLLIN, [](short) {});
    EXPECT_THROW(loop.watch(pipe.readEnd(), POLLIN, [](short) {}), std::invalid_argument);
    loop.unwatch(pipe.readEnd());
    EXPECT_THROW(loop.unwatch(pipe.readEnd()), std::invalid_argument);
    EXPECT_THROW(loop.setEvents(pipe.readEnd(), POLLIN), std::invalid_argument);
}

TEST(CEventLoopTest, HandlerUnwatchingAnotherReadyDescriptorStopsItsDelivery) {
    CEventLoop loop;
    CPipe first, second;
    int calls = 0;
    // Whichever runs first removes the other, whose readiness was collected in the same turn.
    loop.watch(first.readEnd(), POLLIN, [&](short) {
        ++calls;
        first.drain();
        loop.unwatch(second.readEnd());
    });
    loop.watch(second.readEnd(), POLLIN, [&](short) {
        ++calls;
        second.drain();
        loop.unwatch(first.readEnd());
    });
    first.put("x");
    second.put("y");
    EXPECT_EQ(loop.runOnce(10000), CEventLoop::ERunResult::HandledSource);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(loop.watchedCount(), 1u);
}

TEST(CEventLoopTest, SignalsReachTheHandlerWithoutReadinessAndMergePerTurn) {
    CEventLoop loop;
    CPipe pipe;
    std::vector<short> deliveries;
    loop.watch(pipe.readEnd(), POLLIN, [&](short revents) { deliveries.push_back(revents); });
    loop.signal(pipe.readEnd(), POLLIN);
    loop.signal(pipe.readEnd(), POLLOUT);
    // A signal does not wait for the time-out.
    EXPECT_EQ(loop.runOnce(60000), CEventLoop::ERunResult::HandledSource);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0], POLLIN | POLLOUT);
    EXPECT_EQ(loop.runOnce(0), CEventLoop::ERunResult::TimedOut);
    EXPECT_EQ(deliveries.size(), 1u);
}

// What a handler signals again during a turn (bytes a library still holds, say) is served in that
// same turn, without another poll; a descriptor that never stops signalling itself still lets the
// turn end and the other descriptors have theirs.
TEST(CEventLoopTest, DescriptorsSignalledAgainDuringATurnAreServedInThatTurn) {
    CEventLoop loop;
    CPipe again;
    int deliveries = 0;
    loop.watch(again.readEnd(), 0, [&](short) {
        if (++deliveries < 5) {
            loop.signal(again.readEnd(), 0);
        }
    });
    loop.signal(again.readEnd(), 0);
    EXPECT_EQ(loop.runOnce(0), CEventLoop::ERunResult::HandledSource);
    EXPECT_EQ(deliveries, 5);
    EXPECT_EQ(loop.runOnce(0), CEventLoop::ERunResult::TimedOut);

    CPipe busy;
    CPipe other;
    int busyDeliveries = 0;
    std::string received;
    loop.watch(busy.readEnd(), 0, [&](short) {
        ++busyDeliveries;
        loop.signal(busy.readEnd(), 0);
    });
    loop.watch(other.readEnd(), POLLIN, [&](short) { received += other.drain(); });
    loop.signal(busy.readEnd(), 0);
    EXPECT_EQ(loop.runOnce(0), CEventLoop::ERunResult::HandledSource);
    EXPECT_GT(busyDeliveries, 1);
    other.put("x");
    EXPECT_EQ(loop.runOnce(10000), CEventLoop::ERunResult::HandledSource);
    EXPECT_EQ(received, "x");
}

TEST(CEventLoopTest, PostedTasksRunInOrderOnTheLoopThreadAndStopEndsRun) {
    CLoopThread runner;
    std::vector<int> order;
    std::thread::id seen;
    std::thread poster([&] {
        for (int i = 0; i < 10; ++i) {
            runner.loop().post([&, i] {
                order.push_back(i);
                seen = std::this_thread::get_id();
            });
        }
    });
    poster.join();
    runner.call([] {}); // everything posted before has run
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(seen, runner.threadId());
    // The runner's destructor stops the loop from this thread and joins it.
}

TEST(CEventLoopTest, ThrowingTaskLeavesTheTasksAfterItForTheNextTurn) {
    CEventLoop loop;
    std::vector<int> order;
    loop.post([&] { order.push_back(1); });
    loop.post([] { throw std::runtime_error("task failed"); });
    loop.post([&] { order.push_back(3); });
    EXPECT_THROW(loop.runOnce(0), std::runtime_error);
    EXPECT_EQ(order, std::vector<int>{1});
    EXPECT_EQ(loop.runOnce(0), CEventLoop::ERunResult::HandledSource);
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
}
