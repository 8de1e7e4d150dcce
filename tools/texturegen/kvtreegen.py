#!/usr/bin/env python3
"""Paints the base mod's tree images from "data/trees.json": the trunk sheets of the tree blocks,
the crown and branch images (wood drawn from the trunk to every leaf point the file lists) and
the leaf clusters.

Run by hand after changing the trees; the PNGs it writes are committed:
    python3 tools/texturegen/kvtreegen.py [mod folder, default mods/Grovanthel]

Everything loads with scale 2 (one texel = 2 x 2 logical pixels). Layouts in logical pixels:
- trunk sheet "blocks/tree_<name>.png": 160 x 32, five 32 x 32 columns: four bark variants, then
  the base segment with its roots;
- crown and branch images: 280 x 188; the segment's centre is at (140, 172) for a crown and at
  (140, 140) for a branch; the listed points are where leaf clusters are centred;
- leaves: 128 x 128 clusters centred in their image.
"""
import json
import math
import os
import random
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtexturegen import Canvas, shade  # noqa: E402

# Per tree: bark colour, leaf colour.
COLOURS = {
    "oak": ((110, 82, 50), (62, 128, 44)),
    "birch": ((215, 210, 196), (112, 160, 64)),
    "spruce": ((82, 58, 36), (40, 86, 58)),
    "jungle": ((120, 90, 56), (52, 140, 36)),
    "acacia": ((128, 104, 86), (118, 132, 42)),
    "dark_oak": ((60, 44, 26), (34, 82, 28)),
    "cactus": ((70, 132, 60), (96, 168, 80)),
    "tainted": ((88, 70, 108), (120, 70, 150)),
    "palm": ((150, 120, 80), (86, 160, 66)),
    "bare_oak": ((104, 88, 70), (0, 0, 0)),
    "volcano": ((64, 40, 34), (200, 84, 40)),
}


def rng_of(name):
    return random.Random(zlib.crc32(name.encode()))


def trunk_sheet(bark, rng):
    c = Canvas(80, 16)
    for col in range(5):
        for y in range(16):
            for x in range(16):
                edge = x in (0, 15)
                groove = (x + col * 3) % 5 == 0 and rng.random() < 0.8
                f = 0.6 if edge else (0.75 if groove else 0.9 + 0.2 * rng.random())
                if col == 4 and y >= 12 and (x < 2 or x > 13):
                    f = 0.7  # roots spreading at the base
                c.set(col * 16 + x, y, shade(bark, f))
        if col == 4:
            for x in range(16):
                c.set(col * 16 + x, 15, shade(bark, 0.55))
    return c


def line(c, x0, y0, x1, y1, width, colour):
    steps = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
    for s in range(steps + 1):
        t = s / steps
        x, y = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
        w = max(1.0, width * (1 - 0.6 * t))
        for j in range(-int(w), int(w) + 1):
            for i in range(-int(w), int(w) + 1):
                if i * i + j * j <= w * w:
                    c.set(int(x + i), int(y + j), colour)


def wood_image(bark, anchor, points):
    """A 140 x 94 texel image: limbs from the anchor (logical) to each point (logical)."""
    c = Canvas(140, 94)
    ax, ay = anchor[0] / 2, anchor[1] / 2
    for px, py in points:
        line(c, ax, ay, px / 2, py / 2, 3.0, shade(bark, 0.85))
    return c


def leaf_cluster(leaf, rng, sparse):
    c = Canvas(64, 64)
    if leaf == (0, 0, 0):
        return c
    blobs = [(32 + rng.uniform(-12, 12), 32 + rng.uniform(-12, 12), rng.uniform(9, 15)) for _ in range(7 if sparse else 10)]
    for y in range(64):
        for x in range(64):
            inside = any((x - bx) ** 2 + (y - by) ** 2 <= r * r for bx, by, r in blobs)
            if inside and rng.random() > 0.08:
                light = 1.15 - (y / 64) * 0.4
                c.set(x, y, shade(leaf, light * (0.8 + 0.3 * rng.random())))
    return c


def main():
    mod = sys.argv[1] if len(sys.argv) > 1 else "mods/Grovanthel"
    with open(os.path.join(mod, "data", "trees.json")) as f:
        trees = json.load(f)
    textures = os.path.join(mod, "textures")
    for element in trees:
        for name, tree in element.items():
            bark, leaf = COLOURS[name]
            rng = rng_of(name)
            trunk_sheet(bark, rng).save(os.path.join(textures, "blocks", "tree_" + name + ".png"))
            for key, anchor in (("crowns", (140, 172)), ("branches", (140, 140))):
                for entry in tree.get(key, []):
                    points = [tuple(p) for p in entry[1:]]
                    wood_image(bark, anchor, points).save(os.path.join(textures, entry[0]))
            done = set()
            for i, path in enumerate(tree.get("leafs", [])):
                if path in done:
                    continue
                done.add(path)
                leaf_cluster(leaf, rng, i >= 3).save(os.path.join(textures, path))


if __name__ == "__main__":
    main()
