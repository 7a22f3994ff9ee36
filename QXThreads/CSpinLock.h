#pragma once

#include <atomic>
#include <cstdint>

// The one-word lock that guards reference counts, pin boards and the logger's file
// output. It is held for a few instructions only and is not recursive.
class CSpinLock {
public:
    CSpinLock() = default;
    CSpinLock(const CSpinLock&) = delete;
    CSpinLock& operator=(const CSpinLock&) = delete;

    void lock();
    void unlock();

private:
    // 0 when free, 1 when held.
    std::atomic<std::uint32_t> word{0};
};
