#include "QXThreads/CThread.h"

#include "QXThreads/CThreadException.h"
#include "QXThreads/ThreadCalls.h"
#include "QXThreads/ThreadName.h"

namespace QX_Thread {

CThread::CThread() : handle(), attributes(nullptr), startArgument(nullptr) {}

CThread::~CThread() {
    if (attributes != nullptr) {
        try {
            threadAttrDestroy(attributes);
        } catch (const QX_Common::CException&) {
            // Nothing left to do with attributes that cannot be destroyed.
        }
        delete attributes;
    }
}

void CThread::start(void* argument) {
    try {
        prepare();
        startArgument = argument;
        createThread(&handle, attributes, &CThread::threadMain, this);
    } catch (const QX_Common::CException& cause) {
        throw CThreadException("Unable to create new thread", cause);
    }
}

void* CThread::threadMain(void* thread) {
    CThread* self = static_cast<CThread*>(thread);
    void* argument = self->startArgument;
    self->initialize();
    return self->run(argument);
}

void CThread::join(void** exitValue) {
    try {
        joinThread(handle, exitValue);
    } catch (const QX_Common::CException& cause) {
        throw CThreadException("Unable to join thread", cause);
    }
}

void CThread::setName(const std::string& name) {
    try {
        threadSetName(pthread_self(), kernelThreadName(name).c_str());
    } catch (const QX_Common::CException& cause) {
        throw CThreadException("Unable to setname thread", cause);
    }
    setCurrentThreadName(name);
}

void CThread::setDetachState(int detachState) {
    try {
        createAttributes();
        threadSetDetachState(attributes, detachState);
    } catch (const QX_Common::CException& cause) {
        throw CThreadException("Unable to set thread detach state", cause);
    }
}

void CThread::prepare() {}

void CThread::createAttributes() {
    if (attributes != nullptr) {
        return;
    }
    pthread_attr_t* created = new pthread_attr_t;
    try {
        threadAttrInit(created);
    } catch (...) {
        delete created;
        throw;
    }
    attributes = created;
}

} // namespace QX_Thread
