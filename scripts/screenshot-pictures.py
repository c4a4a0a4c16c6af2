#!/usr/bin/env python3
"""Writes two 8-bit RGB PNGs of one synthetic scene, as a renderer and its
next version might draw it: in the second the ball has moved a little, the
box is a slightly different red and the floor's stripes are softer.

    scripts/screenshot-pictures.py first.png second.png
"""
import math
import struct
import sys
import zlib

W, H = 640, 400


def scene(variant):
    ball_x = 250 if variant == 0 else 262
    box_red = 200 if variant == 0 else 214
    stripe = 1.0 if variant == 0 else 0.55
    rows = []
    for y in range(H):
        row = bytearray([0])  # filter type None
        for x in range(W):
            if y < 250:  # sky: blue to pale towards the horizon
                t = y / 250.0
                r, g, b = 70 + 120 * t, 120 + 100 * t, 210 + 35 * t
            else:  # floor: stripes fading into the distance
                depth = (y - 250) / 150.0
                wave = 0.5 + 0.5 * math.sin(x / (6 + 30 * depth))
                shade = 95 + 60 * depth + 40 * stripe * wave
                r, g, b = shade, shade * 0.9, shade * 0.75
            # the box
            if 380 <= x < 520 and 170 <= y < 300:
                edge = 380 <= x < 386 or 170 <= y < 176
                r, g, b = (box_red + 30, 90, 70) if edge else (box_red, 60, 50)
            # the ball, lit from the top left
            dx, dy = x - ball_x, y - 230
            d2 = dx * dx + dy * dy
            if d2 < 60 * 60:
                light = max(0.0, 1.0 - ((dx + 25) ** 2 + (dy + 25) ** 2) / (95.0 * 95.0))
                r, g, b = 40 + 200 * light, 150 + 100 * light, 60 + 120 * light
            row += bytes((int(min(255, max(0, v))) for v in (r, g, b)))
        rows.append(bytes(row))
    return b"".join(rows)


def png(path, data):
    def chunk(kind, body):
        typed = kind + body
        return struct.pack(">I", len(body)) + typed + struct.pack(">I", zlib.crc32(typed) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(data, 6)))
        out.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    png(sys.argv[1], scene(0))
    png(sys.argv[2], scene(1))
