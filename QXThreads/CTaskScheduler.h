#pragma once

#include "QXThreads/CLightWeightThread.h"
#include "QXThreads/CThreadConditionVariable.h"
#include "QXThreads/CThreadMutex.h"
#include "QXThreads/CTimeStamp.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

// The process-wide timer: one thread, "TaskScheduler", that calls plain functions at given
// wall-clock times, once or periodically. Created on first use and never destroyed.
//
// Task functions run on the scheduler thread with the scheduler's (non-recursive) mutex
// held, so they must not call getInstance, schedule, schedulePeriodic or cancel; they hand
// their work to another thread and return. In exchange, cancel never races with a run:
// when it returns, the task is not running and will not run again.
class CTaskScheduler {
public:
    // Built for each call of a task function; valid only during the call.
    struct CTaskContext {
        void* argument;
        std::uint32_t taskId;
        // The function uses it to decide whether it may release its argument.
        bool periodic;
    };

    typedef void (*TaskFunction)(CTaskContext* context);

    struct CTask {
        TaskFunction function;
        void* argument;
        // Milliseconds; 0 for a one-shot task.
        std::uint32_t period;
        // For log lines and exception texts only.
        std::string name;
    };

    static CTaskScheduler* getInstance();

    // Adds a one-shot task; a due time not later than now throws QX_Common::CArgumentException
    // "Invalid task <name> time". Ids start at 1.
    std::uint32_t schedule(const std::string& name, const QX_Unix::CTimeStamp& dueTime, TaskFunction function,
                           void* argument);
    // As schedule; each later run is due one period after the previous run ended.
    std::uint32_t schedulePeriodic(const std::string& name, const QX_Unix::CTimeStamp& firstDueTime,
                                   std::uint32_t periodMilliseconds, TaskFunction function, void* argument);
    // Removes the task and hands its argument back to the caller, who owns it. An id that is
    // not scheduled (including a one-shot task that has run) throws
    // QX_Common::CArgumentException "Invalid task ID".
    void* cancel(std::uint32_t taskId);

    // The body of the scheduler thread; never returns.
    static void run(QX_Thread::CLightWeightThread* thread, void* scheduler);

    CTaskScheduler(const CTaskScheduler&) = delete;
    CTaskScheduler& operator=(const CTaskScheduler&) = delete;

private:
    CTaskScheduler();

    std::uint32_t addTask(const std::string& name, const QX_Unix::CTimeStamp& dueTime, std::uint32_t period,
                          TaskFunction function, void* argument);
    std::uint32_t takeNextId();
    // One turn of the scheduler loop: waits for the earliest entry and runs it when due.
    void runOnce();

    std::map<std::uint32_t, CTask> tasks;
    // One entry per task: its next due time. Entries with equal times keep the order in which
    // they were added.
    std::multimap<QX_Unix::CTimeStamp, std::uint32_t> dueList;
    std::uint32_t nextId;
    std::unique_ptr<QX_Thread::CLightWeightThread> thread;
    CThreadConditionVariable wakeUp;
};
