"""Small pixel-art toolkit shared by the art generators: palette, outlines, tiny digits."""
import numpy as np
from PIL import Image, ImageDraw

# One palette for the whole game: warm earth, lacquer red, bronze and jade of an ancient battlefield.
P = {
    "ink": (34, 22, 20, 255),
    "ink2": (58, 40, 34, 255),
    "shadow": (0, 0, 0, 90),
    "skin": (236, 188, 140, 255),
    "skin_d": (196, 138, 96, 255),
    "red": (190, 40, 36, 255),
    "red_d": (128, 24, 28, 255),
    "red_l": (232, 86, 62, 255),
    "gold": (246, 196, 66, 255),
    "gold_d": (186, 126, 30, 255),
    "gold_l": (255, 236, 150, 255),
    "bronze": (176, 108, 56, 255),
    "bronze_d": (116, 66, 36, 255),
    "bronze_l": (220, 156, 96, 255),
    "silver": (196, 202, 210, 255),
    "silver_d": (122, 130, 146, 255),
    "silver_l": (240, 244, 248, 255),
    "jade": (70, 170, 120, 255),
    "jade_d": (36, 110, 80, 255),
    "jade_l": (150, 220, 170, 255),
    "ruby": (200, 40, 90, 255),
    "ruby_d": (120, 20, 60, 255),
    "ruby_l": (250, 120, 150, 255),
    "blue": (56, 96, 170, 255),
    "blue_d": (32, 56, 110, 255),
    "blue_l": (110, 150, 220, 255),
    "purple": (110, 60, 150, 255),
    "purple_d": (66, 34, 96, 255),
    "purple_l": (160, 110, 200, 255),
    "black": (40, 36, 44, 255),
    "black_l": (78, 72, 84, 255),
    "white": (250, 246, 236, 255),
    "paper": (244, 232, 204, 255),
    "paper_d": (210, 190, 150, 255),
    "brown": (120, 78, 46, 255),
    "brown_d": (80, 50, 30, 255),
    "brown_l": (160, 110, 70, 255),
    "grass": (100, 150, 60, 255),
    "grass_d": (62, 104, 44, 255),
    "grass_l": (150, 190, 80, 255),
    "sand": (214, 180, 120, 255),
    "sand_d": (170, 136, 86, 255),
    "sand_l": (236, 210, 156, 255),
    "stone": (140, 134, 126, 255),
    "stone_d": (96, 90, 86, 255),
    "stone_l": (184, 178, 166, 255),
    "steel": (170, 180, 190, 255),
    "steel_d": (100, 110, 124, 255),
    "wood": (140, 92, 52, 255),
    "wood_d": (96, 60, 34, 255),
    "snow": (236, 242, 248, 255),
    "snow_d": (186, 200, 218, 255),
    "grey": (128, 128, 128, 255),
    "grey_d": (84, 84, 88, 255),
    "grey_l": (176, 176, 180, 255),
}

# Tier colour ramps (dark, mid, light) for achievement ranks.
TIERS = [
    (P["bronze_d"], P["bronze"], P["bronze_l"]),
    (P["silver_d"], P["silver"], P["silver_l"]),
    (P["gold_d"], P["gold"], P["gold_l"]),
    (P["jade_d"], P["jade"], P["jade_l"]),
    (P["ruby_d"], P["ruby"], P["ruby_l"]),
]

# 3x5 digits, rows top to bottom.
DIGITS = {
    "0": ["111", "101", "101", "101", "111"],
    "1": ["010", "110", "010", "010", "111"],
    "2": ["111", "001", "111", "100", "111"],
    "3": ["111", "001", "011", "001", "111"],
    "4": ["101", "101", "111", "001", "001"],
    "5": ["111", "100", "111", "001", "111"],
    "6": ["111", "100", "111", "101", "111"],
    "7": ["111", "001", "010", "010", "010"],
    "8": ["111", "101", "111", "101", "111"],
    "9": ["111", "101", "111", "001", "111"],
    "k": ["100", "101", "110", "101", "101"],
}


def canvas(w, h):
    return Image.new("RGBA", (w, h), (0, 0, 0, 0))


def draw(img):
    return ImageDraw.Draw(img)


def digits_width(text, scale=1):
    return (len(text) * 4 - 1) * scale


def draw_digits(img, x, y, text, color, scale=1):
    d = ImageDraw.Draw(img)
    for i, ch in enumerate(text):
        rows = DIGITS[ch]
        for ry, row in enumerate(rows):
            for rx, bit in enumerate(row):
                if bit == "1":
                    px = x + (i * 4 + rx) * scale
                    py = y + ry * scale
                    d.rectangle([px, py, px + scale - 1, py + scale - 1], fill=color)


def outline(img, color=P["ink"], diagonal=False):
    """Adds a one-pixel outline around every opaque shape (outside it), in place; returns img."""
    a = np.array(img)
    mask = a[:, :, 3] > 0
    grown = mask.copy()
    grown[1:, :] |= mask[:-1, :]
    grown[:-1, :] |= mask[1:, :]
    grown[:, 1:] |= mask[:, :-1]
    grown[:, :-1] |= mask[:, 1:]
    if diagonal:
        grown[1:, 1:] |= mask[:-1, :-1]
        grown[:-1, :-1] |= mask[1:, 1:]
        grown[1:, :-1] |= mask[:-1, 1:]
        grown[:-1, 1:] |= mask[1:, :-1]
    edge = grown & ~mask
    a[edge] = color
    img.paste(Image.fromarray(a))
    return img


def recolor(img, mapping):
    """Returns a copy with exact colours swapped (mapping: rgba -> rgba)."""
    a = np.array(img)
    out = a.copy()
    for src, dst in mapping.items():
        m = np.all(a == np.array(src, dtype=np.uint8), axis=-1)
        out[m] = dst
    return Image.fromarray(out)


def bbox(img):
    return img.getchannel("A").getbbox()


def tint(img, rgb, amount):
    """Blends every opaque pixel towards rgb by amount (0..1)."""
    a = np.array(img).astype(np.float32)
    m = a[:, :, 3] > 0
    for c in range(3):
        a[:, :, c][m] = a[:, :, c][m] * (1 - amount) + rgb[c] * amount
    return Image.fromarray(a.clip(0, 255).astype(np.uint8))


def scale_nearest(img, k):
    return img.resize((img.width * k, img.height * k), Image.NEAREST)
