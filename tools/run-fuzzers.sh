#!/usr/bin/env bash
# Runs every fuzz program of the fuzz build for a set time, each on a working
# copy of its seed corpus (the repository's seeds are never written), and
# prints executions, coverage and crashes per program. Crash inputs are left
# in <fuzz build>/crashes/<name>/; keep each as a regression case in
# fuzz/regressions/<name>/ once its fault is fixed.
set -uo pipefail
fuzz_build=${1:?fuzz build folder}
seconds=${2:-60}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
total_execs=0
total_crashes=0
printf '%-16s %12s %8s %8s %8s\n' program execs execs/s cov crashes
for program in "$fuzz_build"/fuzz/fuzz_*; do
  [ -x "$program" ] || continue
  name=$(basename "$program"); name=${name#fuzz_}
  work="$fuzz_build/corpus/$name"; crashes="$fuzz_build/crashes/$name"; log="$fuzz_build/logs/$name.log"
  mkdir -p "$work" "$crashes" "$(dirname "$log")"
  # Inputs up to 4 KiB, but a chase path can be 2400 records and a tail.
  max_len=4096
  [ "$name" = chase_path ] && max_len=68000
  "$program" -max_total_time="$seconds" -print_final_stats=1 -max_len="$max_len" -timeout=10 \
    -artifact_prefix="$crashes/" "$work" "$source_dir/fuzz/corpus/$name" >"$log" 2>&1
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*')
  found=$(find "$crashes" -type f | wc -l)
  printf '%-16s %12s %8s %8s %8s\n' "$name" "${execs:-?}" "${rate:-?}" "${cov:-?}" "$found"
  total_execs=$((total_execs + ${execs:-0}))
  total_crashes=$((total_crashes + found))
done
printf '%-16s %12s %8s %8s %8s\n' all "$total_execs" "" "" "$total_crashes"
[ "$total_crashes" -eq 0 ]
