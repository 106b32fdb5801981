#!/usr/bin/env bash
# Kavrel.dll hands the driver addresses as 32-bit words, so its driver binding must refuse to
# compile where pointers are wider. Natively, with clang's Windows targets over the headers of the
# cross compiler (its C++ library and the system's, not its own built-in ones, which clang brings):
#   check_pointer_size.sh CLANGXX CROSS_CXX SOURCE_DIR
# the binding compiles for 32-bit Windows, and stops at the pointer-size check for 64-bit Windows.
set -euo pipefail
clang=$1 cxx=$2 root=$3
fail() { echo "FAIL: $*"; exit 1; }

own=("$("$cxx" -print-file-name=include)" "$("$cxx" -print-file-name=include-fixed)")
includes=()
while read -r dir; do
  [[ $dir == "${own[0]}" || $dir == "${own[1]}" ]] || includes+=(-isystem "$dir")
done < <("$cxx" -xc++ -E -v /dev/null 2>&1 >/dev/null |
  sed -n '/^#include <...> search starts here:/,/^End of search list/{//!p}')
[ ${#includes[@]} -gt 0 ] || fail "no include directories from $cxx"

compile() {
  "$clang" --target="$1" -std=c++17 -fsyntax-only -nostdinc++ -nostdlibinc "${includes[@]}" \
    -I"$root" "$root/i2c/driver_binding.cpp" 2>&1
}
out=$(compile i686-w64-windows-gnu) || fail "the binding does not compile for 32-bit Windows: $out"
if out=$(compile x86_64-w64-windows-gnu); then
  fail "the binding compiles for 64-bit Windows, where addresses do not fit the driver's words"
fi
grep -q "Kavrel builds for 32-bit Windows only" <<<"$out" ||
  fail "the 64-bit compile fails, but not at the pointer-size check: $out"
echo "the driver binding compiles for 32-bit Windows and is refused for 64-bit Windows"
