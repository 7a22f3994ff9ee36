#pragma once

#include <pthread.h>
#include <time.h>

// Thin wrappers over the POSIX thread calls: each passes its arguments through and turns
// a non-zero result into a QX_Thread::CThreadException holding the call's name, the error
// text and the error number.
namespace QX_Thread {

void createThread(pthread_t* thread, const pthread_attr_t* attributes, void* (*entry)(void*), void* argument);
void joinThread(pthread_t thread, void** exitValue);
void threadSetName(pthread_t thread, const char* name);
void threadAttrInit(pthread_attr_t* attributes);
void threadAttrDestroy(pthread_attr_t* attributes);
void threadSetDetachState(pthread_attr_t* attributes, int detachState);

void mutexInit(pthread_mutex_t* mutex, const pthread_mutexattr_t* attributes);
void mutexDestroy(pthread_mutex_t* mutex);
void mutexLock(pthread_mutex_t* mutex);
void mutexUnlock(pthread_mutex_t* mutex);
void mutexAttrInit(pthread_mutexattr_t* attributes);
void mutexAttrDestroy(pthread_mutexattr_t* attributes);

void condInit(pthread_cond_t* condition, const pthread_condattr_t* attributes);
void condDestroy(pthread_cond_t* condition);
void condSignal(pthread_cond_t* condition);
void condBroadcast(pthread_cond_t* condition);
void condWait(pthread_cond_t* condition, pthread_mutex_t* mutex);
// True when woken, false when the absolute deadline passed; only other results throw.
bool condWaittime(pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* deadline);
void condAttrDestroy(pthread_condattr_t* attributes);

void keyCreate(pthread_key_t* key, void (*destructor)(void*));
void setSpecific(pthread_key_t key, const void* value);
// No check: the platform reports no failure here.
void* getSpecific(pthread_key_t key);

} // namespace QX_Thread
