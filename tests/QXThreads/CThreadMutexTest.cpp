#include "QXThreads/CThreadMutex.h"
#include "QXThreads/CIllegalStateException.h"
#include "QXThreads/CLightWeightThread.h"
#include "QXThreads/CThreadConditionVariable.h"
#include "QXThreads/CThreadMutexLocker.h"
#include "QXThreads/CTimeStamp.h"
#include "tests/QXThreads/BlockedThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using Clock = std::chrono::steady_clock;
using QX_Thread::CLightWeightThread;
using QX_Unix::CTimeStamp;

namespace {

// Another thread tries to lock `mutex` while the caller still holds it; `release` must
// unlock it. Returns true when the other thread got the lock only after the release began.
bool lockedOnlyAfterRelease(CThreadMutex& mutex, const std::function<void()>& release) {
    struct Probe {
        CThreadMutex* mutex;
        std::atomic<pid_t> threadId{0};
        std::atomic<bool> trying{false};
        std::atomic<bool> releasing{false};
        bool acquiredAfterRelease = false;
    } probe;
    probe.mutex = &mutex;
    CLightWeightThread contender([](CLightWeightThread*, void* argument) {
        Probe* state = static_cast<Probe*>(argument);
        state->threadId = ::gettid();
        state->trying = true;
        state->mutex->lock();
        state->acquiredAfterRelease = state->releasing;
        state->mutex->unlock();
    });
    contender.start(&probe);
    while (!probe.trying) {
        std::this_thread::yield();
    }
    // The contender must be blocked on the lock before the release, or the check would pass
    // for a mutex that never held it off.
    if (!TestSupport::waitUntilBlocked(probe.threadId)) {
        ADD_FAILURE() << "the contender never blocked on the held mutex";
    }
    probe.releasing = true;
    release();
    contender.join();
    return probe.acquiredAfterRelease;
}

TEST(CThreadMutexLockerTest, SecondLockThrowsAndTheMutexStaysLockedOnceUntilTheScopeEnds) {
    CThreadMutex mutex;
    auto* locker = new CThreadMutexLocker(&mutex);
    locker->lock();
    try {
        locker->lock();
        FAIL() << "double lock did not throw";
    } catch (const QX_Common::CIllegalStateException& exception) {
        EXPECT_EQ(exception.getMessage(), "Exception: Attempt to double-lock mutex");
    }
    EXPECT_TRUE(lockedOnlyAfterRelease(mutex, [&] { delete locker; }));
    // Unlocked exactly once: the mutex is free again for this thread.
    CThreadMutexLocker again(&mutex);
    again.lock();
}

TEST(CThreadMutexLockerTest, LockerNeverLockedDoesNotUnlock) {
    CThreadMutex mutex;
    mutex.lock();
    { CThreadMutexLocker idle(&mutex); }
    EXPECT_TRUE(lockedOnlyAfterRelease(mutex, [&] { mutex.unlock(); }));
}

TEST(CThreadMutexTest, ExcludesConcurrentIncrements) {
    struct Shared {
        CThreadMutex mutex;
        long counter = 0;
    } shared;
    std::vector<std::unique_ptr<CLightWeightThread>> threads;
    for (int i = 0; i < 4; ++i) {
        threads.push_back(std::make_unique<CLightWeightThread>([](CLightWeightThread*, void* argument) {
            Shared* state = static_cast<Shared*>(argument);
            for (int n = 0; n < 10000; ++n) {
                CThreadMutexLocker locker(&state->mutex);
                locker.lock();
                ++state->counter;
            }
        }));
        threads.back()->start(&shared);
    }
    for (auto& thread : threads) {
        thread->join();
    }
    EXPECT_EQ(shared.counter, 40000);
}

TEST(CThreadConditionVariableTest, DeadlineAlreadyPastReturnsFalseAtOnce) {
    CThreadMutex mutex;
    CThreadConditionVariable condition(&mutex);
    const CTimeStamp now;
    const CTimeStamp deadlines[] = {CTimeStamp(0, 0), CTimeStamp(now.getSeconds() - 5, now.getMicroSeconds()),
                                    now};
    for (const CTimeStamp& deadline : deadlines) {
        SCOPED_TRACE(deadline.toString());
        CThreadMutexLocker locker(&mutex);
        locker.lock();
        const auto before = Clock::now();
        EXPECT_FALSE(condition.timedWait(deadline));
        EXPECT_LT(Clock::now() - before, std::chrono::seconds(2));
    }
}

TEST(CThreadConditionVariableTest, FutureDeadlineWithoutSignalWaitsUntilItPasses) {
    CThreadMutex mutex;
    CThreadConditionVariable condition(&mutex);
    CThreadMutexLocker locker(&mutex);
    locker.lock();
    const CTimeStamp deadline = CTimeStamp() + 50;
    bool woken = true;
    // A spurious wake-up may return true early; the deadline is what ends the wait.
    while (woken && CTimeStamp() < deadline) {
        woken = condition.timedWait(deadline);
    }
    EXPECT_FALSE(woken);
    EXPECT_TRUE(deadline <= CTimeStamp());
}

TEST(CThreadConditionVariableTest, SignalAndBroadcastWakeWaiters) {
    struct Shared {
        CThreadMutex mutex;
        CThreadConditionVariable condition{&mutex};
        int waiting = 0;
        int go = 0;
        int woken = 0;
        bool timedResult = false;
    } shared;
    auto waiter = [](CLightWeightThread*, void* argument) {
        Shared* state = static_cast<Shared*>(argument);
        CThreadMutexLocker locker(&state->mutex);
        locker.lock();
        ++state->waiting;
        while (state->go == 0) {
            state->condition.wait();
        }
        ++state->woken;
    };
    auto timedWaiter = [](CLightWeightThread*, void* argument) {
        Shared* state = static_cast<Shared*>(argument);
        CThreadMutexLocker locker(&state->mutex);
        locker.lock();
        ++state->waiting;
        const CTimeStamp deadline = CTimeStamp() + 60000;
        while (state->go == 0) {
            state->timedResult = state->condition.timedWait(deadline);
            if (!state->timedResult) {
                return;
            }
        }
        ++state->woken;
    };
    // One timed waiter, woken by a signal before its deadline.
    CLightWeightThread timed(timedWaiter);
    timed.start(&shared);
    for (bool ready = false; !ready; std::this_thread::yield()) {
        CThreadMutexLocker locker(&shared.mutex);
        locker.lock();
        ready = shared.waiting == 1;
        if (ready) {
            shared.go = 1;
            shared.condition.signal();
        }
    }
    timed.join();
    EXPECT_TRUE(shared.timedResult);
    EXPECT_EQ(shared.woken, 1);

    // Three plain waiters, all woken by one broadcast.
    shared.go = 0;
    shared.waiting = 0;
    std::vector<std::unique_ptr<CLightWeightThread>> threads;
    for (int i = 0; i < 3; ++i) {
        threads.push_back(std::make_unique<CLightWeightThread>(waiter));
        threads.back()->start(&shared);
    }
    for (bool ready = false; !ready; std::this_thread::yield()) {
        CThreadMutexLocker locker(&shared.mutex);
        locker.lock();
        ready = shared.waiting == 3;
        if (ready) {
            shared.go = 1;
            shared.condition.broadcast();
        }
    }
    for (auto& thread : threads) {
        thread->join();
    }
    EXPECT_EQ(shared.woken, 4);
}

} // namespace
