#pragma once

#include "QXThreads/CThread.h"

namespace QX_Thread {

// The thread every part of the core uses: it runs a stored plain function with (this
// thread, the start argument) and exits with null when the function returns.
class CLightWeightThread : public CThread {
public:
    typedef void (*ThreadFunction)(CLightWeightThread* thread, void* argument);

    explicit CLightWeightThread(ThreadFunction function);

protected:
    void prepare() override;
    void initialize() override;
    void* run(void* argument) override;

private:
    ThreadFunction function;
};

} // namespace QX_Thread
