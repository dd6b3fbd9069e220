#!/usr/bin/env bash
# Regenerates tests/golden/archives/: small archives of today's format (one
# stream each, and segmented ones written with -T) and MANIFEST.csv with the
# files every one must decode to.
#   tools/make_golden_archives.sh build/tolvu
# The committed archives are the reference: regenerate them only for a
# deliberate format change, and let the diff show it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tolvu=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
out=$root/tests/golden/archives
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

python3 "$root/tools/sample_inputs.py" "$scratch/in"
cp "$root/tests/fixtures/jpeg/color64.jpg" "$root/tests/fixtures/images/rose-48x32.bmp" \
   "$root/tests/fixtures/images/rose-64x48.pgm" "$scratch/in/"
# Fixed times and modes, so that the trailers come out the same every time.
chmod 644 "$scratch"/in/*
touch -d '2026-01-01 00:00:00 UTC' "$scratch"/in/*
# Two programs: one with the shipped dictionaries beside it, one without.
mkdir -p "$scratch/with/TextFilter" "$scratch/without"
cp "$tolvu" "$scratch/with/tolvu"
cp "$tolvu" "$scratch/without/tolvu"
cp "$root"/TextFilter/*.dic "$scratch/with/TextFilter/"

rm -rf "$out"
mkdir -p "$out"
manifest=$out/MANIFEST.csv
{
  echo "# archive,level,threads,dictionaries,trailer,slow,files (name:size:sha256, in the order given to the program)"
  echo "# threads: the -T it was written with, 1 for a single stream; a segmented archive ends with its index"
  echo "# regenerate with tools/make_golden_archives.sh; decoded by tests/golden/golden_archives_test.cpp"
} > "$manifest"

# add <name> <level> <threads> <with|without> <slow: yes|no> files...
add() {
  local name=$1 level=$2 threads=$3 program=$4 slow=$5
  shift 5
  local parallel=()
  # Owners would make the bytes those of this machine's users.
  [ "$threads" = 1 ] || parallel=("-T$threads" --no-same-owner)
  (cd "$scratch/in" && "$scratch/$program/tolvu" -q "-$level" "${parallel[@]}" "$out/$name.tlv" "$@" >/dev/null)
  local files=""
  for f in "$@"; do
    files+="${files:+ }$f:$(stat -c%s "$scratch/in/$f"):$(sha256sum "$scratch/in/$f" | cut -d' ' -f1)"
  done
  local dictionaries=no
  [ "$program" = with ] && dictionaries=yes
  echo "$name.tlv,$level,$threads,$dictionaries,yes,$slow,$files" >> "$manifest"
}

# Level 6 and the bilevel image run under the slow label.
for level in 0 1 4 6; do
  slow=no
  [ $level = 6 ] && slow=yes
  add plain-$level $level 1 without $slow plain.bin
  add x86-mz-$level $level 1 without $slow mz.exe
  add x86-elf-$level $level 1 without $slow elf
  add text-dictionaries-$level $level 1 with $slow text.txt
  add binary-text-$level $level 1 with $slow binary-text.txt
  # Without dictionaries the program leaves text as it is (type 0).
  add text-no-dictionaries-$level $level 1 without $slow text.txt
  add jpeg-$level $level 1 without $slow color64.jpg
  add bmp-$level $level 1 without $slow rose-48x32.bmp
  add pgm-$level $level 1 without $slow rose-64x48.pgm
  add mixed-$level $level 1 with $slow text.txt binary-text.txt mz.exe elf plain.bin color64.jpg rose-48x32.bmp \
    rose-64x48.pgm
done
for level in 4 6; do add bilevel-$level $level 1 without yes bilevel.pbm; done
# Segmented: three segments of the mixed files, one of them with text that
# needs the dictionaries.
for level in 1 4; do
  add segmented-$level $level 3 with no text.txt binary-text.txt mz.exe elf plain.bin color64.jpg rose-48x32.bmp \
    rose-64x48.pgm
done

# The same streams as a reader of the format without trailers wrote them:
# the bytes before the trailer, which opens with four 0xFF bytes and ends
# with its footer (layout in doc/format.md).
python3 - "$out" "$manifest" <<'PY'
import os, sys
out, manifest = sys.argv[1:]
rows = [line.rstrip("\n") for line in open(manifest)]
added = []
for row in rows:
    if row.startswith("#") or not row.startswith("mixed-"):
        continue
    name, level, threads, dictionaries, trailer, slow, files = row.split(",", 6)
    data = open(os.path.join(out, name), "rb").read()
    count = len(files.split(" "))
    cut = len(data) - (4 + 12 + 39 * count + 36)
    assert data[cut:cut + 4] == b"\xff" * 4, name
    bare = name.replace(".tlv", "-no-trailer.tlv")
    open(os.path.join(out, bare), "wb").write(data[:cut])
    added.append(",".join([bare, level, threads, dictionaries, "no", slow, files]))
with open(manifest, "a") as f:
    for row in added:
        f.write(row + "\n")
PY
echo "$(ls "$out"/*.tlv | wc -l) archives, $(du -sk "$out" | cut -f1) KB in $out"
