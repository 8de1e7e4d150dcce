#!/usr/bin/env python3
"""Paints the base mod's block, item and mod textures: simple pixel-art tiles of our own making,
laid out the way the block renderer reads its texture rectangles.

Run by hand after changing the base mod's data files; the PNGs it writes are committed:
    python3 tools/texturegen/kvtexturegen.py [mod folder, default mods/Grovanthel]

Every texture is loaded with scale 2: one texel covers 2 x 2 logical pixels, so a 16-pixel unit is
8 texels. Layouts (in texels):
- RENDER_BLOCK and RENDER_CUT tiles: an 80 x 88 sheet. RENDER_BLOCK tiles of a pattern interval n
  sit in the n x n grid of 8-texel cells from (0, 0); RENDER_CUT tiles from (0, 24), with the
  outline pieces of the four noise rows in the 64 x 24 strip above them (16 texels a row: the
  outline around a cell, then the four inner-corner pieces that join it to a diagonal
  neighbour's). The
  slope pieces of both modes sit at x 64..79, y 24..87: column (variant - 1) & 1, row noise row +
  4 * ((variant - 1) / 2).
- RENDER_PLATEFORM: 32 x 16; row 0 the pieces linked right only, both sides, left only and none,
  row 1 the two end caps.
- Furniture: one frame of width x height units, 8 texels a unit (two frames side by side for a
  block with directionDraw).
- Item icons: 16 x 16. The crack: 5 slope variants across, 5 stages down, 8 texels each.
- Liquids, loaded with scale 1 (the liquid pass draws pieces of odd sizes, which scale 2 would
  draw a pixel short): a 64 x 64 seamless surface (its "texWidth" and "texHeight") and a 64 x 8
  border strip for the open surface, each painted at 32 x 32 and 32 x 4 and doubled, so that they
  match the other textures' texel size.
- Backgrounds ("data/backgrounds.json", loaded with scale 1 and drawn at twice their size):
  parallax layers 256 x 96, silhouettes over transparency that repeat across; cave bands and walls
  32 x 32 seamless tiles; band edges 32 x 16 (the upper half lies on the band's top, the lower half
  under its bottom); clouds 24 x 10 and 48 x 16. Stars (3 x 3), the sun (24 x 24) and the moon
  (96 x 48: four phases of 24 x 24 across, two rows; the sky draws the top-left one) load with
  scale 2.
"""
import json
import os
import random
import struct
import sys
import zlib

