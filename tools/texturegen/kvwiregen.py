#!/usr/bin/env python3
"""Paints the four wire sheets of the base assets, "textures/wire/<colour>_wire.png": 64 x 64 pixels,
4 x 4 cells of 16 x 16. The wire layer picks a cell by the unit's neighbour mask for the colour
(1 left, 2 up, 4 down, 8 right neighbour wired alike) through the table CELL_OF_MASK below; the
cell shows a knot in the unit's middle with an arm towards each neighbour of its mask.

Run by hand after changing it; the PNGs it writes are committed:
    python3 tools/texturegen/kvwiregen.py
"""
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "assets_src", "assets", "textures", "wire")

# The cell of each neighbour mask (as the wire layer reads it).
CELL_OF_MASK = [0, 5, 7, 8, 6, 10, 2, 14, 4, 1, 9, 12, 11, 13, 15, 3]
COLOURS = {
    "red_wire": (214, 48, 40),
    "green_wire": (52, 180, 64),
    "blue_wire": (48, 96, 220),
    "yellow_wire": (232, 200, 40),
}
CELL = 16


def png(path, w, h, px):
    raw = b"".join(b"\x00" + b"".join(struct.pack("4B", *px[y][x]) for x in range(w)) for y in range(h))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def shade(c, k):
    return tuple(max(0, min(255, int(v * k))) for v in c) + (255,)


def paint_cell(px, ox, oy, mask, colour):
    # The wire is 4 pixels wide (rows/columns 6-9) with a one-pixel dark rim and a light core line.
    inside = set()
    for y in range(5, 11):
        for x in range(5, 11):
            inside.add((x, y))
    arms = [(1, range(0, 6), range(6, 10)), (8, range(10, 16), range(6, 10)),
            (2, range(6, 10), range(0, 6)), (4, range(6, 10), range(10, 16))]
    for bit, xs, ys in arms:
        if mask & bit:
            for y in ys:
                for x in xs:
                    inside.add((x, y))
    for (x, y) in inside:
        edge = any((x + dx, y + dy) not in inside and 0 <= x + dx < CELL and 0 <= y + dy < CELL
                   for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
        core = (x in (7, 8) and (y in range(6, 10) or (mask & 6))) or (y in (7, 8) and (x in range(6, 10) or (mask & 9)))
        c = shade(colour, 0.55) if edge else shade(colour, 1.25) if core else shade(colour, 1.0)
        px[oy + y][ox + x] = c


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, colour in COLOURS.items():
        px = [[(0, 0, 0, 0)] * (4 * CELL) for _ in range(4 * CELL)]
        for mask in range(16):
            n = CELL_OF_MASK[mask]
            paint_cell(px, (n % 4) * CELL, (n // 4) * CELL, mask, colour)
        png(os.path.join(OUT, name + ".png"), 4 * CELL, 4 * CELL, px)


if __name__ == "__main__":
    main()
