#!/usr/bin/env python3
"""Writes icon.png beside this script: the patcher's default 48x48 icon,
a blue rounded square with a white downward arrow. Standard library only."""
import os
import struct
import zlib

SIZE = 48
BLUE = (32, 96, 192, 255)
WHITE = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)


def inside_rounded_square(x, y, margin=2, radius=8):
    lo, hi = margin, SIZE - 1 - margin
    if not (lo <= x <= hi and lo <= y <= hi):
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_arrow(x, y):
    shaft = 20 <= x <= 27 and 9 <= y <= 26
    head = 26 <= y <= 38 and abs(x - 23.5) <= 38 - y
    return shaft or head


def pixel(x, y):
    if not inside_rounded_square(x, y):
        return CLEAR
    return WHITE if inside_arrow(x, y) else BLUE


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png():
    rows = b"".join(
        b"\x00" + bytes(c for x in range(SIZE) for c in pixel(x, y)) for y in range(SIZE))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "icon.png")
    with open(path, "wb") as out:
        out.write(png())
