/*
 * Builds a scene that exercises textures, sheet frames, text and per-object drawing properties,
 * from pixels painted into byte buffers. buildPlatformDemo puts in the background and title band
 * first, so that the samples lie over them, then adds three rows of samples and a paragraph. The
 * small helpers insert an object into the group and return a raw pointer for further settings; the
 * group keeps ownership, so such a pointer is good while the object stays in it.
 */
#include "platform/display/demo.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/display/image.h"
#include "platform/display/rect.h"
#include "platform/display/text.h"

namespace bm::gfx {

namespace {

struct Rgba {
    std::uint8_t r, g, b, a;
};

// A 16x16 pixel-art lantern: red body, gold caps, a warm glow inside.
std::shared_ptr<Texture> lantern() {
    // A row needs 16 characters, because the inner loop reads indexes 0 to 15 without looking for
    // the end of the string.
    const char* art[16] = {"......oooo......", ".....o....o.....", "....GGGGGGGG....", "...RRRRRRRRRR...",
                           "..RRRrRRRRrRRR..", ".RRRrRRyyRRrRRR.", ".RRrRRyYYyRRrRR.", ".RRrRRyYYyRRrRR.",
                           ".RRrRRyYYyRRrRR.", ".RRrRRyYYyRRrRR.", ".RRRrRRyyRRrRRR.", "..RRRrRRRRrRRR..",
                           "...RRRRRRRRRR...", "....GGGGGGGG....", ".......GG.......", "......GGGG......"};
    std::vector<std::uint8_t> px;
    for (const char* row : art)
        for (int x = 0; x < 16; ++x) {
            // A dot matches no case below and keeps this zero alpha, which leaves the area around
            // the lantern transparent.
            Rgba c{0, 0, 0, 0};
            switch (row[x]) {
            case 'o':
                c = {60, 40, 30, 255};
                break;
            case 'G':
                c = {230, 180, 40, 255};
                break;
            case 'R':
                c = {200, 30, 40, 255};
                break;
            case 'r':
                c = {150, 20, 30, 255};
                break;
            case 'y':
                c = {255, 170, 60, 255};
                break;
            case 'Y':
                c = {255, 240, 150, 255};
                break;
            }
            // Four bytes per pixel, row by row: 16 * 16 * 4 = 1024 bytes, matching the size given
            // to fromRGBA.
            px.insert(px.end(), {c.r, c.g, c.b, c.a});
        }
    return Texture::fromRGBA(16, 16, px.data(), "demo lantern");
}

// A 32x16 sheet: frame 1 a jade disc trimmed to 12x12 inside a 16x16 source, frame 2 a plain tile.
std::shared_ptr<ImageSheet> sheet() {
    std::vector<std::uint8_t> px(32 * 16 * 4, 0);
    auto put = [&](int x, int y, Rgba c) {
        // Byte offset in a sheet 32 pixels wide: (16, 1) is pixel 1 * 32 + 16 = 48, so its bytes
        // start at 192.
        std::uint8_t* p = &px[size_t(y * 32 + x) * 4];
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
    };
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            // The centre 5.5 is the midpoint of pixels 0 to 11. Distances from 1.8 to 6 are
            // painted, with a darker rim beyond 4.8: (0, 5) is about 5.52 away and gets the rim
            // colour, while (5, 5) is about 0.71 away and stays part of the hole.
            double dx = x - 5.5, dy = y - 5.5, d = std::sqrt(dx * dx + dy * dy);
            if (d <= 6 && d >= 1.8) put(x, y, d > 4.8 ? Rgba{30, 110, 70, 255} : Rgba{90, 190, 130, 255});
        }
    // Checks of 4 pixels: at (16, 0) the sum is 4, even, so the lighter brown; at (20, 0) it is 5,
    // so the darker.
    for (int y = 0; y < 16; ++y)
        for (int x = 16; x < 32; ++x)
            put(x, y, ((x / 4 + y / 4) % 2) ? Rgba{120, 90, 60, 255} : Rgba{170, 130, 80, 255});
    auto t = Texture::fromRGBA(32, 16, px.data(), "demo sheet");
    // The disc's 12x12 pixels sit at offset (2, 2) in the 16x16 source, since 2 + 12 + 2 = 16.
    // Frame numbers passed to Sprite::create and Image::create below count from 1 in this order.
    return ImageSheet::create(t, {{0, 0, 12, 12, 2, 2, 16, 16}, {16, 0, 16, 16}});
}

Text* label(Group& g, const std::shared_ptr<Font>& font, const std::string& s, double x, double y,
            double wrap = 0, TextAlign align = TextAlign::Center) {
    // Without a font there is no text object, so callers that go on to style the label must test
    // the result.
    if (!font) return nullptr;
    Text::Options o;
    o.text = s;
    o.font = font;
    o.wrapWidth = wrap;
    o.align = align;
    auto* t = g.insert(Text::create(o));
    t->x = x;
    t->y = y;
    return t;
}

Image* image(Group& g, std::shared_ptr<Texture> t, double x, double y, double size, const char* name) {
    auto* img = g.insert(Image::create(std::move(t)));
    img->setWidth(size);
    img->setHeight(size);
    img->x = x;
    img->y = y;
    img->name = name;
    return img;
}

} // namespace

