#!/usr/bin/env python3
"""Packs PNG pictures into one Windows icon file, each kept as PNG (Windows reads them so since Vista).
   ico.py OUT.ico IN.png…"""
import struct
import sys

out, pngs = sys.argv[1], sys.argv[2:]
images = [open(p, "rb").read() for p in pngs]
head = struct.pack("<HHH", 0, 1, len(images))
entries, offset = b"", 6 + 16 * len(images)
for path, data in zip(pngs, images):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"ico.py: not a PNG file: {path}")
    width, height = struct.unpack(">II", data[16:24])
    # 0 stands for 256 pixels.
    entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
with open(out, "wb") as f:
    f.write(head + entries + b"".join(images))
