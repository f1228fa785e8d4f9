#!/usr/bin/env python3
"""Draws the wizard's side picture, 150 x 300 pixels: a kestrel hovering over hills at sunset.

Writes it as an 8-bit BMP with run-length coding (BI_RLE8): every row is a few runs of one colour,
so the picture costs a few kilobytes in setup.exe instead of the 135 KB of a plain 24-bit bitmap.
Usage: make_side_picture.py side_picture.bmp
"""
import math
import struct
import sys

WIDTH, HEIGHT = 150, 300
SKY_STEPS = 120

palette = []


def colour(rgb):
    if rgb not in palette:
        palette.append(rgb)
    return palette.index(rgb)


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def sky(y):
    """Night blue at the top, rose in the middle, amber at the horizon."""
    t = min(1.0, y / 250)
    step = round(t * (SKY_STEPS - 1)) / (SKY_STEPS - 1)
    stops = [(0.0, (18, 32, 78)), (0.55, (142, 84, 120)), (0.8, (232, 132, 96)), (1.0, (250, 196, 120))]
    for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
        if step <= t1:
            return mix(c0, c1, (step - t0) / (t1 - t0))
    return stops[-1][1]


def ridge(x, base, waves):
    return base + sum(a * math.sin(x / p + s) for a, p, s in waves)


RIDGES = [  # back to front: (base line, waves, colour)
    (228, [(9, 23, 0.4), (4, 9, 1.3)], (112, 62, 92)),
    (250, [(8, 31, 2.1), (5, 13, 0.2)], (74, 42, 72)),
    (272, [(6, 19, 4.0), (3, 7, 2.5)], (40, 26, 48)),
]
SUN = (104, 214, 21)  # centre x, centre y, radius
BIRD = (40, 30, 44)
BAND = (26, 18, 30)


def point_in_polygon(x, y, points):
    inside = False
    for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            inside = not inside
    return inside


# The kestrel from below, hovering: pointed wings, small head, long tail; centred at (75, 92).
WING = [(4, -6), (18, -13), (34, -17), (50, -22), (56, -22), (44, -12), (30, -4), (14, 4), (5, 6)]
BIRD_PARTS = [WING, [(-x, y) for x, y in WING],
              [(-4, 16), (4, 16), (9, 48), (-9, 48)]]  # tail


def bird(x, y):
    """Colour index of the bird at pixel (x, y), or None."""
    dx, dy = x - 75 + 0.5, y - 92 + 0.5
    if 42 <= dy <= 47 and abs(dx) <= 9:
        if point_in_polygon(dx, dy, BIRD_PARTS[2]):
            return colour(BAND)
    if (dx / 6.5) ** 2 + ((dy - 2) / 17) ** 2 <= 1:  # body
        return colour(BIRD)
    if dx * dx + (dy + 16) ** 2 <= 5.5 ** 2:  # head
        return colour(BIRD)
    if any(point_in_polygon(dx, dy, part) for part in BIRD_PARTS):
        return colour(BIRD)
    return None


def pixel(x, y):
    for base, waves, rgb in reversed(RIDGES):
        if y >= ridge(x, base, waves):
            return colour(rgb)
    found = bird(x, y)
    if found is not None:
        return found
    sx, sy, r = SUN
    d = math.hypot(x - sx, y - sy)
    if d <= r:
        return colour((255, 236, 170))
    if d <= r + 4:
        return colour(mix(sky(y), (255, 220, 150), 0.5))
    return colour(sky(y))


def rle8(rows):
    out = bytearray()
    for row in rows:
        x = 0
        while x < len(row):
            run = 1
            while x + run < len(row) and run < 255 and row[x + run] == row[x]:
                run += 1
            out += bytes((run, row[x]))
            x += run
        out += b"\x00\x00"  # end of line
    out += b"\x00\x01"  # end of bitmap
    return bytes(out)


def main():
    rows = [[pixel(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
    assert len(palette) <= 256
    data = rle8(reversed(rows))  # bottom row first
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 1, len(data), 3780, 3780, len(palette), 0)
    offset = 14 + len(info) + len(colours)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    with open(sys.argv[1], "wb") as f:
        f.write(header + info + colours + data)


if __name__ == "__main__":
    main()
