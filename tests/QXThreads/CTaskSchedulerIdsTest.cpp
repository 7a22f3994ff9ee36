#include "QXThreads/CTaskScheduler.h"
#include "QXThreads/CTimeStamp.h"

#include <gtest/gtest.h>

// A program of its own, so that no other test has taken ids from the process's scheduler.
namespace {

void neverRuns(CTaskScheduler::CTaskContext*) {
    ADD_FAILURE() << "a task due in an hour ran";
}

TEST(CTaskSchedulerIdsTest, IdsStartAtOneAndGrowByOneCancelledOrNot) {
    CTaskScheduler* scheduler = CTaskScheduler::getInstance();
    const QX_Unix::CTimeStamp due = QX_Unix::CTimeStamp() + 3600 * 1000;
    EXPECT_EQ(scheduler->schedule("First", due, &neverRuns, nullptr), 1u);
    EXPECT_EQ(scheduler->schedulePeriodic("Second", due, 1000, &neverRuns, nullptr), 2u);
    scheduler->cancel(1);
    scheduler->cancel(2);
    EXPECT_EQ(scheduler->schedule("Third", due, &neverRuns, nullptr), 3u);
    scheduler->cancel(3);
}

} // namespace
