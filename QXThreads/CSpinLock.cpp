#include "QXThreads/CSpinLock.h"

#include <thread>

void CSpinLock::lock() {
    unsigned spins = 0;
    while (word.exchange(1, std::memory_order_acquire) != 0) {
        // Wait on plain loads so that the waiting cores do not fight over the cache line,
        // and give the holder a chance to run when it was preempted on a busy machine.
        while (word.load(std::memory_order_relaxed) != 0) {
            if (++spins >= 64) {
                spins = 0;
                std::this_thread::yield();
            }
        }
    }
}

void CSpinLock::unlock() {
    word.store(0, std::memory_order_release);
}
