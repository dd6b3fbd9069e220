#!/bin/sh
# x86-64 Linux executables and shared libraries found on any Debian machine,
# archived one at a time by the build under test (which takes them as x86)
# and by a baseline build without ELF detection, e.g. one of the main branch.
# Further builds, e.g. with another transform end, add a column each.
#
#   sh bench/elf_sample.sh [tolvu] [baseline] [more builds...]
#   LEVEL=5 REPEAT=1 (times are the least of REPEAT runs)
#
# Every build is run as given, with whatever TextFilter/ lies beside it.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
level=${LEVEL:-5}
repeat=${REPEAT:-1}
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
[ $# -ge 1 ] || set -- "$root/build/tolvu"
[ $# -ge 2 ] || set -- "$1" /tmp/base/tolvu
builds=""
for b in "$@"; do
  [ -x "$b" ] || { echo "no tolvu at $b"; exit 1; }
  builds="$builds $(absolute "$b")"
done

lib=/usr/lib/x86_64-linux-gnu
files="/usr/bin/bash /usr/bin/tar /usr/bin/dpkg /usr/bin/find /usr/bin/ls /usr/bin/systemctl
$lib/libc.so.6 $lib/libstdc++.so.6 $lib/libapt-pkg.so.6.0 $lib/libm.so.6 $lib/libzstd.so.1"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Seconds of wall clock for one run of "$@", the archive's size in $size.
run_timed() {
  best=""
  i=0
  while [ "$i" -lt "$repeat" ]; do
    rm -f out.tlv
    t0=$(date +%s.%N)
    "$@" >run.log
    t1=$(date +%s.%N)
    t=$(awk "BEGIN { printf \"%.2f\", $t1 - $t0 }")
    if [ -z "$best" ] || awk "BEGIN { exit !($t < $best) }"; then best=$t; fi
    i=$((i + 1))
  done
  size=$(wc -c <out.tlv)
}

echo "level -$level, builds:$builds"
printf '%-18s %9s' file size
n=0
for b in $builds; do n=$((n + 1)); printf ' %10s %7s' "size$n" "s$n"; done
printf ' %8s\n' "1 vs 2"
total=0
for f in $files; do
  [ -f "$f" ] || { echo "$f: missing, left out"; continue; }
  name=$(basename "$f")
  cp "$(readlink -f "$f")" "$name"
  bytes=$(wc -c <"$name")
  total=$((total + bytes))
  printf '%-18s %9d' "$name" "$bytes"
  n=0
  for b in $builds; do
    n=$((n + 1))
    run_timed "$b" "-$level" out.tlv "$name"
    if [ "$n" -eq 1 ]; then
      grep -q '(x86)' run.log || { echo; echo "$name: not taken as x86"; cat run.log; exit 1; }
      # The archive must give the file back.
      "$b" out.tlv >check.log
      grep -q identical check.log || { echo; echo "$name: archive does not restore the file"; cat check.log; exit 1; }
      first=$size
    fi
    [ "$n" -eq 2 ] && second=$size
    eval "sum$n=\$(( \${sum$n:-0} + size ))"
    eval "time$n=\$(awk \"BEGIN { print \${time$n:-0} + $best }\")"
    printf ' %10d %7s' "$size" "$best"
  done
  printf ' %7.2f%%\n' "$(awk "BEGIN { print 100 * ($second - $first) / $second }")"
  rm -f "$name" out.tlv
done
printf '%-18s %9d' total "$total"
n=0
for b in $builds; do
  n=$((n + 1))
  eval "printf ' %10d %7.1f' \$sum$n \$time$n"
done
printf ' %7.2f%%\n' "$(awk "BEGIN { print 100 * ($sum2 - $sum1) / $sum2 }")"
