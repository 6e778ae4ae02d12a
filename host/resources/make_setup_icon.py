#!/usr/bin/env python3
# Writes setup.ico, the setup stub's icon: a carton with a blue arrow, in 48, 32 and 16
# pixels. The builder puts an author's images in their places, and gives an image larger
# than its place room of its own.
import struct
import sys


# Four colours and transparency: each image has a 16-colour palette, which keeps every
# setup program small.
PALETTE = [(0, 0, 0), (196, 150, 90), (160, 115, 60), (90, 60, 30), (30, 90, 200)]


def pixel(n, x, yy):
    m = n / 16
    colour = None
    if m * 2 <= x < n - m * 2 and m * 5 <= yy < n - m:
        colour = 1
        if yy < m * 8:
            colour = 2
        if x < m * 2 + 1 or x >= n - m * 2 - 1 or yy < m * 5 + 1 or yy >= n - m - 1:
            colour = 3
    cx = n / 2
    if abs(x - cx + 0.5) < m * 1.5 and yy < m * 7:
        colour = 4
    if m * 6 <= yy < m * 10 and abs(x - cx + 0.5) <= (m * 10 - yy) - 0.5:
        colour = 4
    return colour  # None: transparent


def image(n):
    xor = b''
    mask = b''
    for y in range(n):  # bottom-up rows
        yy = n - 1 - y
        nibbles = []
        bits = []
        for x in range(n):
            colour = pixel(n, x, yy)
            nibbles.append(0 if colour is None else colour)
            bits.append(1 if colour is None else 0)
        row = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, n, 2))
        xor += row + b'\0' * (-len(row) % 4)
        row = bytes(sum(bits[i + k] << (7 - k) for k in range(8)) for i in range(0, n, 8))
        mask += row + b'\0' * (-len(row) % 4)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE + [(0, 0, 0)] * (16 - len(PALETTE)))
    header = struct.pack('<IiiHHIIiiII', 40, n, n * 2, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    return header + palette + xor + mask


sizes = [48, 32, 16]
images = [image(n) for n in sizes]
out = struct.pack('<HHH', 0, 1, len(images))
offset = 6 + 16 * len(images)
for n, data in zip(sizes, images):
    out += struct.pack('<BBBBHHII', n, n, 16, 0, 1, 4, len(data), offset)
    offset += len(data)
out += b''.join(images)
open(sys.argv[1] if len(sys.argv) > 1 else 'setup.ico', 'wb').write(out)
