#!/usr/bin/env python3
"""Draws the talk button's built-in picture (button_default_back.png) and the gold rim laid over
a chosen picture while it is cropped (button_rim_gold.png), 130 x 130, with the PNG writer of
make-images.py."""
import importlib.util
import math
import os

_loader = importlib.util.spec_from_file_location(
    "make_images", os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-images.py"))
images = importlib.util.module_from_spec(_loader)
_loader.loader.exec_module(images)
write_png, clamp = images.write_png, images.clamp

SIZE = 130
CENTRE = (SIZE - 1) / 2.0


def default_back(x, y):
    dx, dy = x - CENTRE, y - CENTRE
    r = math.hypot(dx, dy)
    alpha = clamp(255 * (65.0 - r))
    # A brushed dark disc lit from the top left, with a faint ring near its edge.
    light = 1.0 - 0.45 * ((dx + dy) / (2 * 65.0) + 0.5)
    ring = 18 if 52 < r < 55 else 0
    grey = clamp(40 + 70 * light + ring)
    return (grey, clamp(grey * 0.96), clamp(grey * 0.9), alpha)


def rim_gold(x, y):
    r = math.hypot(x - CENTRE, y - CENTRE)
    inner, outer = 58.5, 64.5
    alpha = clamp(255 * min(r - inner + 1.0, outer - r + 1.0, 1.0))
    shade = 0.75 + 0.25 * math.cos((r - inner) / (outer - inner) * math.pi - math.pi / 2)
    return (clamp(235 * shade), clamp(180 * shade), clamp(60 * shade), alpha)


def main():
    write_png("button_default_back.png", SIZE, SIZE, default_back)
    write_png("button_rim_gold.png", SIZE, SIZE, rim_gold)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
