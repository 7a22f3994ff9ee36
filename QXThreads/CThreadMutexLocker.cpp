#include "QXThreads/CThreadMutexLocker.h"

#include "QXThreads/CIllegalStateException.h"

CThreadMutexLocker::CThreadMutexLocker(CThreadMutex* mutex)
    : mutex(mutex), locked(false), unlockOnDestruction(true) {}

CThreadMutexLocker::~CThreadMutexLocker() {
    if (locked && unlockOnDestruction) {
        try {
            mutex->unlock();
        } catch (const QX_Common::CException&) {
            // A destructor cannot report it; the default mutex does not fail an unlock by
            // its owner.
        }
    }
}

void CThreadMutexLocker::lock() {
    if (locked) {
        throw QX_Common::CIllegalStateException("Attempt to double-lock mutex");
    }
    mutex->lock();
    locked = true;
}
