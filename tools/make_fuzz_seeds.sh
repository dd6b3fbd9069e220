#!/usr/bin/env bash
# Regenerates the seed corpora of the fuzz targets (tests/fuzz/corpus/<target>/)
# from small made-up inputs and the test fixtures, with the program given:
#   tools/make_fuzz_seeds.sh build/tolvu
# Archives come from the program itself; filtered streams are cut out of
# level-0 archives, which store them verbatim.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tolvu=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
corpus=$root/tests/fuzz/corpus
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

python3 "$root/tools/sample_inputs.py" "$scratch/in"
cp "$root"/tests/fixtures/jpeg/gray16.jpg "$root"/tests/fixtures/images/rose-13x9.bmp \
   "$root"/tests/fixtures/images/rose-37x23-comment.pgm "$scratch/in/"
head -c 600 "$scratch/in/text.txt" > "$scratch/in/short.txt"

# Fixed times and modes, so that the trailers come out the same every time.
chmod 644 "$scratch"/in/*
touch -d '2026-01-01 00:00:00 UTC' "$scratch"/in/*
# The program with the fuzz targets' test dictionaries beside it, so that
# its text streams name those.
mkdir -p "$scratch/test-dictionaries/TextFilter"
cp "$tolvu" "$scratch/test-dictionaries/tolvu"
cp "$root"/tests/fuzz/dictionaries/*.dic "$scratch/test-dictionaries/TextFilter/"

rm -rf "$corpus"
mkdir -p "$corpus"/{extract,round_trip,x86_decoder,wrt_decoder,model_set,header,deflate,stored_form}
cd "$scratch/in"
archive() {  # archive <program> <level> <name> files...
  local program=$1 level=$2 name=$3
  shift 3
  "$program" -q "-$level" "$scratch/$name.tlv" "$@" >/dev/null
}
for level in 0 1 4; do
  archive "$tolvu" $level mixed-$level short.txt mz.exe plain.bin gray16.jpg rose-13x9.bmp
done
for f in text.txt elf rose-37x23-comment.pgm; do archive "$tolvu" 1 single-$f "$f"; done
archive "$tolvu" 0 streams mz.exe elf text.txt
# Segmented: two and three segments (-T names them, hence the name's digit).
"$tolvu" -q -1 -T2 "$scratch/segmented-1.tlv" short.txt mz.exe plain.bin >/dev/null
"$tolvu" -q -0 -T3 "$scratch/segmented-0.tlv" short.txt mz.exe gray16.jpg rose-13x9.bmp >/dev/null
archive "$scratch/test-dictionaries/tolvu" 0 test-dictionary-streams text.txt short.txt

python3 - "$scratch" "$corpus" "$root" <<'PY'
import glob, os, struct, sys
scratch, corpus, root = sys.argv[1:]

def put(target, name, data):
    with open(os.path.join(corpus, target, name), "wb") as f:
        f.write(data)

def trailer_size(files):
    return 4 + 12 + 39 * files + 36

def header_of(archive):
    """End of the header and the sizes of a one-stream archive."""
    end = archive.index(b"\x1a") + 1
    lines = archive[:end - 1].split(b"\r\n")[1:]
    sizes = [int(line.split(b"\t")[0]) for line in lines if line]
    return end, sizes

def streams_of(archive):
    """The filtered stream of every file of a level-0 archive, with its type."""
    at, sizes = header_of(archive)
    found = []
    for size in sizes:
        kind = archive[at]
        at += 1
        if kind == 2:
            length = 8 + struct.unpack(">I", archive[at:at + 4])[0]
        elif kind in (3, 4):
            length = struct.unpack(">I", archive[at:at + 4])[0]
        else:
            length = size
        found.append((kind, archive[at:at + length]))
        at += length
    return found

for path in sorted(glob.glob(os.path.join(scratch, "*.tlv"))):
    name = os.path.basename(path)[:-4]
    data = open(path, "rb").read()
    if name.startswith("segmented"):
        put("extract", name, data)
        put("header", name, data)
        continue
    _, sizes = header_of(data)
    if name.startswith("mixed") or name.startswith("single"):
        put("extract", name, data)
        put("extract", name + "-no-trailer", data[:len(data) - trailer_size(len(sizes))])
    if name.startswith("mixed-0") or name.startswith("single-elf"):
        put("header", name, data)
    if name.startswith("mixed-1"):
        put("header", "trailer", data[data.index(b"\x1a") + 1:])
    if name in ("streams", "test-dictionary-streams"):
        for i, (kind, stream) in enumerate(streams_of(data)):
            if kind in (2, 3, 4):
                put("x86_decoder" if kind == 2 else "wrt_decoder", "%s-%d" % (name, i), stream)

def entry(name, contents):
    return bytes([len(name)]) + name + struct.pack("<H", len(contents)) + contents

inputs = os.path.join(scratch, "in")
read = lambda n: open(os.path.join(inputs, n), "rb").read()
for level_byte, level in ((0, 0), (1, 1), (2, 4)):
    put("round_trip", "text-%d" % level, bytes([level_byte]) + entry(b"notes.txt", read("short.txt")))
    put("round_trip", "mixed-%d" % level, bytes([level_byte]) + entry(b"a/prog.exe", read("mz.exe")[:1024]) +
        entry(b"x.bin", read("plain.bin")[:200]) + entry(b"p.jpg", read("gray16.jpg")) + entry(b"empty", b""))
# Segmented (level byte + 3): three segments of the same files.
for level_byte, level in ((3, 0), (4, 1)):
    put("round_trip", "segmented-%d" % level, bytes([level_byte]) + entry(b"notes.txt", read("short.txt")) +
        entry(b"a/prog.exe", read("mz.exe")[:1024]) + entry(b"x.bin", read("plain.bin")[:200]) +
        entry(b"p.jpg", read("gray16.jpg")))

# Model set: bit 0 level 4, bits 1-2 filter type (none, x86, binary text, text).
for path in sorted(glob.glob(os.path.join(root, "tests/fixtures/jpeg/*.jpg")) +
                   glob.glob(os.path.join(root, "tests/fixtures/images/*"))):
    base = os.path.basename(path)
    if base.startswith("."):
        continue
    data = open(path, "rb").read()
    put("model_set", base, bytes([0]) + data)
    put("model_set", base + "-4", bytes([1]) + data)
put("model_set", "mz-x86", bytes([1 | 1 << 1]) + read("mz.exe"))
put("model_set", "text", bytes([1 | 3 << 1]) + read("short.txt"))
put("model_set", "bilevel", bytes([1 | 8]) + read("bilevel.pbm")[:4096])

# Deflate: raw streams of the deflate fixtures, gzip headers and trailers cut.
def gzip_stream(data):
    flags, at = data[3], 10
    if flags & 4:
        at += 2 + data[at] + (data[at + 1] << 8)
    for bit in (8, 16):
        if flags & bit:
            at = data.index(b"\0", at) + 1
    if flags & 2:
        at += 2
    return data[at:-8]
fixtures = os.path.join(root, "tests/recompress/fixtures")
for name in ("text-zlib-0.deflate", "text-zlib-1.deflate", "binary-zlib-6.deflate", "text-zlib-6-fixed.deflate",
             "text-zlib-6-rle.deflate", "binary-zopfli.gz", "binary-libdeflate-6.gz", "binary-7zz-9.gz"):
    data = open(os.path.join(fixtures, name), "rb").read()
    put("deflate", name.rsplit(".", 1)[0], gzip_stream(data) if name.endswith(".gz") else data)

# Stored forms: the containers of the stored-form fixtures, as files.
forms = os.path.join(root, "tests", "fixtures", "stored_form")
for name in ("text-6.gz", "members-6.zip", "streams-0.bin", "image-9.png", "cut.gz"):
    put("stored_form", name, open(os.path.join(forms, name), "rb").read())
PY
# An archive with a stored form and a copy, for extraction.
cp "$root"/tests/fixtures/stored_form/text-6.gz "$root"/tests/fixtures/stored_form/image-9.png "$scratch/in/"
cp "$scratch/in/text-6.gz" "$scratch/in/again.gz"
(cd "$scratch/in" && "$tolvu" -q -1 -T2 "$corpus/extract/forms-and-copy.tlv" text-6.gz image-9.png again.gz short.txt \
  >/dev/null)
# And one with shared runs: a text, an edited copy, a file repeating part of it.
(cd "$scratch/in" && python3 -c "
import random
r = random.Random(3)
t = ' '.join(r.choice(['alpha', 'beta', 'gamma', 'delta', 'eps', 'zeta', 'eta', 'theta']) for _ in range(30000)).encode()
open('a.txt', 'wb').write(t)
open('b.txt', 'wb').write(t[:60000] + b'changed' + t[60000:])
open('c.txt', 'wb').write(t[20000:90000] * 2)
" && touch -d '2026-01-01 00:00:00 UTC' a.txt b.txt c.txt && chmod 644 a.txt b.txt c.txt &&
  "$tolvu" -q -1 -T2 "$corpus/extract/shared-runs.tlv" a.txt b.txt c.txt >/dev/null)
python3 "$root/tools/hostile_deflate_seeds.py" "$corpus"
echo "seeds:"; for d in "$corpus"/*/; do echo "  $(basename "$d"): $(ls "$d" | wc -l) files, $(du -sk "$d" | cut -f1) KB"; done
