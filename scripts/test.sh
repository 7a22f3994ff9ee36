#!/usr/bin/env bash
# The project's test run (CI calls it): installs what is missing, builds everything once with
# AddressSanitizer and UndefinedBehaviorSanitizer, then runs every fuzzer for a bounded time
# side by side with the whole test suite, and ends with the fuzzers' results and the test summary.
#   ZELK_BUILD_DIR     build folder (default: build-test)
#   ZELK_FUZZ_SECONDS  seconds per fuzzer (default 30; 0 skips fuzzing)
#   ZELK_JOBS          parallel jobs (default: the cores this process may use)
#   ZELK_CCACHE=1      compile through ccache (off by default, so that a run measures a build)
# Each step is one function below and prints its time; a further build step (another
# sanitizer's build of a library, say) is one more function called from main.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${ZELK_BUILD_DIR:-build-test}
jobs=${ZELK_JOBS:-$(nproc)}
fuzz_seconds=${ZELK_FUZZ_SECONDS:-30}
started=$SECONDS

step_done() {
  echo "== $1 took $((SECONDS - $2)) s (total $((SECONDS - started)) s)"
}

# cmake_configure <build folder> <cmake arguments>...
# Configures with the CI's choices: Ninja when present, line tables only as debug
# information (enough for the sanitizers' reports, a fraction of full debug information's
# compile and link time), lld on one thread when present (a fifth of the default linker's
# CPU time for the test programs; the links run side by side anyway), ccache only when
# asked for.
cmake_configure() {
  local folder=$1
  shift
  local extra=()
  if [ ! -f "$folder/CMakeCache.txt" ] && command -v ninja > /dev/null; then
    extra+=(-G Ninja)
  fi
  if command -v ld.lld > /dev/null; then
    extra+=("-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -Wl,--threads=1")
  fi
  if [ "${ZELK_CCACHE:-0}" = 1 ]; then
    extra+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  CC=clang CXX=clang++ cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    "${extra[@]}" "$@"
}

setup() {
  local t=$SECONDS
  bash scripts/setup.sh
  step_done setup "$t"
}

build_sanitized() {
  local t=$SECONDS
  cmake_configure "$build" -DZELK_SANITIZE=ON -DZELK_FUZZERS=ON -DZELK_BENCH=ON -DZELK_UNOPTIMIZED_TEST_CODE=ON
  step_done configure "$t"
  t=$SECONDS
  cmake --build "$build" -j "$jobs"
  step_done build "$t"
}

# The client core's tests once more under ThreadSanitizer, in a build folder of their own.
tsan_client() {
  local t=$SECONDS
  bash scripts/tsan.sh
  step_done "client core under ThreadSanitizer" "$t"
}

# Fuzzers and tests run side by side: each fuzzer is bounded in time, the tests mostly wait.
# The fuzzers' results are shown once both are done, and the test summary is repeated last so
# that it closes the output; either failure fails the run.
fuzz_and_test() {
  local t=$SECONDS
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  local fuzz_pid=
  if [ "$fuzz_seconds" -gt 0 ]; then
    bash scripts/fuzz.sh "$build" "$fuzz_seconds" > "$build/fuzz.log" 2>&1 &
    fuzz_pid=$!
  fi
  local tests=0
  (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600) 2>&1 | tee "$build/ctest.log" \
    || tests=$?
  step_done tests "$t"
  local fuzz=0
  if [ -n "$fuzz_pid" ]; then
    wait "$fuzz_pid" || fuzz=$?
    cat "$build/fuzz.log"
    step_done "tests and fuzzers" "$t"
  fi
  echo
  sed -n '/tests passed, /,$p' "$build/ctest.log"
  [ "$tests" -eq 0 ] && [ "$fuzz" -eq 0 ]
}

main() {
  setup
  build_sanitized
  tsan_client
  fuzz_and_test
}

main
