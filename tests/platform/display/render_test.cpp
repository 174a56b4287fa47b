// Drawing into the off-screen software renderer, checked by reading pixels back.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/display/image.h"
#include "platform/display/rect.h"
#include "platform/display/renderer.h"

using namespace bm;
using namespace bm::gfx;
namespace fs = std::filesystem;

namespace {

// Holds a colour as plain ints, so expectNear can subtract two channels and get a negative
// difference without wrapping. The defaulted comparison lets the tests compare whole colours with
// EXPECT_EQ.
struct RGB {
    int r, g, b;
    bool operator==(const RGB&) const = default;
};
// GoogleTest picks this up by argument lookup, so a failed colour check prints (255,0,0) instead
// of raw bytes.
std::ostream& operator<<(std::ostream& os, const RGB& c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// Expects red in the top byte and alpha in the lowest, as in SDL_PIXELFORMAT_RGBA8888, and drops
// the alpha: 0xFF8000FF becomes (255,128,0). Surfaces loaded from files must be converted to that
// format before they are read through this.
RGB rgb(std::uint32_t p) {
    return {int(p >> 24), int((p >> 16) & 0xff), int((p >> 8) & 0xff)};
}

const RGB kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kBlack{0, 0, 0};

// A texture from a list of opaque RGB pixels, row by row.
std::shared_ptr<Texture> texture(int w, int h, std::initializer_list<RGB> px) {
    std::vector<std::uint8_t> data;
    for (const RGB& c : px)
        data.insert(data.end(), {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b), 255});
    // A list shorter than w * h is filled up with 255 bytes, that is opaque white, and a longer
    // one is cut, so the buffer has exactly the size the texture is made from.
    data.resize(size_t(w) * h * 4, 255);
    return Texture::fromRGBA(w, h, data.data());
}

// Builds the same four bytes w * h times. The caller gets the only reference kept here, which the
// tests on texture lifetime depend on.
std::shared_ptr<Texture> solid(int w, int h, RGB c) {
    std::vector<std::uint8_t> data;
    for (int i = 0; i < w * h; ++i)
        data.insert(data.end(), {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b), 255});
    return Texture::fromRGBA(w, h, data.data());
}

// 2x2 quadrants: red green / blue white.
std::shared_ptr<Texture> quadrants() {
    return texture(2, 2, {kRed, kGreen, kBlue, kWhite});
}

// The group takes the object over and the returned pointer only borrows it, so it must not be used
// after the group or its children are gone. The anchor is written every time because new images
// are centred on their position, while most callers here want the top left corner.
Image* place(Group& g, std::shared_ptr<Texture> t, double x, double y, double ax = 0, double ay = 0) {
    auto* img = g.insert(Image::create(std::move(t)));
    img->x = x;
    img->y = y;
    img->anchorX = ax;
    img->anchorY = ay;
    return img;
}

// Checks each channel on its own, so a failure tells which one is off. A tolerance of 0 demands
// the exact colour.
void expectNear(RGB got, RGB want, int tol, const std::string& what) {
    EXPECT_LE(std::abs(got.r - want.r), tol) << what << " got " << got << " want " << want;
    EXPECT_LE(std::abs(got.g - want.g), tol) << what << " got " << got << " want " << want;
    EXPECT_LE(std::abs(got.b - want.b), tol) << what << " got " << got << " want " << want;
}

// Empties the folder before handing it out, so a file found there was written after this call and
// not by an earlier run. Calling it twice with one name therefore destroys the first call's files.
fs::path tempDir(const std::string& name) {
    fs::path d = fs::path(BM_TEST_BINARY_DIR) / "tmp_display" / name;
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

} // namespace

// The image covers x 10..29 and y 20..39 with its seams at x = 20 and y = 30. The probes sit
// directly on both sides of the seams and outer edges, so a shift of one pixel or any blending
// shows.
TEST(Render, ImageSitsAtItsAnchorWithNearestSampling) {
    auto r = Renderer::createOffscreen(64, 64);
    ASSERT_TRUE(r);
    Group root;
    Image* img = place(root, quadrants(), 10, 20);
    img->setWidth(20);
    img->setHeight(20); // each source pixel becomes a 10x10 block, no blending at the seams
    r->renderFrame(root);
    EXPECT_EQ(rgb(r->pixelAt(10, 20)), kRed);
    EXPECT_EQ(rgb(r->pixelAt(19, 29)), kRed);
    EXPECT_EQ(rgb(r->pixelAt(20, 29)), kGreen);
    EXPECT_EQ(rgb(r->pixelAt(19, 30)), kBlue);
    EXPECT_EQ(rgb(r->pixelAt(29, 39)), kWhite);
    EXPECT_EQ(rgb(r->pixelAt(9, 20)), kBlack);
    EXPECT_EQ(rgb(r->pixelAt(30, 39)), kBlack);
    EXPECT_EQ(rgb(r->pixelAt(29, 40)), kBlack);

    // Only the anchor changes: the same 20x20 area now covers x -10..9 and y 0..19, with the seams
    // at x = 0 and y = 10. Pixel (0, 0) is thus the first one of the right half.
    img->anchorX = img->anchorY = 1; // now the image ends at (10, 20)
    r->renderFrame(root);
    EXPECT_EQ(rgb(r->pixelAt(9, 19)), kWhite);
    EXPECT_EQ(rgb(r->pixelAt(0, 0)), kGreen); // the red quarter lies off the left edge
    EXPECT_EQ(rgb(r->pixelAt(10, 20)), kBlack);
}

// Mirroring has to happen before turning. In the last case the mirrored picture is green red /
// white blue, and a clockwise quarter turn makes it white green / blue red. Turning first and
// mirroring afterwards would give red blue / green white.
TEST(Render, RotationAndMirroringTurnTheImageAroundItsAnchor) {
    struct Case {
        double rotation, xScale;
        RGB tl, tr, bl, br; // colours seen at the four quadrants of the 20x20 area
    } cases[] = {
        // clang-format off
        {0, 1, kRed, kGreen, kBlue, kWhite},
        {90, 1, kBlue, kRed, kWhite, kGreen}, // clockwise
        {180, 1, kWhite, kBlue, kGreen, kRed},
        {270, 1, kGreen, kWhite, kRed, kBlue},
        {-90, 1, kGreen, kWhite, kRed, kBlue},
        {0, -1, kGreen, kRed, kWhite, kBlue},
        {90, -1, kWhite, kGreen, kBlue, kRed},
        // clang-format on
    };
    auto r = Renderer::createOffscreen(40, 40);
    for (const auto& c : cases) {
        Group root;
        Image* img = place(root, quadrants(), 20, 20, 0.5, 0.5);
        img->setWidth(20);
        img->setHeight(20);
        img->rotation = c.rotation;
        img->xScale = c.xScale;
        r->renderFrame(root);
        std::string what = "rotation " + std::to_string(c.rotation) + " xScale " + std::to_string(c.xScale);
        // The turned square still covers 10..29 both ways, with seams at 20. Probing at 13 and 26
        // keeps clear of seams and edges, so only the orientation is judged here and not the
        // rounding.
        EXPECT_EQ(rgb(r->pixelAt(13, 13)), c.tl) << what;
        EXPECT_EQ(rgb(r->pixelAt(26, 13)), c.tr) << what;
        EXPECT_EQ(rgb(r->pixelAt(13, 26)), c.bl) << what;
        EXPECT_EQ(rgb(r->pixelAt(26, 26)), c.br) << what;
        EXPECT_EQ(rgb(r->pixelAt(8, 20)), kBlack) << what;
    }
}

