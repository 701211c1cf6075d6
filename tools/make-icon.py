#!/usr/bin/env python3
"""Writes the program's window icon, resources/rurereved.ive: a Windows icon
(.ico layout) holding 16x16 and 32x32 images with alpha.

The picture: a current loop (an orange ring with a gap and an arrow head)
around a white dot, on a dark blue rounded square. Plain Python, no packages.

Usage: python3 tools/make-icon.py [OUTPUT]
"""
import math
import os
import struct
import sys

SIZES = (16, 32)
SUPERSAMPLE = 4  # sub-pixels per axis, for smooth edges

BACKGROUND = (24, 48, 96)
RING = (255, 160, 32)
DOT = (250, 250, 250)


def shade(u, v):
    """Colour and coverage (0 or 1) at a point of the unit square (u, v in [0, 1])."""
    x, y = u - 0.5, v - 0.5
    corner = 0.14
    # Rounded square: distance outside the inner rectangle must stay below the corner radius.
    dx, dy = max(abs(x) - (0.5 - corner), 0.0), max(abs(y) - (0.5 - corner), 0.0)
    if dx * dx + dy * dy > corner * corner:
        return None
    r = math.hypot(x, y)
    angle = math.degrees(math.atan2(-y, x)) % 360.0
    if r < 0.11:
        return DOT
    if 0.24 < r < 0.36 and not 20.0 < angle < 70.0:
        return RING
    # Arrow head at the end of the ring's gap, pointing along the loop.
    tip = (0.5 + 0.30 * math.cos(math.radians(20)), 0.5 - 0.30 * math.sin(math.radians(20)))
    if abs(u - tip[0]) + abs(v - tip[1]) < 0.12 and v <= tip[1] + 0.02:
        return RING
    return BACKGROUND


def render(size):
    """Rows top to bottom of (r, g, b, a) pixels."""
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            total = [0.0, 0.0, 0.0]
            covered = 0
            for sy in range(n):
                for sx in range(n):
                    colour = shade((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    if colour is not None:
                        covered += 1
                        for c in range(3):
                            total[c] += colour[c]
            if covered:
                rgb = [round(t / covered) for t in total]
                row.append((rgb[0], rgb[1], rgb[2], round(255 * covered / (n * n))))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def bitmap(size):
    """One icon image: BITMAPINFOHEADER, BGRA pixels bottom-up, AND mask."""
    rows = render(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(
        struct.pack("<BBBB", b, g, r, a) for row in reversed(rows) for (r, g, b, a) in row
    )
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:  # transparent for viewers that ignore alpha
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + pixels + bytes(mask)


def icon(sizes):
    images = [bitmap(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "rurereved.ive")
    with open(target, "wb") as f:
        f.write(icon(SIZES))
    print("wrote", os.path.normpath(target))


if __name__ == "__main__":
    main()
