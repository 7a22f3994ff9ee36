#!/usr/bin/env bash
# ThreadSanitizer run of the client core and the audio units and engine (their real-time
# loops excepted, run once in the main suite): builds only those test programs and what they
# link (no fuzzers, no benchmarks, no debug information) in their own folder, then runs their
# tests.
#   ZELK_TSAN_BUILD_DIR  build folder (default: build-tsan)
#   ZELK_JOBS            parallel build and test jobs (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${ZELK_TSAN_BUILD_DIR:-build-tsan}
jobs=${ZELK_JOBS:-$(nproc)}
extra=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja > /dev/null; then
  extra+=(-G Ninja)
fi
# lld on one thread, as in scripts/test.sh.
if command -v ld.lld > /dev/null; then
  extra+=("-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -Wl,--threads=1")
fi
if [ "${ZELK_CCACHE:-0}" = 1 ]; then
  extra+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE=-O1 -DCMAKE_CXX_FLAGS_RELEASE=-O1 \
  -DZELK_TSAN=ON -DZELK_SANITIZE=OFF -DZELK_FUZZERS=OFF -DZELK_BENCH=OFF -DZELK_UNOPTIMIZED_TEST_CODE=ON \
  "${extra[@]}"
targets=()
for source in tests/Client/*Test.cpp; do
  targets+=("Client_$(basename "$source" .cpp)")
done
targets+=(QXAudio_CAUBaseTest QXAudio_CAUPlayerTest QXAudio_CAURecorderTest PlatformAudio_CAudioStreamTest
         PlatformAudio_CAudioEngineTest PlatformAudio_CAudioSessionTest)
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
# Only those suites: the other test programs are not built in this folder.
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600 \
  -R 'CAudioPacketQueue|CConnectionCache|CAudioBroadcastReceiver|CReceiverOnPlatform|CDistributedGandryClient|CAUBase|CAUPlayer|CAURecorder|CAudioStreamTest|CSampleRing|CAudioEngine|CAudioSessionTest|CVirtualAudioDevice')
