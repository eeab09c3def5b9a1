#!/usr/bin/env bash
# Runs every test of the native build (unit tests, emulated-process tests and
# the wine end-to-end tests) and prints ctest's summary, with each layer's
# time (ctest's label time summary) and, when the wine32 layer was skipped,
# why.
#
# The wine32 layer's set-up raises vm.mmap_min_addr for the layer's run and
# keeps the value it found in wine32/mmap_min_addr.saved; its clean-up puts
# it back. Should the run end otherwise (interrupted, or ctest killed), the
# value is put back here on the way out.
set -uo pipefail
native=${1:?native build folder}
cd "$native" || exit 1

restore_mmap_min_addr() {
  local saved=wine32/mmap_min_addr.saved
  [ -f "$saved" ] || return 0
  if cat "$saved" > /proc/sys/vm/mmap_min_addr; then
    rm -f "$saved"
  else
    echo "vm.mmap_min_addr could not be put back to $(cat "$saved") (kept in $native/$saved)" >&2
  fi
}
trap restore_mmap_min_addr EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

rm -f wine32/skipped.txt wine32/skipped-memory.txt
ctest --output-on-failure -j "$(nproc)" --timeout 900
status=$?
if [ -f wine32/skipped.txt ]; then
  echo "wine32 layer SKIPPED: $(cat wine32/skipped.txt)"
elif [ -f wine32/skipped-memory.txt ]; then
  echo "wine32 tests of another process's memory SKIPPED: $(cat wine32/skipped-memory.txt)"
fi
exit $status
