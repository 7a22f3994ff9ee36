#!/usr/bin/env python3
"""Draws the app's simple images (dial, level bars, favourites strip, tips and playback
buttons, the talk screen's button, rim, hit zones, top bar and top-bar buttons, list
indicators) as PNG files into Classes/Resources/Images. Plain Python: no imaging library."""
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
    # A triangle pointing right, its edges smoothed.
    px, py = x + 0.5, y + 0.5
    d = max(11 - px, abs(py - h / 2) - (29 - px) * 0.55)
    return (240, 240, 240, clamp(255 * (0.5 - d)))


def pause(x, y):
    if 8 <= y < 28 and (10 <= x < 16 or 20 <= x < 26):
        return (240, 240, 240, 255)
    return (0, 0, 0, 0)


def cover(d, edge=1.0):
    # How much of a pixel a shape covers, from the distance to its edge (negative inside).
    return max(0.0, min(1.0, 0.5 - d / edge))


def over(base, color, alpha):
    return tuple(clamp(b + (c - b) * alpha) for b, c in zip(base, color))


def rounded_box(px, py, cx, cy, hw, hh, r):
    # Distance to a rounded rectangle centred on (cx, cy), negative inside.
    qx, qy = abs(px - cx) - hw + r, abs(py - cy) - hh + r
    return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r


def triangle(px, py, tip_x, tip_y, size, pointing):
    # A filled arrow head pointing left (-1) or right (+1): distance, negative inside.
    dx = (tip_x - px) * pointing
    return max(-dx, dx - size, abs(py - tip_y) - (size - dx) * 0.8 + 0) if dx >= 0 else -dx


def dial(px, py, cx, cy):
    # The tuning dial seen from the front: a dark recess with lit ridges every 6 points.
    d = rounded_box(px, py, cx, cy, 100, 24, 8)
    if d > 0.5:
        return None
    ridge = (px - cx) % 6
    shade = 95 if ridge < 1.5 else (55 if ridge < 3 else 30)
    edge = 1 - abs(px - cx) / 100
    shade = shade * (0.35 + 0.65 * edge)
    return (clamp(shade), clamp(shade), clamp(shade + 6)), cover(d)


def tip(n):
    # The tips' pictures: the talk screen's own parts on a dark ground, with the gesture each
    # tip teaches drawn in its view's colour.
    cyan = (48, 255, 254)
    amber = (255, 176, 0)
    white = (235, 235, 235)

    def pixel(x, y, w=280, h=200):
        px, py = x + 0.5, y + 0.5
        color = (16 + int(10 * py / h), 18 + int(10 * py / h), 24 + int(12 * py / h))
        if n in (1, 3):
            part = dial(px, py, w / 2, 128)
            if part:
                color = over(color, part[0], part[1])
            if n == 1:
                # Arrows to either side and a finger dragging the dial.
                for pointing, tip_x in ((-1, 28), (1, w - 28)):
                    dx = (px - tip_x) * -pointing
                    inside = 0 <= dx <= 16 and abs(py - 128) <= dx * 0.75
                    if inside:
                        color = cyan
                color = over(color, white, cover(math.hypot(px - 170, py - 122) - 13))
                color = over(color, (60, 60, 70), cover(abs(math.hypot(px - 170, py - 122) - 13) - 1))
                # A trail of the drag.
                if 118 < px < 158 and abs(py - 122) < 2:
                    color = over(color, cyan, 0.8 * (px - 118) / 40)
                # The frequency above.
                for i, cx in enumerate((110, 140, 170)):
                    for ox in (-8, -4, 0, 4, 8):
                        for oy in (-12, -6, 0, 6, 12):
                            lit = abs(ox) == 8 or abs(oy) == 12 if i > 0 else ox == 0
                            if lit:
                                color = over(color, cyan, cover(math.hypot(px - cx - ox, py - 52 - oy) - 1.6))
            else:
                # A padlock over the dial and a finger resting on it.
                body = rounded_box(px, py, w / 2, 60, 22, 17, 4)
                color = over(color, amber, cover(body))
                shackle = abs(math.hypot(px - w / 2, py - 43) - 13) - 3
                if py < 45:
                    color = over(color, (200, 200, 205), cover(shackle))
                color = over(color, (60, 40, 0), cover(math.hypot(px - w / 2, py - 58) - 4))
                color = over(color, white, cover(math.hypot(px - w / 2, py - 128) - 13))
                for r in (20, 27):
                    color = over(color, amber, 0.7 * cover(abs(math.hypot(px - w / 2, py - 128) - r) - 1))
        else:
            # The talk button held down, with its voice going out.
            cx, cy = w / 2, 100
            d = math.hypot(px - cx, py - cy)
            color = over(color, (190, 190, 200), cover(abs(d - 62) - 6))
            color = over(color, (0, 150, 150), cover(d - 54))
            color = over(color, cyan, cover(abs(d - 54) - 2))
            mic = rounded_box(px, py, cx, cy - 10, 11, 20, 11)
            color = over(color, (225, 245, 245), cover(mic))
            stand = abs(math.hypot(px - cx, py - (cy - 2)) - 19) - 2
            if py > cy - 2:
                color = over(color, (225, 245, 245), cover(stand))
            if abs(px - cx) < 2 and cy + 17 < py < cy + 28:
                color = (225, 245, 245)
            for r in (74, 86, 98):
                arc = abs(d - r) - 1.5
                if abs(py - cy) < (r - 60) * 0.9 and abs(px - cx) > 60:
                    color = over(color, cyan, cover(arc))
        return color + (255,)
    return pixel


