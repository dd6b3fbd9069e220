#!/usr/bin/env bash
# Peak memory (max RSS) and time of compressing (-1 -T1) and extracting
# gzip files of one-bit literals (pigz --huffman over one byte value with a
# rare other, 16 MB and 128 MB of data) and of ordinary data (gzip -6 of the
# corpus files repeated to 16 MB and 48 MB), for two builds side by side,
# and whether their archives are the same byte for byte:
#
#   bench/deflate_memory.sh OLD/tolvu NEW/tolvu ../shared/corpus
set -euo pipefail
old=$(readlink -f "$1")
new=$(readlink -f "$2")
corpus=$(readlink -f "$3")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
python3 - "$corpus" <<'PY'
import glob, random, sys
random.seed(7)
def one_bit(n):
    data = bytearray(b"a" * n)
    for i in range(0, n, 4096):
        data[i + random.randrange(4096)] = ord("b")
    return bytes(data)
open("onebit16m", "wb").write(one_bit(16 << 20))
open("onebit128m", "wb").write(one_bit(128 << 20))
files = sorted(glob.glob(sys.argv[1] + "/*/*"))
data = b""
while len(data) < 48 << 20:
    for name in files:
        data += open(name, "rb").read()
open("normal16m", "wb").write(data[:16 << 20])
open("normal48m", "wb").write(data[:48 << 20])
PY
for name in onebit16m onebit128m; do pigz -n --huffman -c "$name" > "$name.gz"; done
for name in normal16m normal48m; do gzip -n -6 -c "$name" > "$name.gz"; done
peak() { grep "Maximum resident" "$1" | awk '{print $6}'; }
took() { grep "Elapsed" "$1" | awk '{print $8}'; }
printf "%-16s %-4s %14s %10s %14s %10s\n" file side "compress KB" time "extract KB" time
for file in onebit16m.gz onebit128m.gz normal16m.gz normal48m.gz; do
  for side in old new; do
    binary=$old
    [ "$side" = new ] && binary=$new
    rm -rf "out.$side" && mkdir "out.$side"
    /usr/bin/time -v "$binary" -1 -T1 -q "$file.$side.tlv" "$file" 2> compress.time
    /usr/bin/time -v "$binary" -q -C "out.$side" "$file.$side.tlv" 2> extract.time
    cmp -s "$file" "out.$side/$file" || echo "$file: $side did not restore it"
    printf "%-16s %-4s %14s %10s %14s %10s\n" "$file" "$side" "$(peak compress.time)" "$(took compress.time)" \
      "$(peak extract.time)" "$(took extract.time)"
  done
  cmp -s "$file.old.tlv" "$file.new.tlv" && echo "$file: archives identical" || echo "$file: archives differ"
done
