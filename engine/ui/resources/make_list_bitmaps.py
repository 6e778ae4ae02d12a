#!/usr/bin/env python3
"""Draws the 16 x 16 pictures of the drive list and the folder list as 24-bit .BMP files.

Pure blue (0, 0, 255) is the transparent colour: the lists paint their background there.
Run from this folder to make the files again: python3 make_list_bitmaps.py
"""
import struct

COLOURS = {
    '.': (0, 0, 255),        # transparent
    'k': (0, 0, 0),
    'd': (64, 64, 64),
    'g': (128, 128, 128),
    'l': (192, 192, 192),
    'w': (255, 255, 255),
    'y': (255, 224, 96),
    'o': (200, 160, 32),
    'b': (40, 80, 160),
    'G': (0, 160, 0),
    'r': (200, 0, 0),
    'c': (96, 200, 224),
    'm': (176, 96, 200),
}

PICTURES = {
    # 2: removable (a floppy disc)
    'drive_removable.bmp': """
................
..kkkkkkkkkkkk..
..kbbwwwwwwbbk..
..kbbwwwwwwbbk..
..kbbwwwwwwbbk..
..kbbwwwwwwbbk..
..kbbbbbbbbbbk..
..kbbbbbbbbbbk..
..kbbllllllbbk..
..kbbllddllbbk..
..kbbllddllbbk..
..kbbllllllbbk..
..kkkkkkkkkkkk..
................
................
................""",
    # 3: fixed (a hard disk with its light)
    'drive_fixed.bmp': """
................
................
................
................
..kkkkkkkkkkkk..
.kllllllllllllk.
.kwwwwwwwwwwwlk.
.kwllllllllllgk.
.kwllllllllllgk.
.kwlGGlllllllgk.
.kwllllllllllgk.
.kggggggggggggk.
..kkkkkkkkkkkk..
................
................
................""",
    # 4: network (the drive on a cable)
    'drive_network.bmp': """
................
..kkkkkkkkkkkk..
.kllllllllllllk.
.kwwwwwwwwwwwlk.
.kwllllllllllgk.
.kwlGGlllllllgk.
.kggggggggggggk.
..kkkkkkkkkkkk..
.......kk.......
.......kk.......
.......kk.......
..kkkkkkkkkkkk..
..kccccccccccck.
..kkkkkkkkkkkk..
................
................""",
    # 5: CD-ROM (a silver disc)
    'drive_cdrom.bmp': """
................
.....kkkkkk.....
...kklllwwwkk...
..klllllwwwwck..
..kllllllwwcck..
.klllllkklcccmk.
.kllllk..klccmk.
.kllllk..klmmmk.
.kllllkkkkllmmk.
.kgllllkklllllk.
..kgllllllllllk.
..kggllllllllk..
...kkgggllllkk..
.....kkkkkkk....
................
................""",
    # 6: RAM disk (a memory chip with its pins)
    'drive_ram.bmp': """
................
................
................
..k.k.k.k.k.k...
..k.k.k.k.k.k...
.kkkkkkkkkkkkkk.
.kGGGGGGGGGGGGk.
.kGddGddGddGdGk.
.kGddGddGddGdGk.
.kGGGGGGGGGGGGk.
.kkkkkkkkkkkkkk.
..k.k.k.k.k.k...
..k.k.k.k.k.k...
................
................
................""",
    # 10: a sub-folder (closed)
    'folder_closed.bmp': """
................
................
..kkkkk.........
.kyyyyyk........
.kyyyyyykkkkkkk.
.kwwwwwwwwwwwwok
.kwyyyyyyyyyyyok
.kwyyyyyyyyyyyok
.kwyyyyyyyyyyyok
.kwyyyyyyyyyyyok
.kwyyyyyyyyyyyok
.kwyyyyyyyyyyyok
.kooooooooooooo.
..kkkkkkkkkkkkk.
................
................""",
    # 11: a folder on the current path (open)
    'folder_open.bmp': """
................
................
..kkkkk.........
.kyyyyyk........
.kyyyyyykkkkkk..
.kyyyyyyyyyyyk..
.kyykkkkkkkkkkkk
.kykwwwwwwwwwwwk
.kykyyyyyyyyyyok
.kkyyyyyyyyyyok.
.kkyyyyyyyyyyok.
.kyyyyyyyyyyyok.
.koooooooooook..
..kkkkkkkkkkk...
................
................""",
    # 12: the current folder (open, marked)
    'folder_current.bmp': """
................
..........rr....
..kkkkk...rrr...
.kyyyyyk..rrrr..
.kyyyyyykkrrrrr.
.kyyyyyyyyrrrr..
.kyykkkkkkrrrkkk
.kykwwwwwwrrwwwk
.kykyyyyyyyyyyok
.kkyyyyyyyyyyok.
.kkyyyyyyyyyyok.
.kyyyyyyyyyyyok.
.koooooooooook..
..kkkkkkkkkkk...
................
................""",
}


def write_bmp(name, art):
    rows = [line for line in art.strip('\n').split('\n')]
    assert len(rows) == 16 and all(len(r) == 16 for r in rows), name
    pixels = b''
    for row in reversed(rows):  # bottom-up
        for ch in row:
            r, g, b = COLOURS[ch]
            pixels += bytes((b, g, r))
    header = struct.pack('<IiiHHIIiiII', 40, 16, 16, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    file_header = struct.pack('<2sIHHI', b'BM', 14 + len(header) + len(pixels), 0, 0, 14 + len(header))
    with open(name, 'wb') as f:
        f.write(file_header + header + pixels)


for name, art in PICTURES.items():
    write_bmp(name, art)
