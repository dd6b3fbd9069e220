#!/usr/bin/env bash
# Compresses and decompresses a corpus (default: Calgary) as one archive with
# tolvu at the given levels and with the peers that are installed, and prints
# one Markdown table: size, bits per character, seconds, peak memory. With
# CSV=file the same figures go to that file too, one row per program, for
# bench/chart.py.
#
#   bench/run.sh build/tolvu [levels] [corpus directory]
#   bench/run.sh build/tolvu "1 4 8"
#   bench/run.sh build/tolvu "5 5:-T0"     # a level, then more options after ':'
#   INSTALL_PEERS=1 bench/run.sh build/tolvu 5     # apt-get the peers first
#
# The corpus is every regular file under the directory, subdirectories
# included, archived under its relative path; single-stream tools compress a
# tar of the same files. Peers run on one thread where they have the choice.
# Each command runs up to REPEAT times (default 3) while its runs so far took
# less than REPEAT_BUDGET seconds (default 30); the table gives the fastest
# run and the largest peak memory.
set -euo pipefail

tolvu=$(readlink -f "$1")
levels=${2:-"1 4 5 8"}
corpus_arg=${3:-$(dirname "$0")/../../shared/corpus/calgary}
repeat=${REPEAT:-3}
budget=${REPEAT_BUDGET:-30}
csv=${CSV:-}

if [ ! -d "$corpus_arg" ] || [ -z "$(ls -A "$corpus_arg")" ]; then
  echo "bench: no corpus at $corpus_arg (the Calgary corpus: get its 18 files from https://corpus.canterbury.ac.nz/resources/calgary.tar.gz, or pass a corpus directory)" >&2
  exit 1
