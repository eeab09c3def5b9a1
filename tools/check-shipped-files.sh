#!/usr/bin/env bash
# Each shipped file is a 32-bit (i386) PE image that imports only system DLLs.
set -uo pipefail
release=${1:?release build folder}
allowed='^(kernel32|user32|advapi32|comctl32|comdlg32|gdi32|shell32|msvcrt)\.dll$'
status=0
for file in launcher/quayside.exe opbridge/opbridge.asi soundgate/mss32.dll streetflow/streetflow.asi; do
  path="$release/$file"
  if [ ! -f "$path" ]; then echo "FAIL $file: not built"; status=1; continue; fi
  header=$(i686-w64-mingw32-objdump -f "$path")
  if ! grep -q 'file format pei-i386' <<<"$header"; then echo "FAIL $file: not an i386 PE image"; status=1; fi
  while read -r dll; do
    if ! grep -qiE "$allowed" <<<"$dll"; then echo "FAIL $file imports $dll"; status=1; fi
  done < <(i686-w64-mingw32-objdump -p "$path" | awk '/DLL Name:/ {print $3}')
  [ $status -eq 0 ] && echo "ok   $file"
done
exit $status
