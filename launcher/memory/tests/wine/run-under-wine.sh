#!/usr/bin/env bash
# Runs a 64-bit Windows test program under wine in a private prefix.
# Usage: run-under-wine.sh <prefix folder> <program.exe> [arguments...]
set -euo pipefail
prefix=$1
shift
mkdir -p "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all
exec /usr/lib/wine/wine64 "$@"
