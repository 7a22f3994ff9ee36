#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer, runs every test,
# then runs each fuzzer for a bounded time.
#   ZELK_BUILD_DIR   build folder (default: build-test)
#   ZELK_FUZZ_SECONDS  seconds per fuzzer (default 30; 0 skips fuzzing)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${ZELK_BUILD_DIR:-build-test}
jobs=$(nproc)
fuzz_seconds=${ZELK_FUZZ_SECONDS:-30}

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELK_SANITIZE=ON -DZELK_FUZZERS=ON -DZELK_BENCH=ON
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
if [ "$fuzz_seconds" -gt 0 ]; then
  bash scripts/fuzz.sh "$build" "$fuzz_seconds"
fi

bash scripts/tsan.sh

# Last, so that its summary closes the output.
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600)
