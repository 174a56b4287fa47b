#!/usr/bin/python3
"""Composes a content-sized preview (320 x 568) of each battle scene with a hero and an opponent,
following the battle background's layout rules, for judging the art.  Writes build-content/scenes/.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from PIL import Image  # noqa: E402

from contact_sheet import compose  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
W, H = 320, int(sys.argv[1]) if len(sys.argv) > 1 else 568
S = 1.25


def scaled(img):
    return img.resize((int(round(img.width * S)), int(round(img.height * S))), Image.NEAREST)


def sprite_frame(path, anim, step=0):
    d = json.load(open(os.path.join(ROOT, path)))
    sheets = [Image.open(os.path.join(ROOT, i["filename"])).convert("RGBA") for i in d["images"]]
    st = d["anim"][anim][step]
    return compose(d, sheets, st["fid"], st["x"], st["y"])


def draw_sprite(out, parts, x, y, scale=S, mirror=False):
    for pic, px, py in parts:
        p = pic.resize((int(round(pic.width * scale)), int(round(pic.height * scale))), Image.NEAREST)
        ox = px * scale
        if mirror:
            p = p.transpose(Image.FLIP_LEFT_RIGHT)
            ox = -(px * scale) - p.width
        out.alpha_composite(p, (int(round(x + ox)), int(round(y + py * scale))))


def main():
    scenes = json.load(open(os.path.join(os.path.dirname(__file__), "scenes.json")))
    out_dir = os.path.join(ROOT, "build-content", "scenes")
    os.makedirs(out_dir, exist_ok=True)
    common = "res/dat/sprite_common.jsn"
    for name, rec in scenes.items():
        out = Image.new("RGBA", (W, H), (0, 0, 0, 255))
        d = os.path.join(ROOT, "res", "images", "scene")
        if rec["bg"]:
            bg = Image.open(os.path.join(d, rec["bg"])).convert("RGBA")
            k = W / bg.width if W / H > bg.width / bg.height else H / bg.height
            b = bg.resize((int(round(bg.width * k)), int(round(bg.height * k))), Image.NEAREST)
            out.alpha_composite(b, (int(W / 2 - b.width / 2), int(H / 2 - 60 - b.height / 2)))
        layers = []
        for i in (1, 2, 3):
            if rec[f"layer{i}"]:
                layers.append((i, rec))
        def draw_layer(i):
            # Images and sprites are placed by their centre; the group sits at (H - tile height) / 2.
            tile = scaled(Image.open(os.path.join(d, rec[f"layer{i}"])).convert("RGBA"))
            gy = (H - tile.height) / 2
            for j in range(6):
                cx = j * tile.width + rec[f"layer{i}_offx"]
                cy = gy + rec[f"layer{i}_offy"]
                out.alpha_composite(tile, (int(cx - tile.width / 2), int(cy - tile.height / 2)))
                if rec[f"layer{i}_sprite"]:
                    parts = sprite_frame(common, rec[f"layer{i}_sprite"])
                    draw_sprite(out, parts, j * tile.width + rec[f"layer{i}_sprite_offx"], gy + rec[f"layer{i}_sprite_offy"])
        backs = [i for i, _ in layers if rec[f"layer{i}_depth"] == "back"]
        for i in sorted(backs, reverse=True):
            draw_layer(i)
        floor = scaled(Image.open(os.path.join(d, rec["floor"])).convert("RGBA"))
        fy = H / 2 + 8 + rec["floor_offy"]
        for i in range(W // 64 + 2):
            out.alpha_composite(floor, (int(i * floor.width - floor.width / 2), int(fy)))
        for i, _ in layers:
            if i not in backs:
                draw_layer(i)
        draw_sprite(out, sprite_frame("res/dat/sprite_hero.jsn", "stand"), 80, fy)
        draw_sprite(out, sprite_frame("res/dat/sprite_boss_01.jsn", "stand"), 240, fy, mirror=True)
        heart = sprite_frame(common, "heart")
        for i in range(3):
            draw_sprite(out, heart, 80 + 23 * (i + 0.5) - 3 * 23 / 2, fy + 22, scale=1)
        out.save(os.path.join(out_dir, f"{name}.png"))
    print(f"{len(scenes)} previews in {out_dir}")


if __name__ == "__main__":
    main()
