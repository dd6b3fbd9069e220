#!/usr/bin/env python3
"""Makes the small containers tests/archive/content/stored_form_test.cpp reads, once:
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

# PNG of every colour type at 8 bits, and 16-bit, 1-bit and interlaced
# ones (held inflated, not as pixels), each in IDAT chunks of 700 bytes.
def png_of(width, height, depth, colour_type, interlace, samples):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    bits = width * channels * depth
    row_bytes = (bits + 7) // 8
    rows = b""
    passes = [(0, 0, 1, 1)] if not interlace else [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4),
                                                    (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    for x0, y0, dx, dy in passes:
        w = (width - x0 + dx - 1) // dx
        h = (height - y0 + dy - 1) // dy
        if w == 0 or h == 0:
            continue
        rb = (w * channels * depth + 7) // 8
        for y in range(h):
            rows += bytes([y % 5]) + bytes(samples(x, y) for x in range(rb))
    stream = zlib.compress(rows, 9)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0,
                                                                  interlace))
    if colour_type == 3:
        png += chunk(b"PLTE", bytes(range(48)))
    png += b"".join(chunk(b"IDAT", stream[i:i + 700]) for i in range(0, len(stream), 700))
    return png + chunk(b"IEND", b"")
smooth = lambda x, y: (x * 7 + y * 3 + (x * y) // 5) & 0xFF
for colour_type in (0, 2, 3, 4, 6):
    put(f"png-type{colour_type}.png", png_of(40, 30, 8, colour_type, 0,
                                             (lambda x, y: (x + y) % 16) if colour_type == 3 else smooth))
put("png-16bit.png", png_of(24, 20, 16, 2, 0, smooth))
put("png-1bit.png", png_of(64, 40, 1, 0, 0, lambda x, y: (x * 37 + y) & 0xFF))
put("png-interlaced.png", png_of(33, 29, 8, 2, 1, smooth))

# A ZIP written to a stream that cannot seek (sizes in data descriptors),
# and one with ZIP64 headers.
class Unseekable(io.RawIOBase):
    def __init__(self):
        self.data = bytearray()
    def writable(self):
        return True
    def write(self, b):
        self.data += b
        return len(b)
stream = Unseekable()
with zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("doc/paper1.txt", "w") as member:
        member.write(text)
    with z.open("src/progc.c", "w") as member:
        member.write(code)
put("descriptors.zip", bytes(stream.data))
buffer = io.BytesIO()
with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("big/paper1.txt", "w", force_zip64=True) as member:
        member.write(text)
put("zip64.zip", buffer.getvalue())

# A bomb: 64 MB of zeros in 64 KB; and a ZIP whose local headers lie
# about the sizes (zeroed, and too large).
put("bomb.gz", gzip.compress(bytes(64 << 20), compresslevel=9, mtime=0))
lying = bytearray(open(os.path.join(out, "members-6.zip"), "rb").read())
at = 0
while True:
    at = lying.find(b"PK\x03\x04", at)
    if at < 0:
        break
    lying[at + 18:at + 22] = b"\xff\xff\xff\x7f"  # compressed size
    lying[at + 22:at + 26] = b"\0\0\0\0"          # uncompressed size
    at += 4
put("lying-sizes.zip", bytes(lying))

# A member cut short, and one whose bytes were damaged midway.
whole = gzip.compress(text, compresslevel=6, mtime=0)
put("cut.gz", whole[: len(whole) // 2])
damaged = bytearray(whole)
damaged[len(damaged) // 2] ^= 0x55
put("damaged.gz", bytes(damaged))

# What does not pay after its cost: random data of a two-letter alphabet at
# gzip -9 (deflate codes it near its entropy, and rebuilding it compares
# thousands of positions a byte), a PNG of one-byte IDAT chunks, and gzip
# and ZIP files too small to pay for a stored form.
import random
rng = random.Random(38)
put("binary-alphabet-9.gz", gzip.compress(bytes(rng.choice(b"01") for _ in range(48000)), compresslevel=9, mtime=0))
def one_byte_idat(width, height):
    rows = b"".join(bytes([0]) + bytes((x * 5 + y * 3) & 0xFF for x in range(width)) for y in range(height))
    stream = zlib.compress(rows, 9)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
    return png + b"".join(chunk(b"IDAT", stream[i:i + 1]) for i in range(len(stream))) + chunk(b"IEND", b"")
put("png-idat-1.png", one_byte_idat(40, 30))
put("tiny.gz", gzip.compress(text[:400], compresslevel=9, mtime=0))
buffer = io.BytesIO()
with zipfile.ZipFile(buffer, "w") as z:
    z.writestr(zipfile.ZipInfo("a.txt"), text[:300], zipfile.ZIP_DEFLATED, 9)
    z.writestr(zipfile.ZipInfo("b.c"), code[:300], zipfile.ZIP_DEFLATED, 9)
put("tiny.zip", buffer.getvalue())
