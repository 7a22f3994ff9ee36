#pragma once

#include "QXAudio/SILK/CSILKException.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <memory>

// A SILK kit state: a zero-filled heap block of the size the kit asked for.
using SILKState = std::unique_ptr<std::uint8_t[]>;

// Asks the kit (through its size operation) how large a state must be and allocates it,
// zero-filled; a failure throws CSILKException with the context.
inline SILKState allocateSILKState(int (*getSize)(std::int32_t*), const char* context) {
    std::int32_t size = 0;
    CSILKException::check(getSize(&size), context);
    return SILKState(new std::uint8_t[static_cast<std::size_t>(size)]());
}

// The coders allocate their state before anything can reset them, so a missing state is a
// programming error; it stops the process in every build type.
inline std::uint8_t* requireSILKState(const SILKState& state, const char* condition) {
    if (!state) {
        std::fprintf(stderr, "Assertion failed: (%s)\n", condition);
        std::fflush(stderr);
        std::abort();
    }
    return state.get();
}
