#include "QXThreads/CThreadConditionVariable.h"

#include "QXThreads/CLogger.h"
#include "QXThreads/CThreadException.h"
#include "QXThreads/CTimeStamp.h"
#include "QXThreads/ThreadCalls.h"

#include <time.h>

using QX_Thread::CThreadException;

CThreadConditionVariable::CThreadConditionVariable(CThreadMutex* mutex)
    : condition(), attributes(nullptr), mutex(&mutex->mutex) {
    try {
        QX_Thread::condInit(&condition, attributes);
    } catch (const QX_Common::CException& cause) {
        throw CThreadException("Unable to create condition variable", cause);
    }
}

CThreadConditionVariable::~CThreadConditionVariable() {
    try {
        QX_Thread::condDestroy(&condition);
    } catch (const QX_Common::CException& exception) {
        // Only happens while threads still wait, which owners must not allow; a destructor
        // cannot throw, so the fault goes to the log.
        CLogger::getInstance()->log(4, "Unable to destroy condition variable: " + exception.getMessage());
    }
    if (attributes != nullptr) {
        try {
            QX_Thread::condAttrDestroy(attributes);
        } catch (const QX_Common::CException&) {
        }
        delete attributes;
    }
}

void CThreadConditionVariable::signal() {
    try {
        QX_Thread::condSignal(&condition);
    } catch (const QX_Common::CException& cause) {
        throw CThreadException("Unable to signal condition variable", cause);
    }
}

void CThreadConditionVariable::broadcast() {
    try {
        QX_Thread::condBroadcast(&condition);
    } catch (const QX_Common::CException& cause) {
        throw CThreadException("Unable to signal broadcast condition variable", cause);
    }
}

void CThreadConditionVariable::wait() {
    try {
        QX_Thread::condWait(&condition, mutex);
    } catch (const QX_Common::CException& cause) {
        throw CThreadException("Unable to wait on condition variable", cause);
    }
}

bool CThreadConditionVariable::timedWait(const QX_Unix::CTimeStamp& deadline) {
    struct timespec absolute = {};
    deadline.getTimespec(absolute);
    try {
        return QX_Thread::condWaittime(&condition, mutex, &absolute);
    } catch (const QX_Common::CException& cause) {
        throw CThreadException("Unable to time-wait on condition variable", cause);
    }
}
