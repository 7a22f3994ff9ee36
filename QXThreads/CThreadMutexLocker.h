#pragma once

#include "QXThreads/CThreadMutex.h"

// A scoped lock over a CThreadMutex: created on the stack, locked explicitly, and unlocked
// by its destructor when it was locked.
class CThreadMutexLocker {
public:
    explicit CThreadMutexLocker(CThreadMutex* mutex);
    ~CThreadMutexLocker();

    CThreadMutexLocker(const CThreadMutexLocker&) = delete;
    CThreadMutexLocker& operator=(const CThreadMutexLocker&) = delete;

    // A second lock through the same locker throws QX_Common::CIllegalStateException
    // instead of deadlocking on the non-recursive mutex.
    void lock();

private:
    CThreadMutex* mutex;
    bool locked;
    bool unlockOnDestruction;
};