// The half diagonal of the square is 5 * sqrt(2), about 7.07, and the group doubles it sideways to
// about 14.14. A point is inside when |dx| / 14.14 + |dy| / 7.07 is at most 1.
TEST(Render, RotatedChildOfAStretchedGroupIsSheared) {
    // A 10x10 square turned 45 degrees inside a group stretched 2x sideways: a wide rhombus.
    auto r = Renderer::createOffscreen(60, 40);
    Group root;
    auto* g = root.insert(std::make_unique<Group>());
    g->x = 30;
    g->y = 20;
    g->xScale = 2;
    Image* img = place(*g, solid(10, 10, kRed), 0, 0, 0.5, 0.5);
    // The rotation belongs to the child and the stretch to its parent, so the square is turned
    // first and widened afterwards. Widening it to 20x10 and then turning that box would leave
    // (41, 20) uncovered.
    img->rotation = 45;
    r->renderFrame(root);
    EXPECT_EQ(rgb(r->pixelAt(30, 20)), kRed);
    EXPECT_EQ(rgb(r->pixelAt(41, 20)), kRed); // half-width ~14
    EXPECT_EQ(rgb(r->pixelAt(30, 26)), kRed); // half-height ~7
    EXPECT_EQ(rgb(r->pixelAt(30, 29)), kBlack);
    EXPECT_EQ(rgb(r->pixelAt(46, 20)), kBlack);
    // Measured from the pixel's centre, 10.5 / 14.14 + 5.5 / 7.07 is about 1.52, well outside the
    // shape. Filling the bounding box instead of the sheared shape would colour it.
    EXPECT_EQ(rgb(r->pixelAt(40, 25)), kBlack); // a corner of the bounds, outside the rhombus
}

TEST(Render, NeighbouringPiecesAtFractionalScalesLeaveNoGapOrOverlap) {
    // Panels are built from abutting pieces; at any scale their shared edges must round alike.
    for (double scale : {1.0, 1.37, 2.5, 0.73}) {
        auto r = Renderer::createOffscreen(64, 8);
        Group root;
        auto* g = root.insert(std::make_unique<Group>());
        // A fractional origin makes the edges fall between pixels even at scale 1, so rounding is
        // exercised for every scale in the list.
        g->x = 0.6;
        g->xScale = scale;
        RGB colours[3] = {kRed, kGreen, kBlue};
        for (int i = 0; i < 3; ++i) {
            // Each piece starts where the one before ends, at 0, 7.3 and 14.6 in group units. The
            // single texel is stretched over the whole piece, so a black pixel inside the row can
            // only be a gap.
            Image* piece = place(*g, solid(1, 1, colours[i]), 7.3 * i, 0);
            piece->setWidth(7.3);
            piece->setHeight(4);
        }
        r->renderFrame(root);
        // Edges are rounded, not widths. At scale 0.73 they lie at 0.6, 5.93, 11.26 and 16.59,
        // which round to 1, 6, 11 and 17, so the last red, green or blue pixel is 16. Rounding
        // each width of 5.33 to 5 would end the row at pixel 15 and leave 16 black.
        int first = int(std::lround(0.6)), last = int(std::lround(0.6 + 3 * 7.3 * scale)) - 1;
        for (int x = first; x <= last; ++x)
            ASSERT_NE(rgb(r->pixelAt(x, 1)), kBlack) << "gap at " << x << " scale " << scale;
        // The pixel after the last edge must still be background, so a gap cannot be closed simply
        // by enlarging the pieces.
        EXPECT_EQ(rgb(r->pixelAt(last + 1, 1)), kBlack) << scale;
    }
}

TEST(Render, SheetFrameDrawsOnlyItsRectangleEvenWhenStretched) {
    // A green 2x2 frame surrounded by red: with nearest sampling inside the frame no red bleeds in.
    std::vector<RGB> px(16, kRed);
    // The indices are y * 4 + x, so these are the pixels (1, 1), (2, 1), (1, 2) and (2, 2), the
    // middle of the 4x4 sheet, with red on all four sides.
    px[5] = px[6] = px[9] = px[10] = kGreen;
    std::vector<std::uint8_t> data;
    for (auto c : px)
        data.insert(data.end(), {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b), 255});
    auto sheet = ImageSheet::create(Texture::fromRGBA(4, 4, data.data()), {{1, 1, 2, 2}});
    ASSERT_TRUE(sheet);
    auto r = Renderer::createOffscreen(40, 40);
    Group root;
    // Frames are counted from 1, so this picks the first entry of the list.
    auto* img = root.insert(Image::create(sheet, 1));
    img->anchorX = img->anchorY = 0;
    // Two texels over 31 and 17 pixels give the uneven factors 15.5 and 8.5. The outermost samples
    // then come closest to the frame's border, where a rounding error would fetch red.
    img->setWidth(31);
    img->setHeight(17);
    r->renderFrame(root);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 31; ++x)
            ASSERT_EQ(rgb(r->pixelAt(x, y)), kGreen) << x << "," << y;
    EXPECT_EQ(rgb(r->pixelAt(31, 0)), kBlack);
}

