#!/usr/bin/env python3
"""Writes the small made-up inputs that the fuzz seeds and the golden
archives are built from, into the directory given: text.txt (English prose,
which the word transform takes with a dictionary), binary-text.txt (the same with a
control byte after every 20th, which it takes as binary-tolerant text), mz.exe and elf (x86 code
behind a Windows and a Linux header), plain.bin (bytes no filter takes) and
bilevel.pbm (a file of 513216 bytes, the size of a bilevel image)."""
import os
import struct
import sys


def calls(head, size, seed=2024):
    """head followed by calls (E8 and a near displacement) to a few routines."""
    out = bytearray(head)
    while len(out) < size:
        seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
        target = 0x400 + 0x40 * ((seed >> 24) & 7)
        displacement = (target - (len(out) + 5)) & 0xFFFFFFFF
        out += bytes([0xE8]) + struct.pack("<I", displacement) + bytes([0x89, 0xC0 + (seed >> 29)])
    return bytes(out[:size])


def elf(size):
    header = bytearray(64 + 56)
    header[0:7] = b"\x7fELF\x02\x01\x01"
    struct.pack_into("<HHIQQ", header, 16, 2, 62, 1, 0x401000, 64)  # type, machine, version, entry, phoff
    struct.pack_into("<HHH", header, 52, 64, 56, 1)                   # ehsize, phentsize, phnum
    struct.pack_into("<IIQ", header, 64, 1, 5, 0)                      # PT_LOAD, R+X, offset 0
    struct.pack_into("<QQ", header, 64 + 32, size, size)               # file and memory size
    return calls(bytes(header), size)


TEXT = (
    "The word and the world. There is a time for words that would be read, and a time for "
    "words that are written with care. This is about the people who were there, and about "
    "what they said to each other when it was over. It was not the first time, and it would "
    "not be the last. From there the road went on, through the hills and by the river, to "
    "the town where their work was waiting for them.\n"
)


def binary_text(text):
    out = bytearray()
    for i, byte in enumerate(text):
        out.append(byte)
        if i % 20 == 0:
            out.append(1)
    return bytes(out)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    files = {
        "text.txt": (TEXT * 6).encode(),
        "binary-text.txt": binary_text((TEXT * 6).encode()),
        "mz.exe": calls(b"MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xff\xff\x00\x00" + bytes(48), 2048),
        "elf": elf(2048),
        "plain.bin": bytes((i * 7 + (i >> 5) * 13) & 0xFF for i in range(1024)),
        "bilevel.pbm": bytes(((i // 64) % 3 == 0) * (0xFF if (i % 64) < 20 else 0x0F) for i in range(513216)),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
