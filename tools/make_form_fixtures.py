#!/usr/bin/env python3
"""Makes the small containers tests/archive/stored_form_test.cpp reads, once:
gzip members, a ZIP, a PNG in several IDAT chunks, zlib streams inside other
bytes, at deflate levels 0, 6 and 9. Run by hand; the files are committed
(tests never run a deflate producer)."""
import gzip, io, os, struct, sys, zipfile, zlib

corpus = sys.argv[1] if len(sys.argv) > 1 else "../shared/corpus/calgary"
out = os.path.join(os.path.dirname(__file__), "..", "tests", "fixtures", "stored_form")
text = open(os.path.join(corpus, "paper1"), "rb").read()[:6000]
code = open(os.path.join(corpus, "progc"), "rb").read()[:5000]
binary = open(os.path.join(corpus, "geo"), "rb").read()[:4000]

def put(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)

for level in (0, 6, 9):
    put(f"text-{level}.gz", gzip.compress(text, compresslevel=level, mtime=0))
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        z.writestr(zipfile.ZipInfo("doc/paper1.txt"), text, zipfile.ZIP_DEFLATED, level)
        z.writestr(zipfile.ZipInfo("src/progc.c"), code, zipfile.ZIP_DEFLATED, level)
        z.writestr(zipfile.ZipInfo("stored.bin"), binary[:500], zipfile.ZIP_STORED)
        z.writestr(zipfile.ZipInfo("data/geo"), binary, zipfile.ZIP_DEFLATED, level)
    put(f"members-{level}.zip", buffer.getvalue())
    # Two zlib streams between other bytes, as a PDF holds them.
    put(f"streams-{level}.bin", b"%PDF-1.4\nobj stream\n" + zlib.compress(text, level) + b"\nendstream\n" +
        b"obj stream\n" + zlib.compress(code, level) + b"\nendstream\n%%EOF\n")

    # A 64 x 48 RGB PNG, its zlib stream cut into IDAT chunks of 1000 bytes.
    width, height = 64, 48
    rows = b"".join(bytes([1]) + bytes((x * 3 + y + c * 40) & 0xFF for x in range(width) for c in range(3))
                    for y in range(height))
    stream = zlib.compress(rows + text[:2000], level)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += b"".join(chunk(b"IDAT", stream[i:i + 1000]) for i in range(0, len(stream), 1000))
    png += chunk(b"IEND", b"")
    put(f"image-{level}.png", png)

# Containers in containers: a ZIP holding a JAR and a text, and a
# .tar.gz holding a .gz and a PNG.
buffer = io.BytesIO()
with zipfile.ZipFile(buffer, "w") as z:
    z.writestr(zipfile.ZipInfo("lib/inner.jar"), open(os.path.join(out, "members-6.zip"), "rb").read(),
               zipfile.ZIP_DEFLATED, 6)
    z.writestr(zipfile.ZipInfo("README"), text[:3000], zipfile.ZIP_DEFLATED, 9)
put("nested.zip", buffer.getvalue())
import tarfile
buffer = io.BytesIO()
with tarfile.open(fileobj=buffer, mode="w", format=tarfile.USTAR_FORMAT) as t:
    for name in ("text-6.gz", "image-6.png"):
        data = open(os.path.join(out, name), "rb").read()
        info = tarfile.TarInfo("pkg/" + name)
        info.size, info.mtime = len(data), 0
        t.addfile(info, io.BytesIO(data))
put("nested.tar.gz", gzip.compress(buffer.getvalue(), compresslevel=6, mtime=0))

# A member cut short, and one whose bytes were damaged midway.
whole = gzip.compress(text, compresslevel=6, mtime=0)
put("cut.gz", whole[: len(whole) // 2])
damaged = bytearray(whole)
damaged[len(damaged) // 2] ^= 0x55
put("damaged.gz", bytes(damaged))
