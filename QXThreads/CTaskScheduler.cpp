#include "QXThreads/CTaskScheduler.h"

#include "QXThreads/CArgumentException.h"
#include "QXThreads/CLogger.h"
#include "QXThreads/CThreadMutexLocker.h"

#include <cxxabi.h>
#include <exception>

namespace {

// The text of an exception from outside the family, caught at the scheduler thread's
// boundary: a timer task of any library must not end the process.
std::string foreignExceptionText(const std::exception_ptr& caught) {
    try {
        std::rethrow_exception(caught);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "unknown exception";
    }
}

// Guards the instance pointer, both tables and the id counter. Built on first use and never
// destroyed: the scheduler thread waits on it for the life of the process, through exit.
CThreadMutex& schedulerMutex() {
    static CThreadMutex* mutex = new CThreadMutex();
    return *mutex;
}

// Built during static initialisation, before any code of the core runs.
[[maybe_unused]] CThreadMutex& schedulerMutexAtStart = schedulerMutex();

CTaskScheduler* instance = nullptr;

} // namespace

CTaskScheduler* CTaskScheduler::getInstance() {
    CThreadMutexLocker locker(&schedulerMutex());
    locker.lock();
    if (instance == nullptr) {
        instance = new CTaskScheduler();
    }
    return instance;
}

CTaskScheduler::CTaskScheduler()
    : nextId(0), thread(std::make_unique<QX_Thread::CLightWeightThread>(&CTaskScheduler::run)),
      wakeUp(&schedulerMutex()) {
    thread->start(this);
}

std::uint32_t CTaskScheduler::schedule(const std::string& name, const QX_Unix::CTimeStamp& dueTime,
                                       TaskFunction function, void* argument) {
    return addTask(name, dueTime, 0, function, argument);
}

std::uint32_t CTaskScheduler::schedulePeriodic(const std::string& name,
                                               const QX_Unix::CTimeStamp& firstDueTime,
                                               std::uint32_t periodMilliseconds, TaskFunction function,
                                               void* argument) {
    return addTask(name, firstDueTime, periodMilliseconds, function, argument);
}

std::uint32_t CTaskScheduler::addTask(const std::string& name, const QX_Unix::CTimeStamp& dueTime,
                                      std::uint32_t period, TaskFunction function, void* argument) {
    const QX_Unix::CTimeStamp now;
    if (dueTime <= now) {
        throw QX_Common::CArgumentException("Invalid task " + name + " time", dueTime.toString());
    }
    CThreadMutexLocker locker(&schedulerMutex());
    locker.lock();
    const std::uint32_t id = takeNextId();
    tasks[id] = CTask{function, argument, period, name};
    // A multimap inserts after the entries with an equal key.
    const auto entry = dueList.insert({dueTime, id});
    // The scheduler thread sleeps until the earliest due time: only a new earliest task needs it
    // awake sooner. A task due later is found when that sleep ends.
    if (entry == dueList.begin()) {
        wakeUp.signal();
    }
    return id;
}

std::uint32_t CTaskScheduler::takeNextId() {
    // Ids count up from 1. Once the counter wraps, 0 and the ids of tasks still scheduled
    // are passed over, so that a new task never replaces a live one.
    do {
        ++nextId;
    } while (nextId == 0 || tasks.count(nextId) != 0);
    return nextId;
}

void* CTaskScheduler::cancel(std::uint32_t taskId) {
    CThreadMutexLocker locker(&schedulerMutex());
    locker.lock();
    auto task = tasks.find(taskId);
    if (task == tasks.end()) {
        throw QX_Common::CArgumentException("Invalid task ID", std::to_string(taskId));
    }
    void* argument = task->second.argument;
    tasks.erase(task);
    for (auto entry = dueList.begin(); entry != dueList.end(); ++entry) {
        if (entry->second == taskId) {
            dueList.erase(entry);
            break;
        }
    }
    // Not woken: at the cancelled task's due time the scheduler thread looks the earliest entry
    // up anew, so a time-out cancelled soon after it was set costs no wake-up.
    return argument;
}

void CTaskScheduler::run(QX_Thread::CLightWeightThread* thread, void* scheduler) {
    CTaskScheduler* self = static_cast<CTaskScheduler*>(scheduler);
    thread->setName("TaskScheduler");
    CLogger::getInstance()->log(1, "Scheduler thread starting");
    for (;;) {
        try {
            self->runOnce();
        } catch (const QX_Common::CException& exception) {
            CLogger::getInstance()->log(3, "Scheduler: received exception: " + exception.getMessage());
        } catch (const abi::__forced_unwind&) {
            throw; // a cancelled thread must finish unwinding
        } catch (...) {
            CLogger::getInstance()->log(3, "Scheduler: received exception: " +
                                               foreignExceptionText(std::current_exception()));
        }
    }
}

void CTaskScheduler::runOnce() {
    CThreadMutexLocker locker(&schedulerMutex());
    locker.lock();
    while (dueList.empty()) {
        wakeUp.wait();
    }
    const auto earliest = dueList.begin();
    if (QX_Unix::CTimeStamp() < earliest->first) {
        // Woken early (the list changed) or at the due time: either way the earliest entry
        // is looked up anew, since a time-out can race with a change of the list.
        wakeUp.timedWait(earliest->first);
        return;
    }
    const std::uint32_t id = earliest->second;
    const auto found = tasks.find(id);
    if (found == tasks.end()) {
        // Not reachable while both tables change together; never run an unknown task.
        dueList.erase(earliest);
        return;
    }
    const CTask task = found->second;
    CTaskContext context{task.argument, id, task.period != 0};
    try {
        task.function(&context);
    } catch (const QX_Common::CException& exception) {
        CLogger::getInstance()->log(3, "Scheduler: task name " + task.name +
                                           " threw exception: " + exception.getMessage());
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
        CLogger::getInstance()->log(3, "Scheduler: task name " + task.name + " threw exception: " +
                                           foreignExceptionText(std::current_exception()));
    }
    if (task.period != 0) {
        // The next run is due one period after this one ended.
        dueList.insert({QX_Unix::CTimeStamp() + task.period, id});
    } else {
        tasks.erase(id);
    }
    dueList.erase(earliest);
}