TEST(Render, TrimmedFrameIsPlacedInsideItsUntrimmedBox) {
    // Sheet 8x8 (black), a 2x3 green rectangle at (4, 4) cut from a 6x6 source at offset (1, 2).
    std::vector<std::uint8_t> data(8 * 8 * 4, 0);
    for (int y = 4; y < 7; ++y)
        for (int x = 4; x < 6; ++x) {
            // Four bytes per pixel in rows of eight. Only green and alpha are raised; the other
            // pixels keep alpha 0 and show the black background through.
            std::uint8_t* p = &data[size_t(y * 8 + x) * 4];
            p[1] = 255;
            p[3] = 255;
        }
    // The values are position and size on the sheet, then the offset inside the source picture,
    // then the size of that source: 2x3 pixels at (4, 4), lying at (1, 2) of a 6x6 box.
    SheetFrame trimmed{4, 4, 2, 3, 1, 2, 6, 6};
    SheetFrame plain{0, 0, 4, 4};
    auto sheet = ImageSheet::create(Texture::fromRGBA(8, 8, data.data()), {trimmed, plain});
    ASSERT_TRUE(sheet);

    // The offset is scaled along with the box. In the last case a width of 12 doubles the 6, so
    // the offset 1 becomes 2 and the width 2 becomes 4, which gives x 12..15; the height stays
    // natural. In the centre case the box starts at 20 - 3 = 17, so green starts at 17 + 1 = 18.
    struct Case {
        const char* what;
        double x, y, ax, ay, w, h; // w, h: 0 keeps the natural size
        int gx0, gy0, gx1, gy1;    // expected green pixels, inclusive
    } cases[] = {
        {"top-left anchor", 10, 10, 0, 0, 0, 0, 11, 12, 12, 14},
        {"centre anchor acts on the 6x6 box", 20, 20, 0.5, 0.5, 0, 0, 18, 19, 19, 21},
        {"stretched box stretches the offset", 10, 10, 0, 0, 12, 6, 12, 12, 15, 14},
    };
    auto r = Renderer::createOffscreen(40, 40);
    for (const auto& c : cases) {
        Group root;
        auto* img = root.insert(Image::create(sheet, 1));
        // Size means the untrimmed box, not the 2x3 pixels that are stored, so layouts do not
        // change with the trimming. This is read before any width is set.
        EXPECT_DOUBLE_EQ(img->width(), 6);
        EXPECT_DOUBLE_EQ(img->height(), 6);
        img->x = c.x;
        img->y = c.y;
        img->anchorX = c.ax;
        img->anchorY = c.ay;
        if (c.w > 0) img->setWidth(c.w);
        if (c.h > 0) img->setHeight(c.h);
        r->renderFrame(root);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                // Every pixel of the output is compared, so green outside the expected area fails
                // the case just as missing green does.
                bool in = x >= c.gx0 && x <= c.gx1 && y >= c.gy0 && y <= c.gy1;
                ASSERT_EQ(rgb(r->pixelAt(x, y)), in ? kGreen : kBlack) << c.what << " at " << x << "," << y;
            }
    }
}

TEST(Render, ItemSheetIconSitsInsideItsSixtyFourPixelSource) {
    // The shipped item sheet: frame 1 is 48x60 at (2, 252), cut from a 64x64 icon at offset (8, 4).
    TextureCache cache;
    auto tex = cache.load(std::string(BM_SOURCE_DIR) + "/res/images/texture_items.png");
    // The sheet is a resource on disk, so the test is skipped rather than failed when it cannot be
    // loaded. The size checks that follow guard the frame numbers written out below.
    if (!tex) GTEST_SKIP() << "item sheet not present";
    ASSERT_EQ(tex->width(), 252);
    ASSERT_EQ(tex->height(), 438);
    // The last two arguments are the sheet's content size. They equal the texture's own size here,
    // so frame coordinates and texture pixels agree one to one.
    auto sheet = ImageSheet::create(tex, {{2, 252, 48, 60, 8, 4, 64, 64}}, 252, 438);
    ASSERT_TRUE(sheet);
    auto r = Renderer::createOffscreen(80, 80);
    r->setBackground({1, 0, 1, 1}); // magenta: no icon pixel is expected to be exactly this
    Group root;
    auto* icon = root.insert(Image::create(sheet, 1));
    EXPECT_DOUBLE_EQ(icon->width(), 64);
    EXPECT_DOUBLE_EQ(icon->height(), 64);
    icon->x = icon->y = 40; // centred: the 64x64 box spans 8..72
    r->renderFrame(root);
    int drawn = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x) {
            bool changed = rgb(r->pixelAt(x, y)) != RGB{255, 0, 255};
            // The box starts at 40 - 32 = 8. Adding the offset (8, 4) puts the picture's corner at
            // (16, 12), and 48x60 pixels end it before (64, 72).
            bool inside = x >= 16 && x < 64 && y >= 12 && y < 72;
            if (changed) ++drawn;
            ASSERT_TRUE(inside || !changed) << "drawn outside the trimmed rectangle at " << x << "," << y;
        }
    // The icon may have see-through pixels, so not all 48 * 60 = 2880 have to change. The lower
    // limit makes sure an image that draws nothing does not pass.
    EXPECT_GT(drawn, 200);
}

TEST(Render, SheetContentSizeMapsFramesOntoALargerTexture) {
    // The frames are given on a 2x2 sheet; the texture behind it has 4x4 pixels.
    std::vector<RGB> px = {kRed,  kRed,  kGreen, kGreen, kRed,  kRed,  kGreen, kGreen,
                           kBlue, kBlue, kWhite, kWhite, kBlue, kBlue, kWhite, kWhite};
    std::vector<std::uint8_t> data;
    for (auto c : px)
        data.insert(data.end(), {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b), 255});
    // Content size 2x2 over 4x4 pixels doubles every frame coordinate. Frame {1, 0, 1, 1} reads
    // the 2x2 texels at (2, 0), which are green, and {0, 1, 1, 1} those at (0, 2), which are blue.
    auto sheet = ImageSheet::create(Texture::fromRGBA(4, 4, data.data()), {{1, 0, 1, 1}, {0, 1, 1, 1}}, 2, 2);
    ASSERT_TRUE(sheet);
    auto r = Renderer::createOffscreen(8, 8);
    Group root;
    auto sprite = Sprite::create(sheet, 1);
    ASSERT_TRUE(sprite);
    // Moving hands the sprite to the group and leaves the local pointer empty, so from here on it
    // is reached through s.
    Sprite* s = root.insert(std::move(sprite));
    s->anchorX = s->anchorY = 0;
    EXPECT_DOUBLE_EQ(s->width(), 1); // sheet units, not texture pixels
    r->renderFrame(root);
    EXPECT_EQ(rgb(r->pixelAt(0, 0)), kGreen);
    EXPECT_TRUE(s->setFrame(2));
    // Valid frame numbers are 1 and 2. A refused number, above or below the range, returns false
    // and leaves the current frame as it was, which the checks after it confirm.
    EXPECT_FALSE(s->setFrame(3));
    EXPECT_FALSE(s->setFrame(0));
    EXPECT_EQ(s->frame(), 2);
    r->renderFrame(root);
    EXPECT_EQ(rgb(r->pixelAt(0, 0)), kBlue);
}

