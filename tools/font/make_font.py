#!/usr/bin/python3
"""Builds the game's pixel fonts from GNU Unifont.

res/font/IPix.ttf     TrueType subset of Unifont (16 px grid) holding every character
                      the dictionary sources and the language files use.
res/font/bmf_*.fnt    AngelCode BMFont text descriptors + PNG pages of printable ASCII,
                      rendered from the same outlines with a one-pixel outline.

Re-run whenever res/db/*.json, res/lang/*.jsn, res/dat/*.jsn or the layouts change:
    tools/font/make_font.py
"""
import bz2
import glob
import json
import os
import re
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.ttLib import TTFont

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
RES = os.path.join(ROOT, "res")
UNIFONT = "/usr/share/fonts/opentype/unifont/unifont.otf"
UNIFONT_UPPER = "/usr/share/fonts/opentype/unifont/unifont_upper.otf"  # planes above the BMP
UNIHAN_MAPPINGS = "/usr/share/unicode/Unihan_OtherMappings.txt.bz2"
FAMILY = "IPix"


def key_phrase():
    """The build's scrambler key, read from the scrambler's header so the two never disagree."""
    text = open(os.path.join(ROOT, "src", "common", "resources", "enc.h"), encoding="utf-8").read()
    m = re.search(r'kKeyPhrase\s*=\s*"([^"]*)"', text)
    return m.group(1).encode("ascii") if m else None


