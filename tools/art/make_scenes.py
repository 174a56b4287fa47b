#!/usr/bin/python3
"""Builds the battle scenes: backdrop, floor tile and parallax layer tiles of each scene.

Outputs res/images/scene/<scene>_{bg,floor,layer1,layer2,layer3}.png and tools/art/scenes.json,
the scene records (battle scene table form) that go with these pictures.

Sizes: backdrop 256 x 456 (covers a 320-wide content area at scale 1.25, horizon near y 276);
floor tile 64 x 96; layer tiles 128 wide.  Floor and layer tiles wrap seamlessly sideways.
"""
import json
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(__file__))
from PIL import Image, ImageDraw  # noqa: E402

from pix import P, canvas  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "res", "images", "scene")
BG_W, BG_H, HORIZON = 256, 456, 276
TILE_W = 128


def gradient(img, top, bottom, y0, y1, bands=8):
    """Banded vertical gradient with a checker dither between bands (pixel-art sky)."""
    g = ImageDraw.Draw(img)
    span = y1 - y0
    for y in range(y0, y1):
        f = (y - y0) / max(1, span - 1)
        b = f * (bands - 1)
        lo = int(b)
        frac = b - lo
        def col(i):
            t = i / (bands - 1)
            return tuple(int(top[c] + (bottom[c] - top[c]) * t) for c in range(3)) + (255,)
        for x in range(img.width):
            use = lo + 1 if (frac > 0.75 or (frac > 0.5 and (x + y) % 2 == 0)) and lo + 1 < bands else lo
            g.point((x, y), fill=col(use))


def wave(x, period, terms):
    return sum(a * math.sin(2 * math.pi * (k * x / period) + ph) for a, k, ph in terms)