// Opacity is the product of object, group and tint alpha: 0.5 * 0.5 * 255 is about 64. Grey is
// weighted by channel, so red gives 0.299 * 255 = 76 and green 0.587 * 255 = 150. Multiplying 200
// by 128 / 255 gives 100, and at half alpha the result lies midway between 200 and 100, at 150.
TEST(Render, AlphaTintGreyscaleAndBlendModes) {
    struct Case {
        const char* what;
        RGB background;
        RGB image;
        double alpha, groupAlpha;
        Color tint;
        bool grey;
        BlendMode blend;
        RGB expect;
    } cases[] = {
        // clang-format off
        {"opaque", kBlack, kWhite, 1, 1, {1, 1, 1, 1}, false, BlendMode::Normal, kWhite},
        {"half alpha over black", kBlack, kWhite, 0.5, 1, {1, 1, 1, 1}, false, BlendMode::Normal, {128, 128, 128}},
        {"alpha multiplies through the group", kBlack, kWhite, 0.5, 0.5, {1, 1, 1, 1}, false, BlendMode::Normal,
         {64, 64, 64}},
        {"tint alpha counts too", kBlack, kWhite, 1, 1, {1, 1, 1, 0.5}, false, BlendMode::Normal, {128, 128, 128}},
        {"tint", kBlack, kWhite, 1, 1, {1, 0, 0.5, 1}, false, BlendMode::Normal, {255, 0, 128}},
        {"greyscale of red", kBlack, kRed, 1, 1, {1, 1, 1, 1}, true, BlendMode::Normal, {76, 76, 76}},
        {"greyscale of green", kBlack, kGreen, 1, 1, {1, 1, 1, 1}, true, BlendMode::Normal, {150, 150, 150}},
        {"greyscale after a red tint", kBlack, kWhite, 1, 1, {1, 0, 0, 1}, true, BlendMode::Normal, {76, 76, 76}},
        {"add", kBlue, kRed, 1, 1, {1, 1, 1, 1}, false, BlendMode::Add, {255, 0, 255}},
        {"multiply", {200, 100, 50}, {128, 128, 128}, 1, 1, {1, 1, 1, 1}, false, BlendMode::Multiply, {100, 50, 25}},
        {"half-transparent multiply", {200, 100, 50}, {128, 128, 128}, 0.5, 1, {1, 1, 1, 1}, false,
         BlendMode::Multiply, {150, 75, 38}},
        {"tinted multiply", {200, 100, 50}, kWhite, 1, 1, {0.5, 1, 0, 1}, false, BlendMode::Multiply, {100, 100, 0}},
        // clang-format on
    };
    auto r = Renderer::createOffscreen(8, 8);
    for (const auto& c : cases) {
        // The background is given as fractions of 255 and must come back as the very same bytes,
        // since the probe outside the image allows no tolerance.
        r->setBackground({c.background.r / 255.0, c.background.g / 255.0, c.background.b / 255.0, 1});
        Group root;
        auto* g = root.insert(std::make_unique<Group>());
        g->alpha = c.groupAlpha;
        // The image covers 2..5 both ways, which leaves (3, 3) inside it and (0, 0) as untouched
        // background.
        Image* img = place(*g, solid(4, 4, c.image), 2, 2);
        img->alpha = c.alpha;
        img->tint = c.tint;
        img->greyscale = c.grey;
        img->blend = c.blend;
        r->renderFrame(root);
        // One step either way: channel arithmetic rounds differently across SDL's blitters.
        expectNear(rgb(r->pixelAt(3, 3)), c.expect, 1, c.what);
        expectNear(rgb(r->pixelAt(0, 0)), c.background, 0, std::string(c.what) + " (outside)");
    }
}

// With a background of 100, red gives 100 + 50 - 100 * 50 / 255, about 130; green gives about 161
// and blue about 222. Half alpha goes half the way from 100 to those: 115, 130 and 161.
TEST(Render, ScreenBlendLightensLikeAScreen) {
    // c + d - c*d per channel, for images and rect fills, opaque and translucent, upright and turned.
    struct Case {
        const char* what;
        bool rect;
        double alpha, rotation;
        RGB expect;
    } cases[] = {
        {"image", false, 1, 0, {130, 161, 222}},
        {"half-transparent image", false, 0.5, 0, {115, 130, 161}},
        {"turned image", false, 1, 90, {130, 161, 222}},
        {"rect", true, 1, 0, {130, 161, 222}},
        {"half-transparent rect", true, 0.5, 0, {115, 130, 161}},
    };
    for (const auto& c : cases) {
        auto r = Renderer::createOffscreen(8, 8);
        r->setBackground({100 / 255.0, 100 / 255.0, 100 / 255.0, 1});
        Group root;
        // Images and rects share the position, alpha, rotation and blend fields through their base
        // class, so both kinds go through the same settings below.
        DisplayObject* o;
        if (c.rect) {
            auto* rc = root.insert(Rect::create(6, 6));
            rc->fill = {50 / 255.0, 100 / 255.0, 200 / 255.0, 1};
            o = rc;
        } else {
            o = place(root, solid(6, 6, {50, 100, 200}), 0, 0, 0.5, 0.5);
        }
        // Both kinds are 6x6 and centred, so they cover 1..6 both ways and leave pixel (0, 0) to
        // show the bare background.
        o->x = o->y = 4;
        o->alpha = c.alpha;
        o->rotation = c.rotation;
        o->blend = BlendMode::Screen;
        r->renderFrame(root);
        expectNear(rgb(r->pixelAt(4, 4)), c.expect, 2, c.what);
        expectNear(rgb(r->pixelAt(0, 0)), {100, 100, 100}, 0, std::string(c.what) + " (outside)");
    }
}

TEST(Render, TransparentTexelsLeaveTheTargetAloneInEveryBlend) {
    // Fully transparent pixels often still carry a colour (white here); no blend may show it.
    std::vector<std::uint8_t> clearWhite(4 * 4 * 4, 255);
    // Starts at byte 3, the alpha of the first pixel, and steps by whole pixels, so the colour
    // bytes stay 255.
    for (size_t i = 3; i < clearWhite.size(); i += 4)
        clearWhite[i] = 0;
    auto tex = Texture::fromRGBA(4, 4, clearWhite.data());
    for (BlendMode b : {BlendMode::Normal, BlendMode::Add, BlendMode::Multiply, BlendMode::Screen}) {
        auto r = Renderer::createOffscreen(4, 4);
        r->setBackground({0.4, 0.2, 0.6, 1});
        Group root;
        place(root, tex, 0, 0)->blend = b;
        r->renderFrame(root);
        // The background is 0.4, 0.2 and 0.6 of 255, that is (102, 51, 153). Adding or screening
        // the white without weighting it by its alpha would push every channel to 255.
        EXPECT_EQ(rgb(r->pixelAt(1, 1)), (RGB{102, 51, 153})) << int(b);
    }
}

// Two separate ways to hide: the object's own flag, and an alpha of 0 on the parent that reaches a
// child which is itself fully opaque.
TEST(Render, InvisibleAndTransparentObjectsDrawNothing) {
    auto r = Renderer::createOffscreen(8, 8);
    Group root;
    Image* a = place(root, solid(2, 2, kRed), 0, 0);
    a->isVisible = false;
    auto* g = root.insert(std::make_unique<Group>());
    g->alpha = 0;
    place(*g, solid(2, 2, kRed), 4, 4);
    r->renderFrame(root);
    EXPECT_EQ(rgb(r->pixelAt(0, 0)), kBlack);
    EXPECT_EQ(rgb(r->pixelAt(4, 4)), kBlack);
}

