#!/usr/bin/env python3
"""Draws Halvernik's program icon (two arrows swapping over a blue tile) into Halvernik.ico.

Six 32-bit images, 16 to 256 pixels; the 256-pixel one is stored as PNG, the others as BMP with an AND mask.
Run it again after changing the picture: python3 halvernik/res/make_icon.py
"""
import math
import os
import struct
import zlib

SIZES = (16, 32, 48, 64, 128, 256)
SUPERSAMPLE = 4


def rounded_box(x, y, half, radius):
    """Signed distance to a square of half-width half with rounded corners, centred at 0,0."""
    qx = abs(x) - half + radius
    qy = abs(y) - half + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def arrow(x, y, cy, direction):
    """True inside a horizontal arrow at height cy pointing right (+1) or left (-1)."""
    x *= direction
    shaft = -0.50 <= x <= 0.10 and abs(y - cy) <= 0.075
    head = 0.05 <= x <= 0.52 and abs(y - cy) <= (0.52 - x) * 0.55
    return shaft or head


def colour_at(x, y):
    """RGBA of the picture at x, y in -1..1 (y downwards)."""
    d = rounded_box(x, y, 0.94, 0.28)
    if d > 0:
        return (0, 0, 0, 0)
    if d > -0.06:
        return (20, 52, 96, 255)  # rim
    if arrow(x, y, -0.28, +1) or arrow(x, y, 0.28, -1):
        return (255, 255, 255, 255)
    shade = (y + 1.0) / 2.0  # lighter at the top
    return (int(40 + 30 * (1 - shade)), int(110 + 50 * (1 - shade)), int(190 + 50 * (1 - shade)), 255)


def render(size):
    """Rows of RGBA tuples, top row first, averaged over SUPERSAMPLE x SUPERSAMPLE samples."""
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    x = ((px + (sx + 0.5) / n) / size) * 2 - 1
                    y = ((py + (sy + 0.5) / n) / size) * 2 - 1
                    r, g, b, a = colour_at(x, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (n * n)
            if acc[3] > 0:
                row.append((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(alpha)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def bmp_image(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def png_image(rows):
    size = len(rows)
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for pixel in row:
            raw += bytes(pixel)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png_image(rows) if size >= 256 else bmp_image(rows)))
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Halvernik.ico")
    with open(path, "wb") as f:
        f.write(out)
    print(f"{path}: {len(out)} bytes")


if __name__ == "__main__":
    main()
