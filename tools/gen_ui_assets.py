#!/usr/bin/env python3
"""Generates the game's own UI textures, sounds and menu music.

Everything is drawn or synthesised here from code, so the outputs carry no outside material.
The outputs are committed; run this again after changing it:

    python3 tools/gen_ui_assets.py

UI textures are strips of square frames (the side is the image's height) as the GUI's nine-slice
drawing reads them. Sounds are short mono 16-bit WAV files; the menu music is a WAV loop.
"""
import math
import os
import random
import struct
import wave
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
UI = os.path.join(ROOT, "assets_src", "assets", "textures", "ui")
EXPERIENCE = os.path.join(ROOT, "assets_src", "assets", "textures", "experience")
FONT = os.path.join(ROOT, "assets_src", "assets", "textures", "font")
MUSIC = os.path.join(ROOT, "assets_src", "assets", "musics")
SOUNDS = os.path.join(ROOT, "mods", "Grovanthel", "sounds")


class Image:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = [[(0, 0, 0, 0)] * width for _ in range(height)]

    def set(self, x, y, rgba):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = rgba

    def rect(self, x0, y0, x1, y1, rgba):
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                self.pixels[y][x] = rgba

    def save(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        raw = b"".join(b"\x00" + b"".join(struct.pack("4B", *p) for p in row) for row in self.pixels)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                    chunk(b"IEND", b""))


def shade(rgb, k, a=255):
    return tuple(max(0, min(255, int(c * k))) for c in rgb) + (a,)


def panel(img, ox, side, rgb, bevel, alpha=255):
    """One framed square: a dark outline, a light top-left bevel, a shaded bottom-right bevel and a
    flat middle."""
    for y in range(side):
        for x in range(side):
            near = min(x, y)
            far = min(side - 1 - x, side - 1 - y)
            if min(near, far) < 1:
                c = shade(rgb, 0.35, alpha)
            elif far < 1 + bevel and far <= near:
                c = shade(rgb, 0.72, alpha)
            elif near < 1 + bevel:
                c = shade(rgb, 1.18, alpha)
            else:
                c = shade(rgb, 1.0, alpha)
            img.set(ox + x, y, c)


