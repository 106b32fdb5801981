#!/usr/bin/env bash
# The transform library end to end, inside the test run's Wine session: registered with the
# 32-bit regsvr32, its registry entries checked; Huevanta.exe installs the sample monitor's
# profile; the host corrects pictures through the registered transform, and every output must
# equal, byte for byte, the native reference made with the installed profile; then regsvr32 /u
# and the entries gone.
#   run_transform_e2e.sh DELIVERABLES_BIN TESTS_BIN NATIVE_BIN DATA_DIR WORK_DIR
set -uo pipefail
bin=$1 testbin=$2 native=$3 data=$4 work=$5
root="$(cd "$(dirname "$0")/../../.." && pwd)"
source "$root/scripts/wine-env" || exit 1
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
win() { local p=$1; echo "Z:${p//\//\\}"; }
run32() { "$root/scripts/wine-run" "$@"; }
# The 32-bit programs' view of the registry: class and type-library keys are redirected for them
# (interface keys are read in the same view), ProgIDs shared.
view() { case $1 in 'HKCR\CLSID'* | 'HKCR\TypeLib'* | 'HKCR\Interface'*) echo /reg:32 ;; *) echo /reg:64 ;; esac; }
reg32() { "$root/scripts/wine-native" reg query "$@" "$(view "$1")" 2>/dev/null | tr -d '\r'; }
# value KEY NAME: the value's data ("" for the default value), or nothing when absent.
value() {
  local key=$1 name=$2 args=(/v "$2")
  [ -z "$name" ] && args=(/ve)
  reg32 "$key" "${args[@]}" | awk -v n="${name:-(Default)}" '
    { line = $0; sub(/^ +/, "", line) }
    index(line, n " ") == 1 { rest = substr(line, length(n) + 2); sub(/^ *REG_[A-Z_]+ */, "", rest); print rest }'
}
has_key() { "$root/scripts/wine-native" reg query "$1" "$(view "$1")" >/dev/null 2>&1; }
expect_value() {  # KEY NAME WANT
  local got; got=$(value "$1" "$2")
  [ "$got" = "$3" ] || fail "$1 ${2:-(default)}: '$got', expected '$3'"
}

T='{FD4E0ED6-BF1A-4B26-AA2E-E9F2C41EA411}' P='{49C60817-4A32-4B01-989D-C0712E4AA40B}'
L='{653EF3B4-BBB8-4164-95E8-B6AB1BA1F250}' C='{C501EDBE-9E70-11D1-9053-00C04FD9189D}'
I='{46F8BA01-64E0-4023-BA01-41B3632FA999}'
dll=$(win "$bin/HuevantaTransform.dll")
regsvr32='C:\windows\syswow64\regsvr32.exe'

echo "== regsvr32"
run32 "$regsvr32" /s "$dll" || fail "regsvr32 exit $?"
expect_value 'HKCR\HuevantaTransform.Huevanta.1' '' 'Huevanta Class'
expect_value 'HKCR\HuevantaTransform.Huevanta.1\CLSID' '' "$T"
expect_value 'HKCR\HuevantaTransform.Huevanta' '' 'Huevanta Class'
expect_value 'HKCR\HuevantaTransform.Huevanta\CLSID' '' "$T"
expect_value 'HKCR\HuevantaTransform.Huevanta\CurVer' '' 'HuevantaTransform.Huevanta.1'
expect_value 'HKCR\HuevantaTransform.HuevantaPP.1\CLSID' '' "$P"
expect_value 'HKCR\HuevantaTransform.HuevantaPP' '' 'HuevantaPP Class'
expect_value 'HKCR\HuevantaTransform.HuevantaPP\CurVer' '' 'HuevantaTransform.HuevantaPP.1'
for c in "$T" "$P"; do
  has_key "HKCR\\CLSID\\$c\\Programmable" || fail "$c has no Programmable"
  expect_value "HKCR\\CLSID\\$c\\InprocServer32" '' "$dll"
  expect_value "HKCR\\CLSID\\$c\\InprocServer32" ThreadingModel Both