// The rect spans 10..20 and the stroke reaches one unit to each side of the edge. The bands
// therefore take pixels 9 and 10 on the near sides and 19 and 20 on the far ones, and the visible
// fill is 11..18.
TEST(Render, RectFillAndStrokeCentredOnTheEdge) {
    auto r = Renderer::createOffscreen(32, 32);
    Group root;
    auto* rc = root.insert(Rect::create(10, 10));
    rc->anchorX = rc->anchorY = 0;
    rc->x = rc->y = 10;
    rc->fill = {0, 0, 1, 1};
    rc->strokeColor = {1, 0, 0, 1};
    rc->strokeWidth = 2;
    r->renderFrame(root);
    EXPECT_EQ(rgb(r->pixelAt(8, 8)), kBlack);
    EXPECT_EQ(rgb(r->pixelAt(9, 9)), kRed);
    EXPECT_EQ(rgb(r->pixelAt(10, 15)), kRed);
    EXPECT_EQ(rgb(r->pixelAt(11, 11)), kBlue);
    EXPECT_EQ(rgb(r->pixelAt(18, 18)), kBlue);
    EXPECT_EQ(rgb(r->pixelAt(20, 20)), kRed);
    EXPECT_EQ(rgb(r->pixelAt(21, 21)), kBlack);

    // A half-transparent stroke is even: the bands do not overlap at the corners.
    rc->fill = {0, 0, 0, 0};
    rc->strokeColor = {1, 1, 1, 0.5};
    r->renderFrame(root);
    // Compares a corner with the middle of the top band. Blending two white bands of half alpha at
    // the corner would give about 191 there against 128 elsewhere.
    EXPECT_EQ(rgb(r->pixelAt(9, 9)), rgb(r->pixelAt(15, 9)));

    // Rotated rects are filled too.
    rc->fill = {0, 1, 0, 1};
    rc->strokeWidth = 0;
    // Moving the anchor to the middle together with the position makes the rect turn about (16,
    // 16). Its half diagonal is 5 * sqrt(2), so the top lies at 16 - 7.07 = 8.93.
    rc->anchorX = rc->anchorY = 0.5;
    rc->x = rc->y = 16;
    rc->rotation = 45;
    r->renderFrame(root);
    EXPECT_EQ(rgb(r->pixelAt(16, 16)), kGreen);
    EXPECT_EQ(rgb(r->pixelAt(16, 9)), kGreen);  // the diamond's top reaches ~8.9
    EXPECT_EQ(rgb(r->pixelAt(10, 10)), kBlack); // a corner of its bounds
}

// The scale is the smaller of the two ratios: here the output allows 128 / 32 = 4 across but only
// 128 / 64 = 2 down. The space left over is split evenly, (128 - 64) / 2 = 32 on each side.
TEST(Render, LetterboxScalesUniformlyCentresAndKeepsBarsBlack) {
    // 32x64 content in a 128x128 output: scale 2, content 64 wide, bars 32 wide left and right.
    auto r = Renderer::createOffscreenLetterboxed(32, 64, 128, 128);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->scale(), 2);
    Bounds vp = r->viewport();
    EXPECT_DOUBLE_EQ(vp.xMin, 32);
    EXPECT_DOUBLE_EQ(vp.xMax, 96);
    EXPECT_DOUBLE_EQ(vp.yMin, 0);
    r->setBackground({0, 1, 0, 1});
    Group root;
    // In output pixels the image runs from -4 * 2 + 32 = 24 to 40, so 24..31 would land on the bar
    // and has to be cut off.
    Image* img = place(root, solid(8, 8, kRed), -4, 10); // hangs over the left edge
    (void)img;
    r->renderFrame(root);
    EXPECT_EQ(rgb(r->pixelAt(31, 30)), kBlack); // bar, even where the image would reach
    EXPECT_EQ(rgb(r->pixelAt(32, 30)), kRed);
    EXPECT_EQ(rgb(r->pixelAt(39, 30)), kRed);
    EXPECT_EQ(rgb(r->pixelAt(40, 30)), kGreen);
    EXPECT_EQ(rgb(r->pixelAt(95, 127)), kGreen);
    EXPECT_EQ(rgb(r->pixelAt(96, 64)), kBlack);
    // The way back subtracts the bar before dividing by the scale: (40 - 32) / 2 = 4 and 30 / 2 =
    // 15.
    Point c = r->outputToContent({40, 30});
    EXPECT_DOUBLE_EQ(c.x, 4);
    EXPECT_DOUBLE_EQ(c.y, 15);

    // A wide output puts the bars above and below.
    auto wide = Renderer::createOffscreenLetterboxed(32, 64, 300, 64);
    // Here the height decides, with a scale of 64 / 64 = 1, and the bars are (300 - 32) / 2 = 134
    // wide. In the tall output the width decides, with a scale of 2 and bars of (300 - 128) / 2 =
    // 86.
    EXPECT_DOUBLE_EQ(wide->scale(), 1);
    EXPECT_DOUBLE_EQ(wide->viewport().xMin, 134);
    auto tall = Renderer::createOffscreenLetterboxed(32, 64, 64, 300);
    EXPECT_DOUBLE_EQ(tall->scale(), 2);
    EXPECT_DOUBLE_EQ(tall->viewport().yMin, 86);
    // A fractional content height (computed from the device) fills its own device exactly.
    auto phone = Renderer::createOffscreenLetterboxed(320, 2340.0 * 320 / 1080, 1080, 2340);
    // The content height is about 693.33 and must not be rounded on the way: 693.33 * 3.375 fills
    // all 2340 pixels, while 693 * 3.375 would fall more than a pixel short.
    EXPECT_DOUBLE_EQ(phone->scale(), 3.375);
    EXPECT_DOUBLE_EQ(phone->viewport().xMin, 0);
    EXPECT_DOUBLE_EQ(phone->viewport().yMax, 2340);
}

// The four content units cover 4 * 2 = 8 or 4 * 1.5 = 6 output pixels, so the last red one is 7 or
// 5. The fractional factor also has to give a whole output size, 32 * 1.5 = 48.
TEST(Render, PixelScaleEnlargesTheOutput) {
    struct Case {
        double scale;
        int outW, lastRed;
    } cases[] = {{2, 64, 7}, {1.5, 48, 5}};
    for (const auto& c : cases) {
        auto r = Renderer::createOffscreen(32, 32, c.scale);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->outputWidth(), c.outW);
        Group root;
        place(root, solid(4, 4, kRed), 0, 0);
        r->renderFrame(root);
        EXPECT_EQ(rgb(r->pixelAt(c.lastRed, c.lastRed)), kRed) << c.scale;
        EXPECT_EQ(rgb(r->pixelAt(c.lastRed + 1, 0)), kBlack) << c.scale;
    }
}

