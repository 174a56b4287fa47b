// Loading images from files: the shared cache, and missing or damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/core/console.h"
#include "platform/display/image.h"
#include "platform/display/texture.h"

using namespace bm;
using namespace bm::gfx;
namespace fs = std::filesystem;

namespace {

// Safe to call again and again, since create_directories accepts a folder that already exists. The
// folder outlives a run, so a test that needs a file to be absent must remove it first.
fs::path dir() {
    fs::path d = fs::path(BM_TEST_BINARY_DIR) / "tmp_display" / "textures";
    fs::create_directories(d);
    return d;
}

// Counts newline characters, so a message without a final newline would not be counted.
int lines(const console::Capture& c) {
    return int(std::count(c.text().begin(), c.text().end(), '\n'));
}

} // namespace

TEST(Textures, PngRoundTripsAndTheCacheSharesOneTexturePerPath) {
    // Six RGBA pixels, row by row: the fourth one, 10, 20, 30, 255, starts the second row.
    std::vector<std::uint8_t> px = {255, 0,  0,  255, 0, 255, 0, 128, 0, 0, 255, 0,
                                    10,  20, 30, 255, 1, 2,   3, 4,   5, 6, 7,   8};
    auto t = Texture::fromRGBA(3, 2, px.data(), "gen");
    std::string path = (dir() / "three_by_two.png").string();
    ASSERT_TRUE(t->savePNG(path));

    TextureCache cache;
    auto a = cache.load(path);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->width(), 3);
    EXPECT_EQ(a->height(), 2);
    EXPECT_EQ(a->name(), path);
    // Pixels read as 0xRRGGBBAA, so the bytes 0, 255, 0, 128 become 0x00ff0080. Had colour been
    // multiplied by alpha, the green 255 would have come back near 128.
    EXPECT_EQ(a->pixel(1, 0), 0x00ff0080u); // straight alpha survives the round trip
    EXPECT_EQ(a->pixel(0, 1), 0x0a141effu);
    // Column 3 is one past the end. It reads as 0 and does not run on into the first pixel of the
    // next row, 0x0a141eff.
    EXPECT_EQ(a->pixel(3, 0), 0u);

    // A later load of the same path is the same texture, even after the file is gone.
    fs::remove(path);
    // With the file removed, only the cache can answer this load.
    EXPECT_EQ(cache.load(path), a);
    EXPECT_EQ(cache.size(), 1);
    // Four bytes per pixel: 3 * 2 * 4 = 24. The second load added nothing to the count or the
    // bytes.
    EXPECT_EQ(cache.bytes(), 3u * 2 * 4);
    EXPECT_EQ(cache.largestTextureSize(), 3);

    // Images made from it share it.
    auto i1 = Image::create(a), i2 = Image::create(cache.load(path));
    EXPECT_EQ(i1->texture(), i2->texture());
}

