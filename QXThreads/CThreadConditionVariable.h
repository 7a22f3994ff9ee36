#pragma once

#include "QXThreads/CThreadMutex.h"

#include <pthread.h>

namespace QX_Unix {
class CTimeStamp;
}

// A condition bound to one CThreadMutex. Every wait is made with that mutex held by the
// caller; a signal or broadcast may follow the change it announces once the mutex has been
// released, which spares the woken thread a wait for it. Waiters re-check their predicate
// after waking. The
// condition must be destroyed before its mutex.
class CThreadConditionVariable {
public:
    explicit CThreadConditionVariable(CThreadMutex* mutex);
    ~CThreadConditionVariable();

    CThreadConditionVariable(const CThreadConditionVariable&) = delete;
    CThreadConditionVariable& operator=(const CThreadConditionVariable&) = delete;

    void signal();
    void broadcast();
    void wait();
    // Waits until the absolute wall-clock deadline: true when woken, false once the
    // deadline has passed (at once for a deadline already past).
    bool timedWait(const QX_Unix::CTimeStamp& deadline);

private:
    pthread_cond_t condition;
    // Always null: the condition uses the platform's default attributes.
    pthread_condattr_t* attributes;
    pthread_mutex_t* mutex;
};