TEST(Render, ScreenshotWritesTheContentAreaAsPng) {
    fs::path dir = tempDir("screenshot");
    auto r = Renderer::createOffscreenLetterboxed(16, 8, 40, 40); // scale 2.5 -> 40x20 content, y 10..30
    r->setBackground({0, 0, 1, 1});
    Group root;
    Image* img = place(root, quadrants(), 0, 0);
    img->setWidth(16);
    img->setHeight(8);
    std::string path = (dir / "shot.png").string();
    // Passing a path saves the picture as part of drawing the frame, with no separate screenshot
    // call.
    r->renderFrame(root, path);
    SDL_Surface* s = IMG_Load(path.c_str());
    ASSERT_NE(s, nullptr);
    // The loader may return any pixel layout, so the picture is converted to the one rgb() reads.
    // The conversion makes a new surface, and the loaded one can be freed at once.
    SDL_Surface* a = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA8888, 0);
    SDL_FreeSurface(s);
    EXPECT_EQ(a->w, 40);
    EXPECT_EQ(a->h, 20);
    // Rows are stepped by the surface's pitch, because SDL may pad them beyond width * 4 bytes.
    auto at = [&](int x, int y) {
        return rgb(
            *reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(a->pixels) + y * a->pitch + x * 4));
    };
    EXPECT_EQ(at(0, 0), kRed);
    EXPECT_EQ(at(39, 0), kGreen);
    EXPECT_EQ(at(0, 19), kBlue);
    EXPECT_EQ(at(39, 19), kWhite);
    for (int y = 0; y < 20; y += 3)
        for (int x = 0; x < 40; x += 3)
            ASSERT_EQ(at(x, y), rgb(r->pixelAt(x, y + 10))) << x << "," << y;
    SDL_FreeSurface(a);
    // A file that cannot be written is reported as false; the folder is missing on purpose.
    EXPECT_FALSE(r->screenshot((dir / "no-such-dir" / "x.png").string()));
}

// The files made for the cases stay in the folder, so the order of the table matters. The cases
// that expect no GPU under Auto have to come before the one that adds renderD128.
TEST(Render, AutoPicksTheSoftwareRendererOnlyWhereNoRenderNodeIsFound) {
    fs::path dri = tempDir("dri");
    fs::create_directories(dri);
    struct Case {
        const char* node; // made under the folder before asking; "" for none
        WindowRenderer asked, got;
    };
#ifdef __linux__
    // Only on Linux do the nodes in the folder decide what Auto means. Elsewhere it is expected to
    // give the accelerated renderer whatever the folder holds.
    const WindowRenderer kNoGpu = WindowRenderer::Software;
#else
    const WindowRenderer kNoGpu = WindowRenderer::Accelerated;
#endif
    const Case cases[] = {
        {"", WindowRenderer::Auto, kNoGpu},      // an empty folder
        {"card0", WindowRenderer::Auto, kNoGpu}, // a display node alone renders nothing
        {"", WindowRenderer::Accelerated, WindowRenderer::Accelerated},
        {"renderD128", WindowRenderer::Auto, WindowRenderer::Accelerated},
        {"", WindowRenderer::Software, WindowRenderer::Software}, // asked for, even with a GPU there
    };
    for (const Case& c : cases) {
        // Writing one character creates the file; the temporary stream closes it at the end of the
        // statement, before the folder is looked at.
        if (*c.node) std::ofstream(dri / c.node).put('\n');
        EXPECT_EQ(resolveWindowRenderer(c.asked, dri.string()), c.got) << c.node << " " << int(c.asked);
    }
    EXPECT_EQ(resolveWindowRenderer(WindowRenderer::Auto, (dri / "missing").string()), kNoGpu);
    // Starts with a value that the first parse does not produce, so a parser that returns true
    // without storing anything is caught.
    WindowRenderer w = WindowRenderer::Software;
    EXPECT_TRUE(parseWindowRenderer("accelerated", w) && w == WindowRenderer::Accelerated);
    EXPECT_TRUE(parseWindowRenderer("auto", w) && w == WindowRenderer::Auto);
    EXPECT_FALSE(parseWindowRenderer("gpu", w));
    // An unknown name must leave the output argument alone, so it still holds the Auto from the
    // last successful parse.
    EXPECT_EQ(w, WindowRenderer::Auto);
}

// One tree is drawn by a window renderer and by an off-screen one, and the saved files are
// compared, so reading back from the window is covered as well.
TEST(Render, WindowContentMatchesTheOffscreenScreenshot) {
    for (WindowRenderer kind : {WindowRenderer::Auto, WindowRenderer::Software}) {
        SCOPED_TRACE(int(kind));
        // Whatever video driver is at hand; the dummy one gives a window with a software framebuffer.
        auto win =
            Renderer::createWindow("test", 16, 24, 40, 60, kind); // scale 2.5, letterboxed vertically by 0
        if (!win) GTEST_SKIP() << "no video driver";
        // Only the explicit request is checked. Auto may end up either way depending on the
        // machine, and the tolerance further down follows what was really chosen.
        if (kind == WindowRenderer::Software) {
            EXPECT_TRUE(win->drawsInSoftware());
        }
        // Takes its scale from the window, so both pictures have the same size in pixels and can
        // be compared byte by byte.
        auto off = Renderer::createOffscreen(16, 24, win->scale());
        fs::path dir = tempDir("window");
        Group root;
        Image* img = place(root, quadrants(), 8, 12, 0.5, 0.5);
        img->setWidth(12);
        img->setHeight(12);
        img->rotation = 90;
        auto* rc = root.insert(Rect::create(4, 4));
        rc->fill = {1, 1, 0, 0.5};
        rc->x = rc->y = 3;
        // At scale 2.5 this image covers 20..40 across and 40..60 down, with its seams at 30 and
        // 50, so no sample falls exactly between two texels.
        Image* glow = place(root, quadrants(), 12, 20, 0.5, 0.5);
        glow->setWidth(8); // texel edges on whole pixels: GPU and software split a tie differently
        glow->setHeight(8);
        glow->alpha = 0.6;
        glow->blend = BlendMode::Screen;
        for (Renderer* r : {win.get(), off.get()})
            r->setBackground({0.2, 0.4, 0.6, 1});
        win->renderFrame(root, (dir / "win.png").string());
        off->renderFrame(root, (dir / "off.png").string());
        SDL_Surface* a = IMG_Load((dir / "win.png").string().c_str());
        SDL_Surface* b = IMG_Load((dir / "off.png").string().c_str());
        ASSERT_TRUE(a && b);
        SDL_Surface* ca = SDL_ConvertSurfaceFormat(a, SDL_PIXELFORMAT_RGBA8888, 0);
        SDL_Surface* cb = SDL_ConvertSurfaceFormat(b, SDL_PIXELFORMAT_RGBA8888, 0);
        ASSERT_EQ(ca->w, cb->w);
        ASSERT_EQ(ca->h, cb->h);
        // Exact with the software window renderer; a GPU one (the "offscreen" video driver uses GL)
        // rounds translucent blending one step differently.
        int worst = 0;
        // Walks over bytes, four per pixel, so alpha is compared along with the colours. Each
        // surface uses its own pitch, as the two need not be padded alike.
        for (int y = 0; y < ca->h; ++y)
            for (int x = 0; x < ca->w * 4; ++x) {
                int d = std::abs(int(static_cast<std::uint8_t*>(ca->pixels)[y * ca->pitch + x]) -
                                 int(static_cast<std::uint8_t*>(cb->pixels)[y * cb->pitch + x]));
                worst = std::max(worst, d);
            }
        EXPECT_LE(worst, win->drawsInSoftware() ? 0 : 1);
        for (SDL_Surface* s : {a, b, ca, cb})
            SDL_FreeSurface(s);
    }
}

