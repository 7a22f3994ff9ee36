#include "ThreadServices/CServiceQueue.h"

#include "QXThreads/CThreadConditionVariable.h"
#include "QXThreads/CThreadMutex.h"
#include "QXThreads/CThreadMutexLocker.h"
#include "QXThreads/CThreadTerminatingException.h"
#include "ThreadServices/CServiceMessage.h"

CServiceQueue::CServiceQueue()
    : terminated(false), mutex(new CThreadMutex()), notEmpty(new CThreadConditionVariable(mutex.get())),
      empty(new CThreadConditionVariable(mutex.get())), enqueueCount(0), maximumDepth(0) {}

CServiceQueue::~CServiceQueue() {
    for (CServiceMessage* message : messages) {
        delete message;
    }
    // The conditions go before the mutex they are bound to.
    notEmpty.reset();
    empty.reset();
    mutex.reset();
}

void CServiceQueue::push(CServiceMessage* message) {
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
    }
    // Woken after the lock is released, so that the consumer does not wake only to wait for it.
    notEmpty->signal();
}

void CServiceQueue::pushFront(CServiceMessage* message) {
    {
        CThreadMutexLocker locker(mutex.get());
        locker.lock();
        if (terminated) {
            throw QX_Thread::CThreadTerminatingException();
        }
        messages.push_front(message);
    }
    notEmpty->signal();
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
    while (messages.empty() && !terminated) {
        notEmpty->wait();
    }
    // Termination wins even while messages remain.
    if (terminated) {
        throw QX_Thread::CThreadTerminatingException();
    }
}

void CServiceQueue::terminate() {
    CThreadMutexLocker locker(mutex.get());
    locker.lock();
    terminated = true;
    notEmpty->broadcast();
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