std::unique_ptr<Group> buildPlatformDemo(double w, double h, FontCache& fonts, const std::string& fontFile) {
    auto root = std::make_unique<Group>();
    root->name = "platformDemo";
    auto font = fonts.load(fontFile, 16);
    auto small = fonts.load(fontFile, 11);

    auto* bg = root->insert(Rect::create(w, h));
    // A zero anchor puts the top left corner at the object's position, so the rectangle spans 0 to
    // w and 0 to h.
    bg->anchorX = bg->anchorY = 0;
    bg->fill = {0.13, 0.16, 0.24, 1};
    bg->name = "background";
    auto* band = root->insert(Rect::create(w, 56));
    band->anchorX = band->anchorY = 0;
    band->fill = {0.55, 0.12, 0.14, 1};
    band->name = "titleBand";

    // 28 is half the band's height of 56, which places the title on its middle line.
    if (auto* t = label(*root, font, "成语接龙 · 显示演示", w / 2, 28)) {
        t->setColor({1, 0.9, 0.6, 1});
        t->name = "title";
    }

    // The five lantern pictures share this texture, so the differences between them come from
    // object properties and not from the pixels.
    auto tex = lantern();
    // Columns scale with the content width, 64, 160 and 256 for a width of 320, while the rows
    // below have fixed heights.
    double col[3] = {w * 0.2, w * 0.5, w * 0.8};
    double row1 = 120, row2 = 250;
    image(*root, tex, col[0], row1, 64, "plainImage");
    image(*root, tex, col[1], row1, 64, "rotatedImage")->rotation = 30;
    image(*root, tex, col[2], row1, 64, "halfTransparentImage")->alpha = 0.5;
    label(*root, small, "原图", col[0], row1 + 48);
    label(*root, small, "旋转 30°", col[1], row1 + 48);
    label(*root, small, "半透明", col[2], row1 + 48);

    image(*root, tex, col[0], row2, 64, "greyscaleImage")->greyscale = true;
    auto* tinted = root->insert(Rect::create(64, 64));
    tinted->x = col[1];
    tinted->y = row2;
    // The fill is white, so the blue of this sample comes from its tint.
    tinted->fill = {1, 1, 1, 1};
    tinted->tint = {0.3, 0.7, 1, 1};
    tinted->strokeColor = {0.3, 0.3, 0.5, 1};
    tinted->strokeWidth = 2;
    tinted->name = "tintedRect";
    auto* glow = image(*root, tex, col[2], row2, 64, "addBlendImage");
    glow->blend = BlendMode::Add;
    label(*root, small, "灰度", col[0], row2 + 48);
    label(*root, small, "着色矩形", col[1], row2 + 48);
    label(*root, small, "叠加混合", col[2], row2 + 48);

    // When no sheet can be made, this row is left out and the rest of the scene is still built.
    if (auto s = sheet()) {
        double row3 = 360;
        auto* disc = root->insert(Sprite::create(s, 1));
        disc->setWidth(48);
        disc->setHeight(48);
        disc->x = col[0];
        disc->y = row3;
        disc->name = "trimmedFrame";
        auto* tile = root->insert(Sprite::create(s, 2));
        tile->setWidth(48);
        tile->setHeight(48);
        tile->x = col[1];
        tile->y = row3;
        tile->name = "sheetFrame";
        // The same disc frame as in the first column, but through Image instead of Sprite,
        // combined with a quarter turn and a tint.
        auto* spin = root->insert(Image::create(s, 1));
        spin->setWidth(48);
        spin->setHeight(48);
        spin->x = col[2];
        spin->y = row3;
        spin->rotation = 90;
        spin->tint = {1, 0.8, 0.3, 1};
        spin->name = "tintedFrame";
        label(*root, small, "裁切帧", col[0], row3 + 38);
        label(*root, small, "图集帧", col[1], row3 + 38);
        label(*root, small, "着色旋转", col[2], row3 + 38);
    }

    // Wrapping at w - 40 leaves 20 on either side of the centred text: a width of 320 gives lines
    // of up to 280, between 20 and 300.
    if (auto* p = label(*root, small,
                        "一马当先，万事如意。画龙点睛，锦上添花。这段文字按宽度自动换行，并且居中对齐。",
                        w / 2, h - 90, w - 40)) {
        p->setColor({0.85, 0.9, 1, 1});
        p->name = "paragraph";
    }
    return root;
}

} // namespace bm::gfx