def strip(name, side, frames, border, folder=UI):
    img = Image(side * len(frames), side)
    for i, (rgb, alpha) in enumerate(frames):
        panel(img, i * side, side, rgb, max(1, border // 6), alpha=alpha)
    img.save(os.path.join(folder, name + ".png"))
    return img


def triangle(img, ox, oy, size, up, rgba):
    for y in range(size):
        t = y if up else size - 1 - y
        half = t * size // (2 * size) + (t // 2)
        cx = ox + size // 2
        for x in range(cx - half // 2 - 1, cx + half // 2 + 1):
            img.set(x, oy + y, rgba)


def icon(name, size, draw, folder=UI):
    img = Image(size, size)
    draw(img, size)
    img.save(os.path.join(folder, name + ".png"))


def disc(img, cx, cy, r, rgba, ring=None):
    for y in range(img.height):
        for x in range(img.width):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            if ring is not None and r - ring <= d <= r:
                img.set(x, y, rgba)
            elif ring is None and d <= r:
                img.set(x, y, rgba)


def globe(img, size):
    c = size / 2
    disc(img, c, c, size / 2 - 1, (40, 60, 90, 255))
    disc(img, c, c, size / 2 - 3, (90, 170, 230, 255))
    for y in range(size):
        for x in range(size):
            if abs(x + 0.5 - c) < 1 or abs(y + 0.5 - c) < 1:
                if math.hypot(x + 0.5 - c, y + 0.5 - c) < size / 2 - 3:
                    img.set(x, y, (240, 250, 255, 255))
    disc(img, c, c, size / 4, (240, 250, 255, 255), ring=1.2)


def generic_icon(seed):
    def draw(img, size):
        rnd = random.Random(seed)
        rgb = (rnd.randint(80, 230), rnd.randint(80, 230), rnd.randint(80, 230))
        panel(img, 0, size, rgb, 4)
        r = size // 4
        disc(img, size / 2, size / 2, r, shade(rgb, 0.55))
    return draw


def outlined(img, size, inside):
    """Fills the points where inside(x, y) holds in white, with a dark one-pixel outline around them."""
    mask = [[inside(x + 0.5, y + 0.5) for x in range(size)] for y in range(size)]
    for y in range(size):
        for x in range(size):
            if mask[y][x]:
                img.set(x, y, (250, 250, 250, 255))
            elif any(0 <= x + dx < size and 0 <= y + dy < size and mask[y + dy][x + dx]
                     for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                img.set(x, y, (40, 40, 48, 255))


def arrow_icon(direction):
    def draw(img, size):
        c = size / 2

        def inside(x, y):
            u = (x - c) * direction  # along the arrow, positive toward its point
            v = abs(y - c)
            head = -2 <= u <= 11 and v <= 11 - u
            shaft = -11 <= u <= -2 and v <= 4
            return head or shaft
        outlined(img, size, inside)
    return draw


def plus_icon(img, size):
    c = size / 2
    outlined(img, size, lambda x, y: (abs(x - c) <= 3 and abs(y - c) <= 11) or (abs(y - c) <= 3 and abs(x - c) <= 11))


def cross_icon(img, size):
    c = size / 2

    def inside(x, y):
        u, v = x - c, y - c
        return max(abs(u), abs(v)) <= 11 and (abs(u - v) <= 4 or abs(u + v) <= 4)
    outlined(img, size, inside)


def book_icon(img, size):
    """A closed book seen from the front: the cover with its spine band and the page edge."""
    def inside(x, y):
        cover = 7 <= x <= 25 and 4 <= y <= 28
        return cover and not (9 <= x <= 10 and 6 <= y <= 26) and not (22 <= x <= 23 and 8 <= y <= 26)
    outlined(img, size, inside)


def gender_icon(female):
    def draw(img, size):
        cx, cy, r = (16, 12, 8) if female else (13, 19, 8)

        def inside(x, y):
            d = math.hypot(x - cx, y - cy)
            ring = r - 3 <= d <= r
            if female:
                stem = abs(x - cx) <= 1.5 and r <= y - cy <= r + 10
                bar = abs(y - (cy + r + 5)) <= 1.5 and abs(x - cx) <= 5
                return ring or stem or bar
            # A line out of the ring to the upper right, ending in an arrow head.
            u, v = (x - cx + y - cy) / math.sqrt(2), (x - cx - (y - cy)) / math.sqrt(2)
            stem = abs(u) <= 1.5 and r - 1 <= v <= r + 7
            head = (28 - 7 <= x <= 28 and 3 <= y <= 5) or (26 <= x <= 28 and 3 <= y <= 3 + 7)
            return ring or stem or head
        outlined(img, size, inside)
    return draw


OUTLINE = (34, 30, 40, 255)


def painted(size, layers, width=None, outline=OUTLINE):
    """A picture of layers painted in order -- each (inside(x, y), colour(x, y)) at pixel centres,
    colour an RGBA tuple or a function of the point -- with a one-pixel outline around all of them,
    so that it reads on light and dark faces alike."""
    w = width or size
    img = Image(w, size)
    for inside, colour in layers:
        for y in range(size):
            for x in range(w):
                if inside(x + 0.5, y + 0.5):
                    img.set(x, y, colour(x + 0.5, y + 0.5) if callable(colour) else colour)
    if outline:
        solid = [[img.pixels[y][x][3] > 0 for x in range(w)] for y in range(size)]
        for y in range(size):
            for x in range(w):
                if not solid[y][x] and any(0 <= x + dx < w and 0 <= y + dy < size and solid[y + dy][x + dx]
                                           for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                    img.set(x, y, outline)
    return img


def lit(rgb, light=1.2, dark=0.7, axis=0.5):
    """A colour lit from the top left: lighter toward it, darker toward the bottom right."""
    def colour(x, y):
        k = light - (light - dark) * min(1.0, max(0.0, (x + y) / (2 * 32 * axis) - 0.5))
        return shade(rgb, k)
    return colour


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def any_of(*shapes):
    return lambda x, y: any(f(x, y) for f in shapes)


def but(shape, *holes):
    return lambda x, y: shape(x, y) and not any(h(x, y) for h in holes)


def polygon(points):
    """Even-odd fill of a closed polygon."""
    def inside(x, y):
        n, c = len(points), False
        for i in range(n):
            (x0, y0), (x1, y1) = points[i], points[(i + 1) % n]
            if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
                c = not c
        return c
    return inside


def save_picture(name, img, folder=UI):
    img.save(os.path.join(folder, name + ".png"))


STEEL = (196, 202, 214)
WOOD = (160, 112, 62)
GLASS = (190, 225, 245)
FLAME_OUT = (236, 110, 36)
FLAME_IN = (255, 214, 80)


def flame_shape(cx, top, bottom, half):
    """A flame: a drop pointing up, widest a third of the way from its bottom."""
    def inside(x, y):
        if y < top or y > bottom:
            return False
        t = (y - top) / (bottom - top)
        w = half * (math.sin(math.pi / 2 * t / 0.74) if t < 0.74 else math.sqrt(max(0.0, 1 - ((t - 0.74) / 0.26) ** 2)))
        sway = 1.5 * math.sin(t * 5.0) * (1 - t)
        return abs(x - cx - sway) <= max(0.6, w)
    return inside


def armour_pictures():
    """The equipment and appearance cells' pictures: a helmet, a chestplate and leggings in steel."""
    steel = lit(STEEL)
    helmet = but(any_of(but(ellipse(16, 17, 12, 12), box(0, 17, 32, 32)), box(4, 16, 28, 21), box(4, 20, 11, 27),
                        box(21, 20, 28, 27)), box(11, 21, 21, 32))
    save_picture("helmet", painted(32, [(helmet, steel), (box(6, 14, 26, 16), shade(STEEL, 0.8))]))
    body = any_of(polygon([(3, 7), (12, 4), (20, 4), (29, 7), (29, 15), (24, 14), (24, 28), (8, 28), (8, 14), (3, 15)]))
    chest = but(body, ellipse(16, 3, 5, 4))
    save_picture("chestplate", painted(32, [(chest, steel), (box(15, 8, 17, 26), shade(STEEL, 0.82))]))
    legs = any_of(box(7, 4, 25, 10), box(7, 9, 15, 29), box(17, 9, 25, 29))
    save_picture("leggings", painted(32, [(legs, steel), (box(7, 9, 25, 11), shade(STEEL, 0.75))]))


def tool_pictures():
    """The result cells' hammer, the trash can, the question and sort buttons' glyphs."""
    handle = polygon([(14, 13), (18, 13), (18, 29), (14, 29)])
    head = box(6, 5, 26, 13)
    save_picture("hammer", painted(32, [(handle, lit(WOOD)), (head, lit((150, 156, 168))),
                                        (box(6, 11, 26, 13), shade((150, 156, 168), 0.7))]))
    can = polygon([(8, 10), (24, 10), (22, 29), (10, 29)])
    stripes = lambda x, y: can(x, y) and 12 <= y <= 27 and int(x) in (12, 16, 20)
    save_picture("trash", painted(32, [(can, lit((150, 160, 170))), (stripes, (96, 104, 114, 255)),
                                       (box(5, 6, 27, 10), lit((170, 180, 190))), (box(13, 3, 19, 6), (130, 138, 148, 255))]))
    c = 16

    def question(x, y):
        d = math.hypot(x - c, y - 11)
        arc = 4.5 <= d <= 8.5 and not (y > 11 and x < c + 1)
        stem = abs(x - c) <= 2 and 14 <= y <= 21 and not (y < 16 and x < c - 1)
        dot = math.hypot(x - c, y - 26) <= 2.6
        return arc or stem or dot
    save_picture("question", painted(32, [(question, (250, 250, 250, 255))]))

    def sort(x, y):
        bars = any(abs(y - by) <= 1.5 and 13 <= x <= 13 + length for by, length in ((8, 15), (16, 11), (24, 6)))
        shaft = abs(x - 7) <= 1.5 and 5 <= y <= 22
        head = 20 <= y <= 28 and abs(x - 7) <= (28 - y) * 0.75
        return bars or shaft or head
    save_picture("sort", painted(32, [(sort, (250, 250, 250, 255))]))


def furnace_pictures():
    """The furnace: its fuel cell's flame, its fuel-return cell's bucket, the burning flame (lit over
    spent, 30 x 30 each) and the cooking arrow (lit over spent, 40 x 32 each)."""
    outer, inner = flame_shape(16, 3, 29, 10), flame_shape(16, 12, 29, 5)
    save_picture("fire", painted(32, [(outer, FLAME_OUT + (255,)), (inner, FLAME_IN + (255,))]))
    bucket = polygon([(7, 11), (25, 11), (22, 28), (10, 28)])
    handle = lambda x, y: y < 12 and 8.5 <= math.hypot(x - 16, y - 13) <= 10.5
    save_picture("fuel_return", painted(32, [(handle, (120, 126, 136, 255)), (bucket, lit((176, 184, 196))),
                                             (ellipse(16, 11, 9, 2.2), (90, 96, 108, 255))]))
    burn = Image(30, 60)
    for half, (out_rgb, in_rgb) in enumerate(((FLAME_OUT, FLAME_IN), ((70, 64, 60), (96, 88, 80)))):
        part = painted(30, [(flame_shape(15, 2, 28, 10), out_rgb + (255,)), (flame_shape(15, 12, 28, 5), in_rgb + (255,))])
        for y in range(30):
            burn.pixels[half * 30 + y] = part.pixels[y]
    save_picture("burn", burn)
    arrow = Image(40, 64)
    shape = any_of(box(3, 12, 24, 20), polygon([(22, 4), (37, 16), (22, 28)]))
    for half, rgb in enumerate(((250, 250, 250), (88, 90, 100))):
        part = painted(32, [(shape, rgb + (255,))], width=40)
        for y in range(32):
            arrow.pixels[half * 32 + y] = part.pixels[y]
    save_picture("process", arrow)


def bottle(liquid=None, glass=GLASS):
    """A round bottle with a neck and a cork; the liquid fills its lower part when given."""
    body, neck = ellipse(16, 20, 10, 9), box(12, 5, 20, 13)
    layers = [(any_of(body, neck), glass + (150,)), (box(11, 2, 21, 6), lit((150, 104, 60)))]
    if liquid:
        layers.append((lambda x, y: body(x, y) and y >= 17, lit(liquid)))
    layers.append((lambda x, y: ellipse(12, 17, 2, 3)(x, y), (255, 255, 255, 200)))
    return painted(32, layers)


def brewing_pictures():
    """The brewing stand: the bottle and the potion cells, the blaze powder the fuel cell takes, the
    ingredient cell's mortar and pestle, the fuel gauge (full over empty, 40 x 12 each), the rising
    bubbles (24 x 40 each), the arrow down into the pipe (24 x 36 each) and the pipe from the bottle
    to the potion under it (52 x 28)."""
    save_picture("glass_bottle", bottle())
    save_picture("potion", bottle(liquid=(200, 60, 150)))
    pile = lambda x, y: ellipse(16, 28, 13, 13)(x, y) and y < 28

    def grains(x, y):
        return pile(x, y) and (int(x) * 7 + int(y) * 13) % 11 == 0
    save_picture("blaze_powder", painted(32, [(pile, lit((250, 170, 40))), (grains, (255, 236, 120, 255)),
                                              (box(3, 27, 29, 29), (150, 90, 30, 255))]))
    bowl = lambda x, y: ellipse(16, 17, 12, 11)(x, y) and y >= 17
    pestle = polygon([(18, 4), (22, 6), (15, 21), (12, 19)])
    save_picture("ingredient", painted(32, [(pestle, lit((200, 190, 170))), (bowl, lit((140, 140, 150))),
                                            (box(5, 17, 27, 19), (110, 110, 120, 255))]))
    gauge = Image(40, 24)
    for half, fill in enumerate(((250, 180, 40), None)):
        for y in range(12):
            for x in range(40):
                edge = x in (0, 39) or y in (0, 11)
                c = (40, 34, 30, 255) if edge else (fill + (255,) if fill else (70, 66, 62, 200))
                gauge.set(x, half * 12 + y, c)
    save_picture("brewing_fuel", gauge)
    bubbles = Image(24, 80)
    spots = ((6, 33, 3), (16, 27, 4), (10, 19, 3), (17, 11, 2.5), (8, 6, 2))
    for half, rgb in enumerate(((150, 230, 255), (80, 86, 96))):
        part = painted(40, [(any_of(*[ellipse(x, y, r, r) for x, y, r in spots]), rgb + (255,))], width=24)
        for y in range(40):
            bubbles.pixels[half * 40 + y] = part.pixels[y]
    save_picture("brewing_bubble", bubbles)
    down = Image(24, 72)
    shape = any_of(box(8, 2, 16, 22), polygon([(2, 20), (22, 20), (12, 34)]))
    for half, rgb in enumerate(((250, 250, 250), (88, 90, 100))):
        part = painted(36, [(shape, rgb + (255,))], width=24)
        for y in range(36):
            down.pixels[half * 36 + y] = part.pixels[y]
    save_picture("brewing_process", down)
    pipe = any_of(box(0, 10, 52, 19), box(21, 0, 31, 12))
    save_picture("tube", painted(28, [(pipe, GLASS + (200,)), (box(0, 12, 52, 14), (255, 255, 255, 160))], width=52))


def lookup_pictures():
    """The recipe lookup's tabs: a crafting grid, a furnace and a flask."""
    grid = lambda x, y: 3 <= x < 29 and 3 <= y < 29 and (x - 3) % 9 < 8 and (y - 3) % 9 < 8
    save_picture("craft", painted(32, [(grid, lit(WOOD))]))
    furnace = box(4, 4, 28, 28)
    mouth = box(9, 15, 23, 25)
    save_picture("smelt", painted(32, [(furnace, lit((130, 132, 140))), (mouth, (40, 36, 34, 255)),
                                       (flame_shape(16, 15, 25, 5), FLAME_OUT + (255,))]))
    flask = any_of(polygon([(13, 4), (19, 4), (19, 12), (27, 27), (5, 27), (13, 12)]))
    liquid = lambda x, y: flask(x, y) and y >= 18
    save_picture("brew", painted(32, [(flask, GLASS + (170,)), (liquid, lit((120, 200, 90)))]))


def item_class_pictures():
    """The item browser's group pictures: blocks, furniture, tools, materials, food, potions,
    weapons, everything else."""
    top = polygon([(16, 3), (29, 9), (16, 15), (3, 9)])
    left = polygon([(3, 9), (16, 15), (16, 29), (3, 23)])
    right = polygon([(16, 15), (29, 9), (29, 23), (16, 29)])
    grass = (110, 180, 80)
    dirt = (150, 105, 70)
    pictures = [
        [(top, grass + (255,)), (left, shade(dirt, 1.0)), (right, shade(dirt, 0.75))],
        [(box(4, 9, 28, 27), lit(WOOD)), (box(4, 14, 28, 16), shade(WOOD, 0.6)), (box(14, 13, 18, 19), (230, 200, 80, 255))],
        [(polygon([(14, 12), (18, 12), (18, 29), (14, 29)]), lit(WOOD)),
         (lambda x, y: y < 14 and 9.5 <= math.hypot(x - 16, y - 16) <= 13.5, lit((170, 176, 190)))],
        [(polygon([(4, 24), (9, 12), (27, 12), (28, 24)]), lit((220, 220, 228))), (polygon([(9, 12), (27, 12), (24, 16), (8, 16)]), (250, 250, 255, 255))],
        [(ellipse(16, 18, 11, 10), lit((210, 50, 50))), (box(15, 4, 17, 10), (100, 70, 40, 255)), (ellipse(20, 7, 4, 2), (80, 170, 60, 255))],
        [(any_of(ellipse(16, 20, 10, 9), box(12, 5, 20, 13)), GLASS + (170,)), (lambda x, y: ellipse(16, 20, 10, 9)(x, y) and y >= 17, lit((150, 80, 220)))],
        [(polygon([(24, 4), (28, 4), (28, 8), (12, 24), (8, 20)]), lit(STEEL)), (polygon([(6, 18), (14, 26), (12, 28), (4, 20)]), (120, 84, 50, 255)),
         (polygon([(5, 25), (7, 27), (4, 30), (2, 28)]), (120, 84, 50, 255))],
        [(polygon([(16, 3), (19.5, 12), (29, 12), (21.5, 18), (24.5, 28), (16, 22), (7.5, 28), (10.5, 18), (3, 12), (12.5, 12)]), lit((240, 210, 80)))],
    ]
    for i, layers in enumerate(pictures):
        save_picture("item_class%d" % i, painted(32, layers))


def item_cell():
    """The item cell: a strip of 44 x 44 frames -- the front (an outline with a bevel and a clear
    middle, drawn last so the slot's item shows through), the face, the drag highlight, the shadow
    and the empty cell."""
    side = 44
    img = Image(side * 5, side)
    for y in range(side):
        for x in range(side):
            edge = min(x, y, side - 1 - x, side - 1 - y)
            if edge < 1:
                img.set(x, y, (30, 32, 40, 255))
            elif edge < 3:
                light = x < side - 3 and y < side - 3 and min(x, y) < 3
                img.set(x, y, (200, 205, 215, 255) if light else (90, 92, 104, 255))
    panel(img, side, side, (96, 98, 112), 2)
    panel(img, 2 * side, side, (150, 190, 245), 2)
    img.rect(3 * side, 0, 4 * side, side, (0, 0, 0, 255))
    panel(img, 4 * side, side, (78, 80, 92), 2)
    img.save(os.path.join(UI, "cell.png"))


def durability_bar():
    """The durability bar: the bar's background over its fill, each 32 x 4."""
    img = Image(32, 8)
    img.rect(0, 0, 32, 4, (20, 20, 20, 255))
    img.rect(0, 4, 32, 8, (255, 255, 255, 255))
    img.save(os.path.join(UI, "durable.png"))


def health_bar():
    """The NPC health bar: two rows of equal height, the fill above the frame behind it."""
    img = Image(32, 8)
    img.rect(0, 0, 32, 4, (255, 255, 255, 255))
    img.rect(0, 4, 32, 8, (20, 20, 20, 220))
    img.rect(1, 5, 31, 7, (70, 10, 10, 220))
    img.save(os.path.join(UI, "hp_bar.png"))


def plain_bar():
    """A plain white square that bars of any colour stretch and tint: the player's health and breath."""
    img = Image(4, 4)
    img.rect(0, 0, 4, 4, (255, 255, 255, 255))
    img.save(os.path.join(UI, "bar.png"))


def tile_highlight():
    """The unit the smart cursor targets: a white frame two pixels wide over a faint white fill."""
    img = Image(16, 16)
    img.rect(0, 0, 16, 16, (255, 255, 255, 40))
    for i in range(16):
        for j in (0, 1, 14, 15):
            img.set(i, j, (255, 255, 255, 255))
            img.set(j, i, (255, 255, 255, 255))
    img.save(os.path.join(UI, "tile_highlight.png"))


def chat_message():
    """The chat line's backdrop: one 16 x 16 frame, a dark translucent fill with a faint lighter rim,
    stretched behind each line of the chat log."""
    img = Image(16, 16)
    img.rect(0, 0, 16, 16, (16, 18, 24, 150))
    for i in range(16):
        for j in (0, 15):
            img.set(i, j, (60, 64, 76, 170))
            img.set(j, i, (60, 64, 76, 170))
    img.save(os.path.join(UI, "chat_msg.png"))


def ping_bars():
    """The player list's signal icons: five 16 x 16 frames, frame b - 1 lighting b of five rising
    bars (green for four and five, yellow for three, orange for two, red for one)."""
    img = Image(80, 16)
    colours = {1: (220, 50, 40, 255), 2: (235, 140, 30, 255), 3: (230, 210, 40, 255), 4: (90, 210, 70, 255),
               5: (60, 220, 90, 255)}
    for frame in range(5):
        lit = frame + 1
        for bar in range(5):
            x0 = frame * 16 + 1 + bar * 3
            top = 13 - bar * 3
            rgba = colours[lit] if bar < lit else (70, 70, 80, 200)
            img.rect(x0, top, x0 + 2, 15, rgba)
    img.save(os.path.join(UI, "ping.png"))


def textures():
    grey = (200, 200, 200)
    # Buttons: normal, disabled, checked.
    for name in ("button", "button3", "button4"):
        base = {"button": (214, 214, 214), "button3": (190, 205, 225), "button4": (205, 210, 200)}[name]
        strip(name, 48, [(base, 255), (shade(base, 0.6)[:3], 255), ((120, 170, 235), 255)], 16)
    item_cell()
    durability_bar()
    health_bar()
    plain_bar()
    for name in ("cell2", "cell4", "shortcut"):
        strip(name, 48, [((120, 120, 130), 220), ((150, 150, 165), 230), ((180, 200, 235), 240)], 12)
    for name in ("base", "base2", "base3", "tipbox", "advance_box"):
        strip(name, 48, [((70, 72, 84), 235)], 16)
    # Edit boxes: the box, then the selection fill; the caret is read from (36, 0), 2 x 20.
    for name in ("editbox", "chat"):
        img = strip(name, 32, [((235, 235, 240), 255), ((255, 255, 255), 255)], 12)
        img.rect(36, 0, 38, 20, (255, 255, 255, 255))
        img.save(os.path.join(UI, name + ".png"))
    # Scroll bar: thumb, track, arrow, pressed arrow, then the up and down glyphs at 96 and 120.
    img = Image(144, 24)
    for i, (rgb, a) in enumerate([((200, 200, 210), 255), ((90, 90, 100), 200), ((170, 170, 185), 255),
                                  ((120, 150, 210), 255)]):
        panel(img, i * 24, 24, rgb, 3, alpha=a)
    triangle(img, 96 + 4, 6, 16, True, (30, 30, 40, 255))
    triangle(img, 120 + 4, 4, 16, False, (30, 30, 40, 255))
    img.save(os.path.join(UI, "scrollbar.png"))
    # Slider: knob, track.
    img = Image(48, 24)
    panel(img, 0, 24, (225, 225, 235), 3)
    panel(img, 24, 24, (255, 255, 255), 3)
    img.save(os.path.join(UI, "slider.png"))
    tile_highlight()
    chat_message()
    ping_bars()
    icon("lang", 32, globe)
    named = ["arrow1", "arrow2", "arrow3", "arrow4", "delete", "add", "male", "female", "health", "bubble", "hunger",
             "helmet", "chestplate", "leggings", "backpack", "hammer", "sort", "question", "adding", "brewing_bubble",
             "brewing_fuel", "brewing_process", "burn", "process", "process2", "tube", "blaze_powder",
             "glass_bottle", "fire", "trash", "craft", "smelt", "brew", "conf", "advance_tip", "advance_arrow",
             "backpack_button", "task", "flip_levels", "recipe", "fuel_return", "mana", "exp_bar", "aim",
             "cursor", "point", "book"]
    for i, name in enumerate(named):
        icon(name, 32, generic_icon(i))
    # The menu pages' icons are drawn shapes: the page arrows, add, delete and the two genders; the
    # anvil's plus between its inputs and its arrow to the result; the book the enchanting table's
    # empty cell asks for.
    for name, draw in (("arrow1", arrow_icon(-1)), ("arrow2", arrow_icon(1)), ("add", plus_icon),
                       ("adding", plus_icon), ("process2", arrow_icon(1)), ("book", book_icon),
                       ("delete", cross_icon), ("male", gender_icon(False)), ("female", gender_icon(True))):
        icon(name, 32, draw)
    # The pictures of the windows' cells and buttons, drawn to say what goes there or what they do.
    armour_pictures()
    tool_pictures()
    furnace_pictures()
    brewing_pictures()
    lookup_pictures()
    item_class_pictures()
    icon("exp", 16, generic_icon(200), folder=EXPERIENCE)
    icon("mana_essence", 16, orb_icon((90, 150, 255), (225, 240, 255)), folder=EXPERIENCE)
    number_font()
    advancement_pictures()


def advancement_pictures():
    """The advancement screen tints its pictures by state, so they are drawn in white and greys: the
    box (64 x 64, a light panel with a frame), and the link strip of eight 64 x 64 frames: 1-4 a
    half line from the centre to the left, top, bottom and right edge, 5-8 an arrow head at that
    edge pointing out of the cell (into the box beside it)."""
    box = Image(64, 64)
    panel(box, 0, 64, (235, 235, 235), 3)
    box.rect(6, 6, 58, 58, (205, 205, 205, 255))
    box.save(os.path.join(UI, "advance_box.png"))
    arrow = Image(64 * 8, 64)
    white = (255, 255, 255, 255)
    for frame, (dx, dy) in enumerate(((-1, 0), (0, -1), (0, 1), (1, 0))):
        ox = frame * 64
        if dy == 0:
            x0, x1 = (0, 34) if dx < 0 else (30, 64)
            arrow.rect(ox + x0, 29, ox + x1, 35, white)
        else:
            y0, y1 = (0, 34) if dy < 0 else (30, 64)
            arrow.rect(ox + 29, y0, ox + 35, y1, white)
        # The head: a triangle whose tip touches the edge.
        ox = (frame + 4) * 64
        for t in range(14):
            half = 13 - t
            for w in range(-half, half + 1):
                if dy == 0:
                    x = t if dx < 0 else 63 - t
                    arrow.set(ox + x, 32 + w, white)
                else:
                    y = t if dy < 0 else 63 - t
                    arrow.set(ox + 32 + w, y, white)
    arrow.save(os.path.join(UI, "advance_arrow.png"))


def orb_icon(rgb, core):
    """A glowing ball: a soft rim fading out, a brighter body and a white-ish highlight."""
    def draw(img, size):
        c = size / 2
        for y in range(size):
            for x in range(size):
                d = math.hypot(x + 0.5 - c, y + 0.5 - c) / (size / 2)
                if d > 1:
                    continue
                h = math.hypot(x + 0.5 - c * 0.75, y + 0.5 - c * 0.75) / (size / 2)
                k = max(0.0, 1.0 - h * 1.6)
                col = tuple(int(a + (b - a) * k) for a, b in zip(rgb, core))
                alpha = 255 if d < 0.7 else int(255 * (1 - d) / 0.3)
                img.set(x, y, col + (alpha,))
    return draw


# The seven segments of a digit in a 12 x 17 cell: top, upper left, upper right, middle, lower
# left, lower right, bottom.
DIGIT_SEGMENTS = ["abcefg", "cf", "acdeg", "acdfg", "bcdf", "abdfg", "abdefg", "acf", "abcdefg", "abcdfg"]


def number_font():
    """The floating numbers' digits 0-9, each a 12 x 17 cell side by side, white with a dark edge
    (the tips tint them)."""
    w, h = 12, 17
    img = Image(w * 10, h)
    spans = {"a": (2, 1, 10, 3), "b": (1, 2, 3, 8), "c": (9, 2, 11, 8), "d": (2, 7, 10, 9),
             "e": (1, 8, 3, 15), "f": (9, 8, 11, 15), "g": (2, 14, 10, 16)}
    for digit, segments in enumerate(DIGIT_SEGMENTS):
        ox = digit * w
        inside = set()
        for seg in segments:
            x0, y0, x1, y1 = spans[seg]
            for y in range(y0, y1):
                for x in range(x0, x1):
                    inside.add((x, y))
        for y in range(h):
            for x in range(w):
                if (x, y) in inside:
                    img.set(ox + x, y, (255, 255, 255, 255))
                elif any((x + dx, y + dy) in inside for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                    img.set(ox + x, y, (20, 20, 20, 255))
    img.save(os.path.join(FONT, "number.png"))


RATE = 22050


def write_wav(path, samples):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(s * 32767)))) for s in samples))


def tone(freq, seconds, decay=30.0, noise=0.0, sweep=0.0, seed=0):
    rnd = random.Random(seed)
    out = []
    phase = 0.0
    for i in range(int(RATE * seconds)):
        t = i / RATE
        f = freq * (1 + sweep * t)
        phase += 2 * math.pi * f / RATE
        v = math.sin(phase) * (1 - noise) + (rnd.random() * 2 - 1) * noise
        out.append(0.5 * v * math.exp(-decay * t))
    return out


SOUND_NAMES = ["chest", "bow", "lavapop", "pop", "anvil_use", "monster", "broken", "splash", "shear", "fuse",
               "shotgun_fire", "fireball", "fireball2", "rifle_fire", "ghast_charge", "shulker_open",
               "shulker_close", "weapon", "orb", "drink", "bowhit", "grenade_fire", "click", "system2", "gore1"]
GROUPS = ["swim", "farm", "strip", "door", "explode", "portal", "hit", "eat", "stone", "wood", "thunder", "rain",
          "enchant", "grass", "sand", "dirt", "glass"]


# The NPCs' voices: (name, pitch, length, noise, sweep). Says are long and level, hurts short and
# falling, deaths longer and falling further.
NPC_SOUNDS = [
    ("cow_say", 110, 0.45, 0.05, 0.3), ("cow_hurt", 160, 0.12, 0.15, -2.0), ("cow_death", 120, 0.4, 0.15, -1.2),
    ("sheep_say", 330, 0.35, 0.1, 0.6), ("sheep_hurt", 380, 0.12, 0.15, -2.0), ("sheep_death", 300, 0.35, 0.2, -1.5),
    ("rabbit_hurt", 900, 0.08, 0.1, -2.5), ("rabbit_death", 800, 0.2, 0.2, -2.0),
    ("villager_say", 240, 0.3, 0.05, 1.2), ("villager_hurt", 260, 0.12, 0.1, -2.0),
    ("villager_death", 220, 0.4, 0.1, -1.4),
    ("monster_say", 90, 0.5, 0.4, 0.2), ("monster_hurt", 130, 0.12, 0.4, -2.0), ("monster_death", 80, 0.5, 0.5, -1.0),
    ("dragon_say", 60, 0.8, 0.5, 0.4), ("dragon_hurt", 90, 0.2, 0.5, -1.5), ("dragon_death", 50, 1.2, 0.6, -0.6),
    ("bat_say", 1500, 0.12, 0.1, 1.8), ("bat_hurt", 1700, 0.07, 0.2, -2.5), ("bat_death", 1300, 0.25, 0.25, -2.2),
    ("fish_flop", 210, 0.07, 0.7, -1.0), ("fish_death", 170, 0.25, 0.5, -1.6),
]


def npc_sounds():
    for i, (name, pitch, seconds, noise, sweep) in enumerate(NPC_SOUNDS):
        decay = 3.0 / seconds
        write_wav(os.path.join(SOUNDS, name + ".wav"), tone(pitch, seconds, decay=decay, noise=noise, sweep=sweep,
                                                             seed=300 + i))


def sounds():
    for i, name in enumerate(SOUND_NAMES):
        if name == "click":
            samples = tone(1800, 0.05, decay=90.0, noise=0.15, seed=1)
        else:
            samples = tone(180 + 37 * i, 0.12, decay=25.0, noise=0.3 if "fire" in name else 0.05,
                           sweep=-1.5 if i % 2 else 0.8, seed=i)
        write_wav(os.path.join(SOUNDS, name + ".wav"), samples)
    for i, group in enumerate(GROUPS):
        for k in (1, 2):
            noisy = group in ("rain", "explode", "sand", "dirt")
            samples = tone(140 + 29 * i + 11 * k, 0.1, decay=35.0, noise=0.5 if noisy else 0.1, seed=100 + i * 3 + k)
            write_wav(os.path.join(SOUNDS, "%s%d.wav" % (group, k)), samples)


def music():
    # A four-bar loop: a soft chord progression with a plucked melody on top.
    bpm = 96
    beat = 60.0 / bpm
    chords = [(220.0, 277.18, 329.63), (196.0, 246.94, 293.66), (174.61, 220.0, 261.63), (196.0, 246.94, 293.66)]
    melody = [659.25, 587.33, 523.25, 587.33, 659.25, 783.99, 659.25, 587.33,
              523.25, 493.88, 440.0, 493.88, 523.25, 587.33, 493.88, 392.0]
    total = int(RATE * beat * 16)
    out = [0.0] * total
    for bar, chord in enumerate(chords):
        start = int(RATE * beat * 4 * bar)
        for i in range(int(RATE * beat * 4)):
            t = i / RATE
            env = min(1.0, t * 8) * math.exp(-0.6 * t)
            out[start + i] += 0.08 * env * sum(math.sin(2 * math.pi * f * t) for f in chord)
    for n, f in enumerate(melody):
        start = int(RATE * beat * n)
        for i in range(int(RATE * beat)):
            t = i / RATE
            out[start + i] += 0.18 * math.sin(2 * math.pi * f * t) * math.exp(-4.0 * t)
    write_wav(os.path.join(MUSIC, "menu1.wav"), out)


if __name__ == "__main__":
    textures()
    sounds()
    npc_sounds()
    music()
