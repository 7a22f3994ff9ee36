#include "ThreadServices/CServicePerformAction.h"

#include <cstdio>
#include <cstdlib>

CActionBase::CActionBase() : CRefCountedObject(0), called(false), multiFire(false) {}

CActionBase::~CActionBase() = default;

void CActionBase::assertCallable() {
    // Kept in every build type: running a one-shot action twice would repeat its effect.
    if (!(multiFire || !called)) {
        std::fprintf(
            stderr,
            "Assertion failed: (multiFire || !called), file ThreadServices/CServicePerformAction.h\n");
        std::fflush(stderr);
        std::abort();
    }
    called = true;
}
