#!/usr/bin/env bash
# Runs every built fuzzer (build/fuzz/*) for a bounded time, all at once.
#   fuzz.sh <build folder> <seconds>
set -euo pipefail
build=$1
seconds=$2
shopt -s nullglob
fuzzers=("$build"/fuzz/*)
[ ${#fuzzers[@]} -eq 0 ] && { echo "No fuzzers built."; exit 0; }
pids=()
for f in "${fuzzers[@]}"; do
  name=$(basename "$f")
  corpus=$(mktemp -d)
  ( "$f" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 "$corpus" \
      > "$build/fuzz-$name.log" 2>&1 && echo "fuzz $name: clean" ) || { echo "fuzz $name: FAILED"; tail -n 60 "$build/fuzz-$name.log"; exit 1; } &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
