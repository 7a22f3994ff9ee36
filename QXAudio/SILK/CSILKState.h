#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

// A SILK kit state: a zero-filled heap block of the size the kit asked for.
using SILKState = std::unique_ptr<std::uint8_t[]>;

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
