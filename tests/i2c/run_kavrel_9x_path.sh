#!/usr/bin/env bash
# A 9x-path test program under the Windows version emulation given (win98, nt40), set for that
# program alone, natively:
#   run_kavrel_9x_path.sh TEST_EXE VERSION
set -euo pipefail
exe=$1 version=$2
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
"$scripts/wine-native" reg add "HKCU\\Software\\Wine\\AppDefaults\\$(basename "$exe")" \
  /v Version /d "$version" /f >/dev/null
exec "$scripts/wine-run" "$exe"
