#include "QXThreads/CThreadTerminatingException.h"

namespace QX_Thread {

CThreadTerminatingException::CThreadTerminatingException() = default;

} // namespace QX_Thread
