#!/usr/bin/python3
"""Builds the common sprite data: hit, heal and death effects, hearts, the title and the
battle-scene decorations.  Outputs res/images/common.png and res/dat/sprite_common.jsn.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from PIL import Image, ImageDraw, ImageFont  # noqa: E402

from pix import P, canvas, outline, tint  # noqa: E402
from spritedata import SpriteBuilder  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
FONT = os.path.join(ROOT, "res", "font", "IPix.ttf")
TITLE_TEXT = "成语大作战"
SUBTITLE = "BRINDLEMOOR"

# Decorations a battle scene may put on its parallax tiles (see tools/art/scenes.json).
DECORATIONS = ("deco_flag_red", "deco_flag_blue", "deco_torch", "deco_grass", "deco_smoke",
               "deco_lantern", "deco_bird", "deco_snow_pine")


def glyph_mask(ch, size=16):
    font = ImageFont.truetype(FONT, size)
    m = Image.new("L", (size, size), 0)
    ImageDraw.Draw(m).text((0, 0), ch, font=font, fill=255)
    return m.point(lambda v: 255 if v >= 128 else 0)


# ------------------------------------------------------------------ effects

def star_burst(radius, color, inner, spikes=8, rot=0.0, size=48):
    img = canvas(size, size)
    g = ImageDraw.Draw(img)
    c = size / 2
    pts = []
    for i in range(spikes * 2):
        r = radius if i % 2 == 0 else radius * 0.4
        a = rot + math.pi * i / spikes
        pts.append((c + r * math.cos(a), c + r * math.sin(a)))
    g.polygon(pts, fill=color)
    g.ellipse([c - radius * 0.3, c - radius * 0.3, c + radius * 0.3, c + radius * 0.3], fill=inner)
    return img


def spell_flash_frames():
    """Hit flash centred on the body of the struck role (origin at its feet)."""
    frames = [
        star_burst(8, P["white"], P["white"]),
        star_burst(14, P["gold_l"], P["white"], rot=0.2),
        outline(star_burst(18, P["gold"], P["gold_l"], rot=0.4), P["red"]),
        star_burst(12, (255, 140, 60, 200), (255, 230, 160, 200), rot=0.6),
        star_burst(6, (255, 120, 60, 120), (255, 200, 120, 120), rot=0.8),
    ]
    return [(f, (24, 24 + 20)) for f in frames] + [(canvas(1, 1), (0, 0))]


def heart(shape="full", scale=1.0):
    """15 x 13 heart; shape full, empty, crack, left, right, white."""
    img = canvas(24, 22)
    g = ImageDraw.Draw(img)
    rows = ["..XXX...XXX..", ".XXXXX.XXXXX.", "XXXXXXXXXXXXX", "XXXXXXXXXXXXX", "XXXXXXXXXXXXX",
            ".XXXXXXXXXXX.", "..XXXXXXXXX..", "...XXXXXXX...", "....XXXXX....", ".....XXX.....",
            "......X......"]
    fill = {"full": P["red"], "empty": P["ink2"], "white": P["white"], "crack": P["red"],
            "left": P["red_d"], "right": P["red_d"], "gold": P["gold"]}[shape]
    for y, row in enumerate(rows):
        for x, ch in enumerate(row):
            if ch != "X":
                continue
            if shape == "left" and x > 6:
                continue
            if shape == "right" and x < 6:
                continue
            g.point((x + 5, y + 5), fill=fill)
    if shape in ("full", "crack", "gold"):
        g.point([(7, 7), (8, 7), (7, 8)], fill=P["white"] if shape != "gold" else P["gold_l"])
    if shape == "empty":
        g.point([(7, 7), (8, 7)], fill=P["grey_d"])
    if shape == "crack":
        g.line([(11, 5), (10, 8), (12, 10), (10, 13), (11, 15)], fill=P["ink"])
    img = outline(img, P["ink"])
    if scale != 1.0:
        w = int(round(img.width * scale))
        img = img.resize((w, w * img.height // img.width), Image.NEAREST)
    return img


def heart_frame(shape, scale=1.0, dx=0, dy=0):
    img = heart(shape, scale)
    return img, (img.width // 2 - dx, img.height // 2 - dy)


def heart_anims(sb):
    full = sb.add_frame(*heart_frame("full"), name="heart")
    sb.add_anim("heart", [(full, 30)])
    # Losing a heart: flash, crack, the halves fall apart, an empty container stays.
    steps = [sb.add_frame(*heart_frame("white", 1.2), name="heart_m"),
             sb.add_frame(*heart_frame("crack"), name="heart_m")]
    halves_img = canvas(30, 30)
    for shape, ox, oy in (("left", 2, 4), ("right", 7, 4)):
        h = heart(shape)
        halves_img.alpha_composite(h, (ox, oy))
    steps.append(sb.add_frame(halves_img, (15, 15), name="heart_m"))
    apart = canvas(34, 34)
    apart.alpha_composite(tint(heart("left"), (0, 0, 0), 0.3), (0, 9))
    apart.alpha_composite(tint(heart("right"), (0, 0, 0), 0.3), (10, 9))
    steps.append(sb.add_frame(apart, (17, 14), name="heart_m"))
    empty = sb.add_frame(*heart_frame("empty"), name="heart")
    steps.append(empty)
    sb.add_anim("heart_m", [(f, t) for f, t in zip(steps, (3, 4, 4, 4, 10))])
    # Regaining it: the empty container fills, swells and settles.
    grow = [empty, sb.add_frame(*heart_frame("gold", 0.7), name="heart_p"),
            sb.add_frame(*heart_frame("gold", 1.0), name="heart_p"),
            sb.add_frame(*heart_frame("full", 1.3), name="heart_p"), full]
    sb.add_anim("heart_p", [(f, t) for f, t in zip(grow, (4, 5, 5, 6, 10))])


def puff_frames():
    """Death puff: a smoke cloud that swells and thins out, ending empty."""
    out = []
    for i, (r, a) in enumerate(((6, 255), (11, 255), (16, 230), (19, 170), (21, 100))):
        img = canvas(56, 48)
        g = ImageDraw.Draw(img)
        for j, (ox, oy, s) in enumerate(((0, 0, 1.0), (-0.6, 0.3, 0.7), (0.6, 0.3, 0.7), (-0.3, -0.5, 0.6),
                                         (0.4, -0.45, 0.65))):
            rr = r * s
            cx, cy = 28 + ox * r, 30 + oy * r - i
            col = (236, 230, 220, a) if j % 2 == 0 else (200, 194, 188, a)
            g.ellipse([cx - rr, cy - rr, cx + rr, cy + rr], fill=col)
        if a == 255:
            img = outline(img, (110, 100, 100, 255))
        out.append((img, (28, 30 + 14)))
    out.append((canvas(1, 1), (0, 0)))
    return out


def heal_frames():
    """Healing: a jade ring rises up the body with sparkling crosses, ending empty."""
    out = []
    for i in range(7):
        img = canvas(48, 72)
        g = ImageDraw.Draw(img)
        y = 64 - i * 8
        w = 18 + (i % 2)
        a = 255 if i < 5 else 150
        g.ellipse([24 - w, y - 5, 24 + w, y + 5], outline=P["jade_d"][:3] + (a,), width=3)
        g.ellipse([24 - w + 1, y - 4, 24 + w - 1, y + 4], outline=P["jade_l"][:3] + (a,), width=1)
        for j in range(8):
            sx = 5 + ((j * 13 + i * 7) % 38)
            sy = 62 - ((j * 17 + i * 9) % 56)
            col = P["gold_l"] if j % 2 else P["white"]
            g.line([(sx - 2, sy), (sx + 2, sy)], fill=col[:3] + (a,))
            g.line([(sx, sy - 2), (sx, sy + 2)], fill=col[:3] + (a,))
            g.point((sx, sy), fill=P["jade"][:3] + (a,))
        out.append((img, (24, 68)))
    out.append((canvas(1, 1), (0, 0)))
    return out


# ------------------------------------------------------------------ title

def title_frames():
    chars = [glyph_mask(c) for c in TITLE_TEXT]
    glyph_w = 34
    text_w = glyph_w * len(chars)
    full_w = text_w + 36
    h = 64
    origin = (full_w // 2 + 8, h // 2 + 4)

    def ribbon(img):
        """A red ribbon under the scroll carrying the English name."""
        g = ImageDraw.Draw(img)
        cx = img.width // 2
        y0 = h + 6
        font = ImageFont.truetype(FONT, 16)
        tw = int(font.getlength(SUBTITLE))
        half = tw // 2 + 8
        g.polygon([(cx - half - 10, y0 + 2), (cx - half, y0 + 2), (cx - half, y0 + 16), (cx - half - 10, y0 + 16),
                   (cx - half - 6, y0 + 9)], fill=P["red_d"])
        g.polygon([(cx + half + 10, y0 + 2), (cx + half, y0 + 2), (cx + half, y0 + 16), (cx + half + 10, y0 + 16),
                   (cx + half + 6, y0 + 9)], fill=P["red_d"])
        g.rectangle([cx - half, y0, cx + half, y0 + 17], fill=P["red"])
        g.line([(cx - half, y0 + 1), (cx + half, y0 + 1)], fill=P["red_l"])
        layer = canvas(img.width, img.height)
        m = Image.new("L", img.size, 0)
        ImageDraw.Draw(m).text((cx - tw // 2, y0 + 1), SUBTITLE, font=font, fill=255)
        m = m.point(lambda v: 255 if v >= 128 else 0)
        layer.paste(P["white"], (0, 0), m)
        img.alpha_composite(layer)
        return outline(img, P["ink"])

    def scroll(open_frac, shown, glint=None, with_ribbon=False):
        img = canvas(full_w + 16, h + 8 + (22 if with_ribbon else 0))
        g = ImageDraw.Draw(img)
        cx = img.width // 2
        half = max(4, int((full_w // 2 - 8) * open_frac))
        # Paper.
        g.rectangle([cx - half, 10, cx + half, h - 4], fill=P["paper"])
        g.rectangle([cx - half, 10, cx + half, 12], fill=P["paper_d"])
        g.rectangle([cx - half, h - 7, cx + half, h - 4], fill=P["paper_d"])
        if open_frac >= 1:
            g.rectangle([cx - half + 6, 15, cx + half - 6, h - 10], outline=P["red_d"], width=1)
        # Rollers.
        for x in (cx - half - 6, cx + half):
            g.rectangle([x, 4, x + 6, h + 2], fill=P["wood_d"])
            g.rectangle([x + 1, 6, x + 2, h], fill=P["wood"])
            g.rectangle([x - 1, 2, x + 7, 5], fill=P["gold_d"])
            g.rectangle([x - 1, h + 1, x + 7, h + 4], fill=P["gold_d"])
        img = outline(img, P["ink"])
        # Characters, drawn double size with a shadow and an outline.
        x0 = cx - text_w // 2 + 1
        for i, m in enumerate(chars[:shown]):
            big = m.resize((32, 32), Image.NEAREST)
            layer = canvas(36, 36)
            layer.paste(P["red_d"], (3, 3), big)
            layer.paste(P["gold"], (1, 1), big)
            layer = outline(layer, P["ink"])
            hl = canvas(36, 36)
            hl.paste(P["gold_l"], (1, 1), big.crop((0, 0, 32, 12)).resize((32, 12)))
            layer.alpha_composite(Image.composite(hl, canvas(36, 36), hl.getchannel("A").point(lambda v: v)))
            img.alpha_composite(layer, (x0 + i * glyph_w - 1, 15))
        if glint is not None:
            gx = x0 + glint
            d = ImageDraw.Draw(img)
            d.line([(gx, 16), (gx - 6, 48)], fill=(255, 255, 255, 200), width=2)
        if with_ribbon:
            img = ribbon(img)
        return img

    frames = []
    for f in (0.1, 0.35, 0.65, 0.9, 1.0):
        frames.append((scroll(f, 0), 3))
    for n in range(1, len(chars) + 1):
        frames.append((scroll(1.0, n), 3))
    for gl in (20, 70, 120, 160):
        frames.append((scroll(1.0, len(chars), gl, with_ribbon=gl >= 120), 2))
    frames.append((scroll(1.0, len(chars), with_ribbon=True), 12))
    return frames, origin


# ------------------------------------------------------------------ decorations

def flag_frames(color, dark, ch):
    out = []
    mask = glyph_mask(ch)
    for f in range(4):
        img = canvas(40, 64)
        g = ImageDraw.Draw(img)
        g.rectangle([6, 4, 7, 63], fill=P["wood_d"])
        g.rectangle([5, 2, 8, 4], fill=P["gold"])
        banner = canvas(24, 22)
        bg = ImageDraw.Draw(banner)
        bg.rectangle([0, 0, 23, 21], fill=color)
        bg.rectangle([0, 19, 23, 21], fill=P["gold"])
        banner.paste(P["gold_l"], (4, 2), mask.crop((0, 0, 16, 16)))
        # Wave: shift each column up or down.
        waved = canvas(24, 26)
        for x in range(24):
            off = int(round(2 * math.sin((x / 24) * 2 * math.pi - f * math.pi / 2) * (x / 23)))
            waved.paste(banner.crop((x, 0, x + 1, 22)), (x, 2 + off))
        img.alpha_composite(waved, (8, 4))
        sh = ImageDraw.Draw(img)
        sh.rectangle([8, 6, 8, 25], fill=dark)
        out.append((outline(img, P["ink"]), (7, 63)))
    return out


def torch_frames():
    out = []
    for f in range(4):
        img = canvas(24, 48)
        g = ImageDraw.Draw(img)
        g.rectangle([10, 24, 13, 47], fill=P["wood_d"])
        g.polygon([(5, 18), (18, 18), (15, 26), (8, 26)], fill=P["bronze"])
        g.rectangle([5, 18, 18, 19], fill=P["bronze_l"])
        sway = (-1, 0, 1, 0)[f]
        h = (12, 14, 11, 13)[f]
        g.polygon([(6, 18), (17, 18), (12 + sway, 18 - h)], fill=P["red_l"])
        g.polygon([(8, 18), (15, 18), (12 + sway, 18 - h + 4)], fill=P["gold"])
        g.polygon([(10, 18), (13, 18), (11 + sway, 18 - h + 8)], fill=P["gold_l"])
        out.append((outline(img, P["ink"]), (12, 47)))
    return out


def grass_frames():
    out = []
    for f in range(4):
        img = canvas(24, 20)
        g = ImageDraw.Draw(img)
        sway = (0, 1, 2, 1)[f]
        for i, (x, h, col) in enumerate(((4, 12, P["grass_d"]), (8, 16, P["grass"]), (12, 18, P["grass_l"]),
                                         (16, 14, P["grass"]), (19, 10, P["grass_d"]))):
            g.line([(x, 19), (x + sway * (h / 16), 19 - h)], fill=col, width=2)
        out.append((outline(img, P["grass_d"][:3] + (255,)), (12, 19)))
    return out


def smoke_frames():
    out = []
    for f in range(6):
        img = canvas(32, 64)
        g = ImageDraw.Draw(img)
        for j in range(5):
            y = 60 - ((j * 12 + f * 2) % 60)
            r = 3 + (60 - y) / 10
            a = int(200 * (y / 60))
            x = 16 + 3 * math.sin((y / 60) * 4 + j)
            g.ellipse([x - r, y - r, x + r, y + r], fill=(180, 176, 172, a))
        out.append((img, (16, 63)))
    return out


def lantern_frames():
    out = []
    for f, ang in enumerate((-8, 0, 8, 0)):
        img = canvas(40, 56)
        g = ImageDraw.Draw(img)
        g.rectangle([6, 8, 7, 55], fill=P["wood_d"])
        g.rectangle([6, 8, 26, 9], fill=P["wood_d"])
        lan = canvas(20, 30)
        lg = ImageDraw.Draw(lan)
        lg.line([(10, 0), (10, 6)], fill=P["ink2"])
        lg.ellipse([2, 6, 17, 22], fill=P["red"])
        lg.rectangle([5, 5, 14, 7], fill=P["gold_d"])
        lg.rectangle([5, 21, 14, 23], fill=P["gold_d"])
        lg.line([(10, 8), (10, 20)], fill=P["red_d"])
        lg.ellipse([6, 10, 9, 14], fill=P["red_l"])
        lg.line([(10, 24), (10, 29)], fill=P["gold"])
        lan = lan.rotate(ang, resample=Image.NEAREST, center=(10, 0))
        img.alpha_composite(lan, (15, 9))
        out.append((outline(img, P["ink"]), (7, 55)))
    return out


def bird_frames():
    out = []
    wings = [[(0, 4), (5, 1), (8, 4)], [(0, 2), (5, 3), (8, 4)], [(0, 6), (5, 5), (8, 4)]]
    for f in (0, 1, 2, 1):
        img = canvas(20, 12)
        g = ImageDraw.Draw(img)
        w = wings[f]
        g.line([(2 + x, 2 + y) for x, y in w], fill=P["ink"], width=1)
        g.line([(2 + 16 - x, 2 + y) for x, y in w], fill=P["ink"], width=1)
        g.point((10, 6), fill=P["ink"])
        out.append((img, (10, 6)))
    return out


def pine_frames():
    out = []
    for f in range(2):
        img = canvas(32, 56)
        g = ImageDraw.Draw(img)
        g.rectangle([14, 44, 17, 55], fill=P["wood_d"])
        for i, (y, w) in enumerate(((6, 5), (16, 9), (26, 12), (36, 15))):
            g.polygon([(16, y - 6), (16 - w, y + 8), (16 + w, y + 8)], fill=P["grass_d"])
            g.polygon([(16, y - 5), (16 - w + 2, y + 6), (16 - w + 4 + f, y + 8), (16 + w - 2, y + 8)],
                      fill=P["snow"])
        img = outline(img, P["ink"])
        out.append((img, (16, 55)))
    return out


def build():
    sb = SpriteBuilder("res/images/common.png", sheet_width=512)

    def anim(name, frames, ticks):
        ids = [sb.add_frame(img, org, name=name) for img, org in frames]
        if isinstance(ticks, int):
            ticks = [ticks] * len(ids)
        sb.add_anim(name, list(zip(ids, ticks)))

    anim("spell_flash", spell_flash_frames(), [2, 2, 3, 3, 3, 2])
    heart_anims(sb)
    anim("load_pop", puff_frames(), [2, 3, 3, 3, 3, 2])
    anim("spell_heal", heal_frames(), [3, 3, 3, 3, 3, 3, 3, 2])
    tf, org = title_frames()
    anim("title", [(img, org) for img, _ in tf], [t for _, t in tf])
    anim("deco_flag_red", flag_frames(P["red"], P["red_d"], "汉"), 5)
    anim("deco_flag_blue", flag_frames(P["blue"], P["blue_d"], "魏"), 5)
    anim("deco_torch", torch_frames(), 4)
    anim("deco_grass", grass_frames(), 6)
    anim("deco_smoke", smoke_frames(), 5)
    anim("deco_lantern", lantern_frames(), 8)
    anim("deco_bird", bird_frames(), 4)
    anim("deco_snow_pine", pine_frames(), 20)
    sb.save(os.path.join(ROOT, "res", "images", "common.png"), os.path.join(ROOT, "res", "dat", "sprite_common.jsn"))
    print("sprite_common.jsn: " + ", ".join(sb.anims))


if __name__ == "__main__":
    build()
