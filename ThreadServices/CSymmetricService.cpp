#include "ThreadServices/CSymmetricService.h"

#include "QXThreads/CAutoPointer.h"
#include "QXThreads/CLightWeightThread.h"
#include "QXThreads/CLogger.h"
#include "QXThreads/CThreadMutexLocker.h"
#include "QXThreads/CThreadTerminatingException.h"
#include "QXThreads/CTimeStamp.h"
#include "ThreadServices/CPerformActionMessage.h"
#include "ThreadServices/CServicePerformAction.h"

#include <exception>

namespace {

// The statistics map of the worker running on this thread, so that code on a worker finds
// its own map without a lock.
thread_local CSymmetricService::CStatisticsMap* workerStatistics = nullptr;

} // namespace

// One worker: its thread and its own statistics map.
class CSymmetricService::CWorkerInfo {
public:
    explicit CWorkerInfo(CSymmetricService* service)
        : service(service), thread(new QX_Thread::CLightWeightThread(&CSymmetricService::workerMain)),
          statistics(new CStatisticsMap()) {}
    // The thread must have ended.
    ~CWorkerInfo() { statistics->refRelease(); }
    CWorkerInfo(const CWorkerInfo&) = delete;
    CWorkerInfo& operator=(const CWorkerInfo&) = delete;

    CSymmetricService* service;
    std::unique_ptr<QX_Thread::CLightWeightThread> thread;
    CStatisticsMap* statistics;
};

CSymmetricService::CMessageStats::CMessageStats()
    : samples(new uint32_t[RING_SIZE]()), index(0), minimum(0xFFFFFFFF), maximum(0), total(0), count(0) {}

void CSymmetricService::CMessageStats::addSample(uint32_t microseconds) {
    samples[index] = microseconds;
    index = (index + 1) % RING_SIZE;
    if (microseconds < minimum) {
        minimum = microseconds;
    }
    if (microseconds > maximum) {
        maximum = microseconds;
    }
    total += microseconds;
    ++count;
}

CSymmetricService::CSymmetricService(const char* name, int workerCount)
    : CService(name), workerCount(workerCount), startedCount(0), startupMutex(),
      startupCondition(&startupMutex), waitTime(0), callerStatistics(new CStatisticsMap()) {
    for (int index = 0; index < workerCount; ++index) {
        workers.emplace_back(new CWorkerInfo(this));
    }
}

CSymmetricService::~CSymmetricService() {
    workers.clear();
    callerStatistics->refRelease();
}

void CSymmetricService::start() {
    CService::start();
    if (workerCount < 1) {
        CLogger::getInstance()->log(1, std::string("Starting ") + getServiceName() + " with no workers");
        CStatisticsMap* previous = workerStatistics;
        workerStatistics = callerStatistics;
        runLoop(nullptr);
        workerStatistics = previous;
        return;
    }
    CLogger::getInstance()->log(1, std::string("Starting ") + getServiceName() + " with " +
                                       std::to_string(workerCount) + " workers");
    {
        CThreadMutexLocker locker(&startupMutex);
        locker.lock();
        startedCount = 0;
    }
    for (std::unique_ptr<CWorkerInfo>& worker : workers) {
        worker->thread->start(worker.get());
    }
    CThreadMutexLocker locker(&startupMutex);
    locker.lock();
    while (startedCount < workerCount) {
        startupCondition.wait();
    }
}

void CSymmetricService::stop() {
    if (!isRunning()) {
        return;
    }
    CService::stop();
    joinWorkers();
}

void CSymmetricService::joinWorkers() {
    for (std::unique_ptr<CWorkerInfo>& worker : workers) {
        worker->thread->join();
    }
}

void CSymmetricService::resetStatistics() {
    waitTime = 0;
    CService::resetStatistics();
}

void CSymmetricService::onThreadStart(QX_Thread::CLightWeightThread* thread) {}

void CSymmetricService::onThreadStop(QX_Thread::CLightWeightThread* thread) {}

