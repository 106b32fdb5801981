#!/usr/bin/env bash
# The export table of the shipped Kavrel.dll, natively:
#   check_exports.sh OBJDUMP KAVREL_DLL CALLER_EXE...
# one export, "nvuI2CAccess32", ordinal 1; the code at its address is the stdcall function with
# 12 bytes of arguments, and every return in it removes them (ret $0xc); each caller linked against
# the import library imports the undecorated name from Kavrel.dll.
set -euo pipefail
objdump=$1 dll=$2
shift 2
fail() { echo "FAIL: $*"; exit 1; }

headers=$("$objdump" -p "$dll")
names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | grep -E '^\s+\[' || true)
[ "$(wc -l <<<"$names")" = 1 ] || fail "expected one exported name, got: $names"
grep -qE '^\s+\[\s*0\] nvuI2CAccess32$' <<<"$names" || fail "export name: $names"
grep -q 'Export Address Table -- Ordinal Base 1' <<<"$headers" || fail "ordinal base is not 1"
entry=$(grep -E '^\s+\[\s*0\] \+base\[\s*1\] [0-9a-f]+ Export RVA' <<<"$headers") ||
  fail "no ordinal 1 entry"
rva=$(awk '{print $(NF-2)}' <<<"$entry")
base=$(awk '$1 == "ImageBase" {print $2}' <<<"$headers")
address=$(printf '%x' $((0x$base + 0x$rva)))

# The function at that address, up to the next symbol.
listing=$("$objdump" -d --start-address=0x$address --stop-address=$((0x$address + 0x1000)) \
  "$dll")
code=$(awk -v a="$address" '
  $0 ~ "^0*" a " <" { on = 1; print; next }
  on && /^[0-9a-f]+ </ { exit }
  on { print }' <<<"$listing")
first=${code%%$'\n'*}
[[ $first == *'<_nvuI2CAccess32@12>:' ]] || fail "no stdcall function at the export: $first"
returns=$(grep -E '\sret' <<<"$code" || true)
[ -n "$returns" ] || fail "no return found in the exported function"
if grep -vqE 'ret\s+\$0xc$' <<<"$returns"; then
  fail "a return that does not remove 12 bytes: $returns"
fi

for caller in "$@"; do
  imports=$("$objdump" -p "$caller" | sed -n '/DLL Name: Kavrel.dll/,/^$/p')
  grep -qE '\s1\s+nvuI2CAccess32$' <<<"$imports" ||
    fail "$(basename "$caller") does not import nvuI2CAccess32 (hint 1): $imports"
done
echo "Kavrel.dll exports nvuI2CAccess32 as ordinal 1, stdcall, 12 bytes; the import library binds to it"
