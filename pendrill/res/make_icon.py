#!/usr/bin/env python3
"""Draws Pendrill.ico: a launcher arrow on a blue tile, in the thirteen images the program ships.

48, 32, 24 and 16 pixels at 4 and 8 bits per pixel (palette images with a transparency mask), and 256, 48, 32,
24 and 16 pixels at 32 bits (alpha; the 256-pixel image stored as PNG as the shell expects). Run it again after
changing the drawing and commit the result: the build uses the committed icon and needs no Python.
"""
import struct
import sys
import zlib
from pathlib import Path

VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255),
    (0, 255, 255), (255, 255, 255),
]


def palette256():
    colours = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
    colours += [(v * 255 // 39, v * 255 // 39, v * 255 // 39) for v in range(40)]
    return colours[:256]


def draw(size):
    """RGBA rows, top row first: a rounded blue tile with a white arrow pointing right."""
    rows = []
    samples = 4
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    u = (x + (sx + 0.5) / samples) / size
                    v = (y + (sy + 0.5) / samples) / size
                    r, g, b, a = shade(u, v)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            if alpha > 0:
                pixel = tuple(int(round(acc[i] / acc[3])) for i in range(3)) + (int(round(alpha * 255)),)
            else:
                pixel = (0, 0, 0, 0)
            row.append(pixel)
        rows.append(row)
    return rows


def shade(u, v):
    margin, radius = 0.06, 0.18
    # rounded tile
    cx = min(max(u, margin + radius), 1 - margin - radius)
    cy = min(max(v, margin + radius), 1 - margin - radius)
    if (u - cx) ** 2 + (v - cy) ** 2 > radius ** 2:
        return (0, 0, 0, 0.0)
    # arrow: shaft and head
    in_shaft = 0.22 <= u <= 0.58 and 0.42 <= v <= 0.58
    in_head = 0.52 <= u <= 0.80 and abs(v - 0.5) <= (0.80 - u) * 1.05
    if in_shaft or in_head:
        return (255, 255, 255, 1.0)
    top = (40, 110, 210)
    bottom = (15, 55, 140)
    t = v
    return tuple(int(top[i] * (1 - t) + bottom[i] * t) for i in range(3)) + (1.0,)


def nearest(colour, palette):
    return min(range(len(palette)),
               key=lambda i: sum((colour[k] - palette[i][k]) ** 2 for k in range(3)))


def and_mask(rows):
    size = len(rows)
    stride = ((size + 31) // 32) * 4
    out = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, pixel in enumerate(row):
            if pixel[3] < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += bits
    return bytes(out)


def dib(rows, bpp):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bpp, 0, 0, 0, 0, 0, 0)
    if bpp == 32:
        pixels = bytearray()
        for row in reversed(rows):
            for r, g, b, a in row:
                pixels += bytes((b, g, r, a))
        return header + bytes(pixels) + and_mask(rows)
    palette = VGA16 if bpp == 4 else palette256()
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    stride = ((size * bpp + 31) // 32) * 4
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, pixel in enumerate(row):
            index = 0 if pixel[3] < 128 else nearest(pixel, palette)
            if bpp == 8:
                line[x] = index
            else:
                line[x // 2] |= index << (4 if x % 2 == 0 else 0)
        pixels += line
    return header + table + bytes(pixels) + and_mask(rows)


def png(rows):
    size = len(rows)
    raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("Pendrill.ico")
    images = [(s, 4) for s in (48, 32, 24, 16)] + [(s, 8) for s in (48, 32, 24, 16)] + \
             [(s, 32) for s in (256, 48, 32, 24, 16)]
    drawings = {}
    blobs = []
    for size, bpp in images:
        rows = drawings.setdefault(size, draw(size))
        blob = png(rows) if size == 256 else dib(rows, bpp)
        colours = 16 if bpp == 4 else 0
        blobs.append((size, bpp, colours, blob))
    offset = 6 + 16 * len(blobs)
    directory = struct.pack("<HHH", 0, 1, len(blobs))
    data = b""
    for size, bpp, colours, blob in blobs:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, colours, 0, 1, bpp, len(blob), offset)
        offset += len(blob)
        data += blob
    target.write_bytes(directory + data)


if __name__ == "__main__":
    main()
