#!/usr/bin/env python3
"""Writes the small PNG textures of the UI test fixture (tests/data/ui/textures). Run by hand after
changing a picture; the PNGs are committed."""
import math
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "textures")


def png(path, width, height, pixel):
    rows = b""
    for y in range(height):
        rows += b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(os.path.join(HERE, path), "wb") as f:
        f.write(data)


def solid(rgba):
    return lambda x, y: rgba


def frame(edge, fill, border):
    def pixel(x, y):
        return edge if min(x, y, 15 - x, 15 - y) < border else fill
    return pixel


def disc(size, rgba, ring=0):
    def pixel(x, y):
        d = math.hypot(x - (size - 1) / 2, y - (size - 1) / 2)
        outer = size / 2 - 0.5
        inside = d <= outer and (ring == 0 or d >= outer - ring)
        return rgba if inside else (0, 0, 0, 0)
    return pixel


os.makedirs(HERE, exist_ok=True)
png("ui_panel.png", 16, 16, frame((60, 60, 70, 255), (200, 200, 210, 230), 4))
png("ui_button.png", 16, 16, frame((20, 40, 120, 255), (60, 110, 220, 255), 2))
png("ui_button_pressed.png", 16, 16, frame((120, 60, 10, 255), (250, 160, 40, 255), 2))
png("ui_button_highlighted.png", 16, 16, frame((20, 100, 120, 255), (80, 220, 230, 255), 2))
png("ui_tile.png", 8, 8, lambda x, y: (230, 230, 230, 255) if (x < 4) == (y < 4) else (150, 90, 200, 255))
png("ui_bar.png", 8, 8, solid((90, 90, 90, 255)))
png("ui_active.png", 8, 8, solid((40, 200, 80, 255)))
png("ui_knob.png", 16, 16, disc(16, (250, 250, 250, 255)))
png("ui_switch_off.png", 16, 16, frame((90, 20, 20, 255), (170, 50, 50, 255), 3))
png("ui_switch_on.png", 16, 16, frame((20, 90, 20, 255), (50, 170, 60, 255), 3))
png("ui_stick_back.png", 32, 32, disc(32, (255, 255, 255, 160), ring=4))
png("ui_stick_front.png", 16, 16, disc(16, (255, 220, 0, 255)))
png("ui_item.png", 8, 8, solid((230, 180, 40, 255)))
