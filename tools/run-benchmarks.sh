#!/usr/bin/env bash
# Runs every benchmark of the native build (executables named *_bench) and
# prints their figures. Benchmarks report; they never pass or fail on speed.
set -uo pipefail
native=${1:?native build folder}
status=0
while read -r bench; do
  echo "== $(basename "$bench")"
  "$bench" || { echo "$(basename "$bench") failed to run"; status=1; }
done < <(find "$native" -type f -name '*_bench' -perm -u+x | sort)
exit $status
