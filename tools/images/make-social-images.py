#!/usr/bin/env python3
"""Draws the friends screens' simple images (disclosure arrows, friend-type icons, the search
matches header, the empty ignore list) as PNG files into Classes/Resources/Images, with the PNG
writer of make-images.py."""
import math
import os
import runpy

_images = runpy.run_path(os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-images.py"),
                         run_name="make_images")
write_png, clamp = _images["write_png"], _images["clamp"]


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def chevron(colour):
    def pixel(x, y):
        d = min(segment_distance(x + 0.5, y + 0.5, 3, 2, 9, 8), segment_distance(x + 0.5, y + 0.5, 9, 8, 3, 14))
        alpha = clamp(255 * (2.0 - d))
        return colour + (alpha,)
    return pixel


def badge_icon(background, letter_mask):
    def pixel(x, y):
        cx, cy = x - 11.5, y - 11.5
        inside = max(abs(cx), abs(cy)) < 11 and math.hypot(max(abs(cx) - 7, 0), max(abs(cy) - 7, 0)) < 4
        if not inside:
            return (0, 0, 0, 0)
        if letter_mask(x, y):
            return (255, 255, 255, 255)
        return background + (255,)
    return pixel


def letter_f(x, y):
    return (12 <= x <= 14 and 6 <= y <= 21) or (12 <= x <= 18 and 5 <= y <= 7) or (9 <= x <= 17 and 11 <= y <= 13)


def letter_z(x, y):
    if 6 <= x <= 17 and (5 <= y <= 7 or 16 <= y <= 18):
        return True
    return 8 <= y <= 15 and abs((17 - (y - 8) * 11 / 7) - x) < 1.6


def header(x, y):
    v = 58 - y * 1.6
    return (clamp(v), clamp(v), clamp(v + 4), 255)


def person(x, y):
    cx, cy = x - 31.5, y - 31.5
    if math.hypot(cx, cy + 8) < 10 or (cy > 6 and cy < 22 and math.hypot(cx / 18, (cy - 22) / 16) < 1):
        return (90, 90, 90, 255)
    return (0, 0, 0, 0)


def main():
    write_png("FriendsDisclosureArrow.png", 12, 16, chevron((240, 160, 32)))
    write_png("GrayDisclosureArrow.png", 12, 16, chevron((140, 140, 140)))
    write_png("FriendsFacebookIcon.png", 24, 24, badge_icon((59, 89, 152), letter_f))
    write_png("FriendsZelkIcon.png", 24, 24, badge_icon((200, 130, 20), letter_z))
    write_png("SearchMatchesHeader.png", 320, 23, header)
    write_png("IgnoreListEmpty.png", 64, 64, person)


if __name__ == "__main__":
    main()
