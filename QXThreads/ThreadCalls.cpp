#include "QXThreads/ThreadCalls.h"

#include "QXThreads/CThreadException.h"

#include <cerrno>

namespace QX_Thread {

namespace {

void check(int result, const char* callName) {
    if (result != 0) {
        throw CThreadException(callName, result);
    }
}

} // namespace

void createThread(pthread_t* thread, const pthread_attr_t* attributes, void* (*entry)(void*),
                  void* argument) {
    check(pthread_create(thread, attributes, entry, argument), "createThread");
}

void joinThread(pthread_t thread, void** exitValue) {
    check(pthread_join(thread, exitValue), "joinThread");
}

void threadSetName(pthread_t thread, const char* name) {
    check(pthread_setname_np(thread, name), "setname_np");
}

void threadAttrInit(pthread_attr_t* attributes) {
    check(pthread_attr_init(attributes), "threadAttrInit");
}

void threadAttrDestroy(pthread_attr_t* attributes) {
    check(pthread_attr_destroy(attributes), "threadAttrDestroy");
}

void threadSetDetachState(pthread_attr_t* attributes, int detachState) {
    check(pthread_attr_setdetachstate(attributes, detachState), "threadSetDetachState");
}

void mutexInit(pthread_mutex_t* mutex, const pthread_mutexattr_t* attributes) {
    check(pthread_mutex_init(mutex, attributes), "mutexInit");
}

void mutexDestroy(pthread_mutex_t* mutex) {
    check(pthread_mutex_destroy(mutex), "mutexDestroy");
}

void mutexLock(pthread_mutex_t* mutex) {
    check(pthread_mutex_lock(mutex), "mutexLock");
}

void mutexUnlock(pthread_mutex_t* mutex) {
    check(pthread_mutex_unlock(mutex), "mutexUnlock");
}

void mutexAttrInit(pthread_mutexattr_t* attributes) {
    // The text this system has always reported for this call, spelling included.
    check(pthread_mutexattr_init(attributes), "mutexAttrInite");
}

void mutexAttrDestroy(pthread_mutexattr_t* attributes) {
    check(pthread_mutexattr_destroy(attributes), "mutexAttrDestroy");
}

void condInit(pthread_cond_t* condition, const pthread_condattr_t* attributes) {
    check(pthread_cond_init(condition, attributes), "condInit");
}

void condDestroy(pthread_cond_t* condition) {
    check(pthread_cond_destroy(condition), "condDestroy");
}

void condSignal(pthread_cond_t* condition) {
    check(pthread_cond_signal(condition), "condSignal");
}

void condBroadcast(pthread_cond_t* condition) {
    check(pthread_cond_broadcast(condition), "condBroadcast");
}

void condWait(pthread_cond_t* condition, pthread_mutex_t* mutex) {
    check(pthread_cond_wait(condition, mutex), "condWait");
}

bool condWaittime(pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* deadline) {
    const int result = pthread_cond_timedwait(condition, mutex, deadline);
    if (result == ETIMEDOUT) {
        return false;
    }
    check(result, "condWaittime");
    return true;
}

void condAttrDestroy(pthread_condattr_t* attributes) {
    check(pthread_condattr_destroy(attributes), "condAttrDestroy");
}

void keyCreate(pthread_key_t* key, void (*destructor)(void*)) {
    check(pthread_key_create(key, destructor), "keyCreate");
}

void setSpecific(pthread_key_t key, const void* value) {
    check(pthread_setspecific(key, value), "setSpecific");
}

void* getSpecific(pthread_key_t key) {
    return pthread_getspecific(key);
}

} // namespace QX_Thread