done
expect_value "HKCR\\CLSID\\$T" '' 'Huevanta Class'
expect_value "HKCR\\CLSID\\$P" '' 'HuevantaPP Class'
expect_value "HKCR\\CLSID\\$T\\ProgID" '' 'HuevantaTransform.Huevanta.1'
expect_value "HKCR\\CLSID\\$T\\VersionIndependentProgID" '' 'HuevantaTransform.Huevanta'
expect_value "HKCR\\CLSID\\$T\\TypeLib" '' "$L"
for k in ProgID VersionIndependentProgID TypeLib; do
  has_key "HKCR\\CLSID\\$P\\$k" && fail "the page's class key has $k"
done
has_key "HKCR\\CLSID\\$T\\Implemented Categories\\$C" || fail "not in the image-transform category"
has_key "HKCR\\TypeLib\\$L\\1.0" || fail "type library 1.0 not registered"
expect_value "HKCR\\Interface\\$I\\TypeLib" '' "$L"

echo "== Huevanta.exe installs the sample monitor's profile"
prog="$WINEPREFIX/drive_c/Program Files/Talvex/Huevanta"
colour="$WINEPREFIX/drive_c/windows/system32/spool/drivers/color"
mkdir -p "$prog" && cp "$bin/Huevanta.exe" "$prog/"
run32 "$testbin/probe.exe" stage "$(win "$data/sample-monitor.hex")" || fail "probe stage"
( cd "$prog" && run32 "$prog/Huevanta.exe" ) || fail "Huevanta.exe exit $?"
name=$(cd "$prog" && ls -- *.ICM 2>/dev/null | head -n 1)
[ -n "$name" ] && [ -f "$colour/$name" ] || fail "no installed profile"

echo "== the host corrects pictures through the registered transform"
in="$data/sample-picture.bmp"
jobs=(A.bmp ""  + B.bmp "--format pm"  + C.bmp "--over A.bmp"  + D.bmp "--over A.bmp --format pm"
      + E.bmp "--threshold 0")
# Four bands on four Win32 threads where i386 runs natively; under the i386 emulator a 32-bit
# program that starts threads crashes inside Wine, and the four-band path is proven natively.
if ! { [ -e /proc/sys/fs/binfmt_misc/qemu-i386 ] && grep -q enabled /proc/sys/fs/binfmt_misc/qemu-i386; }; then
  jobs+=(+ F.bmp "--bands 4" + G.bmp "--bands 4 --over A.bmp")
fi
hostargs=() refargs=()
for ((i = 0; i < ${#jobs[@]}; i += 3)); do
  out=${jobs[i]} opts=${jobs[i+1]}
  hopts=${opts//A.bmp/$(win "$work/A.bmp")} ropts=${opts//A.bmp/$work/A.bmp}
  [ $i -gt 0 ] && hostargs+=(+) && refargs+=(+)
  hostargs+=("$(win "$in")" "$(win "$work/$out")" $hopts)
  ropts=${ropts//--threshold 0/}
  refargs+=("$in" "$work/ref-$out" ${ropts//--bands 4/})
done
run32 "$testbin/transform_host.exe" "${hostargs[@]}" | tee "$work/host.log" || fail "host exit"
grep -qi "screen profile: .*$name" "$work/host.log" || fail "the screen's profile is not $name"
"$native/transform_reference" "$colour/$name" "${refargs[@]}" || fail "reference"
for ((i = 0; i < ${#jobs[@]}; i += 3)); do
  out=${jobs[i]}
  cmp -s "$work/$out" "$work/ref-$out" || fail "$out differs from the native reference (${jobs[i+1]})"
done
cmp -s "$work/A.bmp" "$work/E.bmp" || fail "the threshold changed pixels"
"$native/transform_reference" none "$in" "$work/unchanged.bmp"
cmp -s "$work/A.bmp" "$work/unchanged.bmp" && fail "the picture came out uncorrected"

echo "== regsvr32 /u"
run32 "$regsvr32" /s /u "$dll" || fail "regsvr32 /u exit $?"
for k in HuevantaTransform.Huevanta.1 HuevantaTransform.Huevanta HuevantaTransform.HuevantaPP.1 \
         HuevantaTransform.HuevantaPP "CLSID\\$T" "CLSID\\$P" "TypeLib\\$L" "Interface\\$I"; do
  has_key "HKCR\\$k" && fail "HKCR\\$k still there"
done
has_key 'HKCR\CLSID' || fail 'HKCR\CLSID itself was removed'

echo "$failures failure(s)"
[ $failures -eq 0 ]
