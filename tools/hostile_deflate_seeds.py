#!/usr/bin/env python3
"""Writes the seeds of the deflate and stored_form fuzz targets that were
made to be slow or costly (issue 38): tools/hostile_deflate_seeds.py CORPUS
(make_fuzz_seeds.sh runs it)."""
import os, random, struct, sys, zlib

corpus = sys.argv[1]
forms = os.path.join(os.path.dirname(__file__), "..", "tests", "fixtures", "stored_form")

def put(target, name, data):
    with open(os.path.join(corpus, target, name), "wb") as f:
        f.write(data)

def varint(v):
    out = bytearray()
    while v >= 0x80:
        out.append((v & 0x7F) | 0x80)
        v >>= 7
    out.append(v)
    return bytes(out)

class Bits:
    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0
    def bits(self, value, count):  # least significant first
        for i in range(count):
            self.acc |= ((value >> i) & 1) << self.n
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                self.acc, self.n = 0, 0
    def code(self, value, count):  # a Huffman code, most significant first
        for i in range(count - 1, -1, -1):
            self.bits((value >> i) & 1, 1)
    def done(self):
        return bytes(self.out + (bytes([self.acc]) if self.n else b""))

# Zlib headers before chained stored blocks of two bytes, none final.
unit = bytes([0, 2, 0, 0xFD, 0xFF, 0x78, 0x01])
put("stored_form", "row1-chained-stored-blocks", b"\x78\x01" + unit * 600)
put("deflate", "row1-chained-stored-blocks", unit * 800)
# Gzip headers with a name and no NUL.
put("stored_form", "row2-gzip-names-without-end", bytes([0x1F, 0x8B, 8, 8, 1, 1, 1, 1, 2, 3]) * 400)
# ZIP headers whose name lengths all point at one stream of stored blocks.
count = 60
headers = bytearray()
for _ in range(count):
    at = len(headers)
    headers += b"PK\x03\x04" + struct.pack("<HHHHHIIIHH", 20, 0, 8, 0, 0, 0, 0, 0, 30 * count - at - 30, 0)
while len(headers) < 30 * count + 3000:
    headers += bytes([0, 0xE8, 3, 0x17, 0xFC]) + b"x" * 1000
put("stored_form", "row3-zip-headers-at-one-stream", bytes(headers))
# One-bit literals: a dynamic block where 'a' and the end of block take a bit each.
w = Bits()
w.bits(1, 1), w.bits(2, 2), w.bits(0, 5), w.bits(0, 5), w.bits(14, 4)
lengths = {1: 1, 0: 2, 18: 2}
for symbol in [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1]:
    w.bits(lengths.get(symbol, 0), 3)
codes = {1: (0, 1), 0: (2, 2), 18: (3, 2)}
for symbol, extra in ((18, 97 - 11), (1, None), (18, 138 - 11), (18, 20 - 11), (1, None), (1, None)):
    w.code(*codes[symbol])
    if extra is not None:
        w.bits(extra, 7)
for _ in range(30000):
    w.bits(0, 1)
w.bits(1, 1)
stream = w.done()
assert zlib.decompress(stream, -15) == b"a" * 30000
put("deflate", "row4-one-bit-literals", stream)
# What does not pay after its cost.
for name in ("binary-alphabet-9.gz", "png-idat-1.png", "tiny.zip"):
    put("stored_form", "row8-" + name, open(os.path.join(forms, name), "rb").read())
# A stored form whose one 10-byte stream claims 2 MiB of inflated data.
form = b"\x01" + varint(10) + bytes(8) + b"".join(varint(v) for v in (1, 0, 10, 2 << 20, 0, 0, 0))
put("stored_form", "row11-form-claiming-2-mib", form + bytes(64))
# Data of a two-letter alphabet (first half) and a recipe (second half)
# asking level 9's chain of 4,096 with 8 hash bits.
corrections = 1990
recipe = (bytes([1, 2]) + varint(32) + varint(258) + varint(258) + varint(4096) + bytes([8, 15, 0]) + varint(1) +
          bytes([3]) + varint(4000) + bytes([0]) + varint(corrections) + b"\0\0" * corrections)
rng = random.Random(11)
put("deflate", "row11-costly-recipe", bytes(rng.choice(b"01") for _ in range(len(recipe))) + recipe)