def tips_icon(kind):
    # The tips' small button pictures beside their words: a tick box on or off, an arrow, a tick.
    def pixel(x, y, s=20):
        px, py = x + 0.5, y + 0.5
        if kind in ("show", "noshow"):
            box = rounded_box(px, py, 10, 10, 8, 8, 3)
            if kind == "show":
                color = over((0, 0, 0), (58, 111, 176), cover(box))
                edge = (95, 147, 214)
            else:
                color = (0, 0, 0)
                edge = (154, 154, 154)
            alpha = max(cover(box), 0)
            ring = cover(abs(box + 1) - 1)
            color = over(color, edge, ring)
            if kind == "show":
                tick = min(stroke_distance(px, py, 5.5, 10.5, 8.5, 13.5), stroke_distance(px, py, 8.5, 13.5, 14.5, 6.5))
                color = over(color, (255, 255, 255), cover(tick - 1.2))
            return color + (clamp(255 * max(alpha, ring)),)
        if kind == "next":
            d = min(stroke_distance(px, py, 7, 4, 13, 10), stroke_distance(px, py, 13, 10, 7, 16)) - 1.4
            return (95, 170, 255, clamp(255 * cover(d)))
        d = min(stroke_distance(px, py, 4, 10.5, 8, 14.5), stroke_distance(px, py, 8, 14.5, 16, 5.5)) - 1.4
        return (90, 220, 110, clamp(255 * cover(d)))
    return pixel


# ---- The talk screen ----

GREEN = (48, 255, 254)
AMBER = (255, 128, 0)
FRIENDS = (0, 200, 0)
GRAY = (150, 150, 150)
RED = (230, 30, 30)


def talk_button(color, dim=False):
    # A 130-point glass over the talk-button picture: a coloured ring, a light tint inside.
    def pixel(x, y, size=130):
        c = (size - 1) / 2
        d = math.hypot(x - c, y - c)
        if d > 64.5:
            return (0, 0, 0, 0)
        if d > 58:
            shade = 0.55 + 0.45 * (1 - (y / size))
            return tuple(clamp(v * shade) for v in color) + (255,)
        # A highlight across the top third.
        if y < 48 and math.hypot(x - c, y - 60) < 58 and math.hypot(x - c, y + 10) > 58 and not dim:
            return (255, 255, 255, 60)
        return color + (40 if dim else 70,)
    return pixel


