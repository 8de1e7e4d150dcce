#!/usr/bin/env python3
"""Paints the base mod's NPC sprite strips: small pixel-art animals, monsters and people of our own
making, one strip per NPC type of "data/npcs.json" that names a texture.

Run by hand after changing the NPC types; the PNGs it writes are committed:
    python3 tools/texturegen/kvnpcgen.py [mod folder, default mods/Grovanthel]

NPC textures load with scale 2: one texel covers 2 x 2 logical pixels, so a frame of
gfxWidth x gfxHeight logical pixels is half that in texels. Frames run left to right (at least one).
The sheep's strip has two rows, as its draw routine lays them on each other: the shorn body on
top, drawn as it is, and below it the fleece alone, near white, which the draw tints with the
sheep's wool colour and leaves out once the sheep is shorn.
"""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtexturegen import Canvas, mix, seeded, shade  # noqa: E402

# The body plan and colours of each type: (plan, body, accent).
LOOKS = {
    "cow": ("quadruped", (92, 60, 40), (235, 230, 220)),
    "brown_mushroom_cow": ("quadruped", (150, 110, 70), (120, 85, 55)),
    "red_mushroom_cow": ("quadruped", (175, 40, 35), (235, 230, 220)),
    "sheep": ("quadruped", (210, 190, 170), (245, 245, 240)),
    "white_rabbit": ("hopper", (240, 240, 236), (230, 160, 170)),
    "small_hell_eater": ("blob", (120, 25, 25), (250, 220, 90)),
    "small_fire_hell_eater": ("blob", (230, 110, 20), (255, 240, 120)),
    "worm_head": ("segment_head", (170, 110, 120), (60, 20, 30)),
    "worm_body": ("segment", (160, 100, 110), (120, 70, 80)),
    "destroyer_head": ("segment_head", (90, 30, 30), (250, 200, 60)),
    "destroyer_body": ("segment", (80, 30, 30), (140, 60, 40)),
    "snow_queen": ("humanoid", (200, 230, 255), (120, 170, 230)),
    "villager": ("humanoid", (160, 110, 80), (90, 60, 40)),
    "dragon": ("dragon", (50, 25, 80), (170, 60, 200)),
    "wanderer": ("humanoid", (200, 160, 120), (70, 110, 60)),
    "ghoul": ("humanoid", (120, 150, 110), (70, 60, 50)),
    "hunter": ("humanoid", (190, 140, 100), (90, 70, 40)),
    "cave_bat": ("bat", (60, 50, 55), (120, 90, 100)),
    "river_fish": ("fish", (90, 140, 190), (220, 200, 120)),
}


def ellipse(c, ox, oy, cx, cy, rx, ry, colour, rng=None):
    for y in range(int(cy - ry) - 1, int(cy + ry) + 2):
        for x in range(int(cx - rx) - 1, int(cx + rx) + 2):
            if ((x - cx) / max(rx, 0.5)) ** 2 + ((y - cy) / max(ry, 0.5)) ** 2 <= 1.0:
                col = colour if rng is None else shade(colour, 0.88 + 0.24 * rng.random())
                c.set(ox + x, oy + y, col)


def rect(c, ox, oy, x0, y0, x1, y1, colour):
    for y in range(y0, y1):
        for x in range(x0, x1):
            c.set(ox + x, oy + y, colour)


def fleece(c, ox, oy, w, h, accent, rng):
    ellipse(c, ox, oy, w * 0.48, h * 0.44, w * 0.35, h * 0.25, accent, rng)


def quadruped(c, ox, oy, w, h, frame, body, accent, rng, wool):
    legs = h - 3
    step = [0, 1, 0, -1][frame % 4]
    for i, lx in enumerate((w * 0.25, w * 0.35, w * 0.62, w * 0.72)):
        swing = step if i % 2 else -step
        rect(c, ox, oy, int(lx + swing), int(h * 0.6), int(lx + swing) + 2, legs, shade(body, 0.7))
    ellipse(c, ox, oy, w * 0.48, h * 0.48, w * 0.32, h * 0.2, body, rng)
    if wool:
        ellipse(c, ox, oy, w * 0.48, h * 0.44, w * 0.35, h * 0.25, accent, rng)
    else:
        ellipse(c, ox, oy, w * 0.4, h * 0.5, w * 0.1, h * 0.08, accent)
    ellipse(c, ox, oy, w * 0.82, h * 0.36, w * 0.12, h * 0.13, shade(body, 0.9))
    c.set(ox + int(w * 0.86), oy + int(h * 0.32), (10, 10, 10, 255))


