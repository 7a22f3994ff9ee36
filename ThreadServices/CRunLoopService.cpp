#include "ThreadServices/CRunLoopService.h"

#include "QXThreads/CNotSupportedException.h"

CRunLoopService::CWatchedDescriptor::~CWatchedDescriptor() = default;

CRunLoopService::CRunLoopService(const char* name) : CSymmetricService(name, 1) {}

CRunLoopService::~CRunLoopService() = default;

void CRunLoopService::runLoop(QX_Thread::CLightWeightThread* thread) {
    throw QX_Common::CNotSupportedException("Not implemented", "runloop");
}
