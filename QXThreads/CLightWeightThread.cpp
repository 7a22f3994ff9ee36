/*
 * run calls the stored function with this thread and the start argument; the prepare and
 * initialize hooks do nothing.
 */
#include "QXThreads/CLightWeightThread.h"

namespace QX_Thread {

CLightWeightThread::CLightWeightThread(ThreadFunction function) : function(function) {}

void CLightWeightThread::prepare() {}

void CLightWeightThread::initialize() {}

void* CLightWeightThread::run(void* argument) {
    function(this, argument);
    return nullptr;
}

} // namespace QX_Thread