def hopper(c, ox, oy, w, h, frame, body, accent, rng):
    lift = [0, 2, 3, 1][frame % 4]
    ellipse(c, ox, oy - lift, w * 0.45, h * 0.62, w * 0.3, h * 0.25, body, rng)
    ellipse(c, ox, oy - lift, w * 0.72, h * 0.42, w * 0.16, h * 0.16, body)
    rect(c, ox, oy - lift, int(w * 0.68), int(h * 0.05), int(w * 0.68) + 1, int(h * 0.3), accent)
    rect(c, ox, oy - lift, int(w * 0.78), int(h * 0.05), int(w * 0.78) + 1, int(h * 0.3), accent)
    c.set(ox + int(w * 0.78), oy - lift + int(h * 0.4), (200, 40, 60, 255))


def blob(c, ox, oy, w, h, frame, body, accent, rng):
    squash = 1.0 + 0.12 * math.sin(frame * math.pi)
    ellipse(c, ox, oy, w / 2.0, h / 2.0, w * 0.42 * squash, h * 0.42 / squash, body, rng)
    jaw = 1 + frame % 2
    rect(c, ox, oy, int(w * 0.3), int(h * 0.58), int(w * 0.7), int(h * 0.58) + jaw, (30, 5, 5, 255))
    for x in range(int(w * 0.3), int(w * 0.7), 2):
        c.set(ox + x, oy + int(h * 0.56), (250, 250, 240, 255))
    ellipse(c, ox, oy, w * 0.36, h * 0.36, 1.2, 1.2, accent)
    ellipse(c, ox, oy, w * 0.64, h * 0.36, 1.2, 1.2, accent)


def segment(c, ox, oy, w, h, body, accent, rng, head):
    ellipse(c, ox, oy, w / 2.0, h / 2.0, w * 0.45, h * 0.45, body, rng)
    ellipse(c, ox, oy, w / 2.0, h / 2.0, w * 0.25, h * 0.25, accent)
    if head:
        ellipse(c, ox, oy, w * 0.7, h * 0.35, 1.5, 1.5, (255, 240, 120, 255))
        ellipse(c, ox, oy, w * 0.7, h * 0.65, 1.5, 1.5, (255, 240, 120, 255))


def humanoid(c, ox, oy, w, h, frame, body, accent, rng):
    step = [0, 1, 0, -1][frame % 4]
    cx = w // 2
    rect(c, ox, oy, cx - 3 + step, int(h * 0.62), cx - 1 + step, h - 1, shade(accent, 0.7))
    rect(c, ox, oy, cx + 1 - step, int(h * 0.62), cx + 3 - step, h - 1, shade(accent, 0.7))
    rect(c, ox, oy, cx - 4, int(h * 0.3), cx + 4, int(h * 0.64), accent)
    rect(c, ox, oy, cx - 6, int(h * 0.32) + step, cx - 4, int(h * 0.55) + step, shade(body, 0.9))
    rect(c, ox, oy, cx + 4, int(h * 0.32) - step, cx + 6, int(h * 0.55) - step, shade(body, 0.9))
    ellipse(c, ox, oy, cx, h * 0.18, w * 0.16, h * 0.12, body, rng)
    c.set(ox + cx + 2, oy + int(h * 0.17), (20, 20, 30, 255))


def dragon(c, ox, oy, w, h, frame, body, accent, rng):
    flap = math.sin(frame * math.pi / 2)
    ellipse(c, ox, oy, w * 0.45, h * 0.55, w * 0.3, h * 0.14, body, rng)
    ellipse(c, ox, oy, w * 0.85, h * 0.45, w * 0.1, h * 0.08, body)
    for i in range(int(w * 0.3)):
        tip = int(h * 0.5 - (h * 0.35) * flap * (i / (w * 0.3)))
        rect(c, ox, oy, int(w * 0.3) + i, min(tip, int(h * 0.5)), int(w * 0.3) + i + 1,
             max(tip, int(h * 0.5)) + 1, mix(body, accent, i / (w * 0.3)))
    c.set(ox + int(w * 0.9), oy + int(h * 0.43), (255, 80, 220, 255))


