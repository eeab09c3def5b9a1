#!/usr/bin/env bash
# Runs every test of the native build (unit tests, emulated-process tests and
# the wine end-to-end tests) and prints ctest's summary, with each layer's
# time (ctest's label time summary) and, when the wine32 layer was skipped,
# why.
set -uo pipefail
native=${1:?native build folder}
cd "$native" || exit 1
rm -f wine32/skipped.txt
ctest --output-on-failure -j "$(nproc)" --timeout 900
status=$?
if [ -f wine32/skipped.txt ]; then
  echo "wine32 layer SKIPPED: $(cat wine32/skipped.txt)"
fi
exit $status
