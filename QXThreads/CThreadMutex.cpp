#include "QXThreads/CThreadMutex.h"

#include "QXThreads/CThreadException.h"
#include "QXThreads/ThreadCalls.h"

using QX_Thread::CThreadException;

CThreadMutex::CThreadMutex() {
    QX_Thread::mutexAttrInit(&attributes);
    try {
        QX_Thread::mutexInit(&mutex, &attributes);
    } catch (const QX_Common::CException& cause) {
        // The destructor will not run for a half-built mutex: free the attributes here.
        try {
            QX_Thread::mutexAttrDestroy(&attributes);
        } catch (const QX_Common::CException&) {
        }
        throw CThreadException("Unable to initialize mutex", cause);
    }
}

CThreadMutex::~CThreadMutex() {
    try {
        QX_Thread::mutexDestroy(&mutex);
    } catch (const QX_Common::CException&) {
    }
    try {
        QX_Thread::mutexAttrDestroy(&attributes);
    } catch (const QX_Common::CException&) {
    }
}

void CThreadMutex::lock() {
    try {
        QX_Thread::mutexLock(&mutex);
    } catch (const QX_Common::CException& cause) {
        throw CThreadException("Unable to lock mutex", cause);
    }
}

void CThreadMutex::unlock() {
    try {
        QX_Thread::mutexUnlock(&mutex);
    } catch (const QX_Common::CException& cause) {
        throw CThreadException("Unable to unlock mutex", cause);
    }
}