def default_back(x, y, size=130):
    # The built-in talk-button picture: a dark disc with grooves and a microphone.
    c = (size - 1) / 2
    d = math.hypot(x - c, y - c)
    if d > 64.5:
        return (0, 0, 0, 0)
    mic_body = abs(x - c) < 11 and 34 <= y <= 74 and (y > 45 or math.hypot(x - c, y - 45) < 11)
    mic_body = mic_body and (y < 63 or math.hypot(x - c, y - 63) < 11)
    cradle = 62 <= y <= 84 and 15.5 < math.hypot(x - c, y - 63) < 19 and y >= 63
    stand = abs(x - c) < 2 and 81 <= y <= 94 or abs(x - c) < 12 and 93 <= y <= 96
    if mic_body or cradle or stand:
        return (215, 215, 215, 255)
    groove = int(d) % 6 == 0
    base = 38 + 30 * (1 - d / 65)
    return (clamp(base - (12 if groove else 0)),) * 3 + (255,)


def rim(color):
    def pixel(x, y, w=180, h=186):
        d = math.hypot(x - (w - 1) / 2, y - (h - 1) / 2)
        if d > 89.5 or d < 64:
            return (0, 0, 0, 0)
        light = 0.45 + 0.55 * (1 - abs(d - 77) / 13) * (1.1 - y / h * 0.6)
        return tuple(clamp(v * light) for v in color) + (255,)
    return pixel


def hit_zone(color):
    # The zone under the talk button: a band curving round the button's lower half.
    def pixel(x, y, w=182, h=120):
        d = math.hypot(x - (w - 1) / 2, y + 10)
        if 78 < d < 118:
            edge = min(d - 78, 118 - d) / 20
            return color + (clamp(90 * min(1, edge)),)
        return (0, 0, 0, 0)
    return pixel


def status_bar(color):
    return lambda x, y: tuple(clamp(v * (0.8 + 0.2 * (1 - y / 20))) for v in color) + (255,)


def gloss(x, y):
    return (255, 255, 255, clamp(50 * (1 - y / 34)))


def icon(kind, color):
    # The 40-point top-bar buttons: a thin circle with a glyph.
    def pixel(x, y, s=40):
        cx, cy = (s - 1) / 2, (s - 1) / 2
        d = math.hypot(x - cx, y - cy)
        ring = 17 < d < 19
        glyph = False
        if kind == "friends":
            glyph = math.hypot(x - 15, y - 15) < 4 or math.hypot(x - 25, y - 15) < 4 \
                or (math.hypot(x - 15, y - 28) < 7 and y < 28) or (math.hypot(x - 25, y - 28) < 7 and y < 28)
        elif kind == "settings":
            angle = math.atan2(y - cy, x - cx)
            tooth = 10 if math.cos(angle * 8) > 0.3 else 8
            glyph = 4 < d < tooth
        elif kind == "audio":
            glyph = (11 <= x <= 16 and 16 <= y <= 23) or (16 <= x <= 23 and abs(y - cy) <= (x - 16) + 3.5) \
                or (abs(math.hypot(x - 22, y - cy) - 8) < 1 and x > 26)
        elif kind == "mwi":
            inside = 10 <= x <= 29 and 13 <= y <= 26
            border = inside and (x in (10, 29) or y in (13, 26))
            fold = inside and abs((y - 13) - abs(x - 19.5) * 0.65) < 0.8
            glyph = border or fold
        elif kind in ("bg_on", "bg_off"):
            moon = math.hypot(x - 19, y - 20) < 9 and math.hypot(x - 23, y - 16) > 7
            glyph = moon if kind == "bg_on" else (moon and (x + y) % 3 == 0)
        if ring or glyph:
            return color + (255,)
        return (0, 0, 0, 0)
    return pixel


def mwi_icon(color):
    # The message-waiting indicator sits in the top-left corner of a 50-point button.
    base = icon("mwi", color)
    return lambda x, y: base(x, y) if x < 40 and y < 40 else (0, 0, 0, 0)


def padlock(x, y):
    body = 7 <= y <= 16 and 0 <= x <= 11
    shackle = y < 8 and 2.5 < math.hypot(x - 5.5, y - 6) < 4.5 and y <= 6 or (y in (6, 7) and x in (1, 2, 9, 10))
    if body:
        return (255, 210, 40, 255) if not (x == 5 or x == 6) or not 10 <= y <= 13 else (60, 40, 0, 255)
    if shackle:
        return (220, 220, 220, 255)
    return (0, 0, 0, 0)