fi
corpus=$(readlink -f "$corpus_arg")
[ -x "$tolvu" ] || { echo "bench: no program at $1 (run make)" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if [ "${INSTALL_PEERS:-0}" = 1 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq zpaq 7zip xz-utils zstd brotli bzip2 time >/dev/null 2>&1 || true
fi
if [ ! -x /usr/bin/time ]; then
  echo "bench: /usr/bin/time is needed for peak memory (apt-get install time)" >&2
  exit 1
fi

# File names go through a file, not the command line of bash -c, whose single
# argument is limited to 128 KiB; the commands expand "$(cat names)" instead.
(cd "$corpus" && LC_ALL=C find . -type f -printf '%P\n' | LC_ALL=C sort) > "$scratch/names"
names="\$(cat '$scratch/names')"
count=$(wc -l < "$scratch/names")
total=$(cd "$corpus" && xargs -a "$scratch/names" -d '\n' stat -c%s | awk '{ t += $1 } END { print t }')
tar -C "$corpus" --mtime=@0 --owner=0 --group=0 --numeric-owner \
  -cf "$scratch/corpus.tar" -T "$scratch/names"

# timed <prepare> <command>: runs the command up to $repeat times, each after
# the untimed prepare command; sets best (seconds) and peak (KiB).
timed() {
  local prep=$1 cmd=$2 n=0 spent=0 t0 t1 s kb
  best="" peak=0
  while [ "$n" -lt "$repeat" ] && awk -v s="$spent" -v b="$budget" 'BEGIN { exit !(s < b) }'; do
    bash -c "$prep" >/dev/null 2>&1
    t0=$(date +%s%N)
    /usr/bin/time -f "%M" -o "$scratch/mem" bash -c "$cmd" >/dev/null 2>&1 || return 1
    t1=$(date +%s%N)
    s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    kb=$(tail -n 1 "$scratch/mem")
    if [ -z "$best" ] || awk -v s="$s" -v b="$best" 'BEGIN { exit !(s < b) }'; then best=$s; fi
    [ "$kb" -gt "$peak" ] && peak=$kb
    spent=$(awk -v a="$spent" -v s="$s" 'BEGIN { print a + s }')
    n=$((n + 1))
  done
}

# Two decimals, three below a tenth of a second (the fast extractors).
secs() { awk -v s="$1" 'BEGIN { printf (s < 0.1 ? "%.3f" : "%.2f"), s }'; }

[ -z "$csv" ] || echo "program,setting,label,bytes,bpc,compress_s,decompress_s,peak_mb" > "$csv"

# measure <program> <setting> <label> <output file> <compress command>
#         <extraction directory or ""> <decompress command>
measure() {
  local program=$1 setting=$2 label=$3 out=$4 comp=$5 xdir=$6 decomp=$7
  timed "rm -f '$out'" "$comp" || { echo "| $label | failed | | | | |"; return; }
  local ct=$best cm=$peak size
  size=$(stat -c%s "$out")
  local prep=":"
  [ -z "$xdir" ] || prep="rm -rf '$xdir' && mkdir '$xdir'"
  timed "$prep" "$decomp" || { echo "| $label | $size | decompress failed | | | |"; return; }
  local dt=$best dm=$peak
  local mb=$(( (cm > dm ? cm : dm) / 1024 ))
  local bpc
  bpc=$(awk -v s="$size" -v t="$total" 'BEGIN { printf "%.3f", s * 8 / t }')
  echo "| $label | $size | $bpc | $(secs "$ct") | $(secs "$dt") | $mb |"
  [ -z "$csv" ] || echo "$program,$setting,$label,$size,$bpc,$ct,$dt,$mb" >> "$csv"
}

echo "Corpus: $corpus ($total bytes, $count files), $(date -u +%Y-%m-%d)," \
  "fastest of up to $repeat runs within $budget s"
echo
echo "| program | bytes | bpc | compress s | decompress s | peak MB |"
echo "|---|---|---|---|---|---|"
for word in $levels; do
  # "5" runs -5; "5:-T0" runs -5 -T0 (options after the colon, comma separated)
  level=${word%%:*} extra=""
  [ "$word" = "$level" ] || extra=" ${word#*:}"
  extra=${extra//,/ }
  tag=$(printf '%s' "$word" | tr -c 'A-Za-z0-9' '_')
  # One thread unless the word says otherwise: without -T, inputs of 32 MB
  # and more would be coded in parallel.
  threads=""
  [[ $extra == *-T* ]] || threads=" -T1"
  measure tolvu "-$level$extra" "tolvu -$level$extra" "$scratch/t$tag.tlv" \
    "cd '$corpus' && '$tolvu' -$level$extra$threads '$scratch/t$tag.tlv' $names" \
    "$scratch/x" "cd '$scratch/x' && '$tolvu' '$scratch/t$tag.tlv'"
  bad=0 first=""
  while IFS= read -r f; do
    cmp -s "$corpus/$f" "$scratch/x/$f" || { bad=$((bad + 1)); first=${first:-$f}; }
  done < "$scratch/names"
  [ "$bad" = 0 ] || echo "| tolvu -$level$extra | MISMATCH in $bad files, first $first | | | | |"
done
if command -v zpaq >/dev/null; then
  for m in 4 5; do
    measure zpaq "-m$m" "zpaq -m$m -t1" "$scratch/z$m.zpaq" \
      "cd '$corpus' && zpaq a '$scratch/z$m.zpaq' $names -m$m -t1" \
      "$scratch/zx" "cd '$scratch/zx' && zpaq x '$scratch/z$m.zpaq' -t1"
  done
fi
if command -v 7zz >/dev/null; then
  measure 7-Zip "PPMd" "7zz PPMd o32 -mmt=1" "$scratch/p.7z" \
    "7zz a -mmt=1 -m0=PPMd:o=32:mem=192m '$scratch/p.7z' '$scratch/corpus.tar'" \
    "$scratch/px" "7zz x -mmt=1 -y -o'$scratch/px' '$scratch/p.7z'"
fi
# stream_peer <program> <setting> <label> <suffix> <compress command> <decompress command>:
# a single-stream tool that compresses the tar to standard output and back.
stream_peer() {
  command -v "$1" >/dev/null || return 0
  local packed="$scratch/c.$4"
  measure "$1" "$2" "$3" "$packed" "$5 '$scratch/corpus.tar' > '$packed'" "" "$6 '$packed' > /dev/null"
}
stream_peer xz "-9e" "xz -9e -T1" xz "xz -9e -T1 -k -c" "xz -d -c"
stream_peer zstd "-22" "zstd --ultra -22 -T1" zst "zstd --ultra -22 -T1 -q -c" "zstd -d -q -c"
stream_peer brotli "-q 11" "brotli -q 11 -w 24" br "brotli -q 11 -w 24 -c" "brotli -d -c"
stream_peer bzip2 "-9" "bzip2 -9" bz2 "bzip2 -9 -k -c" "bzip2 -d -c"
exit 0
