/*
 * Checks the frame table of the item sheet three ways: against fixed numbers, against the pixels
 * of the shipped image, and against the JSON descriptor beside it. getFrameIndex counts from 1
 * while the frames and names lists count from 0, so frame n is frames[n - 1]. Image and descriptor
 * are read from the source tree through BM_SOURCE_DIR.
 */
#include "src/game/data/texture_items.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/display/texture.h"
#include "platform/files/files.h"

namespace bm::texture_items {
namespace {

const std::string kImage = std::string(BM_SOURCE_DIR) + "/res/images/texture_items.png";

// Alpha is the low byte of a pixel; any value above 0 counts as drawn, so faint edge pixels do
// too.
bool opaqueAt(const gfx::Texture& t, int x, int y) {
    return (t.pixel(x, y) & 0xFF) != 0;
}

TEST(TextureItems, FramesAndNamesAreCutAsTheSheetIsLaidOut) {
    const Sheet& s = getSheet();
    ASSERT_EQ(s.frames.size(), 40u);
    EXPECT_EQ(s.sheetContentWidth, 252);
    EXPECT_EQ(s.sheetContentHeight, 438);

    // The eight numbers are x, y, width and height in the sheet, then the offset and size of the
    // untrimmed source.
    auto same = [](const gfx::SheetFrame& f, std::array<int, 8> v) {
        return f.x == v[0] && f.y == v[1] && f.width == v[2] && f.height == v[3] && f.sourceX == v[4] &&
               f.sourceY == v[5] && f.sourceWidth == v[6] && f.sourceHeight == v[7];
    };
    // A 48 by 60 picture placed at (8, 4) of its 64 by 64 source, so it reaches to 56 and 64.
    EXPECT_TRUE(same(s.frames[0], {2, 252, 48, 60, 8, 4, 64, 64}));
    EXPECT_TRUE(same(s.frames[37], {2, 314, 60, 56, 4, 4, 64, 64}));
    // The two energy icons are stored untrimmed, which shows as zeros in the source fields.
    EXPECT_TRUE(same(s.frames[38], {2, 2, 18, 28, 0, 0, 0, 0}));
    EXPECT_TRUE(same(s.frames[39], {22, 2, 18, 28, 0, 0, 0, 0}));
    for (int i = 0; i < 38; ++i) {
        const auto& f = s.frames[static_cast<std::size_t>(i)];
        EXPECT_TRUE(f.trimmed() && f.sourceWidth == 64 && f.sourceHeight == 64) << "frame " << i + 1;
        EXPECT_LE(f.sourceX + f.width, 64);
        EXPECT_LE(f.sourceY + f.height, 64);
    }

    struct Name {
        const char* name;
        int frame;
    };
    for (auto [name, frame] :
         {Name{"achi_boss_10", 1}, Name{"achi_boss_10000", 5}, Name{"achi_level_1", 6},
          Name{"achi_level_27", 32}, Name{"achi_soldier_10", 33}, Name{"achi_soldier_10000", 37},
          Name{"achi_win", 38}, Name{"icon_energy", 39}, Name{"icon_energy_blank", 40}}) {
        ASSERT_TRUE(getFrameIndex(name)) << name;
        EXPECT_EQ(*getFrameIndex(name), frame) << name;
    }
    // One past the last level achievement; an unknown name gives no index rather than a default
    // frame.
    EXPECT_FALSE(getFrameIndex("achi_level_28"));
    EXPECT_FALSE(getFrameIndex(""));
    ASSERT_EQ(names().size(), 40u);
    for (std::size_t i = 0; i < names().size(); ++i)
        EXPECT_EQ(*getFrameIndex(names()[i]), static_cast<int>(i) + 1);
}

TEST(TextureItems, EachFrameHoldsExactlyItsPictureInTheShippedImage) {
    auto tex = gfx::Texture::loadFile(kImage);
    ASSERT_NE(tex, nullptr);
    ASSERT_EQ(tex->width(), 252);
    ASSERT_EQ(tex->height(), 438);

    // One flag per pixel, row by row: pixel (2, 252) is at 252 * 252 + 2 = 63506.
    std::vector<bool> covered(252 * 438, false);
    for (std::size_t i = 0; i < getSheet().frames.size(); ++i) {
        const auto& f = getSheet().frames[i];
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        // Asserted, because the loops below read pixels and set flags at these positions without a
        // further check.
        ASSERT_LE(f.x + f.width, 252);
        ASSERT_LE(f.y + f.height, 438);
        int ink = 0;
        for (int y = f.y; y < f.y + f.height; ++y)
            for (int x = f.x; x < f.x + f.width; ++x)
                ink += opaqueAt(*tex, x, y);
        // For an 18 by 28 icon the limit is 504 / 4 = 126, so at least 127 pixels must be drawn.
        EXPECT_GT(ink, f.width * f.height / 4); // a picture, not an empty cell
        for (int y = f.y; y < f.y + f.height; ++y)
            for (int x = f.x; x < f.x + f.width; ++x)
                covered[static_cast<std::size_t>(y * 252 + x)] = true;
    }
    // Nothing is drawn outside the frames, so no frame loses a piece of its picture.
    int stray = 0;
    for (int y = 0; y < 438; ++y)
        for (int x = 0; x < 252; ++x)
            if (!covered[static_cast<std::size_t>(y * 252 + x)] && opaqueAt(*tex, x, y)) ++stray;
    EXPECT_EQ(stray, 0);
}

TEST(TextureItems, AgreesWithTheSheetDescriptorShippedBesideTheImage) {
    auto text = files::readFile(std::string(BM_SOURCE_DIR) + "/res/images/texture_items.json");
    ASSERT_TRUE(text);
    auto doc = nlohmann::json::parse(*text);
    ASSERT_EQ(doc["frames"].size(), 40u);
    for (std::size_t i = 0; i < 40; ++i) {
        const auto& j = doc["frames"][i];
        const auto& f = getSheet().frames[i];
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        EXPECT_EQ(j["x"], f.x);
        EXPECT_EQ(j["y"], f.y);
        EXPECT_EQ(j["width"], f.width);
        EXPECT_EQ(j["height"], f.height);
        // The source keys may be absent in the descriptor; the default 0 then matches the zeros of
        // an untrimmed frame.
        EXPECT_EQ(j.value("sourceWidth", 0), f.sourceWidth);
        EXPECT_EQ(j.value("sourceX", 0), f.sourceX);
    }
    // The descriptor's indices count from 1 as well, so they compare directly.
    for (const auto& [name, n] : doc["names"].items())
        EXPECT_EQ(getFrameIndex(name), n.get<int>()) << name;
}

} // namespace
} // namespace bm::texture_items
