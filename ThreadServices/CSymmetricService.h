#pragma once

#include "QXThreads/CRefCountedMap.h"
#include "QXThreads/CRefCountedObject.h"
#include "QXThreads/CThreadConditionVariable.h"
#include "QXThreads/CThreadMutex.h"
#include "QXThreads/CTimeStamp.h"
#include "ThreadServices/CService.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QX_Thread {
class CLightWeightThread;
}

// A service that consumes its input queue on a fixed number of identical worker threads.
// Each worker pops a message, performs it when it is a perform-action message, and
// otherwise hands it to the message handler that subclasses override. With one worker
// (every service of this system) messages are consumed one at a time in queue order.
// The class also measures how long the workers wait for messages and how long each kind
// of message takes, per worker.
class CSymmetricService : public CService {
public:
    // Processing-time statistics of one kind of message on one worker: the last 128 samples
    // (a ring) and the minimum, maximum, total and count of all of them, in microseconds.
    class CMessageStats : public CRefCountedObject {
    public:
        static constexpr uint32_t RING_SIZE = 128;

        CMessageStats();
        void addSample(uint32_t microseconds);

        uint32_t getSample(uint32_t position) const { return samples[position % RING_SIZE]; }
        uint32_t getIndex() const { return index; }
        uint32_t getMinimum() const { return minimum; }
        uint32_t getMaximum() const { return maximum; }
        uint64_t getTotal() const { return total; }
        uint64_t getCount() const { return count; }

    private:
        std::unique_ptr<uint32_t[]> samples;
        uint32_t index;
        uint32_t minimum;
        uint32_t maximum;
        uint64_t total;
        uint64_t count;
    };

    typedef CRefCountedMap<const char*, CMessageStats*> CStatisticsMap;

    // The subclass defines the input queue.
    CSymmetricService(const char* name, int workerCount);
    // The service must have been stopped and its workers ended.
    ~CSymmetricService() override;

    // Returns once every worker has run its start hook and reached its loop. With no
    // workers the calling thread serves the queue itself until the service stops.
    void start() override;
    // Stops the queue and joins every worker; a worker busy with a message finishes it. Does
    // nothing when the service is not running. Never call it from one of the workers.
    void stop() override;
    void resetStatistics() override;

    // Consumes one message (ownership passes): performs a perform-action message, hands any
    // other to handleMessage. Failures are logged and the message is deleted unless the
    // handler kept it.
    void dispatchMessage(CServiceMessage* message);
    // The calling worker's statistics entry for the kind, created on first use; not
    // retained for the caller. Null on a thread that is no worker of a service.
    CMessageStats* getMessageStats(const char* typeName);
    // Microseconds the workers spent waiting for messages.
    uint64_t getWaitTime() const { return waitTime.load(); }
    int getWorkerCount() const { return workerCount; }

protected:
    // Called on each worker before and after its loop.
    virtual void onThreadStart(QX_Thread::CLightWeightThread* thread);
    virtual void onThreadStop(QX_Thread::CLightWeightThread* thread);
    // The consuming loop; replaced by the run-loop services. The thread is null when the
    // loop runs on the starting thread.
    virtual void runLoop(QX_Thread::CLightWeightThread* thread);
    // True: the handler has taken the message and deletes it itself. False: the dispatch
    // deletes it. Returns false here.
    virtual bool handleMessage(CServiceMessage* message);

    void addWaitTime(uint64_t microseconds) { waitTime += microseconds; }
    // Adds one processing-time sample to the calling worker's entry for the kind.
    void addSample(const char* typeName, uint64_t microseconds);
    // Dispatches a message taken from the input queue and adds the time it took under its kind.
    void dispatchMeasured(CServiceMessage* message);
    static uint64_t microsecondsSince(const QX_Unix::CTimeStamp& start);

private:
    class CWorkerInfo;
    static void workerMain(QX_Thread::CLightWeightThread* thread, void* worker);
    void joinWorkers();

    int workerCount;
    std::vector<std::unique_ptr<CWorkerInfo>> workers;
    int startedCount;
    CThreadMutex startupMutex;
    CThreadConditionVariable startupCondition;
    std::atomic<uint64_t> waitTime;
    // Statistics of a service without workers, whose loop runs on the starting thread.
    CStatisticsMap* callerStatistics;
};
