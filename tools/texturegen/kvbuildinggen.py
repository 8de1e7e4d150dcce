#!/usr/bin/env python3
"""Paints the base mod's building part images from their reviewable text sources.

Each file tools/texturegen/buildings/<building>.txt names its building, its colours (as
data/buildings.json writes them, [a, r, g, b]) and its pictures, one text row a pixel row; this
tool writes every picture to <mod>/buildings/<building>/<image>.png, the path the game reads part
images from. It refuses a source whose colour has no entry in the building's "commandColors", a
picture that a part names but the source does not hold, and rows of unknown letters.

Run by hand after changing a source; the PNGs it writes are committed (a test reads them back and
compares them with the sources):
    python3 tools/texturegen/kvbuildinggen.py [mod folder, default mods/Grovanthel]
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtexturegen import Canvas  # noqa: E402


def parse(path):
    building, colours, images, current = None, {}, {}, None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            text = line.rstrip("\n")
            if current is not None:
                if text.strip() == "":
                    current = None
                    continue
                images[current].append(text)
                continue
            if text.startswith("#") or text.strip() == "":
                continue
            words = text.split()
            if words[0] == "building":
                building = words[1]
            elif words[0] == "colour":
                if len(words[1]) != 1 or words[1] == ".":
                    sys.exit(f"{path}:{number}: a colour is one letter other than '.'")
                colours[words[1]] = tuple(int(v) for v in words[2:6])
            elif words[0] == "image":
                current = words[1]
                images[current] = []
            else:
                sys.exit(f"{path}:{number}: unknown line: {text}")
    if building is None:
        sys.exit(f"{path}: no building line")
    return building, colours, images


def definition(mod, building):
    with open(os.path.join(mod, "data", "buildings.json"), encoding="utf-8") as f:
        for element in json.load(f):
            if building in element:
                return element[building]
    sys.exit(f"data/buildings.json defines no building {building}")


def main():
    mod = sys.argv[1] if len(sys.argv) > 1 else "mods/Grovanthel"
    sources = os.path.join(os.path.dirname(os.path.abspath(__file__)), "buildings")
    for name in sorted(os.listdir(sources)):
        if not name.endswith(".txt"):
            continue
        path = os.path.join(sources, name)
        building, colours, images = parse(path)
        entry = definition(mod, building)
        defined = {tuple(c.get("color", [])) for c in entry.get("commandColors", [])}
        for letter, argb in colours.items():
            if argb not in defined:
                sys.exit(f"{path}: colour {letter} {list(argb)} has no command colour in data/buildings.json")
        for part in entry.get("parts", []):
            for image in part.get("image", []):
                if image not in images:
                    sys.exit(f"{path}: part {part.get('name')} names the image {image}, which the source lacks")
        for image, rows in images.items():
            width = max((len(r) for r in rows), default=0)
            canvas = Canvas(width, len(rows))
            for y, row in enumerate(rows):
                for x, letter in enumerate(row):
                    if letter == ".":
                        continue
                    if letter not in colours:
                        sys.exit(f"{path}: image {image} uses the letter {letter}, which names no colour")
                    a, r, g, b = colours[letter]
                    canvas.set(x, y, (r, g, b, a))
            out = os.path.join(mod, "buildings", building, image + ".png")
            canvas.save(out)
            print(out)


if __name__ == "__main__":
    main()
