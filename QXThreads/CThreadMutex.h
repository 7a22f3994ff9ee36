#pragma once

#include <pthread.h>

class CThreadConditionVariable;

// The core's mutex: the platform's default, non-recursive mutex with attributes of its own.
// A thread that locks a CThreadMutex it already holds locks against itself.
class CThreadMutex {
public:
    CThreadMutex();
    // Failures while tearing down are ignored.
    ~CThreadMutex();

    CThreadMutex(const CThreadMutex&) = delete;
    CThreadMutex& operator=(const CThreadMutex&) = delete;

    void lock();
    void unlock();

private:
    friend class CThreadConditionVariable;

    pthread_mutex_t mutex;
    pthread_mutexattr_t attributes;
};