bool CSymmetricService::handleMessage(CServiceMessage* message) {
    return false;
}

void CSymmetricService::workerMain(QX_Thread::CLightWeightThread* thread, void* argument) {
    CWorkerInfo* worker = static_cast<CWorkerInfo*>(argument);
    CSymmetricService* service = worker->service;
    thread->setName(std::string(service->getServiceName()) + "/" + service->getCreationTime());
    workerStatistics = worker->statistics;
    bool startHookRan = false;
    try {
        service->onThreadStart(thread);
        startHookRan = true;
    } catch (const QX_Common::CException& exception) {
        service->log(4, "Unable to start worker: " + exception.getMessage());
    }
    {
        CThreadMutexLocker locker(&service->startupMutex);
        locker.lock();
        ++service->startedCount;
        service->startupCondition.signal();
    }
    // An exception escaping a thread would end the process: the worker ends alone.
    try {
        if (startHookRan) {
            service->runLoop(thread);
        }
    } catch (const QX_Common::CException& exception) {
        service->log(4, "Worker ended on exception: " + exception.getMessage());
    } catch (const std::exception& exception) {
        service->log(4, std::string("Worker ended on exception: ") + exception.what());
    }
    try {
        service->onThreadStop(thread);
    } catch (const QX_Common::CException& exception) {
        service->log(4, "Unable to stop worker: " + exception.getMessage());
    }
    workerStatistics = nullptr;
}

void CSymmetricService::runLoop(QX_Thread::CLightWeightThread* thread) {
    while (isRunning()) {
        QX_Unix::CTimeStamp waitStart;
        CServiceMessage* message;
        try {
            message = popMessage();
        } catch (const QX_Thread::CThreadTerminatingException&) {
            log(2, "Terminating on request");
            return;
        }
        addWaitTime(microsecondsSince(waitStart));
        dispatchMeasured(message);
    }
    // Stop terminates the queue before it clears the flag: whichever the worker sees first,
    // it ends for the same reason and says so.
    log(2, "Terminating on request");
}

void CSymmetricService::dispatchMessage(CServiceMessage* message) {
    // Deleted after the failure, if any, has been logged: a poster waiting for the message
    // then finds the log line written.
    CAutoPointer<CServiceMessage> owner(message, false);
    try {
        if (message->getType() == CServiceMessage::TYPE_PERFORM_ACTION) {
            static_cast<CPerformActionMessage*>(message)->getAction()->perform();
        } else if (handleMessage(message)) {
            owner.release();
        }
    } catch (const QX_Common::CException& exception) {
        log(2, "Received exception " + exception.getMessage());
    } catch (const std::exception& exception) {
        log(2, std::string("Received exception ") + exception.what());
    }
}

void CSymmetricService::dispatchMeasured(CServiceMessage* message) {
    QX_Unix::CTimeStamp start;
    // The dispatch deletes the message: keep its kind first.
    const char* typeName = message->getType();
    dispatchMessage(message);
    addSample(typeName, microsecondsSince(start));
}

uint64_t CSymmetricService::microsecondsSince(const QX_Unix::CTimeStamp& start) {
    return static_cast<uint64_t>((QX_Unix::CTimeStamp() - start).getMicroseconds());
}

CSymmetricService::CMessageStats* CSymmetricService::getMessageStats(const char* typeName) {
    CStatisticsMap* statistics = workerStatistics;
    if (statistics == nullptr) {
        return nullptr;
    }
    auto entry = statistics->find(typeName);
    if (entry != statistics->end()) {
        return entry->second;
    }
    CMessageStats* stats = new CMessageStats();
    statistics->insert(std::make_pair(typeName, stats));
    // The map holds the only reference.
    stats->refRelease();
    return stats;
}

void CSymmetricService::addSample(const char* typeName, uint64_t microseconds) {
    CMessageStats* stats = getMessageStats(typeName);
    if (stats != nullptr) {
        stats->addSample(static_cast<uint32_t>(microseconds));
    }
}
