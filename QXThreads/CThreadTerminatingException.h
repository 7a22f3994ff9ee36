#pragma once

#include "QXThreads/CException.h"

namespace QX_Thread {

// Thrown by the blocking pops of a container that has been shut down: the waiting thread
// takes it as the signal to end its loop.
class CThreadTerminatingException : public QX_Common::CException {
public:
    CThreadTerminatingException();
};

} // namespace QX_Thread
