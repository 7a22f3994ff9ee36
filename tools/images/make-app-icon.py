#!/usr/bin/env python3
"""Draws the app's icon, for the window, the tray and the desktop entry, as PNG files of the
usual icon sizes into Classes/Resources/Images/AppIcon (zelk-<size>.png), with the PNG writer of
make-images.py: the talk button's green ring round a microphone on a dark rounded square."""
import math
import os
import runpy
import sys

_images = runpy.run_path(os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-images.py"),
                         run_name="make_images")
write_png, clamp = _images["write_png"], _images["clamp"]

SIZES = (16, 24, 32, 48, 64, 128, 256)
GREEN = (48, 230, 120)
# Samples per pixel along each axis: the edges are smoothed by coverage.
GRID = 4


def inside_rounded_square(u, v, radius):
    # u, v in [0, 1]; the square's corners rounded with the radius.
    cu = min(max(u, radius), 1 - radius)
    cv = min(max(v, radius), 1 - radius)
    return math.hypot(u - cu, v - cv) <= radius


def shape(u, v):
    """The colour at a point of the unit square, or None outside the icon."""
    if not inside_rounded_square(u, v, 0.2):
        return None
    d = math.hypot(u - 0.5, v - 0.5)
    # The ring of the talk button, lit from above.
    if 0.34 <= d <= 0.43:
        light = 0.65 + 0.35 * (1 - v)
        return tuple(c * light for c in GREEN)
    # The microphone: a capsule, its cradle and its stand.
    body = abs(u - 0.5) <= 0.085 and 0.25 <= v <= 0.55
    body = body and (v >= 0.335 or math.hypot(u - 0.5, v - 0.335) <= 0.085)
    body = body and (v <= 0.465 or math.hypot(u - 0.5, v - 0.465) <= 0.085)
    cradle_distance = math.hypot(u - 0.5, v - 0.47)
    cradle = v >= 0.47 and 0.13 <= cradle_distance <= 0.17
    stand = abs(u - 0.5) <= 0.025 and 0.63 <= v <= 0.72 or abs(u - 0.5) <= 0.1 and 0.70 <= v <= 0.74
    if body or cradle or stand:
        return (235, 235, 235)
    # The dark face, a little lighter towards its top.
    shade = 34 + 22 * (1 - v)
    return (shade, shade, shade + 4)


def icon(size):
    def pixel(x, y):
        total = [0.0, 0.0, 0.0]
        covered = 0
        for i in range(GRID):
            for j in range(GRID):
                colour = shape((x + (i + 0.5) / GRID) / size, (y + (j + 0.5) / GRID) / size)
                if colour is not None:
                    covered += 1
                    for k in range(3):
                        total[k] += colour[k]
        if covered == 0:
            return (0, 0, 0, 0)
        return tuple(clamp(total[k] / covered) for k in range(3)) + (clamp(255 * covered / GRID ** 2),)
    return pixel


def main():
    folder = os.path.join(_images["OUT"], "AppIcon")
    os.makedirs(folder, exist_ok=True)
    for size in SIZES:
        write_png(os.path.join("AppIcon", "zelk-%d.png" % size), size, size, icon(size))
    return 0


if __name__ == "__main__":
    sys.exit(main())
