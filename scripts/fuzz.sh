#!/usr/bin/env bash
# Runs every built fuzzer (build/fuzz/*) for a bounded time, all at once. Corpora, logs and
# any crash files stay in the build folder (build/fuzz-work/<fuzzer>/).
#   fuzz.sh <build folder> <seconds>
set -euo pipefail
build=$1
seconds=$2
shopt -s nullglob
fuzzers=("$build"/fuzz/*)
[ ${#fuzzers[@]} -eq 0 ] && { echo "No fuzzers built."; exit 0; }
pids=()
for f in "${fuzzers[@]}"; do
  [ -x "$f" ] && [ -f "$f" ] || continue
  name=$(basename "$f")
  work="$build/fuzz-work/$name"
  mkdir -p "$work/corpus"
  ( "$f" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 \
      -artifact_prefix="$work/" "$work/corpus" > "$work/log" 2>&1 && echo "fuzz $name: clean" ) \
    || { echo "fuzz $name: FAILED (artifacts in $work)"; tail -n 60 "$work/log"; exit 1; } &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
