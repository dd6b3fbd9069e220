#!/usr/bin/env bash
# Builds the mixed benchmark corpus, about 51 MB that any Debian machine can
# make from what it has installed:
#
#   include/  24 MiB of /usr/include: regular files in byte order of their
#             paths, each taken while it still fits in the share
#   bin/      24 MiB of the largest ELF files of /usr/bin: largest first (ties
#             by name), each taken while it still fits; files over a quarter of
#             the share are passed over, so that one huge program does not make
#             up the whole share
#   calgary/  the Calgary corpus
#
# Files whose content was already taken (hard links, copies) are taken once;
# paths with characters other than letters, digits and ._+- are passed over.
# The same installed packages give the same corpus, byte for byte; the
# summary line names the file counts, and `find DIR -type f | sort | xargs
# sha256sum` tells two builds apart.
#
#   bench/mixed_corpus.sh DIR [calgary directory]
#
# DIR must not exist yet or be empty; the corpus is built beside it and moved
# into place when complete, so an interrupted build leaves no half corpus.
# Environment: SHARE (bytes per share, default 25165824 = 24 MiB).
set -euo pipefail
export LC_ALL=C

usage="usage: bench/mixed_corpus.sh DIR [calgary directory]"
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "$usage" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
calgary=${2:-$root/../shared/corpus/calgary}
share=${SHARE:-25165824}

if [ ! -f "$calgary/book1" ]; then
  echo "mixed_corpus: no Calgary corpus at $calgary (get its 18 files from https://corpus.canterbury.ac.nz/resources/calgary.tar.gz and pass their directory)" >&2
  exit 1
fi
if [ -e "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
  echo "mixed_corpus: $dir exists and is not empty" >&2
  exit 1
fi
mkdir -p "$(dirname "$dir")"
dir=$(cd "$(dirname "$dir")" && pwd)/$(basename "$dir")
partial=$(mktemp -d "$dir.partial.XXXXXX")
chmod 755 "$partial"
trap 'rm -rf "$partial"' EXIT

# take <destination subdirectory> <source root> <cap>: reads "size path"
# lines (path relative to the source root) in the order to take them, copies
# each file that fits in what is left of the share, is no larger than the
# cap and has content not yet taken; prints the count and bytes taken.
take() {
  local dest=$1 src=$2 cap=$3 left=$share count=0 size path sum
  declare -A seen=()
  while read -r size path; do
    [ "$size" -le "$left" ] && [ "$size" -le "$cap" ] && [ "$size" -gt 0 ] || continue
    [[ $path =~ ^[A-Za-z0-9._+/-]+$ ]] || continue
    sum=$(sha256sum < "$src/$path")
    [ -z "${seen[$sum]:-}" ] || continue
    seen[$sum]=1
    mkdir -p "$(dirname "$dest/$path")"
    cp "$src/$path" "$dest/$path"
    left=$((left - size))
    count=$((count + 1))
  done
  echo "$count $((share - left))"
}

read -r inc_n inc_b < <(cd /usr/include && find . -type f -printf '%s %P\n' | sort -k2 |
  take "$partial/include" /usr/include "$share")

is_elf() { [ "$(head -c 4 "$1" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; }
read -r bin_n bin_b < <(cd /usr/bin && find . -maxdepth 1 -type f -printf '%s %P\n' | sort -k1,1nr -k2 |
  while read -r size path; do if is_elf "$path"; then echo "$size $path"; fi; done |
  take "$partial/bin" /usr/bin $((share / 4)))

mkdir "$partial/calgary"
cp "$calgary"/* "$partial/calgary/"
cal_n=$(ls "$partial/calgary" | wc -l)
cal_b=$(cat "$partial/calgary"/* | wc -c)

[ -d "$dir" ] && rmdir "$dir"
mv "$partial" "$dir"
trap - EXIT
echo "mixed corpus in $dir: $((inc_n + bin_n + cal_n)) files, $((inc_b + bin_b + cal_b)) bytes" \
  "(include $inc_n files $inc_b bytes, bin $bin_n files $bin_b bytes, calgary $cal_n files $cal_b bytes)"
