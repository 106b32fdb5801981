#!/usr/bin/env bash
# Writes the native writer's profiles of the sample monitor, then runs the end-to-end test under
# Wine:  run_installer_e2e.sh NATIVE_TOOL DATA_DIR WORK_DIR E2E_EXE DELIVERABLES_BIN
set -euo pipefail
tool=$1 data=$2 work=$3 exe=$4 bin=$5
mkdir -p "$work"
"$tool" write "$data/sample-monitor.hex" "$work/lut.ICM" lut
"$tool" write "$data/sample-monitor.hex" "$work/matrix.ICM" matrix
export HV_E2E_DATA="Z:${data//\//\\}" HV_E2E_EXPECTED="Z:${work//\//\\}" HV_E2E_BIN="Z:${bin//\//\\}"
exec "$(dirname "$0")/../../scripts/wine-run" "$exe"
