#include "ThreadServices/CServiceQueue.h"

#include "QXThreads/CThreadConditionVariable.h"
#include "QXThreads/CThreadMutex.h"
#include "QXThreads/CThreadMutexLocker.h"
#include "QXThreads/CThreadTerminatingException.h"
#include "ThreadServices/CServiceMessage.h"

#include <cerrno>
#include <system_error>

CServiceQueue::CServiceQueue()
    : terminated(false), mutex(new CThreadMutex()), sleepers(0), wakeUpsPosted(0),
      empty(new CThreadConditionVariable(mutex.get())), enqueueCount(0), maximumDepth(0) {
    if (::sem_init(&wakeUps, 0, 0) != 0) {
        throw std::system_error(errno, std::generic_category(), "sem_init");
    }
}

CServiceQueue::~CServiceQueue() {
    for (CServiceMessage* message : messages) {
        delete message;
    }
    // The condition goes before the mutex it is bound to.
    empty.reset();
    mutex.reset();
    ::sem_destroy(&wakeUps);
}

uint32_t CServiceQueue::claimWakeUps(uint32_t wanted) {
    uint32_t idle = sleepers - wakeUpsPosted;
    uint32_t count = wanted < idle ? wanted : idle;
    wakeUpsPosted += count;
    return count;
}

void CServiceQueue::wakeConsumers(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        ::sem_post(&wakeUps);
    }
}

void CServiceQueue::push(CServiceMessage* message) {
    uint32_t wake;
    {
        CThreadMutexLocker locker(mutex.get());
        locker.lock();
        if (terminated) {
            throw QX_Thread::CThreadTerminatingException();
        }
        messages.push_back(message);
        uint32_t count = static_cast<uint32_t>(messages.size());
        if (count > maximumDepth) {
            maximumDepth = count;
        }
        ++enqueueCount;
        wake = claimWakeUps(1);
    }
    // Woken after the lock is released, so that the consumer does not wake only to wait for it.
    wakeConsumers(wake);
}

void CServiceQueue::pushAll(const std::vector<CServiceMessage*>& batch) {
    if (batch.empty()) {
        return;
    }
    uint32_t wake;
    {
        CThreadMutexLocker locker(mutex.get());
        locker.lock();
        if (terminated) {
            throw QX_Thread::CThreadTerminatingException();
        }
        messages.insert(messages.end(), batch.begin(), batch.end());
        uint32_t count = static_cast<uint32_t>(messages.size());
        if (count > maximumDepth) {
            maximumDepth = count;
        }
        enqueueCount += static_cast<uint32_t>(batch.size());
        wake = claimWakeUps(static_cast<uint32_t>(batch.size()));
    }
    wakeConsumers(wake);
}

void CServiceQueue::pushFront(CServiceMessage* message) {
    uint32_t wake;
    {
        CThreadMutexLocker locker(mutex.get());
        locker.lock();
        if (terminated) {
            throw QX_Thread::CThreadTerminatingException();
        }
        messages.push_front(message);
        wake = claimWakeUps(1);
    }
    wakeConsumers(wake);
}

CServiceMessage* CServiceQueue::pop() {
    CThreadMutexLocker locker(mutex.get());
    locker.lock();
    waitWhileEmpty();
    CServiceMessage* message = messages.front();
    messages.pop_front();
    if (messages.empty()) {
        empty->signal();
    }
    return message;
}

void CServiceQueue::popAll(std::deque<CServiceMessage*>& taken) {
    CThreadMutexLocker locker(mutex.get());
    locker.lock();
    waitWhileEmpty();
    // Appended in queue order behind whatever the caller still holds.
    if (taken.empty()) {
        taken.swap(messages);
    } else {
        taken.insert(taken.end(), messages.begin(), messages.end());
        messages.clear();
    }
    empty->signal();
}

void CServiceQueue::waitWhileEmpty() {
    // Takes the mutex back however the wait ends, so that the caller's locker always releases a
    // mutex it holds.
    struct CRelock {
        CThreadMutex* mutex;
        ~CRelock() { mutex->lock(); }
    };
    while (messages.empty() && !terminated) {
        ++sleepers;
        {
            mutex->unlock();
            CRelock relock{mutex.get()};
            // A wake-up posted between the unlock and the wait is not lost: the semaphore keeps it.
            while (::sem_wait(&wakeUps) != 0 && errno == EINTR) {
            }
        }
        --sleepers;
        --wakeUpsPosted;
    }
    // Termination wins even while messages remain.
    if (terminated) {
        throw QX_Thread::CThreadTerminatingException();
    }
}

void CServiceQueue::terminate() {
    uint32_t wake;
    {
        CThreadMutexLocker locker(mutex.get());
        locker.lock();
        terminated = true;
        wake = claimWakeUps(UINT32_MAX);
    }
    wakeConsumers(wake);
}

bool CServiceQueue::isTerminated() const {
    CThreadMutexLocker locker(mutex.get());
    locker.lock();
    return terminated;
}

uint32_t CServiceQueue::size() const {
    CThreadMutexLocker locker(mutex.get());
    locker.lock();
    return static_cast<uint32_t>(messages.size());
}

void CServiceQueue::flush() {
    std::deque<CServiceMessage*> taken;
    {
        CThreadMutexLocker locker(mutex.get());
        locker.lock();
        if (terminated && !messages.empty()) {
            throw QX_Thread::CThreadTerminatingException();
        }
        // Taken in one step: a consumer popping at the same time can neither make this
        // wait nor see a message twice.
        taken.swap(messages);
        if (!taken.empty()) {
            empty->signal();
        }
    }
    for (CServiceMessage* message : taken) {
        delete message;
    }
}

uint32_t CServiceQueue::getEnqueueCount() const {
    CThreadMutexLocker locker(mutex.get());
    locker.lock();
    return enqueueCount;
}

uint32_t CServiceQueue::getMaximumDepth() const {
    CThreadMutexLocker locker(mutex.get());
    locker.lock();
    return maximumDepth;
}

void CServiceQueue::resetStatistics() {
    CThreadMutexLocker locker(mutex.get());
    locker.lock();
    enqueueCount = 0;
    maximumDepth = 0;
}
