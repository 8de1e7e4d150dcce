#!/usr/bin/env python3
"""Paints the base mod's player skins and writes the data that names them: pixel-art figures of
our own making, one set of six strips a skin, "data/skins.json", the skins' old numeric ids in the
asset "data/oldIDs.json" and their display names in both languages ("modTexts" keys "skins.<name>").

Run by hand after changing the list below; what it writes is committed:
    python3 tools/texturegen/kvskingen.py [mod folder, default mods/Grovanthel]

Strips load with scale 2 (one texel covers 2 x 2 pixels) and are cut in 48 x 48-pixel cells, 24 x 24
texels each, laid out as the player skeleton reads them:
- head and hair (1 cell): the head bone's 16 x 16 pixels at texels (8, 7) to (15, 14); the hair is
  drawn over the head and may fall outside that square.
- body and cloth (5 cells): 0 the torso (texels 8..13 x 7..14), 1 the front arm's upper part
  (6..9 x 8..12), 2 its lower part (7..10 x 12..18), 3 the back arm's upper part (11..14 x 7..11),
  4 its lower part (11..14 x 11..17).
- legs and pants (2 cells): 0 the upper leg (10..13 x 8..11), 1 the lower leg (10..14 x 11..16).
Unmirrored, the figure faces right (+x): the eye and the hair's parting sit accordingly.
The cloth and pants strips are details drawn over the body and legs (collar, belt, cuffs, shoe
laces); the body and leg strips are dressed already.

The default skin, "skin_22", wears a magenta shirt (224, 32, 192) and orange trousers (255, 136, 0):
colours no terrain, sky or other skin uses, so tests find the player on screen by them.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtexturegen import Canvas, shade  # noqa: E402

CELL = 24

# (English name, Chinese name, skin tone, hair colour, shirt, trousers, shoes); even-numbered skins
# are female and wear their hair long.
SKINS = [
    ("Woodcutter", "伐木工", (232, 182, 140), (92, 56, 30), (150, 40, 36), (70, 72, 96), (60, 40, 24)),
    ("Gardener", "园丁", (198, 140, 100), (40, 30, 24), (70, 130, 60), (120, 96, 64), (70, 50, 30)),
    ("Miner", "矿工", (240, 196, 160), (170, 120, 60), (110, 100, 90), (60, 60, 70), (40, 40, 40)),
    ("Weaver", "织工", (150, 100, 70), (30, 24, 20), (200, 170, 90), (90, 60, 110), (80, 50, 40)),
    ("Fisher", "渔夫", (220, 170, 130), (200, 190, 160), (40, 90, 150), (150, 140, 110), (50, 50, 60)),
    ("Baker", "面包师", (245, 205, 170), (150, 70, 30), (235, 230, 215), (140, 110, 80), (90, 60, 40)),
    ("Smith", "铁匠", (170, 110, 80), (20, 20, 20), (90, 60, 40), (50, 50, 50), (30, 30, 30)),
    ("Herbalist", "草药师", (230, 185, 150), (110, 150, 80), (100, 140, 110), (100, 80, 60), (60, 80, 40)),
    ("Hunter", "猎人", (200, 150, 110), (120, 80, 40), (110, 90, 50), (80, 70, 50), (50, 35, 25)),
    ("Potter", "陶艺师", (235, 190, 155), (60, 40, 30), (180, 110, 70), (110, 90, 80), (70, 50, 40)),
    ("Sailor", "水手", (210, 160, 120), (230, 200, 120), (240, 240, 250), (30, 50, 110), (30, 30, 40)),
    ("Scholar", "学者", (245, 210, 180), (130, 130, 140), (60, 50, 90), (70, 60, 60), (40, 30, 30)),
    ("Farmer", "农夫", (215, 165, 125), (160, 100, 50), (200, 150, 60), (80, 100, 140), (80, 60, 40)),
    ("Tailor", "裁缝", (180, 120, 90), (40, 20, 40), (150, 60, 110), (60, 60, 80), (50, 40, 50)),
    ("Mason", "石匠", (225, 175, 135), (100, 90, 80), (140, 140, 130), (100, 90, 70), (60, 55, 50)),
    ("Painter", "画家", (240, 200, 165), (210, 110, 40), (60, 150, 170), (120, 120, 60), (70, 60, 30)),
    ("Ranger", "巡林者", (190, 135, 95), (60, 40, 20), (50, 100, 50), (90, 80, 60), (50, 40, 30)),
    ("Brewer", "酿酒师", (230, 180, 140), (120, 30, 20), (130, 80, 40), (70, 50, 40), (40, 30, 20)),
    ("Shepherd", "牧羊人", (220, 170, 130), (240, 230, 200), (170, 160, 140), (110, 100, 80), (70, 60, 50)),
    ("Cartographer", "制图师", (160, 105, 75), (20, 20, 30), (40, 110, 110), (110, 80, 50), (50, 40, 30)),
    ("Carpenter", "木匠", (235, 185, 145), (180, 140, 80), (150, 120, 60), (70, 80, 90), (60, 45, 30)),
    ("Wanderer", "旅人", (236, 188, 150), (120, 40, 20), (224, 32, 192), (255, 136, 0), (40, 40, 40)),
    ("Beekeeper", "养蜂人", (210, 155, 115), (60, 50, 40), (230, 200, 40), (90, 90, 90), (50, 50, 50)),
    ("Musician", "乐师", (245, 200, 170), (70, 20, 60), (100, 40, 140), (40, 40, 60), (30, 20, 30)),
]

EYE = (30, 30, 60)
WHITE = (250, 250, 250)


def female(index):
    """Even-numbered skins are female."""
    return index % 2 == 0


def block(canvas, x, y, w, h, colour, outline=True):
    """A filled part with its far side and bottom a shade darker."""
    canvas.rect(x, y, w, h, colour)
    if outline:
        canvas.rect(x + w - 1, y, 1, h, shade(colour, 0.8))
        canvas.rect(x, y + h - 1, w, 1, shade(colour, 0.8))


def paint_head(skin_tone):
    c = Canvas(CELL, CELL)
    block(c, 8, 7, 8, 8, skin_tone)
    c.set(13, 10, WHITE)
    c.set(14, 10, EYE)
    c.set(14, 13, shade(skin_tone, 0.7))
    return c


def paint_hair(hair, long_hair):
    c = Canvas(CELL, CELL)
    c.rect(8, 6, 8, 2, hair)
    c.rect(8, 8, 3, 4, hair)
    c.rect(15, 8, 1, 1, hair)
    c.set(12, 6, shade(hair, 1.25))
    if long_hair:
        # Falls down the back, past the head's square.
        c.rect(7, 8, 4, 9, hair)
        c.rect(7, 16, 3, 2, shade(hair, 0.85))
    return c


def paint_body(skin_tone, shirt):
    c = Canvas(CELL * 5, CELL)
    back = shade(shirt, 0.8)
    block(c, 8, 7, 6, 8, shirt)                     # torso
    c.rect(10, 7, 2, 1, skin_tone)                  # neck
    block(c, CELL + 6, 8, 4, 5, shirt)              # front arm, upper
    block(c, 2 * CELL + 7, 12, 4, 4, shirt)         # front arm, lower: sleeve
    block(c, 2 * CELL + 7, 16, 4, 3, skin_tone)     # and hand
    block(c, 3 * CELL + 11, 7, 4, 5, back)          # back arm, upper
    block(c, 4 * CELL + 11, 11, 4, 4, back)
    block(c, 4 * CELL + 11, 15, 4, 3, shade(skin_tone, 0.85))
    return c


def paint_cloth(shirt):
    c = Canvas(CELL * 5, CELL)
    light = shade(shirt, 1.3)
    c.rect(9, 7, 1, 1, light)                       # collar
    c.rect(12, 7, 1, 1, light)
    c.rect(8, 13, 6, 1, (70, 45, 25))               # belt
    c.set(11, 13, (230, 200, 80))                   # buckle
    c.set(11, 9, light)                             # buttons
    c.set(11, 11, light)
    c.rect(2 * CELL + 7, 15, 4, 1, light)           # cuffs
    c.rect(4 * CELL + 11, 14, 4, 1, shade(light, 0.85))
    return c


def paint_legs(trousers, shoes):
    c = Canvas(CELL * 2, CELL)
    block(c, 10, 8, 4, 4, trousers)
    block(c, CELL + 10, 11, 5, 4, trousers)
    block(c, CELL + 10, 15, 5, 2, shoes)
    return c


def paint_pants(trousers, shoes):
    c = Canvas(CELL * 2, CELL)
    c.rect(10, 8, 1, 4, shade(trousers, 1.2))       # seam
    c.rect(CELL + 11, 15, 3, 1, shade(shoes, 1.8))  # laces
    return c


def write_language(path, names):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    texts = [e for e in doc.get("modTexts", []) if not str(e[0]).startswith("skins.")]
    texts += [["skins." + key, text] for key, text in names]
    doc["modTexts"] = texts
    lines = ["{"]
    sections = list(doc.items())
    for i, (section, entries) in enumerate(sections):
        lines.append('  "%s": [' % section)
        for j, entry in enumerate(entries):
            comma = "," if j + 1 < len(entries) else ""
            lines.append("    " + json.dumps(entry, ensure_ascii=False) + comma)
        lines.append("  ]" + ("," if i + 1 < len(sections) else ""))
    lines.append("}")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    mod = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "mods", "Grovanthel")
    assets = os.path.join(here, "..", "..", "assets_src", "assets")
    definitions = {}
    for number, (english, _, tone, hair, shirt, trousers, shoes) in enumerate(SKINS, start=1):
        key = "skin_%d" % number
        folder = os.path.join(mod, "textures", "skins", key)
        paint_head(tone).save(os.path.join(folder, "head.png"))
        paint_hair(hair, female(number)).save(os.path.join(folder, "hair.png"))
        paint_body(tone, shirt).save(os.path.join(folder, "body.png"))
        paint_cloth(shirt).save(os.path.join(folder, "cloth.png"))
        paint_legs(trousers, shoes).save(os.path.join(folder, "legs.png"))
        paint_pants(trousers, shoes).save(os.path.join(folder, "pants.png"))
        texture = "skins/%s/%%s.png" % key
        definitions[key] = {
            "name": english,
            "isFemale": female(number),
            "authors": ["Grovanthel"],
            "headTexture": texture % "head",
            "bodyTexture": texture % "body",
            "legTexture": texture % "legs",
            "hairTexture": texture % "hair",
            "clothTexture": texture % "cloth",
            "pantTexture": texture % "pants",
        }
    with open(os.path.join(mod, "data", "skins.json"), "w", encoding="utf-8") as f:
        f.write("[\n  {\n")
        items = list(definitions.items())
        for i, (key, value) in enumerate(items):
            f.write('    "%s": %s%s\n' % (key, json.dumps(value), "," if i + 1 < len(items) else ""))
        f.write("  }\n]\n")
    old_ids = {"skins": [["skin_%d" % n, n] for n in range(1, len(SKINS) + 1)]}
    os.makedirs(os.path.join(assets, "data"), exist_ok=True)
    with open(os.path.join(assets, "data", "oldIDs.json"), "w", encoding="utf-8") as f:
        f.write('{\n  "skins": [\n')
        rows = old_ids["skins"]
        for i, row in enumerate(rows):
            f.write("    " + json.dumps(row) + ("," if i + 1 < len(rows) else "") + "\n")
        f.write("  ]\n}\n")
    for language, column in (("english", 0), ("chinese", 1)):
        write_language(os.path.join(mod, "languages", language + ".json"),
                       [("skin_%d" % n, s[column]) for n, s in enumerate(SKINS, start=1)])
    print("%d skins written" % len(SKINS))


if __name__ == "__main__":
    main()