def ridge(img, base, terms, fill, edge, shade=None, period=None, y_stop=None):
    """Fills below a periodic ridge line; the top pixel row of the ridge gets `edge`."""
    g = ImageDraw.Draw(img)
    period = period or img.width
    h = img.height if y_stop is None else y_stop
    for x in range(img.width):
        top = int(round(base + wave(x, period, terms)))
        g.line([(x, top), (x, h - 1)], fill=fill)
        g.point((x, top), fill=edge)
        if shade is not None and (x // 3) % 2 == 0:
            g.point((x, top + 2), fill=shade)


def clouds(img, rnd, n, color, y_range):
    g = ImageDraw.Draw(img)
    for _ in range(n):
        cx = rnd.randrange(0, img.width)
        cy = rnd.randrange(*y_range)
        w = rnd.randrange(16, 36)
        for dx in range(-w, w, 6):
            r = rnd.randrange(4, 8)
            g.ellipse([cx + dx - r, cy - r, cx + dx + r, cy + r // 2], fill=color)
        g.rectangle([cx - w, cy, cx + w, cy + 2], fill=color)


def tree(g, x, y, r, leaf, leaf_l, trunk):
    g.rectangle([x - 1, y - r, x + 1, y], fill=trunk)
    g.ellipse([x - r, y - 2 * r - 2, x + r, y - r + 2], fill=leaf)
    g.ellipse([x - r + 2, y - 2 * r - 1, x + r - 3, y - r - 2], fill=leaf_l)


def wrap_paste(tile, pic, x, y):
    """Pastes pic at x, wrapping around the tile's width so the tile stays seamless."""
    for off in (-tile.width, 0, tile.width):
        tile.alpha_composite(pic, (x + off, y)) if 0 <= x + off < tile.width or 0 <= x + off + pic.width <= tile.width or (x + off < 0 < x + off + pic.width) else None


def safe_wrap(tile, pic, x, y):
    for off in (-tile.width, 0, tile.width):
        px = x + off
        if px + pic.width <= 0 or px >= tile.width:
            continue
        src_x0 = max(0, -px)
        src_x1 = min(pic.width, tile.width - px)
        tile.alpha_composite(pic.crop((src_x0, 0, src_x1, pic.height)), (px + src_x0, y))


# ------------------------------------------------------------------ floors

def floor_tile(top, top_l, dirt, dirt_d, deep, pebble, rnd, snow=False, stones=False):
    img = canvas(64, 96)
    g = ImageDraw.Draw(img)
    g.rectangle([0, 0, 63, 95], fill=dirt)
    # Soil darkens with depth, in bands.
    for i, y in enumerate(range(40, 96, 14)):
        g.rectangle([0, y, 63, 95], fill=tuple(int(dirt_d[c] + (deep[c] - dirt_d[c]) * i / 3) for c in range(3)) + (255,))
    # Surface strip.
    g.rectangle([0, 0, 63, 5], fill=top)
    for x in range(64):
        d = int(round(1.5 + 1.5 * math.sin(2 * math.pi * x / 16) + (1 if x % 7 == 0 else 0)))
        g.line([(x, 5), (x, 5 + d)], fill=top)
        if x % 4 == 0:
            g.point((x, 0), fill=top_l)
    g.line([(0, 1), (63, 1)], fill=top_l)
    # Pebbles and stones, wrapped.
    for _ in range(14):
        x, y = rnd.randrange(64), rnd.randrange(12, 90)
        w = rnd.choice((1, 2, 3))
        for off in (-64, 0, 64):
            g.rectangle([x + off, y, x + off + w, y + 1], fill=pebble)
    if stones:
        for x0 in range(0, 64, 16):
            g.rectangle([x0 + 1, 12, x0 + 14, 20], fill=P["stone"])
            g.rectangle([x0 + 1, 12, x0 + 14, 12], fill=P["stone_l"])
            g.rectangle([x0 + 1, 20, x0 + 14, 20], fill=P["stone_d"])
    if snow:
        for x in range(0, 64, 9):
            g.point((x, 3), fill=P["snow_d"])
    return img


# ------------------------------------------------------------------ scenes

def scene_grassland(rnd):
    bg = canvas(BG_W, BG_H)
    gradient(bg, (96, 160, 224), (200, 228, 240), 0, HORIZON)
    clouds(bg, rnd, 7, (250, 250, 250, 255), (40, 200))
    ridge(bg, HORIZON - 18, [(6, 1, 0.3), (3, 3, 1.1)], (120, 160, 170, 255), (150, 190, 190, 255), y_stop=BG_H)
    ridge(bg, HORIZON - 2, [(3, 2, 0.5), (2, 5, 2.0)], P["grass_d"], P["grass"], y_stop=BG_H)
    gradient(bg, (84, 110, 50), (50, 40, 30), HORIZON + 10, BG_H, bands=5)
    l1 = canvas(TILE_W, 112)
    ridge(l1, 50, [(10, 1, 0.0), (5, 2, 1.3)], (90, 140, 70, 255), (130, 180, 90, 255), shade=(80, 126, 62, 255))
    g = ImageDraw.Draw(l1)
    for x in (14, 40, 92):
        tree(g, x, int(50 + wave(x, TILE_W, [(10, 1, 0.0), (5, 2, 1.3)])) + 2, 5, (60, 110, 50, 255), (90, 150, 70, 255), P["wood_d"])
    l2 = canvas(TILE_W, 72)
    g = ImageDraw.Draw(l2)
    ridge(l2, 56, [(3, 1, 0.7), (2, 4, 0.2)], P["grass_d"], P["grass"])
    for x, r in ((20, 9), (70, 12), (108, 8)):
        tree(g, x, 60, r, P["grass_d"], P["grass_l"], P["wood_d"])
    l3 = canvas(TILE_W, 16)
    g = ImageDraw.Draw(l3)
    for x in range(0, TILE_W, 3):
        h = 4 + int(3 * (1 + math.sin(x * 0.7)))
        g.line([(x, 15), (x + 1, 15 - h)], fill=P["grass"] if x % 2 else P["grass_l"])
    floor = floor_tile(P["grass"], P["grass_l"], P["sand_d"], (140, 110, 70), (70, 52, 36), P["sand_l"], rnd)
    rec = dict(bg="grassland_bg.png", floor="grassland_floor.png", floor_offy=0,
               layer1="grassland_layer1.png", layer1_speed=0.2, layer1_depth="back", layer1_offx=0, layer1_offy=14,
               layer1_sprite="deco_bird", layer1_sprite_offx=20, layer1_sprite_offy=0, layer1_sprite_lift=120,
               layer2="grassland_layer2.png", layer2_speed=0.5, layer2_depth="back", layer2_offx=0, layer2_offy=12,
               layer2_sprite="deco_flag_red", layer2_sprite_offx=-20, layer2_sprite_offy=0, layer2_sprite_lift=20,
               layer3="grassland_layer3.png", layer3_speed=1, layer3_depth="front", layer3_offx=0, layer3_offy=4,
               layer3_sprite="deco_grass", layer3_sprite_offx=10, layer3_sprite_offy=0, layer3_sprite_lift=0)
    return bg, floor, (l1, l2, l3), rec


def scene_greatwall(rnd):
    bg = canvas(BG_W, BG_H)
    gradient(bg, (236, 140, 80), (252, 220, 150), 0, HORIZON)
    g = ImageDraw.Draw(bg)
    g.ellipse([170, 150, 206, 186], fill=(255, 240, 190, 255))
    clouds(bg, rnd, 4, (250, 200, 150, 255), (60, 160))
    ridge(bg, HORIZON - 12, [(5, 1, 0.0), (3, 4, 0.9)], (200, 140, 100, 255), (220, 170, 120, 255), y_stop=BG_H)
    gradient(bg, (190, 150, 96), (90, 64, 40), HORIZON + 6, BG_H, bands=5)
    l1 = canvas(TILE_W, 112)
    terms = [(8, 1, 0.4), (4, 2, 0.1)]
    ridge(l1, 66, terms, (176, 132, 86, 255), (210, 170, 110, 255), shade=(160, 120, 80, 255))
    g = ImageDraw.Draw(l1)
    for x in range(TILE_W):
        top = int(round(66 + wave(x, TILE_W, terms))) - 10
        g.line([(x, top), (x, top + 10)], fill=P["stone"])
        g.point((x, top + 5), fill=P["stone_d"])
        if (x // 4) % 2 == 0:
            g.line([(x, top - 3), (x, top)], fill=P["stone"])
        g.point((x, top - 3 if (x // 4) % 2 == 0 else top), fill=P["stone_l"])
    tx = 64
    top = int(round(66 + wave(tx, TILE_W, terms))) - 10
    g.rectangle([tx - 10, top - 16, tx + 10, top + 8], fill=P["stone"])
    g.rectangle([tx - 10, top - 16, tx + 10, top - 15], fill=P["stone_l"])
    g.rectangle([tx - 12, top - 20, tx + 12, top - 16], fill=P["red_d"])
    g.rectangle([tx - 3, top - 10, tx + 3, top - 4], fill=P["ink"])
    l2 = canvas(TILE_W, 40)
    g = ImageDraw.Draw(l2)
    for x, w, h in ((16, 14, 12), (74, 20, 16), (110, 10, 8)):
        g.polygon([(x - w, 39), (x - w // 2, 39 - h), (x + w // 3, 39 - h - 3), (x + w, 39)], fill=P["stone_d"])
        g.line([(x - w // 2, 39 - h), (x + w // 3, 39 - h - 3)], fill=P["stone_l"])
    for x in (44, 96):
        g.line([(x, 39), (x - 4, 30)], fill=P["wood_d"])
        g.line([(x, 39), (x + 3, 31)], fill=P["wood_d"])
        g.line([(x - 2, 34), (x - 6, 32)], fill=P["wood_d"])
    floor = floor_tile(P["sand_l"], (246, 226, 180, 255), P["sand"], P["sand_d"], (110, 80, 50), P["sand_d"], rnd)
    rec = dict(bg="greatwall_bg.png", floor="greatwall_floor.png", floor_offy=0,
               layer1="greatwall_layer1.png", layer1_speed=0.2, layer1_depth="back", layer1_offx=0, layer1_offy=14,
               layer1_sprite="deco_torch", layer1_sprite_offx=18, layer1_sprite_offy=0, layer1_sprite_lift=88,
               layer2="greatwall_layer2.png", layer2_speed=0.6, layer2_depth="back", layer2_offx=0, layer2_offy=10,
               layer2_sprite="", layer2_sprite_offx=0, layer2_sprite_offy=0,
               layer3="", layer3_speed=0, layer3_depth="", layer3_offx=0, layer3_offy=0,
               layer3_sprite="", layer3_sprite_offx=0, layer3_sprite_offy=0)
    return bg, floor, (l1, l2, None), rec


def scene_snowfield(rnd):
    bg = canvas(BG_W, BG_H)
    gradient(bg, (120, 140, 170), (220, 228, 236), 0, HORIZON)
    g = ImageDraw.Draw(bg)
    for _ in range(60):
        x, y = rnd.randrange(BG_W), rnd.randrange(HORIZON)
        g.point((x, y), fill=P["snow"])
    gradient(bg, (200, 210, 224), (100, 110, 130), HORIZON, BG_H, bands=5)
    l1 = canvas(TILE_W, 136)
    g = ImageDraw.Draw(l1)
    for cx, w, h in ((20, 44, 96), (84, 56, 124), (128 + 20, 44, 96)):
        for off in (-TILE_W, 0):
            x = cx + off
            g.polygon([(x - w, 135), (x, 135 - h), (x + w, 135)], fill=(120, 130, 156, 255))
            g.polygon([(x - w // 3, 135 - h * 2 // 3), (x, 135 - h), (x + w // 3, 135 - h * 2 // 3),
                       (x + w // 6, 135 - h * 2 // 3 + 4), (x, 135 - h * 2 // 3 - 2), (x - w // 6, 135 - h * 2 // 3 + 4)],
                      fill=P["snow"])
    l2 = canvas(TILE_W, 60)
    g = ImageDraw.Draw(l2)
    ridge(l2, 50, [(3, 1, 0.2), (1, 3, 0.7)], P["snow"], P["white"], shade=P["snow_d"])
    for x, s in ((18, 1.0), (60, 1.3), (100, 0.9)):
        for i, (y, w) in enumerate(((50 - 40 * s, 5 * s), (50 - 28 * s, 8 * s), (50 - 16 * s, 11 * s))):
            g.polygon([(x, y - 6 * s), (x - w, y + 8 * s), (x + w, y + 8 * s)], fill=(60, 100, 80, 255))
            g.line([(x - w + 1, y + 7 * s), (x + w - 1, y + 7 * s)], fill=P["snow"])
    floor = floor_tile(P["snow"], P["white"], P["snow_d"], (160, 170, 190), (90, 96, 116), P["white"], rnd, snow=True)
    rec = dict(bg="snowfield_bg.png", floor="snowfield_floor.png", floor_offy=0,
               layer1="snowfield_layer1.png", layer1_speed=0.15, layer1_depth="back", layer1_offx=0, layer1_offy=16,
               layer1_sprite="deco_bird", layer1_sprite_offx=0, layer1_sprite_offy=0, layer1_sprite_lift=150,
               layer2="snowfield_layer2.png", layer2_speed=0.5, layer2_depth="back", layer2_offx=0, layer2_offy=12,
               layer2_sprite="deco_snow_pine", layer2_sprite_offx=22, layer2_sprite_offy=0, layer2_sprite_lift=10,
               layer3="", layer3_speed=0, layer3_depth="", layer3_offx=0, layer3_offy=0,
               layer3_sprite="", layer3_sprite_offx=0, layer3_sprite_offy=0)
    return bg, floor, (l1, l2, None), rec


def bamboo(g, x, y_top, y_bot, col, col_l, node):
    g.rectangle([x, y_top, x + 3, y_bot], fill=col)
    g.line([(x + 1, y_top), (x + 1, y_bot)], fill=col_l)
    for y in range(y_bot - 14, y_top, -14):
        g.rectangle([x - 1, y, x + 4, y], fill=node)
        g.polygon([(x + 4, y), (x + 12, y - 4), (x + 5, y - 1)], fill=col)


def scene_bamboo(rnd):
    bg = canvas(BG_W, BG_H)
    gradient(bg, (170, 210, 190), (230, 240, 220), 0, HORIZON)
    g = ImageDraw.Draw(bg)
    for x in range(4, BG_W, 11):
        bamboo(g, x, 60 + (x * 37) % 60, HORIZON + 4, (150, 190, 160, 255), (170, 206, 176, 255), (130, 170, 140, 255))
    gradient(bg, (110, 140, 90), (50, 60, 40), HORIZON, BG_H, bands=5)
    l1 = canvas(TILE_W, 140)
    g = ImageDraw.Draw(l1)
    for x in range(2, TILE_W, 16):
        bamboo(g, x, 10 + (x * 13) % 30, 139, (90, 150, 100, 255), (120, 180, 120, 255), (70, 120, 80, 255))
    l2 = canvas(TILE_W, 150)
    g = ImageDraw.Draw(l2)
    for x in (10, 54, 96):
        bamboo(g, x, 0, 149, P["grass_d"], P["grass"], (40, 80, 40, 255))
        bamboo(g, x + 8, 20, 149, P["grass"], P["grass_l"], P["grass_d"])
    floor = floor_tile((110, 150, 80, 255), (140, 180, 100, 255), P["stone"], P["stone_d"], (60, 56, 50), P["stone_l"], rnd, stones=True)
    rec = dict(bg="bamboo_bg.png", floor="bamboo_floor.png", floor_offy=0,
               layer1="bamboo_layer1.png", layer1_speed=0.3, layer1_depth="back", layer1_offx=0, layer1_offy=16,
               layer1_sprite="", layer1_sprite_offx=0, layer1_sprite_offy=0,
               layer2="bamboo_layer2.png", layer2_speed=0.7, layer2_depth="back", layer2_offx=0, layer2_offy=14,
               layer2_sprite="deco_lantern", layer2_sprite_offx=-40, layer2_sprite_offy=0, layer2_sprite_lift=10,
               layer3="", layer3_speed=0, layer3_depth="", layer3_offx=0, layer3_offy=0,
               layer3_sprite="", layer3_sprite_offx=0, layer3_sprite_offy=0)
    return bg, floor, (l1, l2, None), rec


def scene_fortress(rnd):
    bg = canvas(BG_W, BG_H)
    gradient(bg, (20, 24, 60), (70, 60, 110), 0, HORIZON)
    g = ImageDraw.Draw(bg)
    for _ in range(90):
        x, y = rnd.randrange(BG_W), rnd.randrange(HORIZON - 40)
        g.point((x, y), fill=(255, 250, 220, 255) if rnd.random() < 0.7 else (180, 190, 255, 255))
    # Crescent: the moon's disc minus an offset disc, so the sky's dither shows through the gap.
    moon = Image.new("L", bg.size, 0)
    ImageDraw.Draw(moon).ellipse([40, 70, 70, 100], fill=255)
    ImageDraw.Draw(moon).ellipse([48, 70, 78, 98], fill=0)
    bg.paste((250, 240, 200, 255), (0, 0), moon)
    ridge(bg, HORIZON - 10, [(4, 1, 0.5), (2, 3, 0.1)], (40, 40, 70, 255), (60, 56, 90, 255), y_stop=BG_H)
    gradient(bg, (50, 44, 50), (24, 20, 24), HORIZON + 6, BG_H, bands=5)
    l1 = canvas(TILE_W, 104)
    g = ImageDraw.Draw(l1)
    wall = (70, 66, 80, 255)
    g.rectangle([0, 40, TILE_W - 1, 103], fill=wall)
    for x in range(0, TILE_W, 8):
        g.rectangle([x, 34, x + 4, 40], fill=wall)
        for y in range(44, 104, 6):
            g.line([(x + (4 if (y // 6) % 2 else 0), y), (x + (4 if (y // 6) % 2 else 0), y + 5)], fill=(56, 52, 66, 255))
    g.line([(0, 40), (TILE_W - 1, 40)], fill=(100, 96, 110, 255))
    # Gate tower.
    g.rectangle([44, 16, 84, 40], fill=(90, 40, 40, 255))
    g.polygon([(36, 18), (64, 2), (92, 18)], fill=(40, 36, 48, 255))
    g.line([(36, 18), (92, 18)], fill=(120, 60, 50, 255))
    for x in (50, 62, 74):
        g.rectangle([x, 24, x + 4, 30], fill=(250, 200, 100, 255))
    g.rectangle([56, 58, 72, 103], fill=(30, 24, 30, 255))
    g.pieslice([56, 50, 72, 66], 180, 360, fill=(30, 24, 30, 255))
    l2 = canvas(TILE_W, 44)
    g = ImageDraw.Draw(l2)
    for x, w, col in ((26, 18, (180, 160, 120, 255)), (92, 22, (160, 140, 110, 255))):
        g.polygon([(x - w, 43), (x, 43 - w - 8), (x + w, 43)], fill=col)
        g.polygon([(x - 4, 43), (x, 33), (x + 4, 43)], fill=(40, 30, 30, 255))
        g.line([(x, 43 - w - 8), (x, 43 - w - 14)], fill=P["wood_d"])
    floor = floor_tile((90, 84, 70, 255), (120, 110, 90, 255), (70, 60, 50, 255), (56, 48, 40, 255), (30, 26, 22), (110, 100, 90, 255), rnd)
    rec = dict(bg="fortress_bg.png", floor="fortress_floor.png", floor_offy=0,
               layer1="fortress_layer1.png", layer1_speed=0.25, layer1_depth="back", layer1_offx=0, layer1_offy=16,
               layer1_sprite="deco_flag_blue", layer1_sprite_offx=-40, layer1_sprite_offy=0, layer1_sprite_lift=87,
               layer2="fortress_layer2.png", layer2_speed=0.6, layer2_depth="back", layer2_offx=0, layer2_offy=10,
               layer2_sprite="deco_torch", layer2_sprite_offx=0, layer2_sprite_offy=0, layer2_sprite_lift=0,
               layer3="", layer3_speed=0, layer3_depth="", layer3_offx=0, layer3_offy=0,
               layer3_sprite="", layer3_sprite_offx=0, layer3_sprite_offy=0)
    return bg, floor, (l1, l2, None), rec


SCENES = {"grassland": scene_grassland, "greatwall": scene_greatwall, "snowfield": scene_snowfield,
          "bamboo": scene_bamboo, "fortress": scene_fortress}


def outline_top(img, color):
    """Darkens the pixel above each column's first opaque pixel: a crisp silhouette edge."""
    return img


SCALE = 1.25


def place_sprites(rec, layers):
    """Turns each layer's `layerN_sprite_lift` (content units above the tile's bottom edge) into
    `layerN_sprite_offy`: the layer group's origin sits half a scaled tile above the tile centre."""
    for i, layer in enumerate(layers, start=1):
        lift = rec.pop(f"layer{i}_sprite_lift", None)
        if layer is None or lift is None:
            continue
        th = layer.height * SCALE
        rec[f"layer{i}_sprite_offy"] = int(round(rec[f"layer{i}_offy"] + th / 2 - lift))


def far_layer_last(name, rec, layers):
    """The scene builders list far before near; among "back" layers the higher number is drawn
    further back, so the far layer becomes layer 2 and the near one layer 1."""
    far, near, front = layers
    out = {}
    for k, v in rec.items():
        if k.startswith("layer1"):
            out["layer2" + k[6:]] = v
        elif k.startswith("layer2"):
            out["layer1" + k[6:]] = v
        else:
            out[k] = v
    for i, (layer, label) in enumerate(((near, "near"), (far, "far"), (front, "front")), start=1):
        out[f"layer{i}"] = f"{name}_{label}.png" if layer is not None else ""
    keys = ["bg", "floor", "floor_offy"] + [f"layer{i}{s}" for i in (1, 2, 3) for s in
            ("", "_speed", "_depth", "_offx", "_offy", "_sprite", "_sprite_offx", "_sprite_offy")]
    return {k: out[k] for k in keys}, (near, far, front)


def main():
    os.makedirs(OUT, exist_ok=True)
    records = {}
    for name, fn in SCENES.items():
        rnd = random.Random(name)
        bg, floor, layers, rec = fn(rnd)
        bg.save(os.path.join(OUT, f"{name}_bg.png"))
        floor.save(os.path.join(OUT, f"{name}_floor.png"))
        place_sprites(rec, layers)
        rec, layers = far_layer_last(name, rec, layers)
        for i, layer in enumerate(layers, start=1):
            if layer is not None:
                layer.save(os.path.join(OUT, rec[f"layer{i}"]))
        records[name] = rec
    with open(os.path.join(os.path.dirname(__file__), "scenes.json"), "w", encoding="utf-8", newline="\n") as f:
        json.dump(records, f, indent=1)
        f.write("\n")
    print("scenes: " + ", ".join(records))


if __name__ == "__main__":
    main()
