#!/bin/sh
# Real 32-bit Windows executables, built from this project's own sources with
# the mingw-w64 cross compiler, archived with and without the x86 transform.
# The second copy differs only in its first byte, so it is not detected as x86.
#
#   sh bench/x86_sample.sh [path/to/tolvu] [level]
#
# Needs: apt-get install -y g++-mingw-w64-i686
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
tolvu=$(cd "$(dirname "${1:-$root/build-dev/tolvu}")" && pwd)/$(basename "${1:-$root/build-dev/tolvu}")
level=${2:-5}
cxx=i686-w64-mingw32-g++

command -v "$cxx" >/dev/null || { echo "$cxx not found (apt-get install -y g++-mingw-w64-i686)"; exit 1; }
[ -x "$tolvu" ] || { echo "no tolvu at $tolvu"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy of the program in a directory without TextFilter/: no dictionaries.
cp "$tolvu" "$work/tolvu"

cd "$root"
sources=$(find src -name '*.cpp' ! -name '*_avx2.cpp' | sort)
# The whole program, statically linked (run-time library code included).
"$cxx" -std=c++20 -O2 -s -Isrc $sources -static -o "$work/tolvu-static.exe"
# The same against the shared run-time libraries: mostly this project's code.
"$cxx" -std=c++20 -O2 -s -Isrc $sources -o "$work/tolvu-shared.exe"
# A few modeling components only, as a small object-heavy DLL.
"$cxx" -std=c++20 -O2 -s -Isrc -shared src/components/*.cpp -o "$work/components.dll"

cd "$work"
printf '%-18s %9s %12s %12s %8s\n' file size "-$level x86" "-$level plain" gain
for exe in tolvu-static.exe tolvu-shared.exe components.dll; do
  plain="${exe%.*}-plain.bin"
  cp "$exe" "$plain"
  printf 'X' | dd of="$plain" bs=1 count=1 conv=notrunc 2>/dev/null
  ./tolvu "-$level" x86.tlv "$exe" >x86.log
  ./tolvu "-$level" plain.tlv "$plain" >plain.log
  grep -q '(x86)' x86.log || { echo "$exe: transform not used"; cat x86.log; exit 1; }
  # Decoding back through the coded stream must give the file again.
  ./tolvu x86.tlv >check.log
  grep -q identical check.log || { echo "$exe: archive does not restore the file"; cat check.log; exit 1; }
  size=$(wc -c <"$exe")
  a=$(wc -c <x86.tlv)
  b=$(wc -c <plain.tlv)
  printf '%-18s %9d %12d %12d %7.2f%%\n' "$exe" "$size" "$a" "$b" "$(awk "BEGIN { print 100 * ($b - $a) / $b }")"
  rm -f x86.tlv plain.tlv "$plain"
done
