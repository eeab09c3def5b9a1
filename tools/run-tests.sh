#!/usr/bin/env bash
# Runs every test of the native build (unit tests, emulated-process tests and
# the wine end-to-end tests) and prints ctest's summary.
set -uo pipefail
native=${1:?native build folder}
cd "$native" && ctest --output-on-failure -j "$(nproc)" --timeout 900