def bat(c, ox, oy, w, h, frame, body, accent, rng):
    # Wings up, level, down, level: the strip is one beat.
    lift = [-0.35, 0.0, 0.3, 0.0][frame % 4]
    cx, cy = w / 2.0, h * 0.55
    for side in (-1, 1):
        for i in range(int(w * 0.42)):
            t = i / (w * 0.42)
            y = int(cy + lift * h * t - 0.12 * h * math.sin(t * math.pi))
            rect(c, ox, oy, int(cx + side * (2 + i)), y - 1, int(cx + side * (2 + i)) + 1, y + 2,
                 mix(accent, body, t))
    ellipse(c, ox, oy, cx, cy, w * 0.13, h * 0.16, body, rng)
    rect(c, ox, oy, int(cx - 2), int(cy - h * 0.22), int(cx - 1), int(cy - h * 0.12), body)
    rect(c, ox, oy, int(cx + 1), int(cy - h * 0.22), int(cx + 2), int(cy - h * 0.12), body)
    c.set(ox + int(cx + 1), oy + int(cy - 1), (230, 60, 60, 255))


def fish(c, ox, oy, w, h, frame, body, accent, rng):
    # Facing right; the tail beats from frame to frame.
    beat = 1 if frame % 2 else -1
    ellipse(c, ox, oy, w * 0.5, h * 0.5, w * 0.32, h * 0.3, body, rng)
    for i in range(int(w * 0.18)):
        spread = 1 + i // 2
        x = int(w * 0.18) - i
        rect(c, ox, oy, x, int(h * 0.5) - spread + beat, x + 1, int(h * 0.5) + spread + beat, shade(body, 0.8))
    rect(c, ox, oy, int(w * 0.4), int(h * 0.18), int(w * 0.6), int(h * 0.26), accent)
    c.set(ox + int(w * 0.72), oy + int(h * 0.42), (15, 15, 25, 255))


def paint(name, data, mod):
    # A type of another mod without looks of its own here: a small hopper in its "color".
    plan, body, accent = LOOKS.get(name) or ("hopper", tuple(data.get("color", [200, 220, 90])[:3]), (250, 250, 160))
    body += (255,)
    accent += (255,)
    w = max(1, int(data.get("gfxWidth", 32)) // 2)
    h = max(1, int(data.get("gfxHeight", 32)) // 2)
    frames = max(1, int(data.get("frames", 1)))
    rows = 2 if name == "sheep" else 1
    c = Canvas(w * frames, h * rows)
    for row in range(rows):
        for f in range(frames):
            rng = seeded("%s/%d/%d" % (name, row, f))
            ox, oy = f * w, row * h
            if name == "sheep" and row == 1:
                fleece(c, ox, oy, w, h, accent, rng)
            elif plan == "quadruped":
                quadruped(c, ox, oy, w, h, f, body, accent, rng, wool=False)
            elif plan == "hopper":
                hopper(c, ox, oy, w, h, f, body, accent, rng)
            elif plan == "blob":
                blob(c, ox, oy, w, h, f, body, accent, rng)
            elif plan in ("segment", "segment_head"):
                segment(c, ox, oy, w, h, body, accent, rng, plan == "segment_head")
            elif plan == "humanoid":
                humanoid(c, ox, oy, w, h, f, body, accent, rng)
            elif plan == "dragon":
                dragon(c, ox, oy, w, h, f, body, accent, rng)
            elif plan == "bat":
                bat(c, ox, oy, w, h, f, body, accent, rng)
            elif plan == "fish":
                fish(c, ox, oy, w, h, f, body, accent, rng)
    c.save(os.path.join(mod, "textures", data["textureData"]))


def main():
    mod = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "mods", "Grovanthel")
    with open(os.path.join(mod, "data", "npcs.json")) as f:
        types = json.load(f)
    for element in types:
        for name, data in element.items():
            if "textureData" in data:
                paint(name, data, mod)


if __name__ == "__main__":
    main()
