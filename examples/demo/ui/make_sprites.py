#!/usr/bin/env python3
"""Draws the demo game's launcher art: the progress screen's background (a harbour at dusk with
a ferry under way) and its logo (a ferry in a round badge). Plain Python, no imaging library:
every pixel is computed here and written as PNG with zlib.

    examples/demo/ui/make_sprites.py [OUT_DIR]      (default: the folder of this script)
"""
import math
import os
import random
import struct
import sys
import zlib


def write_png(path, width, height, rows):
    """rows: one bytes object of RGBA8 per row, top row first."""
    raw = b"".join(b"\x00" + row for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def mix(a, b, t):
    t = min(1.0, max(0.0, t))
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def smooth(e0, e1, x):
    t = min(1.0, max(0.0, (x - e0) / (e1 - e0)))
    return t * t * (3 - 2 * t)


def ridge(x, seed, base, amp):
    """Height of a mountain line at x (0..1), in fractions of the picture's height."""
    h = 0.0
    for k, (f, a) in enumerate(((2.1, 1.0), (5.3, 0.45), (11.7, 0.2), (23.0, 0.08))):
        h += a * math.sin(x * f * math.pi + seed * (k + 1.7))
    return base - amp * h


def background(width, height):
    rnd = random.Random(7)
    stars = {(rnd.randrange(width), rnd.randrange(int(height * 0.45))): rnd.uniform(0.3, 1.0) for _ in range(420)}
    horizon = 0.64
    sun_x, sun_y, sun_r = 0.5, horizon - 0.02, 0.075
    top, upper, low = (14, 18, 48), (58, 44, 102), (246, 142, 92)
    far = [ridge(x / width, 1.3, horizon - 0.06, 0.05) for x in range(width)]
    near = [ridge(x / width, 4.1, horizon - 0.01, 0.035) for x in range(width)]
    aspect = width / height
    rows = []
    for y in range(height):
        v = y / height
        row = bytearray()
        for x in range(width):
            u = x / width
            if v < horizon:
                sky = mix(top, upper, v / (horizon * 0.6)) if v < horizon * 0.6 else \
                    mix(upper, low, (v - horizon * 0.6) / (horizon * 0.4))
                d = math.hypot((u - sun_x) * aspect, v - sun_y)
                glow = math.exp(-d * 6.0) * 0.55
                c = mix(sky, (255, 214, 140), glow)
                if d < sun_r:
                    c = mix(c, (255, 236, 190), smooth(sun_r, sun_r * 0.92, d))
                s = stars.get((x, y))
                if s:
                    c = mix(c, (255, 255, 255), s * (1 - v / horizon))
                if v > far[x]:
                    c = mix(c, (66, 48, 96), 0.92)
                if v > near[x]:
                    c = mix((38, 28, 62), (24, 20, 44), (v - near[x]) / 0.05)
            else:
                w = (v - horizon) / (1 - horizon)
                c = mix((62, 52, 104), (10, 16, 40), w ** 0.7)
                # The sun's path on the water: broken streaks under the sun.
                spread = 0.03 + 0.16 * w
                band = math.exp(-(((u - sun_x) / spread) ** 2))
                ripple = 0.5 + 0.5 * math.sin(y * 0.9 + math.sin(x * 0.05) * 3)
                c = mix(c, (255, 190, 120), band * ripple * (1 - w) * 0.8)
            row += bytes((int(c[0]), int(c[1]), int(c[2]), 255))
        rows.append(row)
    ferry(rows, width, height, cx=0.42, base=horizon + 0.085, size=0.16)
    return rows


def paint(rows, width, x, y, color, alpha):
    if alpha <= 0 or y < 0 or y >= len(rows) or x < 0 or x >= width:
        return
    row = rows[y]
    i = x * 4
    for k in range(3):
        row[i + k] = int(row[i + k] + (color[k] - row[i + k]) * alpha)


def ferry_shape(px, py):
    """The ferry's silhouette in its own units: x -1..1 along the hull, y 0 (waterline) up."""
    hull = 0.0 <= py <= 0.16 and abs(px) <= 0.92 - (0.16 - py) * 0.9 + (0.08 if px > 0 else 0)
    deck1 = 0.16 <= py <= 0.30 and -0.62 <= px <= 0.66
    deck2 = 0.30 <= py <= 0.42 and -0.42 <= px <= 0.40
    funnel = 0.42 <= py <= 0.62 and -0.05 <= px <= 0.13 + (py - 0.42) * 0.2
    return hull or deck1 or deck2 or funnel


def ferry(rows, width, height, cx, base, size):
    """Draws the ferry (dark, with lit windows) into the background at its place."""
    half = size * height * 1.6
    x0, x1 = int(cx * width - half), int(cx * width + half)
    y1 = int(base * height)
    y0 = int(y1 - size * height * 0.7)
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            hits = 0
            for sx, sy in ((0.25, 0.25), (0.75, 0.25), (0.25, 0.75), (0.75, 0.75)):
                px = ((x + sx) - cx * width) / half
                py = (y1 - (y + sy)) / (size * height)
                hits += ferry_shape(px, py)
            if hits:
                paint(rows, width, x, y, (18, 16, 32), hits / 4)
            px = (x + 0.5 - cx * width) / half
            py = (y1 - (y + 0.5)) / (size * height)
            lit = (0.21 <= py <= 0.25 or 0.34 <= py <= 0.38) and math.sin(px * 60) > 0.2 and \
                (ferry_shape(px, py + 0.05) and ferry_shape(px, py - 0.05))
            if lit:
                paint(rows, width, x, y, (255, 210, 120), 0.9)


def logo(size):
    rows = [bytearray(size * 4) for _ in range(size)]
    c = size / 2
    r_out, r_ring, r_in = size * 0.48, size * 0.44, size * 0.41
    for y in range(size):
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sx, sy in ((0.25, 0.25), (0.75, 0.25), (0.25, 0.75), (0.75, 0.75)):
                fx, fy = x + sx, y + sy
                d = math.hypot(fx - c, fy - c)
                if d > r_out:
                    continue
                if d > r_ring:
                    col = (250, 222, 160)
                elif d > r_in:
                    col = (22, 40, 86)
                else:
                    # Inside the badge: dusk sky over the sea, the ferry in front.
                    v = (fy - (c - r_in)) / (2 * r_in)
                    col = mix((36, 70, 150), (250, 150, 96), v / 0.62) if v < 0.62 else \
                        mix((30, 90, 160), (14, 40, 96), (v - 0.62) / 0.38)
                    if v >= 0.62 and math.sin(fx * 0.12 + math.sin(fy * 0.2) * 2) > 0.75 and v < 0.85:
                        col = mix(col, (180, 220, 255), 0.5)
                    px = (fx - c) / (r_in * 0.78)
                    py = ((c + r_in * 0.28) - fy) / (r_in * 0.55)
                    if ferry_shape(px, py):
                        col = (250, 248, 240) if py > 0.16 else (200, 40, 48)
                        if 0.42 <= py <= 0.62:
                            col = (236, 170, 40)
                        if (0.21 <= py <= 0.26 or 0.34 <= py <= 0.38) and math.sin(px * 40) > 0.3 and \
                                ferry_shape(px, py + 0.05) and ferry_shape(px, py - 0.05):
                            col = (40, 70, 130)
                for k in range(3):
                    acc[k] += col[k] / 4
                acc[3] += 0.25
            i = x * 4
            a = acc[3]
            if a > 0:
                rows[y][i:i + 4] = bytes((int(acc[0] / a), int(acc[1] / a), int(acc[2] / a), int(a * 255)))
    return rows


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    w, h = 1280, 720
    write_png(os.path.join(out, "background.png"), w, h, background(w, h))
    write_png(os.path.join(out, "logo.png"), 384, 384, logo(384))


if __name__ == "__main__":
    main()
