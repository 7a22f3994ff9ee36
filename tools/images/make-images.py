#!/usr/bin/env python3
"""Draws the app's simple images (dial, level bars, favourites strip, tips and playback
buttons) as PNG files into Classes/Resources/Images. Plain Python: no imaging library."""
import math
import os
import struct
import sys
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Classes", "Resources", "Images")


def write_png(name, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            r, g, b, a = pixel(x, y)
            rows += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(png)


def clamp(v):
    return max(0, min(255, int(v)))


def slider(x, y):
    # Ridges every 5 points, lit on their left edge.
    phase = x % 5
    base = 70 if phase in (0, 1) else (40 if phase == 2 else 25)
    return (base, base, base, 255)


def gradient(x, y, w=220, h=56):
    edge = min(x, w - 1 - x) / (w / 2)
    shade = 1 - min(1, edge * 2.2)
    return (0, 0, 0, clamp(230 * shade))


def recess(left):
    def pixel(x, y, w=44, h=56):
        dx = (x - (w - 1) / 2) / (w / 2)
        dy = (y - (h - 1) / 2) / (h / 2)
        d = math.hypot(dx, dy)
        if d > 0.95:
            return (0, 0, 0, 0)
        v = 50 + 40 * (dy if left else dy)
        # An arrow pointing outwards.
        ax = -dx if left else dx
        if 0.0 < ax < 0.45 and abs(dy) < (0.45 - ax) * 0.9:
            return (120, 200, 110, 255)
        return (clamp(v), clamp(v), clamp(v + 5), 255)
    return pixel


def bars(color, top):
    # The layer is 96 high and slides through a 48-point window: the half nearest the centre
    # gap fills the window up to half level, the far half then brightens it from the centre out.
    hot = tuple(min(255, int(c * 0.5 + 255 * 0.5)) for c in color)

    def pixel(x, y):
        inside = y % 8
        lit = inside < 6 if top else inside >= 2
        if x % 25 >= 22 or not lit:
            return (0, 0, 0, 0)
        far = y >= 48 if top else y < 48
        return (hot if far else color) + (255,)
    return pixel


def faves(color):
    def pixel(x, y, w=308, h=174):
        border = x < 3 or y < 3 or x >= w - 3 or y >= h - 3
        midline = abs(x - w // 2) < 1 or abs(y - h // 2) < 1
        if border or midline:
            return color + (255,)
        return (10, 14, 10, 235)
    return pixel


def flat(color, alpha=255):
    return lambda x, y: color + (alpha,)


def play(x, y, w=36, h=36):
    if x >= 10 and abs(y - h / 2) < (x - 10) * 0.6 and x < 30:
        return (0, 0, 0, 0)
    if x >= 10 and x < 30 and abs(y - h / 2) < (30 - x) * 0.6:
        return (240, 240, 240, 255)
    return (0, 0, 0, 0)


def pause(x, y):
    if 8 <= y < 28 and (10 <= x < 16 or 20 <= x < 26):
        return (240, 240, 240, 255)
    return (0, 0, 0, 0)


def tip(n):
    colors = [(40, 110, 60), (120, 90, 30), (40, 70, 130), (110, 40, 90), (60, 60, 60)]
    c = colors[(n - 1) % len(colors)]
    return lambda x, y: tuple(clamp(v * (0.6 + 0.4 * y / 200)) for v in c) + (255,)


def text_button(color):
    def pixel(x, y, w=80, h=30):
        if x < 2 or y < 2 or x >= w - 2 or y >= h - 2:
            return color + (255,)
        return (20, 20, 20, 255)
    return pixel


def main():
    os.makedirs(OUT, exist_ok=True)
    write_png("slider.png", 220, 56, slider)
    write_png("slider_gradient.png", 220, 56, gradient)
    write_png("recess_lt_pub.png", 44, 56, recess(True))
    write_png("recess_rt_pub.png", 44, 56, recess(False))
    for name, color in (("amber", (255, 176, 0)), ("green", (70, 220, 90)), ("friends", (80, 170, 255))):
        write_png("12x48_%s_t.png" % name, 300, 96, bars(color, True))
        write_png("12x48_%s_b.png" % name, 300, 96, bars(color, False))
    write_png("faves_amber.png", 308, 174, faves((255, 176, 0)))
    write_png("faves_grn.png", 308, 174, faves((70, 220, 90)))
    write_png("IndicatorOwnerPublic.png", 60, 12, flat((255, 200, 40)))
    for n in (1, 2, 3):
        write_png("Tips%d.png" % n, 280, 200, tip(n))
    write_png("TipsShow.png", 80, 30, text_button((70, 220, 90)))
    write_png("TipsNoShow.png", 80, 30, text_button((120, 120, 120)))
    write_png("TipsNext.png", 80, 30, text_button((80, 170, 255)))
    write_png("TipsExit.png", 80, 30, text_button((230, 60, 60)))
    write_png("PlayButtonImage.png", 36, 36, play)
    write_png("PauseButtonImage.png", 36, 36, pause)
    write_png("blank.png", 1, 1, flat((0, 0, 0), 0))
    return 0


if __name__ == "__main__":
    sys.exit(main())
