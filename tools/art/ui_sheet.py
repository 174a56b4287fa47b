#!/usr/bin/python3
"""Lays every single picture under res/images (not the role, scene or sheet images) on one
review sheet at 3x, each labelled with its name.  Writes build-content/contact/ui.png.
"""
import glob
import os

from PIL import Image, ImageDraw

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def main():
    files = sorted(glob.glob(os.path.join(ROOT, "res", "images", "*.png"))
                   + glob.glob(os.path.join(ROOT, "res", "images", "particle", "*.png")))
    files = [f for f in files if os.path.basename(f) not in ("texture_items.png", "common.png", "bg_loop.png")]
    k, cell_w, cell_h, cols = 3, 200, 120, 8
    rows = (len(files) + cols - 1) // cols
    out = Image.new("RGBA", (cols * cell_w, rows * cell_h), (60, 100, 80, 255))
    g = ImageDraw.Draw(out)
    for i, f in enumerate(files):
        im = Image.open(f).convert("RGBA")
        s = k if im.width * k <= cell_w - 8 and im.height * k <= cell_h - 20 else 1
        im = im.resize((im.width * s, im.height * s), Image.NEAREST)
        x, y = (i % cols) * cell_w, (i // cols) * cell_h
        out.alpha_composite(im, (x + 4, y + 14))
        g.text((x + 4, y + 1), os.path.basename(f)[:30], fill=(255, 255, 255, 255))
    dst = os.path.join(ROOT, "build-content", "contact", "ui.png")
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    out.save(dst)
    print(dst)


if __name__ == "__main__":
    main()
