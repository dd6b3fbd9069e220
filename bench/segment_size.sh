#!/usr/bin/env bash
# How much a split into segments costs: the files of a directory, in the
# order an archive stores them, are dealt into consecutive runs of about
# each size (a run ends once it holds that many bytes), every run
# compressed as an archive of its own (as a segment codes with nothing of
# the others), and the sum compared with one archive of all the files. One
# Markdown table per level: run size, runs, bytes, loss against one stream.
#
#   bench/segment_size.sh build/tolvu DIRECTORY [levels] [sizes in KiB]
#   bench/segment_size.sh build/tolvu ../shared/corpus/calgary "1 5" "256 512 1024 2048"
#
# The runs are compressed JOBS at a time (default: nproc - 2); the sizes do
# not depend on the machine's load.
set -euo pipefail
export LC_ALL=C

tolvu=$(readlink -f "$1")
dir=$(readlink -f "$2")
levels=${3:-"1 5"}
sizes=${4:-"256 512 1024 2048 4096 8192 16384"}
jobs=${JOBS:-$(( $(nproc) > 3 ? $(nproc) - 2 : 1 ))}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$dir" && find . -type f -printf '%s %P\n' | sort -k2) > "$scratch/sized"
total=$(awk '{ t += $1 } END { print t }' "$scratch/sized")

# packed <level> <list files...>: the summed size of the archives of the
# names in each list, one archive per list.
packed() {
  local level=$1
  shift
  printf '%s\n' "$@" | xargs -P "$jobs" -I{} sh -c \
    "cd '$dir' && xargs -a '{}' -d '\n' '$tolvu' -q -$level -T1 '{}.tlv' && stat -c%s '{}.tlv' && rm -f '{}.tlv'" |
    awk '{ t += $1 } END { print t }'
}

echo "Input: $dir, $total bytes in $(wc -l < "$scratch/sized") files, $(date -u +%Y-%m-%d)"
for level in $levels; do
  cut -d' ' -f2- "$scratch/sized" > "$scratch/all"
  whole=$(packed "$level" "$scratch/all")
  echo
  echo "| -$level run | runs | bytes | loss |"
  echo "|---|---|---|---|"
  echo "| all | 1 | $whole | |"
  for kib in $sizes; do
    bytes=$((kib * 1024))
    [ "$bytes" -lt "$total" ] || continue
    rm -rf "$scratch/runs" && mkdir "$scratch/runs"
    awk -v b="$bytes" -v d="$scratch/runs" '{
        if (n == 0 || t >= b) { n++; t = 0 }
        t += $1; print substr($0, index($0, " ") + 1) > sprintf("%s/r%05d", d, n) }' "$scratch/sized"
    mapfile -t runs < <(ls "$scratch"/runs/r*)
    sum=$(packed "$level" "${runs[@]}")
    loss=$(awk -v s="$sum" -v w="$whole" 'BEGIN { printf "%+.2f %%", (s - w) * 100 / w }')
    echo "| $kib KiB | ${#runs[@]} | $sum | $loss |"
  done
done