def unscramble(data):
    """Undoes the byte-wise scrambling of an "nz" file body (key position advances one per byte
    and one further at every multiple of the key length)."""
    key = key_phrase()
    if key is None:
        return None
    n_key = len(key)
    out = bytearray(len(data))
    for i, b in enumerate(data):
        n = i + 1
        k = key[(n + n // n_key - 1) % n_key]
        out[i] = (b - k - 88) % 256
    return bytes(out)


def read_text_file(path):
    data = open(path, "rb").read()
    if data.startswith(b"nz"):
        data = unscramble(data[2:])
        if data is None:
            print(f"warning: {path} is scrambled and no key was found", file=sys.stderr)
            return ""
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    return data.decode("utf-8", errors="replace")


def common_hanzi(limit=3500):
    """The first `limit` characters of the 2013 general standard character table (level 1 is 3500)."""
    chars = []
    with bz2.open(UNIHAN_MAPPINGS, "rt", encoding="utf-8") as f:
        for line in f:
            if "\tkTGH\t" not in line:
                continue
            cp, _, val = line.rstrip("\n").split("\t")
            serial = int(val.split(":")[1])
            if serial <= limit:
                chars.append(chr(int(cp[2:], 16)))
    return chars


def collect_charset():
    chars = set(chr(c) for c in range(0x20, 0x7F))
    chars |= set(chr(c) for c in range(0x3000, 0x3040))  # CJK symbols and punctuation
    chars |= set(chr(c) for c in range(0xFF01, 0xFF5F))  # full-width forms
    chars |= set("·—‘’“”…※←↑→↓√×÷°℃№")
    db_files = sorted(glob.glob(os.path.join(RES, "db", "*.json")))
    lang_files = sorted(glob.glob(os.path.join(RES, "lang", "*.jsn")))
    # Data tables (boss names) and layouts (fixed captions) show text too.
    other = sorted(glob.glob(os.path.join(RES, "dat", "*.jsn")) + glob.glob(os.path.join(RES, "*.tui")))
    other = [p for p in other if not os.path.basename(p).startswith("sprite_")]
    other.append(os.path.join(ROOT, "tools", "art", "roles.json"))  # suggested boss titles
    for path in db_files + lang_files + other:
        chars |= set(read_text_file(path))
    if not db_files:
        # Dictionary sources not generated yet: cover the common characters instead.
        chars |= set(common_hanzi())
    # Always keep the common set: speech bubbles recite idioms drawn at run time.
    chars |= set(common_hanzi())
    return sorted(c for c in chars if c.isprintable()), len(db_files), len(lang_files)


def build_ttf(charset, out_path):
    src = TTFont(UNIFONT)
    upper = TTFont(UNIFONT_UPPER)
    cmap = src.getBestCmap()
    gs = src.getGlyphSet()
    upper_cmap = upper.getBestCmap()
    upper_gs = upper.getGlyphSet()
    upm = src["head"].unitsPerEm
    assert upper["head"].unitsPerEm == upm
    order = [".notdef"]
    glyphs, metrics, new_cmap = {}, {}, {}
    missing = []

    def convert(src_name, dst_name, glyph_set=gs):
        pen = TTGlyphPen(None)
        glyph_set[src_name].draw(Cu2QuPen(pen, max_err=1.0, reverse_direction=True))
        glyphs[dst_name] = pen.glyph()
        g = glyphs[dst_name]
        g.recalcBounds(None)
        lsb = g.xMin if hasattr(g, "xMin") and g.numberOfContours != 0 else 0
        metrics[dst_name] = (glyph_set[src_name].width, lsb)

    convert(".notdef" if ".notdef" in gs else cmap[0x20], ".notdef")
    for ch in charset:
        cp = ord(ch)
        name = f"uni{cp:04X}" if cp <= 0xFFFF else f"u{cp:05X}"
        if cp in cmap:
            convert(cmap[cp], name)
        elif cp in upper_cmap:
            convert(upper_cmap[cp], name, upper_gs)
        else:
            missing.append(ch)
            continue
        order.append(name)
        new_cmap[cp] = name

    fb = FontBuilder(upm, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(new_cmap)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics(metrics)
    asc, desc = src["hhea"].ascent, src["hhea"].descent
    fb.setupHorizontalHeader(ascent=asc, descent=desc)
    copyright = src["name"].getDebugName(0)
    fb.setupNameTable({
        "familyName": FAMILY,
        "styleName": "Regular",
        "uniqueFontIdentifier": f"{FAMILY}-Regular (subset of GNU Unifont 15.0.01)",
        "fullName": f"{FAMILY} Regular",
        "psName": f"{FAMILY}-Regular",
        "version": "Version 1.000",
        "copyright": copyright,
        "licenseDescription": "SIL Open Font License, Version 1.1 (derived from GNU Unifont, dual OFL-1.1 / GPL-2.0+ with font embedding exception)",
        "licenseInfoURL": "https://openfontlicense.org",
    })
    fb.setupOS2(sTypoAscender=asc, sTypoDescender=desc, sTypoLineGap=0,
                usWinAscent=asc, usWinDescent=-desc, fsType=0)
    fb.setupPost()
    # Fixed dates keep rebuilds byte-identical (seconds since 1904, the font epoch).
    stamp = src["head"].created
    fb.updateHead(created=stamp, modified=stamp)
    fb.save(out_path)
    return len(order) - 1, missing


# ---------------------------------------------------------------- bitmap fonts

def build_bmfont(ttf_path, name, fill, outline, scale=1):
    from PIL import Image, ImageDraw, ImageFont

    size = 16  # one font unit grid cell per pixel: crisp, no smoothing
    font = ImageFont.truetype(ttf_path, size)
    chars = [chr(c) for c in range(0x20, 0x7F)]
    cell_w, cell_h = 8 + 2, 16 + 2   # glyph cell plus the outline on each side
    cols = 16
    page_w = 256 * scale
    page_h = 128 * scale
    page = Image.new("RGBA", (page_w, page_h), (0, 0, 0, 0))
    lines = []
    ascent, _ = font.getmetrics()
    for i, ch in enumerate(chars):
        cx = ((i % cols) * (cell_w + 2) + 1) * scale
        cy = ((i // cols) * (cell_h + 2) + 1) * scale
        mask = Image.new("L", (cell_w, cell_h), 0)
        ImageDraw.Draw(mask).text((1, 1), ch, font=font, fill=255)
        mask = mask.point(lambda v: 255 if v >= 128 else 0)
        if scale != 1:
            # Chunky double-size glyphs: scale the one-pixel mask, then outline at the new size.
            mask = mask.resize((cell_w * scale, cell_h * scale), Image.NEAREST)
        # Outline: the glyph dilated by one pixel (4-neighbourhood plus diagonals).
        size_px = mask.size
        grown = Image.new("L", size_px, 0)
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                grown.paste(255, (dx, dy), mask)
        glyph = Image.new("RGBA", size_px, (0, 0, 0, 0))
        glyph.paste(Image.new("RGBA", size_px, outline), (0, 0), grown)
        glyph.paste(Image.new("RGBA", size_px, fill), (0, 0), mask)
        if scale != 1:
            # A lighter top half gives the big digits some relief.
            top = Image.new("RGBA", size_px, tuple(min(255, c + 40) for c in fill[:3]) + (255,))
            band = Image.new("L", size_px, 0)
            band.paste(mask.crop((0, 0, size_px[0], size_px[1] // 2)), (0, 0))
            glyph.paste(top, (0, 0), band)
        page.paste(glyph, (cx, cy))
        adv = (8 + 1) * scale
        if ch == " ":
            lines.append(f"char id=32   x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance={8 * scale} page=0 chnl=15")
        else:
            lines.append(f"char id={ord(ch):<4} x={cx} y={cy} width={size_px[0]} height={size_px[1]} "
                         f"xoffset={-scale} yoffset={-scale} xadvance={adv} page=0 chnl=15")
    png_name = f"{name}_0.png"
    page.save(os.path.join(RES, "font", png_name))
    with open(os.path.join(RES, "font", f"{name}.fnt"), "w", encoding="ascii", newline="\n") as f:
        f.write(f'info face="{FAMILY}" size={size * scale} bold=0 italic=0 charset="" unicode=1 stretchH=100 '
                f'smooth=0 aa=1 padding=1,1,1,1 spacing=2,2 outline=1\n')
        f.write(f"common lineHeight={18 * scale} base={ascent * scale} scaleW={page_w} scaleH={page_h} pages=1 packed=0 "
                f"alphaChnl=0 redChnl=4 greenChnl=4 blueChnl=4\n")
        f.write(f'page id=0 file="{png_name}"\n')
        f.write(f"chars count={len(lines)}\n")
        f.write("\n".join(lines) + "\n")
        f.write("kernings count=0\n")


def main():
    charset, ndb, nlang = collect_charset()
    out = os.path.join(RES, "font", "IPix.ttf")
    count, missing = build_ttf(charset, out)
    print(f"IPix.ttf: {count} glyphs ({ndb} dictionary files, {nlang} language files), "
          f"{os.path.getsize(out)} bytes")
    if missing:
        print("no glyph in Unifont for: " + "".join(missing), file=sys.stderr)
    build_bmfont(out, "bmf_white", (255, 255, 255, 255), (40, 24, 16, 255))
    build_bmfont(out, "bmf_gold", (255, 214, 90, 255), (72, 30, 8, 255))
    build_bmfont(out, "bmf_big", (240, 180, 50, 255), (60, 24, 8, 255), scale=2)
    print("bitmap fonts: bmf_white.fnt, bmf_gold.fnt, bmf_big.fnt")


if __name__ == "__main__":
    main()
