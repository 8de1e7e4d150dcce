#!/usr/bin/env python3
"""Paints the weather elements' textures: rain streaks, snow flakes and ash flames of our own
making, laid out the way the client's weather elements cut them.

Run by hand after changing them; the PNGs it writes are committed:
    python3 tools/texturegen/kvweathergen.py [assets folder, default assets_src/assets]

They load with scale 2: one texel covers 2 x 2 logical pixels. Rain: 3 x 30 texels, streak k in
column k, 20 + 5 k texels long (the element cuts 2 x (40 + 10 k) logical pixels). Snow and flame:
16 x 4 texels, four pictures of 4 x 4 side by side.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtexturegen import Canvas, seeded  # noqa: E402


def rain():
    c = Canvas(3, 30)
    for k in range(3):
        length = 20 + 5 * k
        for y in range(length):
            # Faint at the tail, bright at the head.
            t = y / max(1, length - 1)
            c.set(k, y, (205, 225, 255, int(90 + 165 * t)))
    return c


def snow():
    c = Canvas(16, 4)
    rng = seeded("snow")
    shapes = [
        [(1, 0), (0, 1), (1, 1), (2, 1), (1, 2)],
        [(1, 1), (2, 1), (1, 2), (2, 2)],
        [(0, 0), (2, 0), (1, 1), (0, 2), (2, 2)],
        [(1, 0), (2, 0), (0, 1), (1, 1), (2, 1), (3, 1), (1, 2), (2, 2), (1, 3), (2, 3)],
    ]
    for v, shape in enumerate(shapes):
        for x, y in shape:
            g = 235 + rng.randint(-10, 10)
            c.set(v * 4 + x, y, (g, g, 255, 255))
    return c


def flame():
    c = Canvas(16, 4)
    rng = seeded("flame")
    for v in range(4):
        for y in range(4):
            for x in range(4):
                d = math.hypot(x - 1.5, y - 1.5 - 0.3 * math.sin(v))
                if d > 1.9 - 0.2 * (v % 2):
                    continue
                core = max(0.0, 1.0 - d / 1.9)
                j = rng.randint(-15, 15)
                c.set(v * 4 + x, y, (255, max(0, min(255, int(90 + 150 * core) + j)), int(30 * core), 255))
    return c


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join("assets_src", "assets")
    out = os.path.join(root, "textures", "weather")
    os.makedirs(out, exist_ok=True)
    for name, paint in (("rain", rain), ("snow", snow), ("flame", flame)):
        paint().save(os.path.join(out, name + ".png"))


if __name__ == "__main__":
    main()
