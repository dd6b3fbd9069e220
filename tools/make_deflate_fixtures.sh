#!/usr/bin/env bash
# Regenerates the deflate streams of tests/recompress/fixtures/ from a cut of
# a Calgary text and a cut of a Calgary object file:
#   tools/make_deflate_fixtures.sh [corpus dir]   (default ../shared/corpus)
# Run by hand when the set changes; the tests only read what it committed.
# Streams named *.deflate are raw deflate (python3's zlib); *.gz are gzip
# files, whose header the tests skip. Needs gzip, pigz, zopfli,
# libdeflate-gzip and 7zz (Debian: gzip pigz zopfli libdeflate-tools 7zip).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-$root/../shared/corpus}
out=$root/tests/recompress/fixtures
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

head -c 12000 "$corpus/calgary/paper1" > "$scratch/text"
head -c 8000 "$corpus/calgary/obj1" > "$scratch/binary"
rm -f "$out"/*.deflate "$out"/*.gz
# A fixed time, for the producers that record one (7zz).
touch -d '2026-01-01 00:00:00 UTC' "$scratch/text" "$scratch/binary"
cp "$scratch/text" "$out/text.raw"
cp "$scratch/binary" "$out/binary.raw"

python3 - "$scratch" "$out" <<'PY'
import sys, zlib
scratch, out = sys.argv[1], sys.argv[2]
def write(name, data, level, wbits=15, mem=8, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, -wbits, mem, strategy)
    with open(f"{out}/{name}.deflate", "wb") as f:
        f.write(c.compress(data) + c.flush())
text = open(f"{scratch}/text", "rb").read()
binary = open(f"{scratch}/binary", "rb").read()
for level in range(10):
    write(f"text-zlib-{level}", text, level)
for level in (1, 6, 9):
    write(f"binary-zlib-{level}", binary, level)
for mem in (1, 9):
    write(f"text-zlib-6-mem{mem}", text, 6, mem=mem)
for wbits in (9, 10, 12):
    write(f"text-zlib-6-w{wbits}", text, 6, wbits=wbits)
write("text-zlib-6-filtered", text, 6, strategy=zlib.Z_FILTERED)
write("text-zlib-6-huffman", text, 6, strategy=zlib.Z_HUFFMAN_ONLY)
write("text-zlib-6-rle", text, 6, strategy=zlib.Z_RLE)
write("text-zlib-6-fixed", text, 6, strategy=zlib.Z_FIXED)
# Flushes every 4000 bytes: Z_SYNC_FLUSH keeps the history, Z_FULL_FLUSH drops it.
for name, mode in (("sync", zlib.Z_SYNC_FLUSH), ("full", zlib.Z_FULL_FLUSH)):
    c = zlib.compressobj(6, zlib.DEFLATED, -15, 8)
    stream = b"".join(c.compress(text[i:i + 4000]) + c.flush(mode) for i in range(0, len(text), 4000))
    with open(f"{out}/text-zlib-6-{name}-flush.deflate", "wb") as f:
        f.write(stream + c.flush())
PY

cd "$scratch"
for input in text binary; do
  for level in 1 6 9; do gzip -n -$level -c $input > "$out/$input-gzip-$level.gz"; done
  pigz -n -6 -c $input > "$out/$input-pigz-6.gz"
  7zz a -tgzip -mx9 -bso0 -bsp0 "$out/$input-7zz-9.gz" $input
  zopfli -c $input > "$out/$input-zopfli.gz"
  for level in 1 6 12; do libdeflate-gzip -n -$level -c $input > "$out/$input-libdeflate-$level.gz"; done
done
for level in 4 5 7 8; do gzip -n -$level -c text > "$out/text-gzip-$level.gz"; done
ls -l "$out"