def indicator(color, mark):
    # Small markers of the users list: a disc with a letter-like stroke.
    def pixel(x, y, s=14):
        c = (s - 1) / 2
        d = math.hypot(x - c, y - c)
        if d > 6.5:
            return (0, 0, 0, 0)
        stroke = False
        if mark == "crown":
            stroke = (y == 9 and 3 <= x <= 10) or (5 <= y <= 9 and x in (3, 10, 6, 7) and y >= 9 - (2 if x in (6, 7) else 4))
        elif mark == "a":
            stroke = (x in (4, 9) and 5 <= y <= 10) or (y in (4, 7) and 4 <= x <= 9)
        elif mark == "v":
            stroke = abs(x - c) == round((y - 3) / 2) and 3 <= y <= 10
        elif mark == "slash":
            stroke = abs((x - c) - (y - c)) < 1 and d < 5.5
        if stroke:
            return (255, 255, 255, 255)
        return color + (200,)
    return pixel


def talk_images():
    for name, color in (("green", GREEN), ("amber", AMBER), ("friends", FRIENDS), ("gray", GRAY), ("red", RED)):
        write_png("button_%s.png" % name, 130, 130, talk_button(color))
    write_png("button_friends_offline.png", 130, 130, talk_button((60, 120, 60), True))
    write_png("button_default_back.png", 130, 130, default_back)
    write_png("button_rim_silver.png", 180, 186, rim((200, 200, 210)))
    write_png("button_rim_gold.png", 180, 186, rim((230, 185, 60)))
    write_png("zone_green.png", 182, 120, hit_zone(GREEN))
    write_png("zone_amber.png", 182, 120, hit_zone(AMBER))
    write_png("zone_friends.png", 182, 120, hit_zone(FRIENDS))
    write_png("statusbar_gray.png", 320, 20, status_bar((70, 70, 70)))
    write_png("statusbar_yellow.png", 320, 20, status_bar((200, 170, 20)))
    write_png("statusbar_red.png", 320, 20, status_bar((190, 20, 20)))
    write_png("gloss.png", 320, 34, gloss)
    for mode, color in (("green", GREEN), ("amber", AMBER), ("friends", FRIENDS)):
        write_png("friends_%s.png" % mode, 40, 40, icon("friends", color))
        write_png("settings_%s.png" % mode, 40, 40, icon("settings", color))
        write_png("audio_%s.png" % mode, 40, 40, icon("audio", color))
        write_png("backgrounding_on_%s.png" % mode, 40, 40, icon("bg_on", color))
        write_png("backgrounding_off_%s.png" % mode, 40, 40, icon("bg_off", color))
    for name, color in (("public", GREEN), ("whisper", AMBER), ("friends", FRIENDS)):
        write_png("mwi_%s.png" % name, 50, 50, mwi_icon(color))
    write_png("LockedChannel.png", 12, 17, padlock)
    write_png("IndicatorOwner.png", 14, 14, indicator((200, 150, 0), "crown"))
    write_png("IndicatorAdmin.png", 14, 14, indicator((40, 120, 220), "a"))
    write_png("IndicatorVo.png", 14, 14, indicator((220, 30, 30), "v"))
    write_png("IndicatorIgnoredWhisper.png", 14, 14, indicator((150, 150, 150), "slash"))


def stroke_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def check_box_tick(x, y):
    # The tick of a ticked check box: white, two strokes, smoothed edges.
    px, py = x + 0.5, y + 0.5
    d = min(stroke_distance(px, py, 2.5, 7.5, 5.5, 10.5), stroke_distance(px, py, 5.5, 10.5, 11.5, 3.5))
    return (255, 255, 255, clamp(255 * (2.0 - d)))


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
    write_png("TipsShow.png", 20, 20, tips_icon("show"))
    write_png("TipsNoShow.png", 20, 20, tips_icon("noshow"))
    write_png("TipsNext.png", 20, 20, tips_icon("next"))
    write_png("TipsExit.png", 20, 20, tips_icon("exit"))
    write_png("PlayButtonImage.png", 36, 36, play)
    write_png("PauseButtonImage.png", 36, 36, pause)
    write_png("blank.png", 1, 1, flat((0, 0, 0), 0))
    write_png("CheckBoxTick.png", 14, 14, check_box_tick)
    talk_images()
    return 0


if __name__ == "__main__":
    sys.exit(main())
