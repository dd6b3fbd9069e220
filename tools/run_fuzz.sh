#!/usr/bin/env bash
# Runs every fuzz target at once for the given number of seconds:
#   tools/run_fuzz.sh <fuzz build dir> <seconds> [work dir]
# Each target starts from its committed seeds (tests/fuzz/corpus/<target>)
# and keeps what it finds in <work dir>/<target>/corpus; a finding is left
# in <work dir>/<target>/ as crash-*, timeout-*, leak-* or oom-*, and its
# log in <work dir>/<target>.log. Exits 1 when any target had a finding.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
seconds=$2
work=${3:-$build/fuzz-runs}
targets=${TOLVU_FUZZ_TARGETS:-"extract round_trip x86_decoder wrt_decoder model_set header deflate stored_form catalog sealed plan"}
mkdir -p "$work"
pids=()
for target in $targets; do
  mkdir -p "$work/$target/corpus"
  # A hang is an input under 64 KB that takes over 10 s.
  "$build/fuzz_$target" "$work/$target/corpus" "$root/tests/fuzz/corpus/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
    -artifact_prefix="$work/$target/" -print_final_stats=1 >"$work/$target.log" 2>&1 &
  pids+=($!)
done
status=0
set -- $targets
for pid in "${pids[@]}"; do
  target=$1
  shift
  if wait "$pid"; then
    echo "$target: $(grep -m1 -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/$target.log"), no finding"
  else
    echo "$target: FINDING, see $work/$target.log and $work/$target/"
    status=1
  fi
done
exit $status
