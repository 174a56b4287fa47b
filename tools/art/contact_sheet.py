#!/usr/bin/python3
"""Renders every animation step of sprite data files into contact-sheet PNGs for review.

Usage: contact_sheet.py [out_dir] [sprite data files...]
Defaults: build-content/contact and every res/dat/sprite_*.jsn.
Each row is one animation; each cell one step, with the sprite origin marked by a cross.
"""
import glob
import json
import os
import sys

from PIL import Image, ImageDraw

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def compose(data, sheets, fid, dx=0, dy=0):
    """Returns (picture, origin) of one frame, placements drawn in order."""
    placements = data["frames"][fid]
    parts = []
    for pl in placements:
        mid = pl["mid"].upper().replace("X", "x")
        m = data["modules"][mid]
        pic = sheets[m["imageId"] - 1].crop((m["x"], m["y"], m["x"] + m["width"], m["y"] + m["height"]))
        for flag in (pl.get("flag1"), pl.get("flag2"), pl.get("flag3")):
            if flag == "+FLIP_X":
                pic = pic.transpose(Image.FLIP_LEFT_RIGHT)
            elif flag == "+FLIP_Y":
                pic = pic.transpose(Image.FLIP_TOP_BOTTOM)
            elif flag == "+ROT_90":
                pic = pic.transpose(Image.ROTATE_270)
        parts.append((pic, pl["x"] + dx, pl["y"] + dy))
    return parts


def render_file(path, scale, bg):
    data = json.load(open(path, encoding="utf-8"))
    sheets = [Image.open(os.path.join(ROOT, im["filename"])).convert("RGBA") for im in data["images"]]
    rows = []
    for name, steps in data["anim"].items():
        cells = [compose(data, sheets, s["fid"], s.get("x", 0), s.get("y", 0)) for s in steps]
        rows.append((name, steps, cells))
    # Common bounds across all cells so the origin sits at the same place in every cell.
    xs0, ys0, xs1, ys1 = [0], [0], [1], [1]
    for _, _, cells in rows:
        for parts in cells:
            for pic, x, y in parts:
                xs0.append(x); ys0.append(y); xs1.append(x + pic.width); ys1.append(y + pic.height)
    x0, y0, x1, y1 = min(xs0) - 2, min(ys0) - 2, max(xs1) + 2, max(ys1) + 2
    cw, ch = x1 - x0, y1 - y0
    label_w = 70
    ncols = max(len(c) for _, _, c in rows)
    out = Image.new("RGBA", (label_w + ncols * cw * scale, len(rows) * (ch * scale + 12)), (30, 30, 36, 255))
    g = ImageDraw.Draw(out)
    for r, (name, steps, cells) in enumerate(rows):
        oy = r * (ch * scale + 12)
        g.text((2, oy + 2), name[:11], fill=(255, 255, 255, 255))
        for c, parts in enumerate(cells):
            cell = Image.new("RGBA", (cw, ch), bg)
            for pic, x, y in parts:
                cell.alpha_composite(pic, (x - x0, y - y0))
            cd = ImageDraw.Draw(cell)
            cd.point([(-x0, -y0)], fill=(255, 0, 255, 255))
            cell = cell.resize((cw * scale, ch * scale), Image.NEAREST)
            out.paste(cell, (label_w + c * cw * scale, oy + 10))
            g.text((label_w + c * cw * scale + 2, oy), f"t{steps[c]['t']}", fill=(200, 200, 120, 255))
    return out


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-content", "contact")
    files = sys.argv[2:] or sorted(glob.glob(os.path.join(ROOT, "res", "dat", "sprite_*.jsn")))
    os.makedirs(out_dir, exist_ok=True)
    for path in files:
        stem = os.path.splitext(os.path.basename(path))[0]
        img = render_file(path, 3 if "common" not in stem else 2, (120, 160, 200, 255))
        img.save(os.path.join(out_dir, f"{stem}.png"))
    print(f"{len(files)} contact sheets in {out_dir}")


if __name__ == "__main__":
    main()
