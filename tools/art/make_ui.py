#!/usr/bin/python3
"""Builds the interface pictures: speech bubble and pointer, nine-slice panels, buttons (normal and
pressed), letter cell and wrong mark, bars, list arrow, background tile, splash logo icons,
the role shadow and the particle sheets.  Outputs under res/images/.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from PIL import Image, ImageDraw, ImageFont  # noqa: E402

from pix import P, canvas, outline  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
IMG = os.path.join(ROOT, "res", "images")
FONT = os.path.join(ROOT, "res", "font", "IPix.ttf")
CLEAR = (0, 0, 0, 0)


def save(img, name):
    path = os.path.join(IMG, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    img.save(path)


def rounded_panel(w, h, fill, border, r=3, inner=None, shine=None, border_w=1):
    img = canvas(w, h)
    g = ImageDraw.Draw(img)
    g.rounded_rectangle([0, 0, w - 1, h - 1], radius=r, fill=border)
    g.rounded_rectangle([border_w, border_w, w - 1 - border_w, h - 1 - border_w], radius=max(0, r - 1), fill=fill)
    if inner:
        g.rectangle([border_w + 2, border_w + 2, w - 3 - border_w, h - 3 - border_w], outline=inner)
    if shine:
        g.line([(r + 1, border_w), (w - r - 2, border_w)], fill=shine)
    return img


def glyph(ch, size=16):
    font = ImageFont.truetype(FONT, size)
    m = Image.new("L", (size, size), 0)
    ImageDraw.Draw(m).text((0, 0), ch, font=font, fill=255)
    return m.point(lambda v: 255 if v >= 128 else 0)


# ------------------------------------------------------------------ bubble and panels

def bubble():
    save(rounded_panel(24, 24, P["white"], P["ink"], r=4), "pnl_white.png")
    # Pointer: its upper half overlaps the bubble's bottom edge and hides it; the tip hangs below.
    img = canvas(12, 14)
    g = ImageDraw.Draw(img)
    g.rectangle([0, 0, 11, 6], fill=P["white"])
    g.point([(0, 6), (11, 6)], fill=P["ink"])
    for r in range(7, 14):
        half = max(0, int(round(6 * (13 - r) / 6)))
        x0, x1 = 6 - half, 5 + half
        if x1 >= x0:
            g.line([(x0, r), (x1, r)], fill=P["white"])
        g.point([(max(0, x0 - 1), r), (min(11, x1 + 1), r)], fill=P["ink"])
    g.point([(5, 13), (6, 13)], fill=P["ink"])
    save(img, "pnl_white_point.png")


def panels():
    save(rounded_panel(30, 30, P["paper"], P["ink"], r=3, inner=P["paper_d"], shine=P["white"]), "pnl_paper.png")
    wood = rounded_panel(30, 30, P["wood"], P["ink"], r=3, inner=P["wood_d"], shine=P["brown_l"], border_w=1)
    g = ImageDraw.Draw(wood)
    g.rectangle([5, 5, 24, 24], fill=P["paper"])
    g.rectangle([5, 5, 24, 5], fill=P["paper_d"])
    save(wood, "pnl_wood.png")
    dark = rounded_panel(30, 30, (24, 20, 28, 220), (120, 100, 60, 255), r=3, inner=(70, 60, 50, 255))
    save(dark, "pnl_dark.png")
    save(rounded_panel(24, 24, P["paper"], P["bronze_d"], r=3, inner=P["sand_l"], shine=P["white"]), "pnl_option.png")
    save(rounded_panel(24, 24, P["sand_l"], P["bronze_d"], r=3, inner=P["sand"]), "pnl_option_over.png")
    save(rounded_panel(24, 16, P["red_d"], P["ink"], r=3, shine=P["red"]), "pnl_name.png")
    save(rounded_panel(30, 30, P["red"], P["ink"], r=3, inner=P["gold_d"], shine=P["red_l"]), "pnl_red.png")
    # Letter cell of the idiom row and the mark for a wrong character.
    cell = rounded_panel(32, 32, P["paper"], P["ink"], r=2, inner=P["red_l"])
    g = ImageDraw.Draw(cell)
    for x in range(4, 28, 4):   # faint guide lines of a calligraphy grid
        g.point([(x, 15), (x, 16), (15, x), (16, x)], fill=P["paper_d"])
    save(cell, "cell_letter.png")
    save(rounded_panel(32, 32, P["sand_l"], P["ink"], r=2, inner=P["gold"]), "cell_letter_blank.png")
    wrong = canvas(20, 20)
    g = ImageDraw.Draw(wrong)
    g.line([(3, 3), (16, 16)], fill=P["red"], width=4)
    g.line([(16, 3), (3, 16)], fill=P["red"], width=4)
    save(outline(wrong, P["white"]), "spr_wrong.png")
    # The mark for a right character: a tick, so that right and wrong differ in shape, not only in
    # colour (the colour-blind setting shows it).
    right = canvas(20, 20)
    g = ImageDraw.Draw(right)
    g.line([(3, 10), (8, 15), (16, 4)], fill=P["jade_d"], width=4, joint="curve")
    save(outline(right, P["white"]), "spr_right.png")


# ------------------------------------------------------------------ buttons

def button_pair(name, w, h, fill, dark, light, content=None):
    """Normal and pressed pictures: the pressed one is darker and sits one pixel lower."""
    def make(pressed):
        img = canvas(w, h)
        g = ImageDraw.Draw(img)
        body = dark if pressed else fill
        g.rounded_rectangle([0, 1, w - 1, h - 1], radius=4, fill=P["ink"])
        if not pressed:
            g.rounded_rectangle([1, 2, w - 2, h - 2], radius=3, fill=dark)
            g.rounded_rectangle([1, 1, w - 2, h - 4], radius=3, fill=body)
            g.line([(4, 2), (w - 5, 2)], fill=light)
        else:
            g.rounded_rectangle([1, 3, w - 2, h - 2], radius=3, fill=body)
        if content:
            content(img, 0 if not pressed else 2)
        return img
    save(make(False), f"{name}.png")
    save(make(True), f"{name}_over.png")


def icon_drawer(kind):
    def draw(img, dy):
        g = ImageDraw.Draw(img)
        w, h = img.size
        cx, cy = w // 2, h // 2 - 1 + dy
        ink, wh = P["ink"], P["white"]
        if kind == "settings":
            g.ellipse([cx - 8, cy - 8, cx + 8, cy + 8], fill=wh)
            for a in range(0, 360, 45):
                x = cx + 9 * math.cos(math.radians(a))
                y = cy + 9 * math.sin(math.radians(a))
                g.rectangle([x - 2, y - 2, x + 2, y + 2], fill=wh)
            g.ellipse([cx - 3, cy - 3, cx + 3, cy + 3], fill=ink)
        elif kind == "achievement":
            g.polygon([(cx - 8, cy - 8), (cx + 8, cy - 8), (cx + 6, cy), (cx, cy + 3), (cx - 6, cy)], fill=P["gold_l"])
            g.rectangle([cx - 2, cy + 2, cx + 2, cy + 6], fill=P["gold_l"])
            g.rectangle([cx - 6, cy + 6, cx + 6, cy + 8], fill=P["gold_l"])
        elif kind == "policy":
            g.rectangle([cx - 7, cy - 9, cx + 7, cy + 9], fill=wh)
            for y in range(cy - 5, cy + 7, 3):
                g.line([(cx - 4, y), (cx + 4, y)], fill=ink)
        elif kind == "website":
            g.ellipse([cx - 9, cy - 9, cx + 9, cy + 9], fill=wh)
            g.ellipse([cx - 4, cy - 9, cx + 4, cy + 9], outline=ink)
            g.line([(cx - 9, cy), (cx + 9, cy)], fill=ink)
            g.line([(cx, cy - 9), (cx, cy + 9)], fill=ink)
        elif kind == "sina":
            img.paste(wh, (cx - 8, cy - 8), glyph("微"))
        elif kind == "wechat":
            g.ellipse([cx - 10, cy - 8, cx + 3, cy + 3], fill=wh)
            g.ellipse([cx - 3, cy - 3, cx + 10, cy + 8], fill=P["grey_l"])
            g.point([(cx - 6, cy - 3), (cx - 2, cy - 3), (cx + 1, cy + 2), (cx + 5, cy + 2)], fill=ink)
        elif kind == "facebook":
            img.paste(wh, (cx - 4, cy - 8), glyph("f"))
        elif kind == "twitter":
            g.ellipse([cx - 7, cy - 4, cx + 5, cy + 6], fill=wh)
            g.ellipse([cx + 1, cy - 8, cx + 8, cy - 1], fill=wh)
            g.polygon([(cx + 8, cy - 5), (cx + 11, cy - 4), (cx + 8, cy - 3)], fill=P["gold"])
            g.polygon([(cx - 7, cy), (cx - 12, cy - 6), (cx - 4, cy - 2)], fill=wh)
            g.point((cx + 5, cy - 5), fill=ink)
        elif kind == "email":
            g.rectangle([cx - 10, cy - 7, cx + 10, cy + 7], fill=wh)
            g.line([(cx - 10, cy - 7), (cx, cy + 1), (cx + 10, cy - 7)], fill=ink)
        elif kind == "close":
            g.line([(cx - 5, cy - 5), (cx + 5, cy + 5)], fill=wh, width=3)
            g.line([(cx + 5, cy - 5), (cx - 5, cy + 5)], fill=wh, width=3)
        elif kind == "erase":
            g.polygon([(cx - 10, cy), (cx - 4, cy - 7), (cx + 9, cy - 7), (cx + 9, cy + 7), (cx - 4, cy + 7)], fill=wh)
            g.line([(cx - 1, cy - 3), (cx + 5, cy + 3)], fill=ink, width=2)
            g.line([(cx + 5, cy - 3), (cx - 1, cy + 3)], fill=ink, width=2)
        elif kind == "back":
            g.polygon([(cx - 9, cy), (cx - 1, cy - 8), (cx - 1, cy - 3), (cx + 9, cy - 3), (cx + 9, cy + 3),
                       (cx - 1, cy + 3), (cx - 1, cy + 8)], fill=wh)
        elif kind == "music":
            g.rectangle([cx - 2, cy - 9, cx, cy + 5], fill=wh)
            g.polygon([(cx, cy - 9), (cx + 7, cy - 6), (cx + 7, cy - 3), (cx, cy - 5)], fill=wh)
            g.ellipse([cx - 7, cy + 2, cx, cy + 8], fill=wh)
        elif kind == "sound":
            g.polygon([(cx - 9, cy - 3), (cx - 5, cy - 3), (cx, cy - 8), (cx, cy + 8), (cx - 5, cy + 3), (cx - 9, cy + 3)], fill=wh)
            g.arc([cx - 2, cy - 6, cx + 6, cy + 6], -60, 60, fill=wh, width=2)
        elif kind == "off":   # a struck-through overlay for switched-off audio
            g.line([(cx - 10, cy + 10), (cx + 10, cy - 10)], fill=P["red"], width=3)
        elif kind == "book":   # an open book, its pages ruled
            g.polygon([(cx - 10, cy - 7), (cx - 1, cy - 5), (cx - 1, cy + 9), (cx - 10, cy + 7)], fill=wh)
            g.polygon([(cx + 1, cy - 5), (cx + 10, cy - 7), (cx + 10, cy + 7), (cx + 1, cy + 9)], fill=wh)
            for y in range(cy - 2, cy + 6, 3):
                g.line([(cx - 8, y - 1), (cx - 3, y)], fill=ink)
                g.line([(cx + 3, y), (cx + 8, y - 1)], fill=ink)
        elif kind == "voice":  # a speaker and two sound waves
            g.polygon([(cx - 9, cy - 3), (cx - 5, cy - 3), (cx - 1, cy - 7), (cx - 1, cy + 7), (cx - 5, cy + 3), (cx - 9, cy + 3)], fill=wh)
            g.arc([cx - 4, cy - 5, cx + 4, cy + 5], -60, 60, fill=wh, width=2)
            g.arc([cx - 4, cy - 9, cx + 9, cy + 9], -55, 55, fill=wh, width=2)
        elif kind == "play":
            g.polygon([(cx - 6, cy - 9), (cx + 9, cy), (cx - 6, cy + 9)], fill=wh)
    return draw


def buttons():
    red = (P["red"], P["red_d"], P["red_l"])
    green = (P["jade"], P["jade_d"], P["jade_l"])
    blue = (P["blue"], P["blue_d"], P["blue_l"])
    gold = (P["gold"], P["gold_d"], P["gold_l"])
    grey = (P["grey"], P["grey_d"], P["grey_l"])
    # Wide caption buttons (a label goes on top).
    button_pair("btn_red", 96, 34, *red)
    button_pair("btn_green", 96, 34, *green)
    button_pair("btn_blue", 96, 34, *blue)
    button_pair("btn_gold", 96, 34, *gold)
    button_pair("btn_small_red", 64, 28, *red)
    button_pair("btn_small_green", 64, 28, *green)
    button_pair("btn_small_grey", 64, 28, *grey)
    # The big start button carries its play sign.
    button_pair("btn_start", 120, 44, *red, content=icon_drawer("play"))
    icons = {"settings": blue, "achievement": gold, "policy": green, "website": blue, "sina": red,
             "wechat": green, "facebook": blue, "twitter": blue, "email": gold, "erase": red,
             "back": grey, "music": green, "sound": green, "book": red, "voice": blue}
    for kind, col in icons.items():
        button_pair(f"btn_{kind}", 32, 32, *col, content=icon_drawer(kind))
    button_pair("btn_close", 24, 24, *red, content=icon_drawer("close"))
    # Option button surface (the option's panel is the nine-slice pnl_option).
    button_pair("btn_option", 32, 32, P["paper"], P["paper_d"], P["white"])
    off = canvas(32, 32)
    icon_drawer("off")(off, 0)
    save(outline(off, P["ink"]), "icon_off.png")


# ------------------------------------------------------------------ bars, arrow, tile, logo, shadow

def bars():
    def bar(w, h, fill, light, dark):
        img = canvas(w, h)
        g = ImageDraw.Draw(img)
        g.rectangle([0, 0, w - 1, h - 1], fill=fill)
        g.line([(0, 1), (w - 1, 1)], fill=light)
        g.line([(0, h - 1), (w - 1, h - 1)], fill=dark)
        return img
    save(bar(200, 8, P["gold"], P["gold_l"], P["gold_d"]), "bar_timer.png")
    save(bar(160, 8, P["jade"], P["jade_l"], P["jade_d"]), "bar_progress.png")
    for name, w in (("bar_timer_bg.png", 204), ("bar_progress_bg.png", 164)):
        img = canvas(w, 12)
        g = ImageDraw.Draw(img)
        g.rounded_rectangle([0, 0, w - 1, 11], radius=2, fill=P["ink"])
        g.rectangle([2, 2, w - 3, 9], fill=P["ink2"])
        save(img, name)


def arrow():
    img = canvas(16, 12)
    g = ImageDraw.Draw(img)
    g.polygon([(1, 1), (14, 1), (7, 10), (8, 10)], fill=P["gold"])
    g.line([(2, 2), (13, 2)], fill=P["gold_l"])
    save(outline(img, P["ink"]), "down_arrow.png")


def bg_tile():
    """200 x 200 seamless tile: auspicious-cloud scrolls on deep lacquer red."""
    img = Image.new("RGBA", (200, 200), (120, 30, 32, 255))
    g = ImageDraw.Draw(img)
    line = (150, 48, 44, 255)
    for (cx, cy) in ((50, 50), (150, 150), (150, 50), (50, 150)):
        r = 18 if (cx + cy) % 200 == 100 else 14
        for off_x in (-200, 0, 200):
            for off_y in (-200, 0, 200):
                x, y = cx + off_x, cy + off_y
                g.arc([x - r, y - r, x + r, y + r], 180, 360, fill=line, width=2)
                g.arc([x - r // 2 - r, y - r // 2, x - r // 2, y + r // 2], 0, 180, fill=line, width=2)
                g.arc([x + r // 2, y - r // 2, x + r + r // 2, y + r // 2], 0, 180, fill=line, width=2)
    for x in range(0, 200, 10):
        for y in range(0, 200, 10):
            if (x + y) % 20 == 0:
                g.point((x, y), fill=(136, 38, 38, 255))
    save(img, "bg_loop.png")


def logo():
    """The maker's two logo icons: a thistle flower and a wooden comb."""
    a = canvas(48, 48)
    g = ImageDraw.Draw(a)
    g.rectangle([22, 26, 25, 46], fill=P["grass_d"])
    g.polygon([(24, 38), (12, 30), (16, 40)], fill=P["grass"])
    g.polygon([(24, 34), (36, 26), (32, 38)], fill=P["grass"])
    g.ellipse([14, 18, 34, 32], fill=P["grass"])
    for i in range(-4, 5):
        g.line([(24 + i * 2, 20), (24 + i * 3, 4 + abs(i))], fill=P["purple_l"] if i % 2 else P["purple"], width=2)
    g.line([(16, 22), (32, 22)], fill=P["grass_d"])
    save(outline(a, P["ink"]), "logo_icon1.png")
    b = canvas(48, 48)
    g = ImageDraw.Draw(b)
    g.rounded_rectangle([4, 8, 43, 22], radius=6, fill=P["wood"])
    g.line([(8, 10), (39, 10)], fill=P["brown_l"])
    for x in range(6, 43, 4):
        g.rectangle([x, 22, x + 1, 40], fill=P["wood"])
    g.rectangle([4, 20, 43, 22], fill=P["wood_d"])
    save(outline(b, P["ink"]), "logo_icon2.png")


