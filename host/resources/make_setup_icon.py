#!/usr/bin/env python3
# Writes setup.ico, the setup stub's icon: a carton with a blue arrow, in 48, 32 and 16
# pixels. The 48-pixel image is padded to 65536 bytes, so that the builder can put an
# author's icon of up to that size (a 256 x 256 PNG image) in its place.
import struct
import sys

PADDED = 65536


def image(n):
    rows = []
    for y in range(n):  # bottom-up rows
        yy = n - 1 - y
        row = b''
        for x in range(n):
            m = n / 16
            a = r = g = b = 0
            if m * 2 <= x < n - m * 2 and m * 5 <= yy < n - m:
                a, (r, g, b) = 255, (196, 150, 90)
                if yy < m * 8:
                    r, g, b = 160, 115, 60
                if x < m * 2 + 1 or x >= n - m * 2 - 1 or yy < m * 5 + 1 or yy >= n - m - 1:
                    r, g, b = 90, 60, 30
            cx = n / 2
            if abs(x - cx + 0.5) < m * 1.5 and yy < m * 7:
                a, (r, g, b) = 255, (30, 90, 200)
            if m * 6 <= yy < m * 10 and abs(x - cx + 0.5) <= (m * 10 - yy) - 0.5:
                a, (r, g, b) = 255, (30, 90, 200)
            row += struct.pack('<BBBB', b, g, r, a)
        rows.append(row)
    xor = b''.join(rows)
    mask = b'\0' * (((n + 31) // 32) * 4 * n)
    header = struct.pack('<IiiHHIIiiII', 40, n, n * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + xor + mask


sizes = [48, 32, 16]
images = [image(n) for n in sizes]
images[0] += b'\0' * (PADDED - len(images[0]))
out = struct.pack('<HHH', 0, 1, len(images))
offset = 6 + 16 * len(images)
for n, data in zip(sizes, images):
    out += struct.pack('<BBBBHHII', n, n, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
out += b''.join(images)
open(sys.argv[1] if len(sys.argv) > 1 else 'setup.ico', 'wb').write(out)
