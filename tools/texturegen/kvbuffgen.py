#!/usr/bin/env python3
"""Paints the base mod's buff icons and writes its "data/buffs.json": one 16 x 16 icon a buff
(32 logical pixels at scale 2), a tinted rounded badge carrying an 8 x 8 glyph of our own drawing.

Run by hand after changing the list; the files it writes are committed:
    python3 tools/texturegen/kvbuffgen.py [mod folder, default mods/Grovanthel]
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtexturegen import Canvas, mix, shade  # noqa: E402

SIZE = 16

# 8 x 8 glyphs, "#" lit.
GLYPHS = {
    "flame": ["...#....", "..##....", "..###...", ".####.#.", ".######.", "########", ".######.", "..####.."],
    "heart": ["........", ".##..##.", "########", "########", ".######.", "..####..", "...##...", "........"],
    "drop": ["...##...", "...##...", "..####..", ".######.", ".######.", ".######.", "..####..", "........"],
    "up": ["...##...", "..####..", ".######.", "########", "...##...", "...##...", "...##...", "...##..."],
    "down": ["...##...", "...##...", "...##...", "...##...", "########", ".######.", "..####..", "...##..."],
    "skull": [".######.", "########", "#..##..#", "#..##..#", "########", ".######.", ".#.##.#.", ".#.##.#."],
    "eye": ["........", "..####..", ".#....#.", "#..##..#", "#..##..#", ".#....#.", "..####..", "........"],
    "sword": [".......#", "......#.", ".....#..", "....#...", "#..#....", ".##.....", ".##.....", "#..#...."],
    "shield": ["########", "#......#", "#.####.#", "#.####.#", "#.####.#", ".#.##.#.", "..#..#..", "...##..."],
    "star": ["...##...", "...##...", "########", ".######.", "..####..", ".##..##.", ".#....#.", "........"],
    "pick": [".######.", "#......#", "...##...", "...##...", "...##...", "...##...", "...##...", "...##..."],
    "flake": ["#..#..#.", ".#.#.#..", "..###...", "#######.", "..###...", ".#.#.#..", "#..#..#.", "........"],
    "plus": ["...##...", "...##...", "...##...", "########", "########", "...##...", "...##...", "...##..."],
    "minus": ["........", "........", "........", "########", "########", "........", "........", "........"],
    "smile": [".######.", "#......#", "#.#..#.#", "#......#", "#.#..#.#", "#..##..#", "#......#", ".######."],
    "frown": [".######.", "#......#", "#.#..#.#", "#......#", "#..##..#", "#.#..#.#", "#......#", ".######."],
    "spiral": ["########", "#......#", "#.####.#", "#.#..#.#", "#.#.##.#", "#.#....#", "#.######", "#......."],
    "clover": [".##..##.", "########", "########", ".######.", ".######.", "########", "########", ".##.##.."],
    "wave": ["........", ".##..##.", "#..##..#", "........", ".##..##.", "#..##..#", "........", "........"],
    "bubble": ["........", ".##.....", "#..#....", ".##..##.", ".....#.#", "..#..##.", ".#.#....", "..#....."],
    "feather": [".....##.", "....####", "...####.", "..####..", ".####...", ".##.....", "#.......", "........"],
    "bolt": ["....###.", "...###..", "..###...", ".######.", "...###..", "..###...", ".##.....", "#......."],
    "x": ["#......#", ".#....#.", "..#..#..", "...##...", "...##...", "..#..#..", ".#....#.", "#......#"],
}

# name: (badge colour, glyph, glyph colour)
BUFFS = [
    ("absorption", (230, 190, 60), "shield", (255, 250, 210)),
    ("blindness", (40, 40, 50), "eye", (150, 150, 160)),
    ("fire", (200, 70, 20), "flame", (255, 220, 90)),
    ("fire_defense", (150, 60, 30), "shield", (255, 170, 80)),
    ("glowing", (210, 200, 120), "star", (255, 255, 230)),
    ("happiness", (230, 170, 60), "smile", (255, 245, 200)),
    ("health_boost", (200, 60, 70), "plus", (255, 220, 220)),
    ("hunger", (110, 120, 50), "minus", (210, 220, 120)),
    ("hurt", (160, 30, 40), "heart", (90, 10, 20)),
    ("invisibility", (120, 130, 170), "eye", (230, 235, 255)),
    ("jump_boost", (80, 170, 80), "up", (220, 255, 220)),
    ("levitation", (170, 120, 210), "feather", (250, 240, 255)),
    ("luck", (50, 150, 70), "clover", (190, 255, 190)),
    ("mining_fatique", (90, 80, 60), "pick", (170, 160, 130)),
    ("nausea", (90, 130, 50), "spiral", (200, 240, 140)),
    ("poison", (70, 140, 40), "drop", (170, 240, 90)),
    ("regeneration", (210, 90, 150), "heart", (255, 200, 230)),
    ("resistance", (110, 110, 140), "shield", (220, 220, 240)),
    ("sadness", (60, 80, 140), "frown", (190, 205, 255)),
    ("slow_falling", (200, 200, 220), "feather", (90, 90, 120)),
    ("slow_mining", (120, 100, 80), "pick", (220, 200, 170)),
    ("slowness", (90, 100, 120), "down", (190, 200, 220)),
    ("speed", (80, 160, 220), "bolt", (240, 250, 255)),
    ("strength", (170, 40, 40), "sword", (255, 210, 200)),
    ("vision", (40, 60, 150), "eye", (255, 240, 120)),
    ("water_breathing", (40, 110, 200), "bubble", (200, 235, 255)),
    ("weak", (100, 90, 90), "sword", (60, 50, 50)),
    ("wither", (35, 30, 35), "skull", (200, 190, 200)),
    ("health_cold", (120, 190, 230), "flake", (240, 250, 255)),
]


def icon(badge, glyph, ink):
    c = Canvas(SIZE, SIZE)
    edge = shade(badge, 0.55)
    for y in range(SIZE):
        for x in range(SIZE):
            # A rounded badge: the four corner texels stay clear.
            if (x in (0, SIZE - 1)) and (y in (0, SIZE - 1)):
                continue
            border = x in (0, SIZE - 1) or y in (0, SIZE - 1)
            light = mix(badge, (255, 255, 255), 0.25 * (1.0 - y / (SIZE - 1)))
            c.set(x, y, edge if border else light)
    lit = [(i, j) for j, row in enumerate(GLYPHS[glyph]) for i, ch in enumerate(row) if ch == "#"]
    # The glyph sits in the badge's middle 8 x 8 with a one-texel shadow down and right.
    for i, j in lit:
        c.set(5 + i, 5 + j, shade(badge, 0.4))
    for i, j in lit:
        c.set(4 + i, 4 + j, ink)
    return c


def main():
    mod = sys.argv[1] if len(sys.argv) > 1 else "mods/Grovanthel"
    folder = os.path.join(mod, "textures", "buffs")
    os.makedirs(folder, exist_ok=True)
    for name, badge, glyph, ink in BUFFS:
        icon(badge, glyph, ink).save(os.path.join(folder, name + ".png"))
    data = [{name: {"textureData": "buffs/" + name + ".png"} for name, _, _, _ in BUFFS}]
    with open(os.path.join(mod, "data", "buffs.json"), "w") as f:
        f.write("[\n  {\n")
        f.write(",\n".join('    "%s": %s' % (n, json.dumps(d)) for n, d in data[0].items()))
        f.write("\n  }\n]\n")


if __name__ == "__main__":
    main()
