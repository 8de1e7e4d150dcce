#!/usr/bin/env python3
"""Paints the base mod's effect textures: small pixel-art sprites of our own making, one grid per
effect type of "data/effects.json", laid out the way the client's effects read them.

Run by hand after changing the effect types; the PNGs it writes are committed:
    python3 tools/texturegen/kveffectgen.py [mod folder, default mods/Grovanthel]

Effect textures load with scale 2: one texel covers 2 x 2 logical pixels, so a frame of
gfxWidth x gfxHeight logical pixels is half that in texels. Frames run left to right, style rows
top to bottom. Special layouts: "explosion" holds its sixteen frames in a 4 x 4 grid;
"pot_break" holds six columns (a piece picks columns c and c + 1, c below 5) of four pot rows.
Tinted effects ("chip", "liquid_paticular") are painted in light greys, so the tint gives them
their colour.
"""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtexturegen import Canvas, seeded  # noqa: E402

# Columns and rows of the grids that are not frames x styles.
GRIDS = {"explosion": (4, 4), "pot_break": (6, 4)}


def blob(c, ox, oy, w, h, colour, rng, soft=False, fill=1.0):
    cx, cy = (w - 1) / 2.0, (h - 1) / 2.0
    r = min(w, h) / 2.0 * fill
    for y in range(h):
        for x in range(w):
            d = math.hypot(x - cx, y - cy)
            if d > r:
                continue
            a = colour[3] if len(colour) > 3 else 255
            if soft:
                a = int(a * (1.0 - (d / r) ** 2))
            jitter = rng.randint(-12, 12)
            c.set(ox + x, oy + y, tuple(max(0, min(255, v + jitter)) for v in colour[:3]) + (max(0, a),))


def star(c, ox, oy, w, h, colour, core=(255, 255, 255)):
    cx, cy = w // 2, h // 2
    for i in range(w):
        c.set(ox + i, oy + cy, colour)
    for j in range(h):
        c.set(ox + cx, oy + j, colour)
    c.set(ox + cx, oy + cy, core + (255,))


def flame(c, ox, oy, w, h, frame, rng):
    for y in range(h):
        t = y / max(1, h - 1)
        half = (w / 2.0) * math.sin(math.pi * min(1.0, 0.15 + t * 0.85)) * (0.8 + 0.2 * math.sin(frame + y))
        for x in range(w):
            if abs(x - (w - 1) / 2.0 - math.sin(frame * 1.7 + y * 0.9) * 0.6) <= half:
                core = 1.0 - abs(x - (w - 1) / 2.0) / max(0.5, half)
                col = (255, int(120 + 120 * core * t), int(30 + 60 * core * t * t), 230)
                c.set(ox + x, oy + y, col)


def explosion_frame(c, ox, oy, w, h, f):
    cx, cy = (w - 1) / 2.0, (h - 1) / 2.0
    radius = 2 + f * (min(w, h) / 2.0 - 2) / 15.0
    fade = 1.0 - f / 16.0
    for y in range(h):
        for x in range(w):
            d = math.hypot(x - cx, y - cy)
            if d <= radius:
                k = d / radius
                col = (255, int(230 - 150 * k), int(120 - 110 * k), int(255 * fade * (1 - 0.6 * k)))
                c.set(ox + x, oy + y, col)


def paint(name, t, tw, th, cols, rows):
    c = Canvas(cols * tw, rows * th)
    rng = seeded(name)
    for row in range(rows):
        for col in range(cols):
            ox, oy = col * tw, row * th
            if name == "explosion":
                explosion_frame(c, ox, oy, tw, th, row * 4 + col)
            elif name in ("fire", "fire_flame"):
                flame(c, ox, oy, tw, th, col, rng)
            elif name == "chip":
                for y in range(th):
                    for x in range(tw):
                        if (x + y + row) % 3 != 2:
                            g = 200 + rng.randint(0, 55)
                            c.set(ox + x, oy + y, (g, g, g, 255))
            elif name == "liquid_paticular":
                blob(c, ox, oy, tw, th, (235, 240, 250, 255), rng, fill=1.0 - 0.25 * row)
            elif name in ("smoke", "white_smoke", "fire_smoke", "redstone_smoke"):
                base = {"smoke": (110, 110, 110, 200), "white_smoke": (235, 235, 235, 200),
                        "fire_smoke": (70, 64, 60, 210), "redstone_smoke": (200, 30, 30, 220)}[name]
                blob(c, ox, oy, tw, th, base, rng, soft=True, fill=1.0 - 0.2 * row)
            elif name in ("flash2", "star", "arrow_paticular", "laser_flash", "ender_flash", "exp_paticular",
                          "flame_star", "fallen_flame_star"):
                colour = {"flash2": (255, 250, 200, 255), "star": (255, 255, 160, 255),
                          "arrow_paticular": (240, 240, 255, 255), "laser_flash": (255, 80, 80, 255),
                          "ender_flash": (190, 90, 255, 255), "exp_paticular": (150, 255, 90, 255),
                          "flame_star": (255, 190, 60, 255), "fallen_flame_star": (255, 150, 40, 255)}[name]
                star(c, ox, oy, tw, th, colour)
                if col % 2 == 1:
                    blob(c, ox + 1, oy + 1, tw - 2, th - 2, colour, rng, soft=True, fill=0.6)
            elif name == "flow_particular":
                blob(c, ox, oy, tw, th, (255, 170, 50, 240), rng, soft=True)
            elif name == "chasting_word":
                for y in range(th):
                    for x in range(tw):
                        if rng.random() < 0.35:
                            c.set(ox + x, oy + y, (170, 120, 255, 255))
            elif name == "heal":
                for i in range(tw):
                    c.set(ox + i, oy + th // 2, (255, 90, 110, 255))
                for j in range(th):
                    c.set(ox + tw // 2, oy + j, (255, 90, 110, 255))
            elif name == "poison":
                blob(c, ox, oy, tw, th, (90, 200, 60, 230), rng, fill=1.0 - 0.2 * row)
            elif name == "circle":
                cx, cy = (tw - 1) / 2.0, (th - 1) / 2.0
                for y in range(th):
                    for x in range(tw):
                        if abs(math.hypot(x - cx, y - cy) - (min(tw, th) / 2.0 - 1)) < 0.7:
                            c.set(ox + x, oy + y, (255, 255, 255, 255))
            elif name == "pot_break":
                colour = [(150, 90, 60), (120, 120, 130), (90, 140, 80), (170, 150, 110)][row % 4]
                for y in range(th):
                    for x in range(tw):
                        if (x * (col + 2) + y * (col + 1)) % 5 < 3:
                            c.set(ox + x, oy + y, tuple(min(255, v + rng.randint(-15, 15)) for v in colour) + (255,))
            else:
                blob(c, ox, oy, tw, th, (255, 255, 255, 255), rng)
    return c


def main():
    mod = sys.argv[1] if len(sys.argv) > 1 else "mods/Grovanthel"
    with open(os.path.join(mod, "data", "effects.json")) as f:
        types = json.load(f)
    written = 0
    for element in types:
        for name, t in element.items():
            path = t.get("textureData")
            if not path:
                continue
            tw, th = max(1, t.get("gfxWidth", 2) // 2), max(1, t.get("gfxHeight", 2) // 2)
            cols, rows = GRIDS.get(name, (max(1, t.get("frames", 1)), max(1, t.get("frameStyles", 1))))
            paint(name, t, tw, th, cols, rows).save(os.path.join(mod, "textures", path))
            written += 1
    print("%d effect textures written under %s" % (written, os.path.join(mod, "textures")))


if __name__ == "__main__":
    main()
