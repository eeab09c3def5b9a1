#!/usr/bin/env bash
# quayside_manifest --against a range file with bad lines (and a byte-order
# mark, which is fine): every bad line with its own reason, on stderr, before
# anything else; no report; exit status 1.
set -uo pipefail
tool=${1:?quayside_manifest}; shift
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$tool" "$@" >"$out" 2>"$err"
status=$?
fail=0
[ "$status" -eq 1 ] || { echo "FAIL exit status $status, not 1"; fail=1; }
[ ! -s "$out" ] || { echo "FAIL a report was printed:"; head -3 "$out"; fail=1; }
expected='quayside_manifest: 2 bad lines in '
grep -q "^$expected" "$err" || { echo "FAIL no count of bad lines"; fail=1; }
grep -qx '  line 3: "0x10": no comma: a line is an address and a length, "address,length"' "$err" ||
  { echo "FAIL line 3 not named with its reason"; fail=1; }
grep -qx '  line 4: "7,0": the length is 0' "$err" || { echo "FAIL line 4 not named with its reason"; fail=1; }
grep -q 'line 2' "$err" && { echo "FAIL the good first line (after the byte-order mark) was refused"; fail=1; }
[ $fail -eq 0 ] && echo "ok: $(head -1 "$err")"
cat "$err"
exit $fail
