#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <semaphore.h>
#include <vector>

class CServiceMessage;
class CThreadMutex;
class CThreadConditionVariable;

// A service's input queue: a blocking first-in first-out queue of service messages with
// enqueue statistics. Terminating it ends every consumer: each waiting and later pop throws
// QX_Thread::CThreadTerminatingException, even while messages remain, and pushes are
// refused so that nobody waits for a message that will never be consumed.
class CServiceQueue {
public:
    CServiceQueue();
    // Deletes the messages still queued (which releases their waiting posters).
    ~CServiceQueue();
    CServiceQueue(const CServiceQueue&) = delete;
    CServiceQueue& operator=(const CServiceQueue&) = delete;

    // Both take the message over; on a terminated queue they throw
    // QX_Thread::CThreadTerminatingException and the message stays the caller's.
    void push(CServiceMessage* message);
    // Takes every message over, in order, with one lock and at most one wake-up per consumer
    // asleep; counted in the statistics as single pushes. Throws as push() does, and then every
    // message stays the caller's.
    void pushAll(const std::vector<CServiceMessage*>& batch);
    // Ahead of every queued message; not counted in the statistics.
    void pushFront(CServiceMessage* message);
    // Blocks while the queue is empty; the caller owns the message.
    CServiceMessage* pop();
    // Blocks while the queue is empty, then moves every queued message, in order, to the end
    // of taken; the caller owns them. Throws as pop() does.
    void popAll(std::deque<CServiceMessage*>& taken);
    void terminate();
    bool isTerminated() const;
    uint32_t size() const;
    // Deletes every queued message. On a terminated queue that still holds messages it
    // throws QX_Thread::CThreadTerminatingException, as a pop would.
    void flush();

    uint32_t getEnqueueCount() const;
    uint32_t getMaximumDepth() const;
    void resetStatistics();

private:
    // With the mutex held; releases it while asleep.
    void waitWhileEmpty();
    // With the mutex held: the wake-ups that waiting consumers are owed for new messages or
    // the end, at most one per consumer asleep. Handed out with wakeConsumers() once the mutex
    // is released, so that a woken consumer does not wait for it.
    uint32_t claimWakeUps(uint32_t wanted);
    void wakeConsumers(uint32_t count);

    std::deque<CServiceMessage*> messages;
    bool terminated;
    std::unique_ptr<CThreadMutex> mutex;
    // Consumers sleep on a semaphore rather than a condition variable: one woken from a
    // condition variable takes the mutex back in a state that makes its next unlock a system
    // call, which every hand-over from a producer would pay for.
    sem_t wakeUps;
    // Consumers asleep or about to sleep, and the wake-ups posted that they have not yet
    // taken; both under the mutex.
    uint32_t sleepers;
    uint32_t wakeUpsPosted;
    std::unique_ptr<CThreadConditionVariable> empty;
    uint32_t enqueueCount;
    uint32_t maximumDepth;
};
