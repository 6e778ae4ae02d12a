#!/usr/bin/env python3
"""Draws the pictures of the restminder installer: the side picture of the welcome and
finish pages, the small banner of the other pages, the billboard shown while the files
install, and the setup program's icon. Plain Python, no imaging library: every picture is
a colour gradient with a clock face on it (the reminder's own sign), written as a 24-bit
.BMP file (the icon as a 32-bit one, with its mask).

  python3 make_art.py [FOLDER]     writes side.bmp, banner.bmp, billboard.bmp and
                                   restminder.ico into FOLDER (default: this folder)
"""
import math
import os
import struct
import sys

TOP = (32, 120, 150)      # teal
BOTTOM = (18, 40, 90)     # night blue
FACE = (250, 250, 244)
RIM = (240, 170, 40)      # amber
HANDS = (30, 40, 60)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def canvas(width, height):
    return [[mix(TOP, BOTTOM, y / max(1, height - 1)) for _ in range(width)] for y in range(height)]


def blend(pixels, x, y, colour, cover):
    if 0 <= y < len(pixels) and 0 <= x < len(pixels[0]) and cover > 0:
        pixels[y][x] = mix(pixels[y][x], colour, min(1.0, cover))


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def clock(pixels, cx, cy, r, hour=10, minute=10):
    """A clock face of radius r at (cx, cy), antialiased by distance."""
    rim = max(1.5, r * 0.12)
    hands = [(hour % 12 / 12 + minute / 720, 0.5, max(1.2, r * 0.09)),
             (minute / 60, 0.78, max(1.0, r * 0.06))]
    for y in range(int(cy - r - 2), int(cy + r + 3)):
        for x in range(int(cx - r - 2), int(cx + r + 3)):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            blend(pixels, x, y, FACE, r - rim - d + 0.5)
            blend(pixels, x, y, RIM, min(r - d + 0.5, d - (r - rim) + 0.5))
            for i in range(12):
                a = i * math.pi / 6
                ox, oy = cx + math.sin(a) * (r - rim * 2.2), cy - math.cos(a) * (r - rim * 2.2)
                blend(pixels, x, y, HANDS, max(0.8, r * 0.05) - math.hypot(x + 0.5 - ox, y + 0.5 - oy) + 0.5)
            for turn, length, width in hands:
                a = turn * 2 * math.pi
                ex, ey = cx + math.sin(a) * r * length, cy - math.cos(a) * r * length
                blend(pixels, x, y, HANDS, width - segment_distance(x + 0.5, y + 0.5, cx, cy, ex, ey) + 0.5)


def waves(pixels, y0, amplitude, colour, strength):
    """Soft horizontal waves: the calm of a rest."""
    width = len(pixels[0])
    for k in range(3):
        for x in range(width):
            yc = y0 + k * amplitude * 2.2 + math.sin(x / width * 2 * math.pi * 1.5 + k) * amplitude
            for y in range(int(yc - 2), int(yc + 3)):
                blend(pixels, x, y, colour, strength * (1.5 - abs(y + 0.5 - yc)))


def write_bmp(path, pixels):
    height, width = len(pixels), len(pixels[0])
    stride = (width * 3 + 3) & ~3
    rows = b''.join(bytes(c for p in row for c in (p[2], p[1], p[0])).ljust(stride, b'\0') for row in reversed(pixels))
    header = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(rows), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + rows)


def icon_image(size):
    """One icon image: 32-bit pixels with alpha (the clock alone) and its AND mask."""
    pixels = [[None] * size for _ in range(size)]
    alpha = [[0.0] * size for _ in range(size)]
    c = size / 2
    r = size / 2 - 0.5
    face = [[(0, 0, 0)] * size for _ in range(size)]
    clock(face, c, c, r)
    for y in range(size):
        for x in range(size):
            d = math.hypot(x + 0.5 - c, y + 0.5 - c)
            alpha[y][x] = max(0.0, min(1.0, r - d + 0.5))
            pixels[y][x] = face[y][x]
    xor = b''.join(bytes((p[2], p[1], p[0], int(a * 255))) for row_p, row_a in zip(reversed(pixels), reversed(alpha))
                   for p, a in zip(row_p, row_a))
    mask_stride = ((size + 31) // 32) * 4
    mask = b''
    for row in reversed(alpha):
        bits = 0
        line = bytearray(mask_stride)
        for x, a in enumerate(row):
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(line)
    info = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return info + xor + mask


def write_ico(path, sizes):
    images = [icon_image(s) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, 'wb') as f:
        f.write(out + b''.join(images))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    side = canvas(164, 314)
    waves(side, 230, 6, (120, 200, 210), 0.35)
    clock(side, 82, 110, 52)
    write_bmp(os.path.join(folder, 'side.bmp'), side)
    banner = canvas(64, 52)
    clock(banner, 32, 26, 21)
    write_bmp(os.path.join(folder, 'banner.bmp'), banner)
    board = canvas(360, 200)
    waves(board, 140, 7, (120, 200, 210), 0.35)
    clock(board, 180, 84, 60, hour=3, minute=0)
    write_bmp(os.path.join(folder, 'billboard.bmp'), board)
    write_ico(os.path.join(folder, 'restminder.ico'), [32, 16])


if __name__ == '__main__':
    main()
