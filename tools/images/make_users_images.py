#!/usr/bin/python3
"""Draws the users list's pictures (RGBA PNGs) into the folder given: the shading over the list,
the frame of the selected row, and the two friend indicators. Plain Python, no imaging library.

Usage: make_users_images.py FOLDER
"""
import math
import os
import struct
import sys
import zlib


def write_png(path, width, height, pixel):
    rows = b"".join(
        b"\x00" + b"".join(struct.pack("BBBB", *pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
                  + chunk(b"IEND", b""))


def gradient(x, y, height=100):
    # Black at the top and bottom edges, clear across the middle third.
    distance = min(y, height - 1 - y) / (height / 3)
    return (0, 0, 0, int(255 * max(0.0, 1.0 - distance)))


def selector(x, y, width=320, height=24):
    edge = y in (0, height - 1) or x in (0, width - 1)
    return (90, 90, 90, 255) if edge else (0, 0, 0, 0)


def disc(x, y, colour, slash):
    centre, radius = 5.5, 5.0
    distance = math.hypot(x - centre, y - centre)
    if distance > radius:
        return (0, 0, 0, 0)
    if slash and abs((x - centre) - (y - centre)) < 1.2 and distance < radius - 1:
        return (255, 255, 255, 255)
    if distance > radius - 1.5:
        return colour + (255,)
    return colour + (110,)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    write_png(os.path.join(folder, "UsersViewGradient.png"), 320, 100, gradient)
    write_png(os.path.join(folder, "selector.png"), 320, 24, selector)
    write_png(os.path.join(folder, "IndicatorOffline.png"), 12, 12, lambda x, y: disc(x, y, (177, 177, 177), False))
    write_png(os.path.join(folder, "IndicatorIgnoredFriends.png"), 12, 12, lambda x, y: disc(x, y, (220, 40, 40), True))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
