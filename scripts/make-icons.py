#!/usr/bin/env python3
"""Draws the program's icons (folder decorations and the application icon)
into src/app/data as PNG-in-ICO files. Run it again after changing a colour."""
import os
import struct
import zlib

SIZE = 32
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "app", "data")


def png(pixels):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(image):
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    return struct.pack("<HHH", 0, 1, 1) + entry + image


def folder(body, tab, mark=None):
    clear = (0, 0, 0, 0)
    pixels = [[clear] * SIZE for _ in range(SIZE)]
    for y in range(6, 10):
        for x in range(3, 14):
            pixels[y][x] = tab + (255,)
    for y in range(9, 28):
        for x in range(2, 30):
            pixels[y][x] = body + (255,)
    if mark:
        for y in range(15, 23):
            for x in range(12, 20):
                pixels[y][x] = mark + (255,)
    return pixels


def write(name, pixels):
    path = os.path.join(ROOT, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(ico(png(pixels)))


AMBER, AMBER_TAB = (232, 176, 64), (200, 140, 40)
GREY, GREY_TAB = (170, 170, 170), (130, 130, 130)
BLUE, BLUE_TAB = (90, 150, 220), (60, 110, 180)
TEAL = (20, 130, 140)
WHITE = (250, 250, 250)

for style in ("xp", "vista"):
    write(f"{style}/folder.ico", folder(AMBER, AMBER_TAB, TEAL))
    write(f"{style}/folderReadOnly.ico", folder(GREY, GREY_TAB, TEAL))
    write(f"{style}/folderMeta.ico", folder(BLUE, BLUE_TAB, WHITE))
write("defaultSpacesFolder.ico", folder(AMBER, AMBER_TAB))
write("Korvalink2.ico", folder(TEAL, TEAL, WHITE))