TEST(Render, SameObjectsDrawInTwoRenderersAndCopiesFollowTheTextures) {
    auto r1 = Renderer::createOffscreen(8, 8);
    auto r2 = Renderer::createOffscreen(8, 8, 2);
    Group root;
    // The texture is passed as a temporary, so the image holds the only reference from this test.
    // Keeping another one would stop the counts at the end from falling to 0.
    Image* img = place(root, solid(2, 2, kGreen), 0, 0);
    // Copies are made by the renderer that draws, when it draws: none before a frame.
    EXPECT_EQ(r1->gpuTextureCount(), 0);
    // The flag is switched between the two draws, so each renderer needs a different version of
    // the same texture. It is still off when r1 draws again after its reset, and that is why r1
    // then shows plain green.
    img->greyscale = true;
    r1->renderFrame(root);
    img->greyscale = false;
    r2->renderFrame(root);
    EXPECT_EQ(rgb(r1->pixelAt(1, 1)), (RGB{150, 150, 150}));
    EXPECT_EQ(rgb(r2->pixelAt(3, 3)), kGreen);
    EXPECT_EQ(r1->gpuTextureCount(), 1); // the grey copy only
    EXPECT_EQ(r2->gpuTextureCount(), 1);
    r1->resetGpuTextures(); // a lost device: copies are made again on the next draw
    EXPECT_EQ(r1->gpuTextureCount(), 0);
    EXPECT_EQ(r2->gpuTextureCount(), 1); // the other renderer keeps its own
    r1->renderFrame(root);
    EXPECT_EQ(rgb(r1->pixelAt(1, 1)), kGreen);
    // This also destroys the image, so img must not be used below. The copies are dropped while
    // the next frame is drawn, so both renderers have to draw once before their counts are read.
    root.removeAll(); // the texture dies with its only image
    r1->renderFrame(root);
    r2->renderFrame(root);
    EXPECT_EQ(r1->gpuTextureCount(), 0);
    EXPECT_EQ(r2->gpuTextureCount(), 0);
}

TEST(Render, EachRendererCountsTheTextureMemoryItHolds) {
    // Four bytes per pixel: 16 * 8 * 4 = 512.
    constexpr std::size_t kCopy = 16 * 8 * 4;
    auto r1 = Renderer::createOffscreen(16, 8);
    auto r2 = Renderer::createOffscreen(16, 8, 2);
    {
        // The inner block ends the life of both the local reference and the tree that holds the
        // image, so nothing keeps the texture when the empty frames are drawn afterwards.
        auto t = solid(16, 8, kRed);
        EXPECT_EQ(t->bytes(), kCopy);
        Group root;
        Image* img = place(root, t, 0, 0);
        img->greyscale = true;
        r1->renderFrame(root);
        img->greyscale = false;
        r1->renderFrame(root);
        EXPECT_EQ(t->bytes(), 2 * kCopy); // the grey copy is held with the texture
        EXPECT_EQ(r1->textureMemory(), 2 * kCopy);
        EXPECT_EQ(r2->textureMemory(), 0u); // nothing drawn there yet
        // Drawn twice at twice the size, the software renderer keeps a stretched copy as well.
        r2->renderFrame(root);
        r2->renderFrame(root);
        ASSERT_EQ(r2->stretchedCopyCount(), 1);
        // The stretched copy has twice the width and twice the height, so 32 * 16 * 4 = 2048 bytes
        // come on top of the 512 of the plain one.
        EXPECT_EQ(r2->textureMemory(), kCopy + 4 * kCopy);
        EXPECT_EQ(r1->textureMemory(), 2 * kCopy);
        EXPECT_GE(r1->maxTextureSize(), 2048);
    }
    // The texture is gone: each renderer lets its copies go on its next frame.
    Group empty;
    r1->renderFrame(empty);
    r2->renderFrame(empty);
    EXPECT_EQ(r1->textureMemory(), 0u);
    EXPECT_EQ(r2->textureMemory(), 0u);
}

// The outer window lies at 10..20 of the output. The inner one starts at 10 + 8 = 18 and is cut by
// the outer at 20, so only pixels 18 and 19 may turn green although the green image spans 10..39.
TEST(Render, ClipGroupShowsChildrenOnlyInsideItsRectangle) {
    auto r = Renderer::createOffscreen(40, 40);
    Group root;
    auto* view = root.insert(std::make_unique<ClipGroup>());
    view->x = 10;
    view->y = 10;
    view->clip = {0, 0, 10, 10};
    Image* img = place(*view, solid(30, 30, kRed), -5, -5);
    (void)img;
    auto* inner = view->insert(std::make_unique<ClipGroup>());
    inner->clip = {8, 8, 30, 30}; // nests: only 8..10 of it is inside the outer window
    place(*inner, solid(30, 30, kGreen), 0, 0);
    // Added to the root after the clip group and lying outside its window, so it shows only if the
    // clip is lifted once the group is done.
    place(root, solid(2, 2, kBlue), 0, 0); // after the clip, drawing is whole again
    r->renderFrame(root);
    EXPECT_EQ(rgb(r->pixelAt(9, 15)), kBlack);
    EXPECT_EQ(rgb(r->pixelAt(10, 10)), kRed);
    EXPECT_EQ(rgb(r->pixelAt(17, 17)), kRed);
    EXPECT_EQ(rgb(r->pixelAt(18, 18)), kGreen);
    EXPECT_EQ(rgb(r->pixelAt(19, 19)), kGreen);
    EXPECT_EQ(rgb(r->pixelAt(20, 19)), kBlack);
    EXPECT_EQ(rgb(r->pixelAt(1, 1)), kBlue);
    // A clip group is as wide as its window; the 30 wide child does not enlarge it.
    EXPECT_DOUBLE_EQ(view->width(), 10);

    // A window scrolled entirely out of the way shows nothing at all.
    inner->clip = {50, 50, 60, 60};
    r->renderFrame(root);
    EXPECT_EQ(rgb(r->pixelAt(18, 18)), kRed);
}

