#!/usr/bin/env bash
# The NT-path test program under Windows 2000 emulation (major version 5, the first of the NT
# path; set for it alone, natively), around the driver file: the first one is placed natively
# where this prefix keeps the system directory of 32-bit programs (syswow64); the program reads it
# through GetSystemDirectoryA, swaps the others itself and removes the last. Afterwards neither
# the 32-bit nor the 64-bit system directory may hold one.
#   run_kavrel_nt.sh TEST_EXE DOUBLES_DIR
set -euo pipefail
exe=$1 doubles=$2
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
source "$scripts/wine-env" || exit 1
windows="$WINEPREFIX/drive_c/windows"
[ -d "$windows/syswow64" ] || { echo "FAIL: not a 64-bit prefix: $windows/syswow64 missing"; exit 1; }
"$scripts/wine-native" reg add 'HKCU\Software\Wine\AppDefaults\kavrel_nt_test.exe' \
  /v Version /d win2k /f >/dev/null
rm -f "$windows/system32/nv4_disp.dll" "$windows/syswow64/nv4_disp.dll"
cp "$doubles/nv4_disp-999/nv4_disp.dll" "$windows/syswow64/nv4_disp.dll"
rc=0
"$scripts/wine-run" "$exe" || rc=$?
for dir in system32 syswow64; do
  if [ -e "$windows/$dir/nv4_disp.dll" ]; then
    echo "FAIL: $dir/nv4_disp.dll left behind"
    rm -f "$windows/$dir/nv4_disp.dll"
    rc=1
  fi
done
exit $rc
