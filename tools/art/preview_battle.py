#!/usr/bin/python3
"""Mock battle and menu screens (320 x 568) built from the shipped pictures, for judging how the
pieces look together.  Positions are illustrative: the real ones come from the layout files.
Writes build-content/scenes/mock_battle.png and mock_menu.png.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from PIL import Image, ImageDraw, ImageFont  # noqa: E402

from preview_scene import draw_sprite, sprite_frame  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
IMG = os.path.join(ROOT, "res", "images")
FONT = os.path.join(ROOT, "res", "font", "IPix.ttf")


def load(name):
    return Image.open(os.path.join(IMG, name)).convert("RGBA")


def nine(img, w, h):
    """Nine-slice with insets of a third of the image, corners kept."""
    W, H = img.size
    L, T = W // 3, H // 3
    out = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    xs = [(0, L, 0, L), (L, W - L, L, w - L), (W - L, W, w - L, w)]
    ys = [(0, T, 0, T), (T, H - T, T, h - T), (H - T, H, h - T, h)]
    for sx0, sx1, dx0, dx1 in xs:
        for sy0, sy1, dy0, dy1 in ys:
            piece = img.crop((sx0, sy0, sx1, sy1)).resize((max(1, dx1 - dx0), max(1, dy1 - dy0)), Image.NEAREST)
            out.alpha_composite(piece, (dx0, dy0))
    return out


def text(out, xy, s, size=12, color=(0, 0, 0, 255), anchor="mm"):
    f = ImageFont.truetype(FONT, size)
    ImageDraw.Draw(out).text(xy, s, font=f, fill=color, anchor=anchor)


def battle():
    out = Image.open(os.path.join(ROOT, "build-content", "scenes", "grassland.png")).convert("RGBA")
    fy = 568 / 2 + 8
    # Bubble over the opponent.
    b = nine(load("pnl_white.png"), 120, 28)
    out.alpha_composite(b, (240 - 60 + 10, int(fy - 118)))
    p = load("pnl_white_point.png")
    out.alpha_composite(p, (240 - 6, int(fy - 118 + 28 - 7)))
    text(out, (240 + 10, fy - 104), "来者何人，报上名来！")
    # Timer bar.
    out.alpha_composite(load("bar_timer_bg.png"), (58, 384))
    bar = load("bar_timer.png").crop((0, 0, 140, 8))
    out.alpha_composite(bar, (60, 386))
    # Idiom row with one blank.
    cells = "一马当先"
    for i, ch in enumerate(cells):
        cell = load("cell_letter.png" if i != 2 else "cell_letter_blank.png").resize((40, 40), Image.NEAREST)
        x = 160 - 2 * 46 + i * 46
        out.alpha_composite(cell, (x, 404))
        if i != 2:
            text(out, (x + 20, 424), ch, size=24)
    # Eight options.
    opts = "当挡党档荡宕铛裆"
    for i, ch in enumerate(opts):
        pnl = nine(load("pnl_option.png"), 16 + 32, 16 + 24)
        x = 14 + (i % 4) * 76
        y = 462 + (i // 4) * 50
        out.alpha_composite(pnl, (x + 6, y))
        text(out, (x + 30, y + 20), ch, size=16)
    out.alpha_composite(load("btn_erase.png"), (280, 356))
    return out


def menu():
    out = Image.open(os.path.join(ROOT, "build-content", "scenes", "bamboo.png")).convert("RGBA")
    title = sprite_frame("res/dat/sprite_common.jsn", "title", -1)
    draw_sprite(out, title, 160, 110)
    out.alpha_composite(load("btn_start.png").resize((150, 55), Image.NEAREST), (85, 400))
    for i, n in enumerate(("settings", "achievement", "policy")):
        out.alpha_composite(load(f"btn_{n}.png"), (60 + i * 84, 470))
    for i, n in enumerate(("website", "sina", "wechat", "facebook", "twitter", "email")):
        out.alpha_composite(load(f"btn_{n}.png"), (22 + i * 48, 520))
    items = Image.open(os.path.join(IMG, "texture_items.png")).convert("RGBA")
    full = items.crop((2, 2, 20, 30))
    blank = items.crop((22, 2, 40, 30))
    for i in range(5):
        out.alpha_composite(blank if i >= 3 else full, (20 + i * 17, 20))
    text(out, (110, 34), "29:59", color=(255, 255, 255, 255), anchor="lm")
    return out


def main():
    d = os.path.join(ROOT, "build-content", "scenes")
    battle().save(os.path.join(d, "mock_battle.png"))
    menu().save(os.path.join(d, "mock_menu.png"))
    print("mock screens in " + d)


if __name__ == "__main__":
    main()