TEST(Textures, MissingOrDamagedImageGivesOneErrorLineAndNothingCached) {
    std::string missing = (dir() / "missing.png").string();
    // The end of this test writes a good image under this name, so a copy left by an earlier run
    // has to go first.
    fs::remove(missing);
    std::string damaged = (dir() / "damaged.png").string();
    {
        // A PNG signature followed by garbage.
        std::ofstream f(damaged, std::ios::binary);
        // Binary mode keeps the line endings inside the signature as they are. The signature is
        // right, so the failure must come from what follows it.
        f << "\x89PNG\r\n\x1a\n" << std::string(64, '\x7f');
    }
    std::string truncated = (dir() / "truncated.png").string();
    {
        std::vector<std::uint8_t> px(64 * 64 * 4, 200);
        std::string full = (dir() / "full.png").string();
        ASSERT_TRUE(Texture::fromRGBA(64, 64, px.data())->savePNG(full));
        std::ifstream in(full, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // The temporary stream closes at the end of this statement, so the half file is on disk
        // before the cache tries it.
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    TextureCache cache;
    for (const std::string& p : {missing, damaged, truncated}) {
        // A new capture for each path keeps the line count to that path alone.
        console::Capture cap;
        EXPECT_EQ(cache.load(p), nullptr) << p;
        EXPECT_TRUE(cap.contains(p)) << cap.text();
        EXPECT_EQ(lines(cap), 1) << cap.text();
        // This loads the failing path a second time, so it has to come after the line count above.
        // A null texture gives a null image.
        EXPECT_EQ(Image::create(cache.load(p)), nullptr);
    }
    EXPECT_EQ(cache.size(), 0);

    // A file that appears later loads: failures are not remembered.
    std::vector<std::uint8_t> px(4, 255);
    // Uses the same cache that failed on this path above, now with a 1 by 1 image in place.
    ASSERT_TRUE(Texture::fromRGBA(1, 1, px.data())->savePNG(missing));
    EXPECT_TRUE(cache.load(missing));
}

TEST(Textures, APrefetchedImageLoadsAsItWouldOnceAndFailuresStillSayWhy) {
    std::vector<std::uint8_t> px = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 255};
    std::string path = (dir() / "prefetched.png").string();
    ASSERT_TRUE(Texture::fromRGBA(2, 2, px.data())->savePNG(path));
    // The reference copy, loaded before anything is prefetched, against which the prefetched one
    // is compared.
    auto direct = Texture::loadFile(path);
    ASSERT_TRUE(direct);

    Texture::prefetch(path);
    Texture::prefetch(path); // asked twice: still one decoding, taken once
    auto ahead = Texture::loadFile(path);
    ASSERT_TRUE(ahead);
    EXPECT_EQ(ahead->name(), path);
    EXPECT_EQ(ahead->width(), 2);
    EXPECT_EQ(ahead->isOpaque(), direct->isOpaque());
    // loadFile makes a new texture on each of these calls, unlike TextureCache, so the serials
    // differ even for one path.
    EXPECT_NE(ahead->serial(), direct->serial());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(ahead->pixel(x, y), direct->pixel(x, y)) << x << "," << y;
    // Taken once: a later load reads the file as it is then.
    std::vector<std::uint8_t> other(3 * 1 * 4, 77);
    // The file changes from 2 by 2 to 3 by 1. A width of 2 below would mean that the doubled
    // prefetch had left a second decoded copy behind.
    ASSERT_TRUE(Texture::fromRGBA(3, 1, other.data())->savePNG(path));
    EXPECT_EQ(Texture::loadFile(path)->width(), 3);

    // A file that cannot be decoded ahead fails in loadFile with the line a plain load prints.
    std::string missing = (dir() / "prefetched_missing.png").string();
    fs::remove(missing);
    std::string plain;
    {
        // The inner block ends this capture before the next one begins.
        console::Capture cap;
        EXPECT_EQ(Texture::loadFile(missing), nullptr);
        plain = cap.text();
    }
    // Runs before the second capture starts, so the text compared is what loadFile itself prints.
    Texture::prefetch(missing);
    console::Capture cap;
    EXPECT_EQ(Texture::loadFile(missing), nullptr);
    EXPECT_EQ(cap.text(), plain);

    // One never taken is let go.
    Texture::prefetch(path);
    // The result is the number of prefetched images dropped. It is 1, so the earlier prefetches
    // are no longer held.
    EXPECT_EQ(Texture::dropPrefetched(), 1);
    EXPECT_EQ(Texture::dropPrefetched(), 0);
}

TEST(Textures, SheetRejectsFramesOutsideAndImagesRejectBadFrameNumbers) {
    std::vector<std::uint8_t> px(8 * 8 * 4, 255);
    auto t = Texture::fromRGBA(8, 8, px.data(), "sheet.png");
    // contentW serves as both content width and height. With 0 the frames are checked against the
    // 8 by 8 texture, so {4, 0, 5, 2} fails because 4 + 5 = 9. With 16 the frame {8, 0, 8, 8} ends
    // at 16 and fits, though it lies past the texture's own pixels.
    struct Case {
        const char* what;
        std::vector<SheetFrame> frames;
        int contentW;
        bool ok;
    } cases[] = {
        {"fits", {{0, 0, 8, 8}}, 0, true},
        {"no frames", {}, 0, false},
        {"past the right edge", {{4, 0, 5, 2}}, 0, false},
        {"negative origin", {{-1, 0, 2, 2}}, 0, false},
        {"empty frame", {{0, 0, 0, 2}}, 0, false},
        {"fits the 16-unit sheet content", {{8, 0, 8, 8}}, 16, true},
    };
    for (const auto& c : cases) {
        console::Capture cap;
        auto s = ImageSheet::create(t, c.frames, c.contentW, c.contentW);
        EXPECT_EQ(s != nullptr, c.ok) << c.what;
        // A refusal must name the sheet, and a success must not mention it.
        EXPECT_EQ(cap.contains("sheet.png"), !c.ok) << c.what << ": " << cap.text();
    }
    auto sheet = ImageSheet::create(t, {{0, 0, 4, 4}, {4, 4, 4, 4}});
    console::Capture cap;
    // Frame numbers start at 1: of two frames, 2 is the last, while 0 and 3 are refused.
    EXPECT_TRUE(Image::create(sheet, 2));
    EXPECT_EQ(Image::create(sheet, 3), nullptr);
    EXPECT_EQ(Image::create(sheet, 0), nullptr);
    EXPECT_EQ(Sprite::create(sheet, 9), nullptr);
    EXPECT_EQ(Image::create(std::shared_ptr<ImageSheet>{}, 1), nullptr);
    // Four creations return null above, but three lines are expected.
    EXPECT_EQ(lines(cap), 3);
}
