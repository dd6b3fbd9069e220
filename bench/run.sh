#!/usr/bin/env bash
# Compresses and decompresses a corpus (default: Calgary) as one archive with
# tolvu at the given levels and with the peers that are installed, and prints
# one Markdown table: size, bits per character, seconds, peak memory.
#
#   bench/run.sh build/tolvu [levels] [corpus directory]
#   bench/run.sh build/tolvu "1 4 8"
#   INSTALL_PEERS=1 bench/run.sh build/tolvu 5     # apt-get the peers first
set -euo pipefail

tolvu=$(readlink -f "$1")
levels=${2:-"1 4 5 8"}
corpus=$(readlink -f "${3:-$(dirname "$0")/../../shared/corpus/calgary}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if [ "${INSTALL_PEERS:-0}" = 1 ]; then
  apt-get install -y -qq zpaq 7zip xz-utils zstd brotli bzip2 time >/dev/null 2>&1 || true
fi
if [ ! -x /usr/bin/time ]; then
  echo "bench: /usr/bin/time is needed for peak memory (apt-get install time)" >&2
  exit 1
fi

names=$(cd "$corpus" && ls | tr "\n" " ")
total=0
for f in $names; do total=$((total + $(stat -c%s "$corpus/$f"))); done
tar -C "$corpus" -cf "$scratch/corpus.tar" $names

# measure <label> <output file> <compress command> <decompress command>
measure() {
  local label=$1 out=$2 comp=$3 decomp=$4
  /usr/bin/time -f "%e %M" -o "$scratch/ct" bash -c "$comp" >/dev/null 2>&1 || { echo "| $label | failed | | | | |"; return; }
  local size
  size=$(stat -c%s "$out")
  /usr/bin/time -f "%e %M" -o "$scratch/dt" bash -c "$decomp" >/dev/null 2>&1 || { echo "| $label | $size | decompress failed | | | |"; return; }
  read -r ct cm < "$scratch/ct"
  read -r dt dm < "$scratch/dt"
  local peak=$(( (cm > dm ? cm : dm) / 1024 ))
  local bpc
  bpc=$(awk -v s="$size" -v t="$total" 'BEGIN { printf "%.3f", s * 8 / t }')
  echo "| $label | $size | $bpc | $ct | $dt | $peak |"
}

echo "Corpus: $corpus ($total bytes, $(echo $names | wc -w) files), $(date -u +%Y-%m-%d)"
echo
echo "| program | bytes | bpc | compress s | decompress s | peak MB |"
echo "|---|---|---|---|---|---|"
for level in $levels; do
  rm -rf "$scratch/x" && mkdir "$scratch/x"
  measure "tolvu -$level" "$scratch/t$level.tlv" \
    "cd '$corpus' && '$tolvu' -$level '$scratch/t$level.tlv' $names" \
    "cd '$scratch/x' && '$tolvu' '$scratch/t$level.tlv'"
  for f in $names; do cmp -s "$corpus/$f" "$scratch/x/$f" || echo "| tolvu -$level | MISMATCH $f | | | | |"; done
done
if command -v zpaq >/dev/null; then
  for m in 4 5; do
    rm -rf "$scratch/zx" && mkdir "$scratch/zx"
    measure "zpaq -m$m -t1" "$scratch/z$m.zpaq" \
      "cd '$corpus' && zpaq a '$scratch/z$m.zpaq' $names -m$m -t1" \
      "cd '$scratch/zx' && zpaq x '$scratch/z$m.zpaq' -t1"
  done
fi
if command -v 7zz >/dev/null; then
  measure "7zz PPMd o32" "$scratch/p.7z" \
    "7zz a -m0=PPMd:o=32:mem=192m '$scratch/p.7z' '$scratch/corpus.tar'" \
    "7zz x -y -o'$scratch/px' '$scratch/p.7z'"
fi
command -v xz >/dev/null && measure "xz -9e" "$scratch/c.xz" \
  "xz -9e -k -c '$scratch/corpus.tar' > '$scratch/c.xz'" "xz -d -c '$scratch/c.xz' > /dev/null"
command -v zstd >/dev/null && measure "zstd --ultra -22" "$scratch/c.zst" \
  "zstd --ultra -22 -q -c '$scratch/corpus.tar' > '$scratch/c.zst'" "zstd -d -q -c '$scratch/c.zst' > /dev/null"
command -v brotli >/dev/null && measure "brotli -q 11 -w 24" "$scratch/c.br" \
  "brotli -q 11 -w 24 -c '$scratch/corpus.tar' > '$scratch/c.br'" "brotli -d -c '$scratch/c.br' > /dev/null"
command -v bzip2 >/dev/null && measure "bzip2 -9" "$scratch/c.bz2" \
  "bzip2 -9 -k -c '$scratch/corpus.tar' > '$scratch/c.bz2'" "bzip2 -d -c '$scratch/c.bz2' > /dev/null"
exit 0