TILE = 8


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[(0, 0, 0, 0)] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c if len(c) == 4 else (c[0], c[1], c[2], 255)

    def get(self, x, y):
        return self.px[y][x]

    def rect(self, x, y, w, h, c):
        for j in range(y, y + h):
            for i in range(x, x + w):
                self.set(i, j, c)

    def doubled(self):
        """Each texel as 2 x 2: the same picture for a texture loaded with scale 1."""
        out = Canvas(self.w * 2, self.h * 2)
        for y in range(out.h):
            for x in range(out.w):
                out.px[y][x] = self.px[y // 2][x // 2]
        return out

    def save(self, path):
        raw = b"".join(b"\x00" + b"".join(struct.pack("4B", *p) for p in row) for row in self.px)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
            f.write(chunk(b"IEND", b""))


def shade(c, f):
    return tuple(max(0, min(255, int(v * f))) for v in c[:3]) + (255,)


def mix(a, b, t):
    return tuple(int(a[i] * (1 - t) + b[i] * t) for i in range(3)) + (255,)


def seeded(name):
    return random.Random(zlib.crc32(name.encode()))


# ---- materials: a texel colour for position (x, y) of a continuous surface ----------------------

def wrapped_distance(ax, ay, bx, by, period=32):
    dx = abs(ax - bx) % period
    dy = abs(ay - by) % period
    return (min(dx, period - dx) ** 2 + min(dy, period - dy) ** 2) ** 0.5


def set_stones(base, rng):
    """Cobblestone over a 32-texel repeat: about 25 stones of 5-7 texels, staggered like a laid
    wall, each with its own tone, a lit top and a shaded bottom, set in dark mortar lines."""
    seeds = []
    for row in range(5):
        for col in range(5):
            x = (col + 0.5 + 0.5 * (row % 2)) * 6.4 + rng.uniform(-1.6, 1.6)
            y = (row + 0.5) * 6.4 + rng.uniform(-1.1, 1.1)
            seeds.append((x % 32, y % 32, rng.uniform(0.8, 1.05)))
    owner = [[0] * 32 for _ in range(32)]
    mortar = [[False] * 32 for _ in range(32)]
    for y in range(32):
        for x in range(32):
            d = sorted((wrapped_distance(x + 0.5, y + 0.5, sx, sy), k) for k, (sx, sy, _) in enumerate(seeds))
            owner[y][x] = d[0][1]
            # The bisector between the two nearest stones, about a texel wide.
            mortar[y][x] = d[1][0] - d[0][0] < 1.0
    grout = shade(base, 0.5)

    def texel(x, y, v):
        x, y = x % 32, y % 32
        if mortar[y][x]:
            return shade(grout, 0.9 + 0.15 * v)
        tone = seeds[owner[y][x]][2] * (0.92 + 0.12 * v)
        if mortar[(y - 1) % 32][x] or mortar[y][(x - 1) % 32]:
            tone *= 1.15
        elif mortar[(y + 1) % 32][x] or mortar[y][(x + 1) % 32]:
            tone *= 0.88
        return shade(base, tone)

    return texel


def loose_pebbles(base, rng):
    """Gravel over a 32-texel repeat: many small round pebbles of 2-4 texels in mixed greys and
    browns, a light spot up-left and a shadow down-right on each, with dark earth between them."""
    greys = [shade(base, 0.7), shade(base, 0.9), shade(base, 1.1), shade(base, 1.3)]
    browns = [mix(base, (150, 112, 76), 0.6), mix(base, (112, 88, 66), 0.7), mix(base, (176, 150, 118), 0.6)]
    pebbles = []
    for _ in range(3000):
        x, y = rng.uniform(0, 32), rng.uniform(0, 32)
        if all(wrapped_distance(x, y, px, py) >= 2.8 for px, py, _, _ in pebbles):
            colour = rng.choice(browns) if rng.random() < 0.4 else rng.choice(greys)
            pebbles.append((x, y, rng.uniform(1.4, 2.0), colour))
    earth = mix(shade(base, 0.55), (80, 66, 54), 0.5)
    layout = [[None] * 32 for _ in range(32)]
    for y in range(32):
        for x in range(32):
            cx, cy = x + 0.5, y + 0.5
            d = sorted((wrapped_distance(cx, cy, px, py), k) for k, (px, py, _, _) in enumerate(pebbles))
            (d0, k), (d1, _) = d[0], d[1]
            px, py, r, colour = pebbles[k]
            if d0 > r or d1 - d0 < 0.6:
                continue
            # Which side of the pebble the texel lies on, across the wrap.
            ox = (cx - px + 16) % 32 - 16
            oy = (cy - py + 16) % 32 - 16
            light = -(ox + oy) / (r * 1.414)
            layout[y][x] = shade(colour, 1.0 + 0.25 * max(-1.0, min(1.0, light)))

    def texel(x, y, v):
        c = layout[y % 32][x % 32]
        return shade(earth, 0.85 + 0.3 * v) if c is None else shade(c, 0.95 + 0.1 * v)

    return texel


def material(style, base, rng):
    """A function (x, y) -> colour painting the style across any area, and seamless every 32 texels."""
    noise = [[rng.random() for _ in range(32)] for _ in range(32)]
    spots = [(rng.randrange(32), rng.randrange(32)) for _ in range(6)]
    # Only these two styles draw more from the generator, so every other texture stays as it was.
    stones = set_stones(base, rng) if style == "cobble" else loose_pebbles(base, rng) if style == "gravel" else None

    def n(x, y):
        return noise[y % 32][x % 32]

    def paint(x, y):
        v = n(x, y)
        if style == "soil":
            return shade(base, 0.82 + 0.3 * v) if v > 0.15 else shade(base, 0.65)
        if style == "sand":
            return shade(base, 0.92 + 0.14 * v)
        if style == "rock":
            return shade(base, 0.75 + 0.35 * v) if (x * 7 + y * 3) % 11 else shade(base, 0.62)
        if stones is not None:
            return stones(x, y, v)
        if style == "bricks":
            row = y % 8
            off = 4 if (y // 8) % 2 else 0
            mortar = row in (0, 4) or (x + off) % 8 == 0
            return shade(base, 1.25) if mortar else shade(base, 0.8 + 0.15 * v)
        if style == "planks":
            seam = y % 4 == 3 or (x + (y // 4) * 5) % 16 == 0
            return shade(base, 0.62) if seam else shade(base, 0.85 + 0.2 * v)
        if style == "log":
            ring = x % 8 in (0, 7)
            return shade(base, 0.6) if ring else shade(base, 0.8 + 0.3 * (n(x, y // 3)))
        if style == "ore":
            for sx, sy in spots:
                if abs((x % 32) - sx) + abs((y % 32) - sy) <= 1:
                    return shade(base, 1.0 + 0.2 * v)
            return shade((125, 125, 125), 0.75 + 0.35 * v)
        if style == "glass":
            if x % 8 in (0, 7) or y % 8 in (0, 7):
                return shade(base, 0.9) if (x + y) % 3 else (255, 255, 255, 255)
            return (base[0], base[1], base[2], 70 if (x - y) % 7 else 140)
        if style == "wool":
            return shade(base, 0.9 + 0.12 * (((x // 2) + (y // 2)) % 2) + 0.06 * v)
        if style == "leaves":
            return shade(base, 0.6 + 0.6 * v) if v > 0.25 else (0, 0, 0, 0)
        if style == "ice":
            streak = (x + 2 * y) % 13 == 0
            return (255, 255, 255, 220) if streak else (base[0], base[1], base[2], 200)
        if style == "glow":
            return shade(base, 0.7 + 0.6 * v) if (x * y + x) % 5 else (255, 250, 220, 255)
        if style == "tnt":
            # Red sticks bound by a pale band across the middle.
            band = 12 <= y % 32 < 20
            stick = x % 4 == 3
            if band:
                return shade((225, 220, 205), 0.9 + 0.1 * v)
            return shade(base, 0.6 if stick else 0.85 + 0.2 * v)
        if style == "sensor":
            # A pale glass cell over a dark frame: the light sensors.
            frame = x % 8 in (0, 7) or y % 8 in (0, 7) or x % 8 in (1, 6) and y % 8 in (1, 6)
            return shade((70, 60, 50), 0.8 + 0.2 * v) if frame else shade(base, 0.85 + 0.3 * v)
        if style == "books":
            shelf = y % 8 in (0, 7)
            spine = (x // 2) % 4
            colours = [(150, 40, 30), (40, 70, 140), (60, 110, 50), (190, 160, 60)]
            return shade(base, 0.7) if shelf else shade(colours[(spine + y // 8) % 4], 0.8 + 0.2 * v)
        return shade(base, 0.85 + 0.3 * v)

    return paint


def block_style(name, data):
    group = data.get("group", "")
    if name.endswith("_ore"):
        return "ore"
    for key, style in [("wool_", "wool"), ("leaves", "leaves"), ("log_", "log"), ("glass", "glass"), ("ice", "ice"),
                       ("aurora", "glow"), ("glowstone", "glow"), ("magma", "glow"), ("bookcase", "books"),
                       ("book", "books"), ("brick", "bricks"), ("cobble", "cobble"), ("sand", "sand"), ("snow", "sand"),
                       ("clay", "sand"), ("gravel", "gravel"), ("wood_", "planks"), ("mushroom_stem", "log"),
                       ("stone", "rock"), ("obsidian", "rock"), ("bedrock", "cobble"), ("netherrack", "rock"),
                       ("andesite", "rock"), ("diorite", "rock"), ("granite", "rock"), ("flesh", "soil"),
                       ("shooter", "cobble"), ("melon", "plain"), ("tnt", "tnt"),
                       ("light_sensor", "sensor")]:
        if key in name:
            return style
    if group in ("DIRT", "COARSE_DIRT", "MYCELIUM", "TAINTED_DIRT", "SOUL_SAND", "PRISMARINE"):
        return "soil"
    return "plain"


# ---- tile sheets ------------------------------------------------------------------------------

def slope_mask(variant, x, y):
    """Whether texel (x, y) of an 8 x 8 cell is solid in a slope piece of the variant (1..4)."""
    if variant == 1:  # floor stepping down on the left: the upper-left half is open
        return x + (TILE - 1 - y) < TILE
    if variant == 2:
        return (TILE - 1 - x) + (TILE - 1 - y) < TILE
    if variant == 3:  # ceiling stepping up on the left: the lower-left half is open
        return x + y < TILE
    return (TILE - 1 - x) + y < TILE


def tile_sheet(name, data, base):
    rng = seeded(name)
    paint = material(block_style(name, data), base, rng)
    sheet = Canvas(80, 88)
    n = max(1, min(4, int(data.get("renderSortedInterval", 1))))
    cut = data.get("renderMode") == "RENDER_CUT"
    top = 24 if cut else 0
    for y in range(n * TILE):
        for x in range(n * TILE):
            sheet.set(x, top + y, paint(x, y))
    if cut:
        outline = shade(base, 0.45)
        edge = shade(base, 0.7)
        for r in range(4):
            bx = 16 * r
            wobble = [rng.randrange(2) for _ in range(8)]
            for k in range(8):
                d = wobble[k]
                # left, right, top, bottom pieces reach 4 texels out; their inner 2-3 are drawn
                for t in range(2 + d):
                    sheet.set(bx + 3 - t, 4 + k, outline if t == 1 + d else edge)
                    sheet.set(bx + 12 + t, 4 + k, outline if t == 1 + d else edge)
                    sheet.set(bx + 4 + k, 3 - t, outline if t == 1 + d else edge)
                    sheet.set(bx + 4 + k, 12 + t, outline if t == 1 + d else edge)
            # Inner corners, where a diagonal neighbour continues the surface: the outline turns
            # from this cell's top or bottom edge into the neighbour's side edge, so each piece is
            # an L along the two sides that touch the solid cells (their texels next to the
            # cells in the edge colour, the next ones in the outline colour). Pieces: below the
            # cell's left half with a neighbour down-left (the solid above and left), below its
            # right half (above and right), above its left half with one up-left (below and
            # left), above its right half (below and right).
            for (cx, cy, right, lower) in [(bx, 16, False, False), (bx + 4, 16, True, False),
                                           (bx, 20, False, True), (bx + 4, 20, True, True)]:
                for t, colour in ((0, edge), (1, outline)):
                    row = cy + (3 - t if lower else t)
                    column = cx + (3 - t if right else t)
                    for k in range(t, 4):
                        sheet.set(cx + (3 - k if right else k), row, colour)
                        sheet.set(column, cy + (3 - k if lower else k), colour)
    for variant in range(1, 5):
        for row in range(4):
            ox = 64 + ((variant - 1) & 1) * TILE
            oy = 24 + (row + ((variant - 1) // 2) * 4) * TILE
            for y in range(TILE):
                for x in range(TILE):
                    if slope_mask(variant, x, y):
                        sheet.set(ox + x, oy + y, paint(x + row * TILE, y))
    return sheet


def platform_sheet(name, data, base):
    sheet = Canvas(32, 16)
    light, dark = shade(base, 1.05), shade(base, 0.6)
    group = data.get("group", "")
    for piece in range(4):
        ox = piece * TILE
        if group == "PLATFORM":
            sheet.rect(ox, 0, TILE, 3, light)
            sheet.rect(ox, 3, TILE, 1, dark)
        else:  # fences and bars: posts and rails
            sheet.rect(ox + 3, 0, 2, TILE, light)
            sheet.rect(ox, 2, TILE, 1, dark)
            sheet.rect(ox, 5, TILE, 1, dark)
    for cap in range(2):
        sheet.rect(cap * TILE + 3, TILE, 2, TILE, light)
    return sheet


# ---- furniture --------------------------------------------------------------------------------

# The frame DrawCable takes for each connection mask (bit s: side s, 0 left, 1 top, 2 bottom, 3 right).
CABLE_FRAMES = [0, 5, 7, 8, 6, 10, 2, 14, 4, 1, 9, 12, 11, 13, 15, 3]


def cable_sheet(base):
    # 4 x 4 frames of 8 texels, one per connection mask; below them the same frames lit, drawn while
    # the cable carries power.
    c = Canvas(4 * TILE, 8 * TILE)
    lit = (250, 215, 60, 255)
    for mask in range(16):
        t = CABLE_FRAMES[mask]
        for half, colour in ((0, base), (1, lit)):
            ox, oy = (t % 4) * TILE, (t // 4) * TILE + half * 4 * TILE
            c.rect(ox + 3, oy + 3, 2, 2, colour)
            if mask & 1:
                c.rect(ox, oy + 3, 4, 2, colour)
            if mask & 2:
                c.rect(ox + 3, oy, 2, 4, colour)
            if mask & 4:
                c.rect(ox + 3, oy + 4, 2, 4, colour)
            if mask & 8:
                c.rect(ox + 4, oy + 3, 4, 2, colour)
    return c


def storage_sheet(name, data, base):
    # Five frames across: empty, then a quarter more charge each.
    w, h = int(data.get("width", 1)), int(data.get("height", 1))
    W, H = w * TILE, h * TILE
    c = Canvas(5 * W, H)
    for f in range(5):
        one = furniture_picture(name, data, base, 0)
        for y in range(H):
            for x in range(W):
                c.set(f * W + x, y, one.get(x, y))
        fill = (H - 4) * f // 4
        c.rect(f * W + 2, H - 2 - fill, 2, fill, (80, 220, 90, 255))
    return c


def tag_frames(data):
    # A block whose main animation adds its tag to the frame (a crop's growth stage) has a picture
    # per tag value across.
    for entry in data.get("animation", []):
        if entry.get("animationId", -1) == 0 and entry.get("tagUsage") == "TAG_ADD_FRAME_INDEX_X":
            return int(data.get("maxTag", 0)) + 1
    return 1


def crop_sheet(name, data, base, stages):
    # Growth stages left to right: a shoot that grows taller and leafier; the last stage is the
    # ripe plant with its fruit (the picture the item icons are made from).
    W, H = int(data.get("width", 1)) * TILE, int(data.get("height", 1)) * TILE
    c = Canvas(stages * W, H)
    stem, leaf = shade(base, 0.8), shade(base, 1.2)
    green = (70, 140, 50, 255)
    for s in range(stages - 1):
        tall = 2 + (H - 3) * s // max(1, stages - 1)
        for y in range(H - tall, H):
            c.set(s * W + W // 2, y, green if s < stages - 2 else stem)
        for k in range(s + 1):
            y = H - 2 - 2 * k
            c.set(s * W + W // 2 - 1, y, green)
            c.set(s * W + W // 2 + 1, y - 1, leaf if s == stages - 2 else green)
    ripe = furniture_picture(name, data, base, 0)
    for y in range(H):
        for x in range(W):
            c.set((stages - 1) * W + x, y, ripe.get(x, y))
    return c


def furniture(name, data, base):
    w, h = int(data.get("width", 1)), int(data.get("height", 1))
    stages = tag_frames(data)
    if stages > 1:
        return crop_sheet(name, data, base, stages)
    if data.get("pOnDraw") == "DrawCable":
        return cable_sheet(base)
    if data.get("pOnDraw") == "DrawElectricStorage":
        return storage_sheet(name, data, base)
    rows = int(data.get("maxTag", 1)) if data.get("pOnDraw") == "DrawPot" else 1
    if rows > 1:
        # A block drawn by its tag: one picture a tag, top to bottom.
        c = Canvas(w * TILE, h * TILE * rows)
        for tag in range(rows):
            one = furniture_picture(name, data, base, tag)
            for y in range(one.h):
                for x in range(one.w):
                    c.set(x, tag * h * TILE + y, one.get(x, y))
        return c
    return furniture_picture(name, data, base, 0)


def furniture_picture(name, data, base, tag):
    w, h = int(data.get("width", 1)), int(data.get("height", 1))
    frames = 2 if data.get("directionDraw") else 1
    c = Canvas(w * TILE * frames, h * TILE)
    W, H = w * TILE, h * TILE
    dark, light = shade(base, 0.6), shade(base, 1.2)
    rng = seeded(name)
    if name.startswith("sapling") or name in ("sugar_cane", "kelp", "wheat", "carrot", "potato", "nether_wart"):
        stem = shade(base, 0.8)
        for y in range(2, H):
            c.set(W // 2 - (y % 3 == 0), y, stem)
        for _ in range(10):
            x, y = rng.randrange(1, W - 1), rng.randrange(0, H - 2)
            c.set(x, y, light)
            c.set(x + 1, y, shade(base, 1.0))
        if name in ("carrot", "potato", "nether_wart", "wheat"):
            c.rect(W // 2 - 1, H - 3, 3, 2, light)
    elif "vine" in name:
        for x in (2, 5):
            for y in range(H):
                c.set(x + (y // 3) % 2, y, shade(base, 0.8 + 0.2 * (y % 2)))
        if name == "eyeball_vine":
            c.rect(3, H - 3, 2, 2, (240, 240, 240, 255))
            c.set(4, H - 2, (20, 20, 20, 255))
    elif name == "cobweb":
        for i in range(TILE):
            c.set(i, i, base)
            c.set(TILE - 1 - i, i, base)
            c.set(i, TILE // 2, base)
            c.set(TILE // 2, i, base)
    elif name == "torch":
        c.rect(3, 3, 2, 5, (110, 80, 50, 255))
        c.rect(3, 1, 2, 2, (255, 220, 90, 255))
        c.set(3, 0, (255, 150, 40, 255))
    elif "chest" in name:
        c.rect(0, 4, W, H - 4, base)
        c.rect(0, 4, W, 1, dark)
        c.rect(0, H - 1, W, 1, dark)
        c.rect(0, 8, W, 1, dark)
        c.rect(W // 2 - 1, 7, 2, 3, (230, 200, 80, 255) if name == "chest" else (120, 220, 200, 255))
    elif name == "crafting_table":
        c.rect(0, 4, W, 3, light)
        c.rect(1, 7, 2, H - 7, dark)
        c.rect(W - 3, 7, 2, H - 7, dark)
        for x in range(2, W - 2, 3):
            c.set(x, 5, dark)
    elif name == "bed":
        c.rect(0, H - 6, W, 4, base)
        c.rect(0, H - 6, 6, 3, (235, 235, 235, 255))
        c.rect(0, H - 2, 2, 2, (110, 80, 50, 255))
        c.rect(W - 2, H - 2, 2, 2, (110, 80, 50, 255))
        c.rect(0, H - 10, 2, 6, (110, 80, 50, 255))
    elif name == "portal_door":
        # A stone arch around a violet field.
        stone = (120, 120, 130, 255)
        c.rect(0, 0, W, H, stone)
        c.rect(2, 3, W - 4, H - 3, base)
        for y in range(4, H, 3):
            c.rect(3 + (y % 5) % (W - 6), y, 2, 1, light)
        c.rect(0, 0, W, 1, dark)
    elif "door" in name:
        if "opened" in name:
            c.rect(0, 0, 2, H, dark)
        else:
            c.rect(0, 0, W, H, base)
            c.rect(0, 0, W, 1, dark)
            for y in range(4, H, 8):
                c.rect(1, y, W - 2, 1, dark)
            c.set(W - 2, H // 2, (220, 200, 80, 255))
    elif name == "snow_glass_ball":
        for y in range(TILE):
            for x in range(TILE):
                if (x - 3.5) ** 2 + (y - 3) ** 2 <= 10:
                    c.set(x, y, (200, 230, 250, 160))
        c.rect(1, 6, 6, 2, (120, 80, 50, 255))
        c.set(3, 3, (255, 255, 255, 255))
    elif name in ("tall_grass", "fern", "tainted_weed", "seagrass", "dead_bush"):
        # blades fanning out of the ground
        blade = shade(base, 0.85)
        for k in range(5):
            x0 = 1 + k * (W - 2) // 4
            lean = (k - 2) * 0.35
            top = 1 + rng.randrange(3)
            for y in range(top, H):
                x = int(round(x0 + lean * (H - y) / 2))
                c.set(min(W - 1, max(0, x)), y, light if y < top + 2 else blade)
        if name == "dead_bush":
            for y in range(2, H, 2):
                c.set(W // 2 + (1 if y % 4 else -1), y, dark)
    elif name in ("red_flower", "yellow_flower"):
        c.rect(W // 2, 3, 1, H - 3, (60, 130, 40, 255))
        c.set(W // 2 - 1, H - 3, (60, 130, 40, 255))
        for dx, dy in ((-1, 1), (1, 1), (0, 0), (0, 2), (0, 1)):
            c.set(W // 2 + dx, dy + 1, light if (dx, dy) == (0, 1) else base)
    elif name in ("brown_mushroom", "red_mushroom"):
        c.rect(W // 2 - 1, H - 4, 2, 4, (220, 210, 190, 255))
        c.rect(1, H - 7, W - 2, 3, base)
        c.rect(2, H - 8, W - 4, 1, base)
        if name == "red_mushroom":
            c.set(2, H - 6, (245, 245, 245, 255))
            c.set(W - 3, H - 7, (245, 245, 245, 255))
    elif name.endswith("pebble") or name == "rubble":
        stones = 3 if name == "rubble" else 2
        for k in range(stones):
            w = 3 + rng.randrange(2)
            x = rng.randrange(0, W - w)
            c.rect(x, H - 2 - (k % 2), w, 2 + (k % 2), shade(base, 0.85 + 0.1 * k))
            c.rect(x, H - 2 - (k % 2), w, 1, light)
    elif name in ("ice_shard", "obsidian_shard"):
        for k, (x0, h) in enumerate(((2, H - 2), (5, H - 4))):
            for y in range(H - h, H):
                half = (y - (H - h)) // 3
                for x in range(x0 - half, x0 + half + 1):
                    c.set(x, y, light if x == x0 - half else shade(base, 0.9 + 0.1 * k))
    elif name == "stalactite":
        for y in range(H):
            half = (H - 1 - y) // 3
            for x in range(W // 2 - half - 1, W // 2 + half + 1):
                c.set(x, y, light if x == W // 2 - half - 1 else base)
    elif name == "furnace":
        c.rect(0, 0, W, H, base)
        c.rect(0, 0, W, 1, light)
        c.rect(3, 8, W - 6, 5, (40, 40, 40, 255))
        c.rect(4, 11, W - 8, 2, (240, 120, 30, 255))
        c.rect(3, 3, W - 6, 2, dark)
    elif name == "brewing_stand":
        c.rect(W // 2 - 1, 2, 2, H - 3, (110, 80, 50, 255))
        c.rect(1, H - 2, W - 2, 2, dark)
        for x in (2, W // 2 - 1, W - 4):
            c.rect(x, H - 7, 2, 4, (200, 225, 240, 200))
    elif name == "anvil":
        c.rect(0, 0, W, 3, base)
        c.rect(0, 0, W, 1, light)
        c.rect(W // 2 - 2, 3, 4, 3, dark)
        c.rect(W // 2 - 4, H - 2, 8, 2, base)
    elif name == "enchanting_table":
        c.rect(1, 6, W - 2, H - 6, base)
        c.rect(1, 6, W - 2, 1, (200, 40, 60, 255))
        c.rect(W // 2 - 3, 3, 6, 3, (120, 60, 160, 255))
        c.rect(W // 2 - 3, 3, 3, 1, (235, 235, 220, 255))
    elif name == "cake":
        # Eight bites: each tag takes one more slice from the right.
        left = W - 1 - tag * (W - 2) // 8
        c.rect(1, 3, max(1, left - 1), H - 3, (200, 150, 90, 255))
        c.rect(1, 3, max(1, left - 1), 2, base)
        c.set(2, 2, (220, 30, 30, 255))
    elif name == "painting":
        c.rect(0, 0, W, H, (110, 80, 50, 255))
        palette = [(90, 150, 220), (230, 190, 90), (80, 160, 90), (190, 80, 120)]
        sky, ground = palette[tag % 4], palette[(tag + 2) % 4]
        c.rect(1, 1, W - 2, H // 2, sky)
        c.rect(1, H // 2, W - 2, H // 2 - 1, ground)
        c.rect(3 + 2 * tag % (W - 6), 3, 2, 2, (250, 240, 200, 255))
    elif name == "pot":
        for y in range(2, H):
            half = 3 if 3 <= y < H - 1 else 2
            c.rect(W // 2 - half, y, 2 * half, 1, base if y % 3 else dark)
        c.rect(W // 2 - 2, 1, 4, 1, light)
    elif name == "shrine":
        # Tag 0 charged (a bright gem on a stone altar), 1 spent (the gem dark), 2 the glow the
        # shrine's script draws over a charged shrine.
        if tag == 2:
            for y in range(H):
                for x in range(W):
                    d = ((x - W / 2 + 0.5) ** 2 + (y - 5.5) ** 2) ** 0.5
                    if d < 6:
                        c.set(x, y, (255, 240, 170, int(200 * (1 - d / 6))))
        else:
            c.rect(2, H - 3, W - 4, 3, dark)
            c.rect(4, 8, W - 8, H - 11, base)
            c.rect(4, 8, W - 8, 1, light)
            c.rect(3, 7, W - 6, 1, dark)
            gem = (250, 220, 90, 255) if tag == 0 else (90, 80, 60, 255)
            c.rect(W // 2 - 2, 3, 4, 4, gem)
            c.set(W // 2 - 1, 3, (255, 255, 230, 255) if tag == 0 else shade(gem, 1.2))
    elif name == "melon_stem":
        for y in range(2, H):
            c.set(W // 2 - (y % 2), y, shade(base, 0.8))
        c.set(W // 2 + 1, 4, light)
        c.set(W // 2 - 2, 3, light)
    elif name == "pressure_plate":
        c.rect(1, H - 2, W - 2, 2, base)
        c.rect(1, H - 2, W - 2, 1, light)
    elif name in ("switch", "lamp"):
        # Two frames, off (tag 0) then on (tag 1); drawn here whole, not mirrored.
        for frame in range(frames):
            ox = frame * W
            if name == "switch":
                c.rect(ox + 1, H - 3, W - 2, 3, dark)
                c.rect(ox + 2, H - 3, W - 4, 1, base)
                lever = (200, 60, 50, 255) if frame else (110, 110, 110, 255)
                for i in range(4):
                    c.set(ox + (W // 2 - 2 + i if frame else W // 2 + 1 - i), H - 4 - i, lever)
            else:
                c.rect(ox + 2, H - 2, W - 4, 2, (90, 80, 70, 255))
                glass = (255, 236, 150, 255) if frame else (120, 110, 90, 255)
                c.rect(ox + 2, 1, W - 4, H - 3, glass)
                c.rect(ox + 2, 1, W - 4, 1, (70, 60, 50, 255))
                if frame:
                    c.rect(ox + 3, 2, 2, 2, (255, 255, 230, 255))
        return c
    elif data.get("electricType") == "Transmitter":
        # A cable: a cross of wire through the unit, the client tints it by its flow.
        c.rect(0, H // 2 - 1, W, 2, base)
        c.rect(W // 2 - 1, 0, 2, H, base)
        c.rect(W // 2 - 1, H // 2 - 1, 2, 2, light)
    elif data.get("electricType") in ("Generator", "Appliance", "Storage", "Transformer"):
        # An electric machine: a cased box with a lamp of its role's colour.
        lamp = {"Generator": (240, 170, 40, 255), "Appliance": (60, 160, 230, 255), "Storage": (80, 220, 90, 255),
                "Transformer": (210, 210, 80, 255)}[data["electricType"]]
        c.rect(0, 0, W, H, dark)
        c.rect(1, 1, W - 2, H - 2, base)
        c.rect(1, 1, W - 2, 1, light)
        c.rect(W // 2 - 2, H // 2 - 1, 4, 3, lamp)
    else:
        c.rect(1, 1, W - 2, H - 2, base)
        c.rect(1, 1, W - 2, 1, light)
    if frames == 2:
        for y in range(H):
            for x in range(W):
                c.set(2 * W - 1 - x, y, c.get(x, y))
    return c


# ---- items ------------------------------------------------------------------------------------

ITEM_COLOURS = {
    "grass": (90, 160, 60), "stone": (130, 130, 130), "iron": (216, 216, 216), "diamond": (93, 236, 245),
    "red": (200, 30, 30), "green": (50, 170, 50), "blue": (40, 80, 220), "yellow": (230, 210, 40),
    "bowl": (140, 100, 60), "glass_bottle": (200, 225, 240), "bucket": (190, 190, 200), "bone_meal": (235, 235, 220),
    "blaze": (250, 180, 40), "ender_pearl": (30, 120, 100), "enchanted_book": (120, 60, 160),
    "totem_of_undying": (230, 200, 80), "wheat": (220, 190, 80), "egg": (240, 230, 200), "mana_piece": (70, 120, 250),
    "cocoa_bean": (120, 70, 40), "coal": (40, 40, 40), "gold": (252, 220, 60), "emerald": (23, 221, 98),
    "lapis": (30, 70, 170), "redstone": (190, 20, 20), "stick": (140, 100, 60), "golden_apple": (235, 200, 50), "apple": (210, 30, 30),
    "cake": (240, 230, 210), "mushroom_stew": (170, 120, 80), "potion_water": (60, 90, 230), "shears": (200, 200, 200), "wire_cutter": (190, 190, 200),
}


# The liquid of each potion bottle.
POTION_COLOURS = {"potion_regeneration": (220, 80, 160), "potion_speed": (110, 190, 240),
                  "potion_fire_defense": (230, 130, 40)}


# Armour as its worn outline, in rectangles (x, y, w, h, tone) painted in order: the body in the
# material's colour, a lit top edge and a shaded side, like the ingots.
ARMOUR_SHAPES = {
    "HELMET": [(3, 4, 10, 3, "body"), (3, 7, 3, 4, "body"), (10, 7, 3, 4, "body"), (4, 3, 8, 1, "light"),
               (12, 5, 1, 6, "dark")],
    "CHESTPLATE": [(2, 3, 4, 4, "body"), (10, 3, 4, 4, "body"), (4, 5, 8, 9, "body"), (2, 3, 4, 1, "light"),
                   (10, 3, 4, 1, "light"), (7, 3, 2, 3, "clear"), (11, 7, 1, 7, "dark"), (4, 13, 8, 1, "dark")],
    "LEGGINGS": [(4, 2, 8, 3, "body"), (4, 5, 3, 10, "body"), (9, 5, 3, 10, "body"), (4, 2, 8, 1, "light"),
                 (11, 5, 1, 10, "dark"), (6, 5, 1, 10, "dark")],
}


def item_colour(name):
    # The longest material named in the item's name wins: "redstone_dust" holds "stone" and
    # "red" too, and "golden_apple" holds "gold" and "apple".
    keys = [key for key in ITEM_COLOURS if key in name]
    if not keys:
        return (180, 180, 180)
    return ITEM_COLOURS[max(keys, key=len)]


def item_icon(name, data, blocks):
    c = Canvas(16, 16)
    block = blocks.get(data.get("blockId", ""))
    if block is not None:
        base = tuple(block.get("color", [180, 180, 180]))
        if block.get("type") == "FURNITURE":
            sheet = block.get("pOnDraw") in ("DrawCable", "DrawElectricStorage") or tag_frames(block) > 1
            art = furniture_picture(data["blockId"], block, base, 0) if sheet else furniture(data["blockId"], block, base)
            scale = max(1, max(art.w, art.h) // 16 + (1 if max(art.w, art.h) % 16 else 0))
            ox, oy = (16 - art.w // scale) // 2, (16 - art.h // scale) // 2
            for y in range(0, art.h, scale):
                for x in range(0, art.w, scale):
                    c.set(ox + x // scale, oy + y // scale, art.get(min(x, art.w // 2 * 2 - 1), y))
        else:
            paint = material(block_style(data["blockId"], block), base, seeded(name))
            for y in range(2, 14):
                for x in range(2, 14):
                    c.set(x, y, paint(x, y))
            c.rect(2, 2, 12, 1, shade(base, 1.25))
            c.rect(2, 13, 12, 1, shade(base, 0.55))
        return c
    colour = item_colour(name)
    dark, light = shade(colour, 0.55), shade(colour, 1.3)
    handle = (120, 85, 50, 255)
    kind = data.get("toolType", "")
    if kind in ("SWORD", "AXE", "PICKAXE"):
        for i in range(6):
            c.set(3 + i, 12 - i, handle)
        if kind == "SWORD":
            for i in range(8):
                c.set(7 + i, 8 - i, light if i % 2 else colour)
            c.rect(6, 9, 3, 1, dark)
        elif kind == "AXE":
            c.rect(8, 2, 4, 5, colour)
            c.rect(8, 2, 1, 5, dark)
        else:
            for i in range(9):
                c.set(5 + i, 3 + abs(4 - i) // 2, colour)
                c.set(5 + i, 4 + abs(4 - i) // 2, dark)
    elif kind in ARMOUR_SHAPES:
        tones = {"body": colour, "light": light, "dark": dark, "clear": (0, 0, 0, 0)}
        for x, y, w, h, tone in ARMOUR_SHAPES[kind]:
            c.rect(x, y, w, h, tones[tone])
    elif name == "shears":
        c.rect(3, 3, 2, 8, colour)
        c.rect(8, 3, 2, 8, colour)
        c.rect(3, 11, 7, 2, (200, 40, 40, 255))
    elif name == "wire_cutter":
        c.rect(4, 3, 2, 6, colour)
        c.rect(10, 3, 2, 6, colour)
        c.rect(6, 8, 4, 2, dark)
        c.rect(4, 10, 2, 4, (200, 40, 40, 255))
        c.rect(10, 10, 2, 4, (200, 40, 40, 255))
    elif data.get("type") == "WIRES":
        for i in range(12):
            c.set(2 + i, 8 + (1 if (i // 3) % 2 else -1), colour)
            c.set(2 + i, 8, light)
    elif "bucket" in name:
        c.rect(4, 5, 8, 8, colour)
        c.rect(4, 5, 8, 1, dark)
        fill = {"milk": (250, 250, 250), "lava": (240, 110, 20), "water": (50, 90, 230)}
        for key, f in fill.items():
            if key in name:
                c.rect(5, 6, 6, 2, f)
    elif "ingot" in name:
        c.rect(3, 6, 10, 5, colour)
        c.rect(3, 6, 10, 1, light)
        c.rect(3, 10, 10, 1, dark)
    elif name in ("diamond", "emerald", "lapis_lazuli", "coal", "ender_pearl", "mana_piece", "egg", "apple", "golden_apple", "cocoa_bean"):
        for y in range(16):
            for x in range(16):
                if (x - 7.5) ** 2 / 25 + (y - 8) ** 2 / 30 <= 1:
                    c.set(x, y, light if x < 7 and y < 7 else colour)
        if name in ("apple", "golden_apple"):
            c.rect(8, 1, 1, 3, handle)
    elif "book" in name:
        c.rect(3, 3, 10, 11, colour)
        c.rect(11, 3, 2, 11, dark)
        c.rect(4, 4, 6, 1, light)
    elif name in ("stick", "blaze_rod"):
        for i in range(10):
            c.set(4 + i, 13 - i, colour)
            c.set(5 + i, 13 - i, dark)
    elif name == "grenade":
        body, pin = (70, 100, 50, 255), (200, 200, 200, 255)
        for y in range(16):
            for x in range(16):
                if (x - 7.5) ** 2 + (y - 9) ** 2 <= 20:
                    c.set(x, y, shade(body, 1.3) if x < 7 and y < 8 else (body if (x + y) % 4 else shade(body, 0.6)))
        c.rect(6, 2, 4, 3, (90, 90, 90, 255))
        c.rect(10, 2, 2, 1, pin)
        c.rect(11, 3, 1, 2, pin)
    elif name in ("boomerang", "flame_boomerang"):
        wood = (170, 120, 60, 255) if name == "boomerang" else (230, 110, 40, 255)
        for i in range(9):
            c.set(3 + i, 3 + i // 2, wood)
            c.set(3 + i, 4 + i // 2, shade(wood, 0.7))
            c.set(3 + i // 2, 3 + i, wood)
            c.set(4 + i // 2, 3 + i, shade(wood, 0.7))
        if name == "flame_boomerang":
            for (x, y) in ((12, 6), (13, 7), (6, 12), (7, 13), (2, 2)):
                c.set(x, y, (255, 220, 80, 255))
    elif name in ("bowl", "mushroom_stew"):
        c.rect(3, 8, 10, 4, (140, 100, 60, 255))
        if name == "mushroom_stew":
            c.rect(4, 7, 8, 2, colour)
    elif name == "glass_bottle" or name.startswith("potion_"):
        c.rect(7, 2, 2, 3, (200, 225, 240, 200))
        c.rect(5, 5, 6, 8, (200, 225, 240, 160))
        if name.startswith("potion_"):
            c.rect(6, 8, 4, 4, POTION_COLOURS.get(name, colour))
    else:
        rng = seeded(name)
        for _ in range(40):
            x, y = rng.randrange(3, 13), rng.randrange(4, 13)
            c.set(x, y, colour if rng.random() < 0.6 else light)
    return c


def crack():
    c = Canvas(40, 40)
    rng = seeded("crack")
    lines = [[(rng.randrange(TILE), rng.randrange(TILE)) for _ in range(3)] for _ in range(5)]
    for variant in range(5):
        for stage in range(5):
            for k in range(stage + 1):
                x, y = lines[k][0]
                for step in range(6):
                    px, py = variant * TILE + x, stage * TILE + y
                    inside = variant == 0 or slope_mask(variant, x, y)
                    if 0 <= x < TILE and 0 <= y < TILE and inside:
                        c.set(px, py, (20, 20, 20, 255))
                    x += rng.choice((-1, 0, 1))
                    y += 1 if k % 2 else -1
    return c


def grass_cover():
    """The grass on a dirt unit's open top: three 16 x 16 frames (the unit in their middle, from
    texel 4) -- flat at (0, 0), the slopes of variants 1 and 2 at (0, 16) and (16, 16) -- each a
    band of grass two texels deep along the surface with tufts standing above it."""
    c = Canvas(32, 32)
    rng = seeded("grass_cover")
    for variant, (fx, fy) in ((0, (0, 0)), (1, (0, 16)), (2, (16, 16))):
        for i in range(TILE):
            top = 0 if variant == 0 else next(y for y in range(TILE) if slope_mask(variant, i, y))
            for j in range(2):
                green = (76, 150, 52) if (i + j) % 3 else (92, 172, 60)
                c.set(fx + 4 + i, fy + 4 + top + j, green)
            if rng.random() < 0.5:
                c.set(fx + 4 + i, fy + 3 + top, (104, 184, 68))
    return c


# ---- liquids ----------------------------------------------------------------------------------

def liquid_surface(name, colour, w=32, h=32):
    """A seamless surface of the liquid: waves for water, glowing crust cells for lava."""
    rng = seeded(name)
    base = tuple(colour[1:4])
    c = Canvas(w, h)
    noise = [[rng.random() for _ in range(w)] for _ in range(h)]
    lava = name == "lava"
    for y in range(h):
        for x in range(w):
            v = noise[y][x] * 0.5 + noise[(y + 1) % h][(x + 3) % w] * 0.5
            if lava:
                crust = ((x // 8 + y // 8) % 2 == 0) and v < 0.35
                col = shade(base, 0.55) if crust else shade(base, 0.9 + 0.4 * v)
                c.set(x, y, col)
            else:
                wave = (y + (x // 4) % 3) % 8 == 0
                col = shade(base, 1.25) if wave else shade(base, 0.85 + 0.25 * v)
                c.set(x, y, col[:3] + (colour[0],))
    return c


def liquid_border(name, colour, w=32, h=4):
    """The bright edge drawn along a liquid's open surface."""
    base = tuple(colour[1:4])
    c = Canvas(w, h)
    for x in range(w):
        lift = 1 if (x // 4) % 2 else 0
        for y in range(lift, h):
            c.set(x, y, (shade(base, 1.4) if y == lift else shade(base, 1.1))[:3] + (min(255, colour[0] + 40),))
    return c


# ---- backgrounds --------------------------------------------------------------------------------

BACKGROUND_COLOURS = {
    "green": (120, 170, 110), "sand": (225, 200, 140), "snow": (235, 240, 250), "jungle": (80, 150, 80),
    "tainted": (130, 100, 150), "red": (200, 110, 70), "flesh": (190, 110, 110), "ash": (120, 110, 110),
    "dirt": (110, 80, 55), "nether": (140, 40, 30), "stone": (110, 110, 115), "stone_deep": (80, 80, 90),
    "mud": (95, 70, 50), "lava": (90, 50, 40), "sandstone": (190, 170, 120), "ice": (150, 190, 230),
    "waste": (105, 95, 80), "mushroom": (120, 100, 130), "magma": (120, 50, 30), "andesite": (130, 130, 130),
    "diorite": (200, 200, 200), "granite": (160, 110, 90),
}


def ridge(rng, w, base, amplitude, bumps):
    """A height per column that repeats across w: a sum of whole-period sines."""
    import math
    waves = [(rng.randrange(1, bumps + 1), rng.random() * 6.283, rng.random()) for _ in range(4)]
    total = sum(a for _, _, a in waves)
    return [int(base - amplitude * sum(a * math.sin(6.283 * k * x / w + p) for k, p, a in waves) / total) for x in range(w)]


def parallax_layer(name):
    """A silhouette across a 256 x 96 strip: its top line shaped by the layer's kind."""
    rng = seeded(name)
    w, h = 256, 96
    c = Canvas(w, h)
    kind, _, tint = name.partition("_")
    far = tint == "far"
    colours = {"mountains": (170, 180, 200), "sea": (120, 160, 210), "nether": (150, 60, 40),
               "dunes": (225, 195, 130), "waves": (90, 140, 200), "mushrooms": (110, 150, 100)}
    tints = {"forest": (60, 115, 60), "pine": (50, 100, 75), "dead": (100, 80, 70)}
    base = colours.get(kind) or tints.get(tint) or BACKGROUND_COLOURS.get(tint, (150, 160, 150))
    if kind in ("mountains", "nether") and far:
        top = ridge(rng, w, 40, 30, 3)
    elif kind == "sea":
        top = ridge(rng, w, 70 if far else 60, 3, 8)
    elif kind in ("hills", "dunes"):
        top = ridge(rng, w, 50, 20, 4)
    elif kind == "rocks" or kind == "nether":
        top = ridge(rng, w, 55, 25, 6)
    else:
        top = ridge(rng, w, 62, 6, 5)
    for x in range(w):
        for y in range(max(0, top[x]), h):
            depth = (y - top[x]) / float(h)
            col = shade(base, 1.0 - 0.35 * depth)
            if kind == "mountains" and y - top[x] < 4 and top[x] < 30:
                col = (235, 240, 245, 255)
            c.set(x, y, col)
    if kind in ("trees", "mushrooms", "waves"):
        leaf = shade(base, 0.8)
        step = 12 if kind == "trees" else 20
        for x0 in range(0, w, step):
            x0 += rng.randrange(0, step // 2)
            height = rng.randrange(14, 30)
            trunk = top[x0 % w]
            if kind == "trees":
                radius = rng.randrange(4, 8)
                pine = tint == "pine"
                for dy in range(height):
                    if pine:
                        half = (dy * radius) // height
                    elif dy < height - 6:
                        # A round crown over a thin trunk.
                        r2 = radius * radius - (dy - (height - 6) // 2) ** 2 * 4 * radius * radius // max(1, (height - 6) ** 2)
                        half = int(max(0, r2) ** 0.5)
                    else:
                        half = 1
                    yy = trunk - height + dy
                    for dx in range(-half, half + 1):
                        c.set((x0 + dx) % w, yy, leaf if tint != "dead" else shade(base, 0.6))
            elif kind == "mushrooms":
                for dy in range(height // 2):
                    c.set(x0 % w, trunk - dy, shade((220, 210, 200), 0.9))
                for dx in range(-6, 7):
                    for dy in range(4):
                        c.set((x0 + dx) % w, trunk - height // 2 - dy, shade((200, 80, 80), 1.0))
            else:
                for dx in range(-3, 4):
                    c.set((x0 + dx) % w, trunk - 1, shade(base, 1.3))
    return c


def band_tile(name, w=32, h=32):
    """A seamless wall of rough blocks for the cave band or an underground backdrop."""
    rng = seeded(name)
    tint = name.split("_", 1)[1]
    base = BACKGROUND_COLOURS.get(tint, (100, 100, 100))
    paint = material("rock", shade(base, 0.7), rng)
    c = Canvas(w, h)
    for y in range(h):
        for x in range(w):
            col = paint(x, y)
            if x % 16 == 0 or (y % 8 == 0 and (x // 16 + y // 8) % 2 == 0):
                col = shade(col, 0.75)
            c.set(x, y, col)
    return c


def band_edge(name, w=32, h=16):
    """The band's rim: the upper half a ragged top edge, the lower half a ragged bottom edge."""
    rng = seeded(name)
    base = shade(BACKGROUND_COLOURS.get(name.split("_", 1)[1], (100, 100, 100)), 0.7)
    c = Canvas(w, h)
    half = h // 2
    for x in range(w):
        cut = rng.randrange(1, half)
        for y in range(cut, half):
            c.set(x, y, base)
        for y in range(half, half + half - cut):
            c.set(x, y, shade(base, 0.85))
    return c


def cloud(name, w, h):
    rng = seeded(name)
    c = Canvas(w, h)
    puffs = [(rng.randrange(h // 2, w - h // 2), rng.randrange(h // 3, h - h // 3), rng.randrange(h // 3, h // 2 + 1))
             for _ in range(5)]
    for y in range(h):
        for x in range(w):
            inside = any((x - px) ** 2 + (y - py) ** 2 <= r * r for px, py, r in puffs)
            if inside:
                c.set(x, y, (250, 250, 252, 230 if y < h * 0.6 else 200))
    return c


def star(name):
    c = Canvas(3, 3)
    bright = (255, 255, 240, 255)
    c.set(1, 1, bright)
    if name != "star_0":
        for x, y in ((1, 0), (0, 1), (2, 1), (1, 2)):
            c.set(x, y, (230, 230, 255, 160 if name == "star_1" else 220))
    return c


def disc(c, cx, cy, r, colour_at):
    for y in range(c.h):
        for x in range(c.w):
            d = ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2) ** 0.5
            if d <= r:
                c.set(x, y, colour_at(d))


def sun():
    c = Canvas(24, 24)
    disc(c, 12, 12, 11.5, lambda d: (255, 240, 180, 255) if d < 8 else (255, 200, 90, 255))
    return c


def moon():
    """Four phases across the top row (full first), their dim copies below."""
    c = Canvas(96, 48)
    for phase in range(4):
        for row in range(2):
            cx, cy = phase * 24 + 12, row * 24 + 12
            grey = 225 if row == 0 else 150
            disc(c, cx, cy, 10, lambda d: (grey, grey, grey - 20, 255) if d < 7 else (grey - 25, grey - 25, grey - 40, 255))
            if phase:
                disc(c, cx + 12 - phase * 5, cy, 10, lambda d: (0, 0, 0, 0))
    return c


def background_picture(name):
    if name.startswith(("cave_", "wall_")):
        return band_tile(name)
    if name.startswith("edge_"):
        return band_edge(name)
    return parallax_layer(name)


def sky_pictures():
    """The clouds, stars, sun and moon, by their file names."""
    pictures = {"backgrounds/sun.png": sun(), "backgrounds/moon.png": moon()}
    for k in range(3):
        pictures["backgrounds/cloud_small_%d.png" % k] = cloud("cloud_small_%d" % k, 24, 10)
        pictures["backgrounds/star_%d.png" % k] = star("star_%d" % k)
    for k in range(2):
        pictures["backgrounds/cloud_large_%d.png" % k] = cloud("cloud_large_%d" % k, 48, 16)
    return pictures


def main():
    mod = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "mods", "Grovanthel")
    textures = os.path.join(mod, "textures")

    # A mod other than the base mod may leave out the files it has nothing in.
    def load(name, empty):
        path = os.path.join(mod, "data", name)
        if not os.path.exists(path):
            return empty
        with open(path, encoding="utf-8") as f:
            return json.load(f)

    blocks = {}
    for element in load("blocks.json", []):
        blocks.update(element)
    written = 0
    for name, data in blocks.items():
        base = tuple(data.get("color", [180, 180, 180]))
        mode = data.get("renderMode", "RENDER_NONE")
        if data.get("type") == "FURNITURE" or mode == "RENDER_NONE":
            canvas = furniture(name, data, base)
        elif mode == "RENDER_PLATEFORM":
            canvas = platform_sheet(name, data, base)
        else:
            canvas = tile_sheet(name, data, base)
        canvas.save(os.path.join(textures, data["textureData"]))
        written += 1
    for element in load("items.json", []):
        for name, data in element.items():
            if "iconTextureData" in data:
                item_icon(name, data, blocks).save(os.path.join(textures, data["iconTextureData"]))
                written += 1
    for element in load("mod_textures.json", []):
        for name, data in element.items():
            if name == "crack":
                crack().save(os.path.join(textures, data["textureData"]))
                written += 1
            elif name == "grass_cover":
                grass_cover().save(os.path.join(textures, data["textureData"]))
                written += 1
    for element in load("liquids.json", []):
        for name, data in element.items():
            colour = data.get("color", [255, 255, 255, 255])
            if "textureData" in data:
                liquid_surface(name, colour).doubled().save(os.path.join(textures, data["textureData"]))
                written += 1
            if "borderTextureData" in data:
                liquid_border(name, colour).doubled().save(os.path.join(textures, data["borderTextureData"]))
                written += 1
    backgrounds = load("backgrounds.json", {})
    for key in ("walls", "backgrounds"):
        for element in backgrounds.get(key, []):
            for name, path in element.items():
                background_picture(name).save(os.path.join(textures, path))
                written += 1
    pictures = sky_pictures()
    named = backgrounds.get("smallClouds", []) + backgrounds.get("largeClouds", []) + backgrounds.get("stars", [])
    for path in named + [backgrounds.get("sun"), backgrounds.get("moon")]:
        if path in pictures:
            pictures[path].save(os.path.join(textures, path))
            written += 1
    print("%d textures written under %s" % (written, textures))


if __name__ == "__main__":
    main()
