#!/usr/bin/env python3
"""Paints the base mod's projectile textures: small pixel-art sprites of our own making, one per
projectile type of "data/projectiles.json", frames side by side in one row.

Run by hand after changing the projectile types; the PNGs it writes are committed:
    python3 tools/texturegen/kvprojectilegen.py [mod folder, default mods/Grovanthel]

Projectile textures load at scale 1: a frame is gfxWidth x gfxHeight texels. Long sprites point
to the right (the direction of flight at angle 0).
"""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtexturegen import Canvas, seeded  # noqa: E402


def ball(c, ox, oy, w, h, colour, rng, rim=None, glow=False):
    cx, cy = (w - 1) / 2.0, (h - 1) / 2.0
    r = min(w, h) / 2.0
    for y in range(h):
        for x in range(w):
            d = math.hypot(x - cx, y - cy)
            if d > r:
                continue
            k = d / r
            light = 1.15 - 0.5 * k - 0.15 * ((x - cx) + (y - cy)) / r
            col = tuple(max(0, min(255, int(v * light) + rng.randint(-8, 8))) for v in colour)
            a = int(255 * (1 - k * k)) if glow else 255
            if rim and k > 0.75:
                col = rim
            c.set(ox + x, oy + y, col + (a,))


def shaft(c, ox, oy, w, h, body, tip, tail=None):
    mid = h // 2
    for x in range(w):
        for y in range(h):
            if abs(y - (h - 1) / 2.0) <= max(0.5, h / 4.0):
                c.set(ox + x, oy + y, body + (255,))
    for x in range(max(1, w // 4)):
        for y in range(h):
            if abs(y - (h - 1) / 2.0) <= (h / 2.0) * (1 - x / max(1.0, w / 4.0)) + 0.5:
                c.set(ox + w - 1 - x, oy + y, tip + (255,))
    if tail:
        for y in range(h):
            c.set(ox, oy + y, tail + (255,))
            if y != mid:
                c.set(ox + 1, oy + y, tail + (255,))


def boomerang(c, w, h, colour, edge):
    for y in range(h):
        for x in range(w):
            inside_a = x <= 5 and 1 <= y <= h - 2
            inside_b = y >= h - 6 and 1 <= x <= w - 2
            if inside_a or inside_b:
                border = x in (0, 5) or y in (h - 6, h - 1) or x == w - 2 or y == 1
                c.set(x, y, (edge if border else colour) + (255,))


def paint(name, t, w, h, frames):
    c = Canvas(w * frames, h)
    rng = seeded(name)
    for f in range(frames):
        ox = f * w
        if name == "tnt":
            for y in range(h):
                for x in range(w):
                    band = 5 <= y <= 10
                    c.set(ox + x, y, ((235, 230, 220) if band else (200, 40, 30)) + (255,))
            for x in range(4, 12):
                c.set(ox + x, 7, (30, 30, 30, 255))
        elif name in ("bullet", "bullet_super"):
            shaft(c, ox, 0, w, h, (190, 160, 60) if name == "bullet" else (230, 200, 90), (120, 110, 100))
        elif name == "bullet_laser":
            shaft(c, ox, 0, w, h, (255, 70, 70), (255, 230, 230))
        elif name == "blaze_rod":
            shaft(c, ox, 0, w, h, (250, 190, 40), (255, 240, 160))
        elif name == "ice_bullet":
            shaft(c, ox, 0, w, h, (150, 210, 255), (235, 250, 255))
        elif name == "arrow":
            shaft(c, ox, 0, w, h, (150, 110, 60), (200, 200, 210), tail=(240, 240, 240))
        elif name == "snow_flake":
            cx, cy = w // 2, h // 2
            for i in range(w):
                c.set(ox + i, cy, (245, 250, 255, 255))
                c.set(ox + cx, i if i < h else h - 1, (245, 250, 255, 255))
                if i < h:
                    c.set(ox + i, i, (210, 230, 255, 255))
                    c.set(ox + w - 1 - i, i, (210, 230, 255, 255))
        elif name == "gun_fire":
            ball(c, ox, 0, w, h, (255, 200 - 30 * f, 60), rng, glow=True)
        elif name == "shulker_bullet":
            ball(c, ox, 0, w, h, (235, 225, 190), rng, rim=(160, 90, 200))
        elif name == "fire_charge":
            ball(c, ox, 0, w, h, (230, 90, 30), rng, rim=(90, 30, 20))
        elif name == "glow_bomb":
            ball(c, ox, 0, w, h, (250, 240, 120), rng, glow=True)
        elif name == "grenade":
            ball(c, ox, 2, w, h - 2, (70, 110, 60), rng)
            for x in range(3, 7):
                c.set(ox + x, 0, (150, 150, 150, 255))
                c.set(ox + x, 1, (110, 110, 110, 255))
        elif name in ("boomerang", "flame_boomerang"):
            boomerang(c, w, h, (170, 120, 60) if name == "boomerang" else (230, 110, 40), (90, 60, 30))
        else:
            ball(c, ox, 0, w, h, (255, 255, 255), rng)
    return c


def main():
    mod = sys.argv[1] if len(sys.argv) > 1 else "mods/Grovanthel"
    with open(os.path.join(mod, "data", "projectiles.json")) as f:
        types = json.load(f)
    written = 0
    for element in types:
        for name, t in element.items():
            path = t.get("textureData")
            if not path:
                continue
            w, h = max(1, t.get("gfxWidth", 1)), max(1, t.get("gfxHeight", 1))
            frames = max(1, t.get("frames", 1)) if t.get("frameStyle", 0) else 1
            out = os.path.join(mod, "textures", path)
            os.makedirs(os.path.dirname(out), exist_ok=True)
            paint(name, t, w, h, frames).save(out)
            written += 1
    print("%d projectile textures written under %s" % (written, os.path.join(mod, "textures")))


if __name__ == "__main__":
    main()
