#!/usr/bin/env bash
# The 9x-path test program under Windows 98 emulation (set for it alone, natively):
#   run_kavrel_win98.sh TEST_EXE
set -euo pipefail
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
"$scripts/wine-native" reg add 'HKCU\Software\Wine\AppDefaults\kavrel_win98_test.exe' \
  /v Version /d win98 /f >/dev/null
exec "$scripts/wine-run" "$1"
