#!/usr/bin/env python3
"""Draws the window icon, a small green turtle seen from above, and writes it
as a 32 x 32 BMP with 8 bits per pixel and a 256-colour palette.

Palette index 0 is the background; the program makes it transparent.
Run from anywhere: python3 res/make_icon.py
"""
import os
import struct

SIZE = 32
BACKGROUND, OUTLINE, SHELL_DARK, SHELL, SHELL_LIGHT, SKIN, SKIN_DARK, EYE = range(8)
NAMED = [
    (255, 0, 255),   # background (transparent)
    (16, 24, 16),    # outline
    (30, 90, 40),    # shell seams
    (60, 150, 60),   # shell
    (130, 200, 100), # shell plates
    (200, 190, 110), # skin
    (150, 130, 70),  # skin shade
    (0, 0, 0),       # eyes
]


def palette():
    colours = list(NAMED)
    # The rest: a 6 x 6 x 6 colour cube and a grey ramp, so all 256 entries are used.
    for r in range(6):
        for g in range(6):
            for b in range(6):
                colours.append((r * 51, g * 51, b * 51))
    while len(colours) < 256:
        level = (len(colours) - 224) * 8
        colours.append((level, level, level))
    return colours[:256]


def inside_ellipse(x, y, cx, cy, rx, ry):
    return ((x + 0.5 - cx) / rx) ** 2 + ((y + 0.5 - cy) / ry) ** 2 <= 1.0


def draw():
    pixels = [[BACKGROUND] * SIZE for _ in range(SIZE)]

    def ellipse(cx, cy, rx, ry, fill):
        for y in range(SIZE):
            for x in range(SIZE):
                if inside_ellipse(x, y, cx, cy, rx + 1, ry + 1) and pixels[y][x] == BACKGROUND:
                    pixels[y][x] = OUTLINE
        for y in range(SIZE):
            for x in range(SIZE):
                if inside_ellipse(x, y, cx, cy, rx, ry):
                    pixels[y][x] = fill

    # Legs, tail and head first, so the shell covers where they join it.
    for cx, cy in ((8, 11), (24, 11), (8, 24), (24, 24)):
        ellipse(cx, cy, 2.6, 2.2, SKIN)
    ellipse(16, 28.5, 1.6, 2.2, SKIN_DARK)
    ellipse(16, 5.5, 3.2, 3.4, SKIN)
    pixels[4][14] = EYE
    pixels[4][17] = EYE

    ellipse(16, 17.5, 9.2, 10.2, SHELL)
    # Plates: a centre plate and a ring of six around it, with darker seams.
    for cx, cy, rx, ry in ((16, 17.5, 3.2, 3.6), (16, 10.5, 2.6, 2.0), (16, 24.5, 2.6, 2.0),
                           (10.5, 14, 2.0, 2.4), (21.5, 14, 2.0, 2.4),
                           (10.5, 21, 2.0, 2.4), (21.5, 21, 2.0, 2.4)):
        for y in range(SIZE):
            for x in range(SIZE):
                if pixels[y][x] != SHELL:
                    continue
                if inside_ellipse(x, y, cx, cy, rx, ry):
                    pixels[y][x] = SHELL_LIGHT
                elif inside_ellipse(x, y, cx, cy, rx + 0.9, ry + 0.9):
                    pixels[y][x] = SHELL_DARK
    return pixels


def write_bmp(path, pixels, colours):
    row_bytes = (SIZE + 3) // 4 * 4
    image = b"".join(bytes(row) + bytes(row_bytes - SIZE) for row in reversed(pixels))
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in colours)
    offset = 14 + 40 + len(table)
    header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 8, 0, len(image), 2835, 2835, 256, 0)
    with open(path, "wb") as out:
        out.write(header + info + table + image)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    write_bmp(os.path.join(here, "zarkel_icon.bmp"), draw(), palette())
