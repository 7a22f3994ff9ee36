#include "QXThreads/CTaskScheduler.h"
#include "QXThreads/CArgumentException.h"
#include "QXThreads/CException.h"
#include "QXThreads/CTimeStamp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using QX_Unix::CTimeStamp;
using Clock = std::chrono::steady_clock;

namespace {

// What the task functions saw, in the order they ran.
struct Journal {
    struct Run {
        std::string label;
        std::uint32_t taskId;
        bool periodic;
        Clock::time_point started;
        CTimeStamp wallClock;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Run> runs;

    bool waitForRuns(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return runs.size() >= count; });
    }
    std::vector<std::string> labels() {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<std::string> result;
        for (const Run& run : runs) {
            result.push_back(run.label);
        }
        return result;
    }
    std::size_t count() {
        std::lock_guard<std::mutex> guard(mutex);
        return runs.size();
    }
};

// One task's argument.
struct Probe {
    Journal* journal;
    std::string label;
    std::chrono::milliseconds work{0};
    // Runs that throw, counted from the first, and what they throw.
    int throwingRuns = 0;
    enum class Thrown { FamilyException, StandardException, Integer } thrown = Thrown::FamilyException;
    int runsSoFar = 0;
};

void recordRun(CTaskScheduler::CTaskContext* context) {
    Probe* probe = static_cast<Probe*>(context->argument);
    const auto started = Clock::now();
    const CTimeStamp wallClock;
    if (probe->work.count() > 0) {
        std::this_thread::sleep_for(probe->work);
    }
    const bool fail = probe->runsSoFar++ < probe->throwingRuns;
    {
        // Nothing of the probe or the journal is touched after this block: the test may
        // end as soon as it sees the run.
        std::lock_guard<std::mutex> guard(probe->journal->mutex);
        probe->journal->runs.push_back({probe->label, context->taskId, context->periodic != 0, started, wallClock});
        probe->journal->changed.notify_all();
    }
    if (fail) {
        switch (probe->thrown) {
        case Probe::Thrown::FamilyException:
            throw QX_Common::CException("task failed on purpose");
        case Probe::Thrown::StandardException:
            throw std::runtime_error("task failed on purpose");
        case Probe::Thrown::Integer:
            throw 42;
        }
    }
}

TEST(CTaskSchedulerTest, DueTimeNotInTheFutureIsRefusedAndNothingIsStored) {
    CTaskScheduler* scheduler = CTaskScheduler::getInstance();
    Journal journal;
    Probe probe{&journal, "never"};
    const std::uint32_t before = scheduler->schedule("Before", CTimeStamp() + 60000, &recordRun, &probe);

    const CTimeStamp now;
    const CTimeStamp refused[] = {CTimeStamp(0, 0), CTimeStamp(now.getSeconds() - 1, now.getMicroSeconds()),
                                  now};
    for (const CTimeStamp& due : refused) {
        SCOPED_TRACE(due.toString());
        try {
            scheduler->schedule("Late", due, &recordRun, &probe);
            ADD_FAILURE() << "accepted";
        } catch (const QX_Common::CArgumentException& exception) {
            EXPECT_EQ(exception.getMessage(), "Exception: " + due.toString() + ": Invalid task Late time");
            EXPECT_EQ(exception.getArgument(), due.toString());
        }
        EXPECT_THROW(scheduler->schedulePeriodic("LatePeriodic", due, 10, &recordRun, &probe),
                     QX_Common::CArgumentException);
    }
    const std::uint32_t after = scheduler->schedule("After", CTimeStamp() + 60000, &recordRun, &probe);
    EXPECT_EQ(after, before + 1);
    EXPECT_EQ(scheduler->cancel(before), &probe);
    EXPECT_EQ(scheduler->cancel(after), &probe);
    EXPECT_EQ(journal.count(), 0u);
}

