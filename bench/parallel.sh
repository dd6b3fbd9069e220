#!/usr/bin/env bash
# Compression and extraction of the mixed corpus (bench/mixed_corpus.sh) by
# one stream and by segments coded at once, beside zpaq: one Markdown table
# of archive size and wall-clock seconds.
#
#   bench/parallel.sh build/tolvu [corpus directory]
#
# Without a corpus directory the corpus is built in a scratch directory
# first. Every round runs every command once, one after another, so that
# the rows of a round share the machine's load; the table keeps the fastest
# round of each (the machine is shared). Environment: ROUNDS (default 1),
# LEVEL (default 5), CONFIGS (default "1 4 8 0": the -T values, 1 meaning
# no -T at all).
set -euo pipefail
export LC_ALL=C

tolvu=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
rounds=${ROUNDS:-1}
level=${LEVEL:-5}
configs=${CONFIGS:-"1 4 8 0"}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if [ $# -ge 2 ]; then
  corpus=$(readlink -f "$2")
else
  corpus=$scratch/corpus
  bash "$here/mixed_corpus.sh" "$corpus" >&2
fi
(cd "$corpus" && find . -type f | sed 's|^\./||' | sort) > "$scratch/names"
# One command line for all names: a second tolvu run on the same archive
# would compare instead of adding.
mapfile -t names < "$scratch/names"
total=$(cd "$corpus" && cat "${names[@]}" | wc -c)
files=${#names[@]}

now() { date +%s.%N; }
# run <seconds file> <command...>: appends the wall time of the command.
run() {
  local out=$1
  shift
  local start
  start=$(now)
  "$@" > /dev/null 2>&1
  awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.1f\n", b - a }' >> "$out"
}
same_tree() { diff -r -q "$corpus" "$1" > /dev/null; }

labels=()
for round in $(seq "$rounds"); do
  for t in $configs; do
    label="tolvu -$level"
    # -T1 said: without -T, inputs of 32 MB and more take -T0.
    option=("-T$t")
    [ "$t" != 1 ] && label="tolvu -$level -T$t"
    [ "$round" = 1 ] && labels+=("$label")
    key=t$t
    archive=$scratch/$key.tlv
    rm -f "$archive"
    (cd "$corpus" && run "$scratch/$key.c" "$tolvu" "-$level" "${option[@]}" "$archive" "${names[@]}")
    stat -c%s "$archive" > "$scratch/$key.size"
    rm -rf "$scratch/out" && mkdir "$scratch/out"
    (cd "$scratch/out" && run "$scratch/$key.d" "$tolvu" "$archive")
    same_tree "$scratch/out" || echo "bench: $label did not restore the corpus" >&2
    rm -rf "$scratch/out" "$archive"
  done
  if command -v zpaq > /dev/null; then
    [ "$round" = 1 ] && labels+=("zpaq -m5")
    rm -f "$scratch/z.zpaq"
    (cd "$corpus" && run "$scratch/zpaq.c" zpaq a "$scratch/z.zpaq" $(ls) -m5)
    stat -c%s "$scratch/z.zpaq" > "$scratch/zpaq.size"
    rm -rf "$scratch/out" && mkdir "$scratch/out"
    (cd "$scratch/out" && run "$scratch/zpaq.d" zpaq x "$scratch/z.zpaq")
    same_tree "$scratch/out" || echo "bench: zpaq did not restore the corpus" >&2
    rm -rf "$scratch/out" "$scratch/z.zpaq"
  fi
done

fastest() { sort -n "$1" | head -1; }
echo "Corpus: $corpus ($total bytes, $files files), $(nproc) processors, $(date -u +%Y-%m-%d), fastest of $rounds round(s)"
echo
echo "| program | bytes | vs tolvu -$level | compress s | extract s |"
echo "|---|---|---|---|---|"
base=$(cat "$scratch/t1.size" 2>/dev/null || echo 0)
for label in "${labels[@]}"; do
  case $label in
    zpaq*) key=zpaq ;;
    *-T*) key=t${label##*-T} ;;
    *) key=t1 ;;
  esac
  size=$(cat "$scratch/$key.size")
  ratio=$(awk -v s="$size" -v b="$base" 'BEGIN { if (b > 0) printf "%+.2f %%", (s - b) * 100 / b }')
  echo "| $label | $size | $ratio | $(fastest "$scratch/$key.c") | $(fastest "$scratch/$key.d") |"
done
