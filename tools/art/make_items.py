#!/usr/bin/python3
"""Builds res/images/texture_items.png (252 x 438): achievement icons and the energy icons.

Frames 1-38 are 64 x 64 icons stored trimmed; 39 and 40 are untrimmed 18 x 28 energy icons.
The frame table is also written to res/images/texture_items.json so code and tests can share it.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from pix import P, TIERS, canvas, draw, draw_digits, digits_width, outline  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT_PNG = os.path.join(ROOT, "res", "images", "texture_items.png")
OUT_JSON = os.path.join(ROOT, "res", "images", "texture_items.json")
SHEET_W, SHEET_H = 252, 438

BOSS_COUNTS = ["10", "100", "500", "1000", "10000"]
NAMES = ([f"achi_boss_{c}" for c in BOSS_COUNTS]
         + [f"achi_level_{i}" for i in range(1, 28)]
         + [f"achi_soldier_{c}" for c in BOSS_COUNTS]
         + ["achi_win", "icon_energy", "icon_energy_blank"])


def layout():
    """Frame rectangles in frame order: (x, y, w, h, source offset or None)."""
    frames = []
    for k in range(5):                       # boss ranks: one row at y 252
        frames.append((2 + 50 * k, 252, 48, 60, (8, 4)))
    for i in range(27):                      # level medals: six to a row from y 32
        frames.append((2 + 42 * (i % 6), 32 + 42 * (i // 6), 40, 40, (12, 12)))
    for k in range(5):                       # soldier ranks: beside the trophy, the last below it
        if k < 4:
            frames.append((64 + 46 * k, 314, 44, 56, (10, 4)))
        else:
            frames.append((2, 372, 44, 56, (10, 4)))
    frames.append((2, 314, 60, 56, (4, 4)))  # trophy
    frames.append((2, 2, 18, 28, None))      # energy full
    frames.append((22, 2, 18, 28, None))     # energy empty
    return frames


def tier_label(count):
    return count if len(count) < 5 else "10k"


def boss_icon(tier, count):
    """A shield badge with a horned general's helmet; 48 x 60 inside a 64 x 64 source."""
    d_, m, l = TIERS[tier]
    img = canvas(48, 60)
    g = draw(img)
    # Shield outline shape.
    pts = [(1, 1), (46, 1), (46, 38), (24, 58), (1, 38)]
    g.polygon(pts, fill=P["ink"])
    g.polygon([(3, 3), (44, 3), (44, 37), (24, 55), (3, 37)], fill=d_)
    g.polygon([(5, 5), (42, 5), (42, 36), (24, 52), (5, 36)], fill=m)
    g.line([(6, 6), (41, 6)], fill=l)
    g.line([(6, 6), (6, 35)], fill=l)
    # Helmet with horns.
    g.polygon([(10, 12), (14, 18), (16, 24)], fill=P["gold_l"])
    g.polygon([(37, 12), (33, 18), (31, 24)], fill=P["gold_l"])
    g.ellipse([14, 16, 33, 35], fill=P["red_d"])
    g.rectangle([14, 26, 33, 34], fill=P["red_d"])
    g.ellipse([16, 17, 31, 31], fill=P["red"])
    g.rectangle([23, 13, 24, 18], fill=P["gold"])     # crest spike
    g.rectangle([17, 28, 30, 31], fill=P["ink"])      # visor slit
    g.point([(20, 29), (27, 29)], fill=P["red_l"])     # glowing eyes
    # Rank number.
    lab = tier_label(count)
    w = digits_width(lab, 1)
    g.rectangle([23 - w // 2 - 2, 39, 23 - w // 2 + w + 1, 46], fill=P["ink"])
    draw_digits(img, 24 - w // 2, 40, lab, P["white"])
    return img


def soldier_icon(tier, count):
    """A pennant with a crossed spear and sword; 44 x 56."""
    d_, m, l = TIERS[tier]
    img = canvas(44, 56)
    g = draw(img)
    g.rectangle([0, 0, 43, 44], fill=P["ink"])
    g.polygon([(0, 44), (43, 44), (22, 55)], fill=P["ink"])
    g.rectangle([2, 2, 41, 43], fill=d_)
    g.polygon([(2, 43), (41, 43), (22, 52)], fill=d_)
    g.rectangle([4, 4, 39, 41], fill=m)
    g.line([(5, 5), (38, 5)], fill=l)
    # Spear (diagonal) and sword (other diagonal).
    g.line([(8, 36), (33, 9)], fill=P["wood_d"], width=3)
    g.polygon([(31, 6), (37, 5), (36, 11)], fill=P["steel"])
    g.line([(34, 36), (12, 12)], fill=P["steel"], width=3)
    g.line([(35, 36), (13, 12)], fill=P["silver_l"], width=1)
    g.rectangle([28, 28, 34, 30], fill=P["gold_d"])
    lab = tier_label(count)
    w = digits_width(lab, 1)
    g.rectangle([21 - w // 2 - 2, 42, 21 - w // 2 + w + 1, 49], fill=P["ink"])
    draw_digits(img, 22 - w // 2, 43, lab, P["white"])
    return img


def level_icon(level):
    """A round medal with the level number; colour climbs with the level. 40 x 40."""
    tier = min(4, (level - 1) // 6)
    d_, m, l = TIERS[tier]
    img = canvas(40, 40)
    g = draw(img)
    g.ellipse([0, 0, 39, 39], fill=P["ink"])
    g.ellipse([2, 2, 37, 37], fill=d_)
    g.ellipse([4, 4, 35, 35], fill=m)
    g.arc([5, 5, 34, 34], 180, 270, fill=l)
    g.ellipse([9, 9, 30, 30], fill=P["red_d"])
    g.ellipse([10, 10, 29, 29], fill=P["red"])
    lab = str(level)
    w = digits_width(lab, 2)
    draw_digits(img, 20 - w // 2, 15, lab, P["gold_l"], scale=2)
    # Notches around the rim.
    for (x, y) in [(19, 1), (19, 37), (1, 19), (37, 19)]:
        g.rectangle([x, y, x + 1, y + 1], fill=l)
    return img


def trophy_icon():
    """A bronze ding cauldron wreathed in laurel for completing the game; 60 x 56."""
    img = canvas(60, 56)
    g = draw(img)
    # Ears (handles).
    g.rectangle([12, 2, 18, 14], fill=P["gold_d"])
    g.rectangle([41, 2, 47, 14], fill=P["gold_d"])
    g.rectangle([14, 4, 16, 12], fill=(0, 0, 0, 0))
    g.rectangle([43, 4, 45, 12], fill=(0, 0, 0, 0))
    # Body.
    g.rectangle([4, 12, 55, 16], fill=P["gold"])
    g.ellipse([6, 10, 53, 46], fill=P["gold_d"])
    g.ellipse([8, 12, 51, 42], fill=P["gold"])
    g.rectangle([4, 12, 55, 16], fill=P["gold_l"])
    # Taotie band.
    g.rectangle([10, 20, 49, 26], fill=P["bronze"])
    for x in range(12, 48, 6):
        g.rectangle([x, 22, x + 2, 24], fill=P["gold_l"])
    # Legs.
    g.rectangle([12, 40, 17, 55], fill=P["gold_d"])
    g.rectangle([42, 40, 47, 55], fill=P["gold_d"])
    g.rectangle([27, 42, 32, 53], fill=P["gold_d"])
    g.point([(20, 30), (40, 30)], fill=P["gold_l"])
    # Jade disc of victory on the belly.
    g.ellipse([23, 28, 36, 41], fill=P["jade_d"])
    g.ellipse([24, 29, 35, 40], fill=P["jade"])
    g.ellipse([28, 33, 31, 36], fill=P["gold_d"])
    g.point([(26, 31), (27, 30)], fill=P["jade_l"])
    img = outline(img, P["ink"])
    return img


def energy_icon(full):
    """A lightning charm (full: gold; empty: dull slate). 18 x 28, untrimmed."""
    img = canvas(18, 28)
    g = draw(img)
    bolt = [(11, 1), (3, 15), (8, 15), (5, 26), (15, 10), (10, 10), (13, 1)]
    if full:
        g.polygon(bolt, fill=P["gold"])
        g.line([(11, 2), (5, 14)], fill=P["gold_l"])
        g.point([(9, 17), (8, 20)], fill=P["gold_d"])
    else:
        g.polygon(bolt, fill=P["grey_d"])
        g.line([(11, 2), (5, 14)], fill=P["grey"])
    img = outline(img, P["ink"])
    return img


def build():
    frames = layout()
    assert len(frames) == len(NAMES) == 40
    pictures = ([boss_icon(k, c) for k, c in enumerate(BOSS_COUNTS)]
                + [level_icon(i) for i in range(1, 28)]
                + [soldier_icon(k, c) for k, c in enumerate(BOSS_COUNTS)]
                + [trophy_icon(), energy_icon(True), energy_icon(False)])
    sheet = canvas(SHEET_W, SHEET_H)
    records = []
    for (x, y, w, h, off), pic in zip(frames, pictures):
        assert pic.size == (w, h), (pic.size, w, h)
        assert x + w <= SHEET_W and y + h <= SHEET_H
        sheet.paste(pic, (x, y))
        rec = {"x": x, "y": y, "width": w, "height": h}
        if off is not None:
            rec.update({"sourceX": off[0], "sourceY": off[1], "sourceWidth": 64, "sourceHeight": 64})
        records.append(rec)
    # No two frames may overlap.
    for i, a in enumerate(records):
        for b in records[i + 1:]:
            assert (a["x"] + a["width"] <= b["x"] or b["x"] + b["width"] <= a["x"]
                    or a["y"] + a["height"] <= b["y"] or b["y"] + b["height"] <= a["y"]), (a, b)
    sheet.save(OUT_PNG)
    desc = {"frames": records, "sheetContentWidth": SHEET_W, "sheetContentHeight": SHEET_H,
            "names": {n: i + 1 for i, n in enumerate(NAMES)}}
    with open(OUT_JSON, "w", encoding="utf-8", newline="\n") as f:
        json.dump(desc, f, indent=1)
        f.write("\n")
    print(f"texture_items.png {SHEET_W}x{SHEET_H}, {len(records)} frames")


if __name__ == "__main__":
    build()
