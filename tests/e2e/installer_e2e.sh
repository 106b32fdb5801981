#!/usr/bin/env bash
# End to end under Wine, no seams: Huevanta.exe in a fresh prefix for one scenario.
#   installer_e2e.sh SCENARIO BIN_DIR NATIVE_TOOL DATA_DIR WORK_DIR
# Scenarios: nt (Wine's default, XP-like), winxp, win2k, nt40, win98, winme, uncalibrated, nokey.
set -euo pipefail
scenario=$1 bin=$2 tool=$3 data=$4 work=$5
root="$(cd "$(dirname "$0")/../.." && pwd)"
export HV_PREFIX="$work/prefix-$scenario"
source "$root/scripts/wine-session"

failures=0
check() {  # DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
value_of() { wine "$bin/probe.exe" value "$1" "$2" 2>/dev/null | tr -d '\r' || true; }
hexof() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n' | tr a-f A-F; }
icm_of_screen() { wine "$bin/probe.exe" icm 2>/dev/null | tr -d '\r' || true; }

cleanup() { hv_session_stop; rm -rf "$HV_PREFIX" "$work/$scenario"; }
trap cleanup EXIT
rm -rf "$work/$scenario"; mkdir -p "$work/$scenario"
hv_session_start
hv_install_program "$bin/Huevanta.exe"

edid="$data/sample-monitor.hex"
[ "$scenario" = uncalibrated ] && edid="$data/uncalibrated-monitor.hex"
name=DISPLAY1_Monitor0_8e.ICM
[ "$scenario" = uncalibrated ] && name=DISPLAY1_Monitor0_61.ICM

version=""
case $scenario in winxp|win2k|nt40|win98|winme) version=$scenario ;; esac
hv_set_version Huevanta.exe "$version"
case $scenario in
  win98|winme) family=9x; variant=matrix; hv_edid_9x "$edid" ;;
  *) family=nt; variant=lut; hv_edid_nt "$edid" ;;
esac
[ "$scenario" = nokey ] || hv_accepted_documents
if [ "$scenario" = uncalibrated ]; then
  wine reg add "$HV_ACCEPTED" /v huevanta/embedded /t REG_SZ /d stale /f >/dev/null
fi
# 9x: the monitor's hardware key already names a profile; Windows 98 must point it at ours.
if [ $family = 9x ]; then
  wine reg add "HKLM\\$HV_9X_DEVICE" /v ICMProfile /t REG_BINARY /d 6F6C642E69636D0000 /f >/dev/null
fi

# Files the run must and must not delete: an old copy in the program directory, a user's
# profile in the working directory.
echo old > "$HV_PROGDIR/Earlier.ICM"
userdir="$HV_PREFIX/drive_c/users/Public/Profiles"; mkdir -p "$userdir"
echo mine > "$userdir/Mine.ICM"

runs=1; [ $family = nt ] && runs=2
for run in $(seq $runs); do
  check "run $run exits 0" bash -c "cd '$userdir' && wine '$HV_PROGDIR/Huevanta.exe' some arguments"
done

check "a profile of the working directory is left alone" test -f "$userdir/Mine.ICM"

if [ "$scenario" = uncalibrated ]; then
  check "no profile written" test ! -e "$HV_PROGDIR/$name"
  check "no profile installed" test ! -e "$HV_COLORDIR/$name"
  check "program directory untouched (step never reached)" test -f "$HV_PROGDIR/Earlier.ICM"
  check "MIME value removed" test "$(value_of "$HV_ACCEPTED_SUB" huevanta/embedded)" = "no value"
  exit $((failures > 0))
fi

"$tool" write "$edid" "$work/$scenario/native.ICM" $variant >/dev/null
check "program directory holds only the new profile" test "$(cd "$HV_PROGDIR" && ls *.ICM)" = "$name"
check "profile equals the native writer's apart from the date ($variant)" \
  "$tool" compare "$HV_PROGDIR/$name" "$work/$scenario/native.ICM"

mime=$(value_of "$HV_ACCEPTED_SUB" huevanta/embedded)
if [ $family = nt ]; then
  check "installed in the colour directory" cmp -s "$HV_PROGDIR/$name" "$HV_COLORDIR/$name"
  icm=$(icm_of_screen)
  check "GetICMProfileA reports it ($icm)" bash -c "[[ '${icm,,}' == *'\\spool\\drivers\\color\\${name,,}' ]]"
  if [ "$scenario" = nokey ]; then
    check "no browser key created" test "$mime" = "no key"
  else
    check "MIME value is REG_SZ of 32 bytes" \
      test "$mime" = "type=1 size=32 data=$(hexof huevanta/embedded)$(printf '0%.0s' $(seq 30))"
  fi
else
  icmprofile=$(value_of "$HV_9X_DEVICE" ICMProfile)
  if [ $scenario = win98 ]; then
    expect="type=3 size=$(( ${#name} + 2 )) data=$(hexof "$name")0000"
    check "ICMProfile names the new file" test "$icmprofile" = "$expect"
  else
    check "ICMProfile untouched on Windows Me" test "$icmprofile" = "type=3 size=9 data=6F6C642E69636D0000"
  fi
fi

exit $((failures > 0))