TEST(Render, LetterboxedSceneMatchesTheCommittedPicture) {
    // Content 48x32 in an 80x80 output: a fractional scale (5/3) with bars above and below.
    // Pixel-exact; set BM_UPDATE_FIXTURES=1 to write the picture afresh (then look at it).
    auto r = Renderer::createOffscreenLetterboxed(48, 32, 80, 80);
    // The content becomes 80 pixels wide and 32 * 5 / 3 = 53.33 high, which leaves bars of about
    // 13.33, so edges fall between pixels in both directions. Any change to this scene or its
    // drawing order needs a new fixture.
    r->setBackground({0.1, 0.15, 0.3, 1});
    Group root;
    Image* q = place(root, quadrants(), 2, 2);
    q->setWidth(12);
    q->setHeight(12);
    Image* turned = place(root, quadrants(), 24, 9, 0.5, 0.5);
    turned->setWidth(10);
    turned->setHeight(10);
    turned->rotation = 90;
    Image* grey = place(root, quadrants(), 32, 4);
    grey->setWidth(10);
    grey->setHeight(10);
    grey->greyscale = true;
    auto* rc = root.insert(Rect::create(14, 8));
    rc->x = 12;
    rc->y = 24;
    rc->fill = {1, 0.8, 0.2, 1};
    rc->strokeColor = {1, 1, 1, 1};
    rc->strokeWidth = 1;
    Image* ghost = place(root, solid(10, 10, kWhite), 20, 18);
    ghost->alpha = 0.5;
    ghost->tint = {0.2, 1, 0.4, 1};
    auto* spill = place(root, solid(6, 6, kRed), 45, 28); // hangs over the content edge: cut at the bar
    (void)spill;

    fs::path dir = tempDir("letterbox");
    std::string got = (dir / "letterbox.png").string();
    r->renderFrame(root);
    // The second argument makes the file hold the whole output with its bars: 80x80 is demanded
    // below, while the content alone is only about 53 pixels high.
    ASSERT_TRUE(r->screenshot(got, true));
    std::string expected = std::string(BM_SOURCE_DIR) + "/tests/fixtures/display/letterbox_expected.png";
    // The new picture replaces the fixture before the comparison, so in such a run the picture is
    // compared with itself. The variable only has to be set; its value is not looked at.
    if (std::getenv("BM_UPDATE_FIXTURES")) fs::copy_file(got, expected, fs::copy_options::overwrite_existing);

    SDL_Surface* a0 = IMG_Load(got.c_str());
    SDL_Surface* b0 = IMG_Load(expected.c_str());
    ASSERT_TRUE(a0 && b0) << expected;
    SDL_Surface* a = SDL_ConvertSurfaceFormat(a0, SDL_PIXELFORMAT_RGBA8888, 0);
    SDL_Surface* b = SDL_ConvertSurfaceFormat(b0, SDL_PIXELFORMAT_RGBA8888, 0);
    ASSERT_EQ(a->w, 80);
    ASSERT_EQ(a->h, 80);
    ASSERT_EQ(b->w, 80);
    ASSERT_EQ(b->h, 80);
    // Differing pixels are counted rather than stopping at the first, and the message names the
    // file drawn, so the extent of a change can be judged by eye.
    int differing = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x) {
            auto pa = *reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(a->pixels) + y * a->pitch +
                                                        x * 4);
            auto pb = *reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(b->pixels) + y * b->pitch +
                                                        x * 4);
            differing += pa != pb;
        }
    EXPECT_EQ(differing, 0) << "see " << got;
    for (SDL_Surface* s : {a0, b0, a, b})
        SDL_FreeSurface(s);
}

// Kept stretched copies must never change the picture: every frame after the first (drawn
// stretching as SDL does) has to match it exactly, whether or not a copy is taken.
TEST(Render, StretchedCopiesKeepThePictureOfStretchingEveryFrame) {
    // A 7x5 pattern with every alpha level the blending formulas treat apart, or only 0 and 255.
    enum Alpha { Opaque, CutOut, Translucent };
    // The channels step by different amounts and the casts wrap them at 256, so i = 7 gives a red
    // of 259 - 256 = 3. Neighbouring texels thus differ clearly, and a sample taken from the wrong
    // one changes the picture. CutOut makes each third texel transparent, starting with the first.
    auto pattern = [](Alpha kind) {
        std::vector<std::uint8_t> px;
        for (int i = 0; i < 35; ++i) {
            int a = kind == Opaque ? 255 : kind == CutOut ? (i % 3 ? 255 : 0) : (i * 53) % 256;
            px.insert(px.end(), {std::uint8_t(i * 37), std::uint8_t(255 - i * 7), std::uint8_t(i * 91),
                                 std::uint8_t(a)});
        }
        return Texture::fromRGBA(7, 5, px.data());
    };
    struct Case {
        const char* what;
        Alpha alpha;
        bool linear, tinted, grey, sheet, clipped;
        // The left edge of the image; -2 puts it 5 output pixels outside. The field after it tells
        // whether the renderer is expected to hold a stretched copy after three frames.
        double x;
        bool copied;
    };
    const Case cases[] = {
        {"opaque", Opaque, false, false, false, false, false, 3, true},
        {"opaque, grey", Opaque, false, false, true, false, false, 3, true},
        {"opaque, a sheet frame", Opaque, false, false, false, true, false, 3, true},
        {"translucent, tinted", Translucent, false, true, false, false, false, 3, true},
        {"translucent, linear", Translucent, true, false, false, false, false, 3, true},
        {"translucent, off the output", Translucent, false, false, false, false, false, -2, true},
        {"cut out, plain", CutOut, false, false, false, false, false, 3, true},
        {"translucent, plain", Translucent, false, false, false, false, false, 3, false},
        {"opaque, cut by a clip", Opaque, false, false, false, false, true, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new renderer for each case starts with no copies, so the count at the end belongs to
        // this case alone. The output is 60x40 pixels.
        auto r = Renderer::createOffscreen(24, 16, 2.5);
        r->setBackground({0.2, 0.3, 0.5, 1});
        Group root;
        Group* parent = &root;
        if (c.clipped) {
            auto* clip = root.insert(std::make_unique<ClipGroup>());
            // The image starts at 3 and is 11 wide, so a window ending at 9 cuts through it.
            clip->clip = {0, 0, 9, 16};
            parent = clip;
        }
        auto tex = pattern(c.alpha);
        if (c.linear) tex->scaleMode = ScaleMode::Linear;
        // The sheet frame leaves out the border texels of the 7x5 pattern, so a copy stretched
        // from the wrong part would show up.
        Image* img = c.sheet ? parent->insert(Image::create(ImageSheet::create(tex, {{1, 1, 5, 3}}), 1))
                             : place(*parent, tex, 0, 0);
        img->anchorX = img->anchorY = 0;
        img->x = c.x;
        img->y = 2;
        // At scale 2.5 the 7 texels spread over 27.5 pixels and the 5 texels of the sheet frame
        // over 32.5. With such uneven factors the texels get different widths, which a kept copy
        // has to repeat exactly.
        img->setWidth(c.sheet ? 13 : 11);
        img->setHeight(9);
        if (c.tinted) img->tint = {0.9, 0.7, 1, 0.8};
        img->greyscale = c.grey;
        // Draws a new frame on each call and returns all its pixels. The order of the calls
        // matters, since the first one gives the reference for the later two.
        auto picture = [&] {
            r->renderFrame(root);
            std::vector<std::uint32_t> px;
            for (int y = 0; y < r->outputHeight(); ++y)
                for (int x = 0; x < r->outputWidth(); ++x)
                    px.push_back(r->pixelAt(x, y));
            return px;
        };
        auto first = picture();
        EXPECT_EQ(picture(), first);
        EXPECT_EQ(picture(), first);
        // Equal pictures alone would also come out if no copy were ever kept, so the count proves
        // which way was taken. It is read after the third frame.
        EXPECT_EQ(r->stretchedCopyCount() > 0, c.copied);
    }
}