TEST(CTaskSchedulerTest, TasksDueAtTheSameTimeRunInTheOrderAdded) {
    CTaskScheduler* scheduler = CTaskScheduler::getInstance();
    Journal journal;
    std::vector<Probe> probes;
    for (const char* label : {"a", "b", "c", "d", "e"}) {
        probes.push_back(Probe{&journal, label});
    }
    const CTimeStamp due = CTimeStamp() + 300;
    for (Probe& probe : probes) {
        scheduler->schedule("Same", due, &recordRun, &probe);
    }
    ASSERT_TRUE(journal.waitForRuns(probes.size()));
    EXPECT_EQ(journal.labels(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    for (const Journal::Run& run : journal.runs) {
        EXPECT_FALSE(run.periodic);
        EXPECT_TRUE(due <= run.wallClock);
    }
}

TEST(CTaskSchedulerTest, TaskAddedLaterButDueEarlierRunsFirstAtItsOwnTime) {
    CTaskScheduler* scheduler = CTaskScheduler::getInstance();
    Journal journal;
    Probe late{&journal, "late"};
    Probe early{&journal, "early"};
    const CTimeStamp lateDue = CTimeStamp() + 400;
    const std::uint32_t lateId = scheduler->schedule("Late", lateDue, &recordRun, &late);
    const CTimeStamp earlyDue = CTimeStamp() + 100;
    const std::uint32_t earlyId = scheduler->schedule("Early", earlyDue, &recordRun, &early);
    ASSERT_TRUE(journal.waitForRuns(2));
    EXPECT_EQ(journal.labels(), (std::vector<std::string>{"early", "late"}));
    EXPECT_EQ(journal.runs[0].taskId, earlyId);
    EXPECT_EQ(journal.runs[1].taskId, lateId);
    EXPECT_TRUE(earlyDue <= journal.runs[0].wallClock);
    EXPECT_TRUE(lateDue <= journal.runs[1].wallClock);
}

TEST(CTaskSchedulerTest, CancelledTaskNeverRunsAndARunOneShotCannotBeCancelled) {
    CTaskScheduler* scheduler = CTaskScheduler::getInstance();
    Journal journal;
    Probe cancelled{&journal, "cancelled"};
    Probe kept{&journal, "kept"};
    const std::uint32_t cancelledId =
        scheduler->schedule("Cancelled", CTimeStamp() + 150, &recordRun, &cancelled);
    const std::uint32_t keptId = scheduler->schedule("Kept", CTimeStamp() + 300, &recordRun, &kept);
    // The thread is waiting for the first task; cancelling it wakes the thread, which then
    // waits for the next one.
    EXPECT_EQ(scheduler->cancel(cancelledId), &cancelled);
    ASSERT_TRUE(journal.waitForRuns(1));
    EXPECT_EQ(journal.labels(), std::vector<std::string>{"kept"});

    for (const std::uint32_t id : {keptId, cancelledId}) {
        try {
            scheduler->cancel(id);
            ADD_FAILURE() << "cancelled " << id << " twice";
        } catch (const QX_Common::CArgumentException& exception) {
            EXPECT_EQ(exception.getMessage(), "Exception: " + std::to_string(id) + ": Invalid task ID");
        }
    }
}

TEST(CTaskSchedulerTest, PeriodicTaskIsDueOnePeriodAfterItsRunEndedUntilCancelled) {
    CTaskScheduler* scheduler = CTaskScheduler::getInstance();
    Journal journal;
    const auto period = std::chrono::milliseconds(60);
    Probe periodic{&journal, "tick", std::chrono::milliseconds(40)};
    const std::uint32_t id =
        scheduler->schedulePeriodic("Tick", CTimeStamp() + 200, 60, &recordRun, &periodic);
    ASSERT_TRUE(journal.waitForRuns(4));
    EXPECT_EQ(scheduler->cancel(id), &periodic);
    const std::size_t runsAtCancel = journal.count();
    // A sentinel due two periods later shows whether the cancelled task would have run again.
    Probe sentinel{&journal, "sentinel"};
    scheduler->schedule("Sentinel", CTimeStamp() + 2 * 60, &recordRun, &sentinel);
    ASSERT_TRUE(journal.waitForRuns(runsAtCancel + 1));

    std::lock_guard<std::mutex> guard(journal.mutex);
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_TRUE(journal.runs[i].periodic);
        EXPECT_EQ(journal.runs[i].taskId, id);
        // Each run starts no earlier than the previous run's work plus one period (with a
        // millisecond for the two clocks' rounding).
        EXPECT_GE(journal.runs[i].started - journal.runs[i - 1].started,
                  periodic.work + period - std::chrono::milliseconds(1));
    }
    // Once cancel has returned the task never runs again.
    ASSERT_EQ(journal.runs.size(), runsAtCancel + 1);
    EXPECT_EQ(journal.runs.back().label, "sentinel");
}

struct ThrowCase {
    Probe::Thrown thrown;
    const char* logged;
};

class CTaskSchedulerThrowTest : public testing::TestWithParam<ThrowCase> {};

// Whatever a task throws, the scheduler thread logs it and carries on: the periodic task
// runs again, and so do the tasks of the other cases after it.
TEST_P(CTaskSchedulerThrowTest, ThrowingTaskIsLoggedOnceAndRunsAgainOnePeriodLater) {
    CTaskScheduler* scheduler = CTaskScheduler::getInstance();
    Journal journal;
    Probe thrower{&journal, "thrower"};
    thrower.throwingRuns = 1;
    thrower.thrown = GetParam().thrown;
    testing::internal::CaptureStdout();
    const std::uint32_t id =
        scheduler->schedulePeriodic("Thrower", CTimeStamp() + 200, 30, &recordRun, &thrower);
    const bool ranTwice = journal.waitForRuns(2);
    scheduler->cancel(id);
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ranTwice);

    const std::string expected = "TaskScheduler (";
    const std::string warning =
        std::string("WRN: Scheduler: task name Thrower threw exception: ") + GetParam().logged + "\n";
    std::size_t warnings = 0;
    for (std::size_t at = output.find(warning); at != std::string::npos; at = output.find(warning, at + 1)) {
        ++warnings;
        const std::size_t lineStart = output.rfind('\n', at);
        const std::string line = output.substr(lineStart == std::string::npos ? 0 : lineStart + 1,
                                               at - (lineStart == std::string::npos ? 0 : lineStart + 1));
        EXPECT_NE(line.find(expected), std::string::npos) << line;
    }
    EXPECT_EQ(warnings, 1u) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CTaskSchedulerThrowTest,
    testing::Values(ThrowCase{Probe::Thrown::FamilyException, "Exception: task failed on purpose"},
                    ThrowCase{Probe::Thrown::StandardException, "task failed on purpose"},
                    ThrowCase{Probe::Thrown::Integer, "unknown exception"}));

} // namespace