def shadow():
    img = canvas(40, 10)
    g = ImageDraw.Draw(img)
    g.ellipse([0, 0, 39, 9], fill=(0, 0, 0, 70))
    g.ellipse([6, 2, 33, 7], fill=(0, 0, 0, 100))
    save(img, "shadow.png")


# ------------------------------------------------------------------ particles

def particles():
    """Uniform particle sheets: four frames in a row; sheetRec "width:W|height:H|numFrames:4"."""
    def sheet(w, h, painter):
        img = canvas(w * 4, h)
        for f in range(4):
            cell = canvas(w, h)
            painter(ImageDraw.Draw(cell), f, w, h)
            img.alpha_composite(cell, (f * w, 0))
        return img

    def spark(g, f, w, h):
        c = w // 2
        r = (3, 2, 3, 1)[f]
        g.line([(c - r, c), (c + r, c)], fill=P["gold_l"])
        g.line([(c, c - r), (c, c + r)], fill=P["gold_l"])
        g.point((c, c), fill=P["white"])

    def dust(g, f, w, h):
        r = 1 + f
        g.ellipse([w // 2 - r, h // 2 - r, w // 2 + r, h // 2 + r], fill=(210, 190, 150, 200 - f * 40))

    def petal(g, f, w, h):
        pts = [[(1, 4), (4, 1), (7, 4), (4, 7)], [(2, 4), (4, 1), (6, 4), (4, 7)],
               [(3, 4), (4, 1), (5, 4), (4, 7)], [(2, 4), (4, 1), (6, 4), (4, 7)]][f]
        g.polygon(pts, fill=(246, 170, 190, 255))
        g.point((4, 3), fill=(255, 220, 230, 255))

    def snow(g, f, w, h):
        c = w // 2
        if f % 2 == 0:
            g.line([(c - 2, c), (c + 2, c)], fill=P["snow"])
            g.line([(c, c - 2), (c, c + 2)], fill=P["snow"])
        else:
            g.rectangle([c - 1, c - 1, c, c], fill=P["snow"])

    def ember(g, f, w, h):
        c = w // 2
        col = (P["gold_l"], P["gold"], P["red_l"], P["red"])[f]
        g.rectangle([c - 1, c - 1, c, c], fill=col)

    def heal(g, f, w, h):
        c = w // 2
        r = (2, 3, 3, 2)[f]
        g.line([(c - r, c), (c + r, c)], fill=P["jade_l"], width=2)
        g.line([(c, c - r), (c, c + r)], fill=P["jade_l"], width=2)

    save(sheet(8, 8, spark), "particle/spark.png")
    save(sheet(8, 8, dust), "particle/dust.png")
    save(sheet(8, 8, petal), "particle/petal.png")
    save(sheet(6, 6, snow), "particle/snow.png")
    save(sheet(6, 6, ember), "particle/ember.png")
    save(sheet(8, 8, heal), "particle/heal.png")


def main():
    bubble()
    panels()
    buttons()
    bars()
    arrow()
    bg_tile()
    logo()
    shadow()
    particles()
    print("interface pictures written")


if __name__ == "__main__":
    main()
