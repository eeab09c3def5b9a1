#!/usr/bin/env bash
# Runs a fuzz program once over every file of the given folders (seed corpus,
# kept crash reproducers) under its sanitizers; fails on the first fault.
set -uo pipefail
program=${1:?fuzz program}
shift
files=()
for folder in "$@"; do
  [ -d "$folder" ] || continue
  while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$folder" -type f ! -name README -print0 | sort -z)
done
if [ ${#files[@]} -eq 0 ]; then
  echo "no inputs in $*" >&2
  exit 1
fi
output=$("$program" -runs=1 "${files[@]}" 2>&1)
status=$?
[ "$status" -eq 0 ] || printf '%s\n' "$output" | grep -v "^Executed "
echo "replayed ${#files[@]} inputs through $(basename "$program"): exit $status"
exit "$status"
