/*
 * Checks bitmap fonts from descriptor text to drawn pixels. Small inline descriptors exercise the
 * parser, and a fixture writes a tiny font of solid colour blocks to a temporary folder, so that
 * each expected width and pixel row can be worked out by hand. Text objects made from that font
 * are drawn off-screen and read back as strings of colour letters. The last test loads the fonts
 * the program ships and draws them at double scale.
 */
#include "platform/bmfont/bmfont.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/core/console.h"
#include "platform/display/renderer.h"
#include "platform/display/texture.h"

namespace bm::bmfont {
namespace {

namespace fs = std::filesystem;

// Packed as 0xRRGGBBAA, the order in which fill() writes bytes and pixelAt() returns them.
constexpr std::uint32_t RED = 0xFF0000FF, GREEN = 0x00FF00FF, BLUE = 0x0000FFFF, BLACK = 0x000000FF;

TEST(BmfontParse, GoodLinesAreReadAndBadOnesSkippedWithALine) {
    const char* text =
        "info face=\"Pixel Face\" size=16 bold=0 padding=1,1,1,1 spacing=2,2\n"
        "common lineHeight=18 base=14 scaleW=256 scaleH=128 pages=1 packed=0\n"
        "page id=0 file=\"font_0.png\"\n"
        "chars count=4\n"
        "char id=65 x=1 y=2 width=10 height=12 xoffset=-1 yoffset=3 xadvance=9 page=0 chnl=15\n"
        "char id=66 y=2 width=10 height=12 xadvance=9\n"      // 6: no x
        "char id=67 x=1a y=2 width=10 height=12 xadvance=9\n" // 7: bad number
        "char id=68 x=3 y=4 width=5 height=6 xadvance=7\r\n"  // CRLF is fine
        "glyph id=69\n"                                       // 9: unknown tag
        "page id=1 file=\"broken\n"                           // 10: open quote
        "kernings count=2\n"
        "kerning first=65 second=68 amount=-2\n"
        "kerning first=65 second=66\n" // 13: no amount
        "\n";
    // Has to exist before the parse, because the messages it is searched for are written during
    // it.
    console::Capture cap;
    auto d = parseDescriptor(text, "t.fnt");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->face, "Pixel Face");
    EXPECT_EQ(d->size, 16);
    EXPECT_EQ(d->lineHeight, 18);
    EXPECT_EQ(d->base, 14);
    EXPECT_EQ(d->scaleW, 256);
    // Page 1 is missing because its quote never closes; the line is dropped whole and no partial
    // file name is kept.
    EXPECT_EQ(d->pages, (std::map<int, std::string>{{0, "font_0.png"}}));
    // Only 65 and 68 survive. The declared count of 4 is not held against the file: it adds
    // nothing to badLines.
    ASSERT_EQ(d->chars.size(), 2u);
    const Glyph& a = d->chars.at(65);
    EXPECT_EQ(std::vector<int>({a.x, a.y, a.width, a.height, a.xoffset, a.yoffset, a.xadvance}),
              std::vector<int>({1, 2, 10, 12, -1, 3, 9}));
    EXPECT_EQ(d->chars.at(68).xadvance, 7);
    EXPECT_EQ(d->kerning.size(), 1u);
    EXPECT_EQ(d->kerning.at({65, 68}), -2);
    EXPECT_EQ(d->badLines, 5);
    for (const char* where : {"t.fnt:6:", "t.fnt:7:", "t.fnt:9:", "t.fnt:10:", "t.fnt:13:"})
        EXPECT_TRUE(cap.contains(where)) << where << "\n" << cap.text();

    // Skipping bad lines has a limit: text with nothing usable in it gives no descriptor at all.
    EXPECT_FALSE(parseDescriptor("nothing here\n", "x"));
    EXPECT_FALSE(parseDescriptor("", "x"));
}

// A 16 x 8 page: 'A' red 4 x 6, 'B' green 4 x 6, '中' blue 6 x 6; kerning A-B of -1.
class TinyFont : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        // mkdtemp() replaces the XXXXXX in place, so it needs a writable string and not a
        // temporary or a literal.
        std::string tmpl = (fs::temp_directory_path() / "bm-bmfont-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        // Zeroed bytes are transparent, which leaves rows 6 and 7 and the last two columns of the
        // page empty.
        std::vector<std::uint8_t> px(16 * 8 * 4, 0);
        // Writes a block six rows high, top byte of the colour first. For fill(4, 4, GREEN), pixel
        // (4, 0) starts at byte (0 * 16 + 4) * 4 = 16 and receives 00 FF 00 FF.
        auto fill = [&](int x0, int w, std::uint32_t c) {
            for (int y = 0; y < 6; ++y)
                for (int x = x0; x < x0 + w; ++x)
                    for (int k = 0; k < 4; ++k)
                        px[size_t((y * 16 + x) * 4 + k)] = std::uint8_t(c >> (24 - 8 * k));
        };
        fill(0, 4, RED);
        fill(4, 4, GREEN);
        fill(8, 6, BLUE);
        ASSERT_TRUE(gfx::Texture::fromRGBA(16, 8, px.data())->savePNG((dir / "tiny_0.png").string()));
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a test loads it.
        std::ofstream(dir / "tiny.fnt")
            << "info face=\"Tiny\" size=6\n"
               "common lineHeight=8 base=7 scaleW=16 scaleH=8 pages=1\n"
               "page id=0 file=\"tiny_0.png\"\n"
               "chars count=3\n"
               "char id=65 x=0 y=0 width=4 height=6 xoffset=0 yoffset=1 xadvance=5 page=0\n"
               "char id=66 x=4 y=0 width=4 height=6 xoffset=0 yoffset=1 xadvance=5 page=0\n"
               "char id=20013 x=8 y=0 width=6 height=6 xoffset=0 yoffset=1 xadvance=7 page=0\n"
               "kerning first=65 second=66 amount=-1\n";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Loads from disk on every call, so tests can ask for different space widths without sharing a
    // font.
    std::shared_ptr<BitmapFont> font(int space = BitmapFont::kDefaultSpaceWidth) {
        auto f = BitmapFont::load((dir / "tiny.fnt").string(), space);
        EXPECT_TRUE(f);
        return f;
    }

    // Renders the text with its top-left at (0, 0) and returns the colour runs of pixel row y.
    static std::string row(const BitmapText& t, int y, int width = 24) {
        auto r = gfx::Renderer::createOffscreen(width, 20);
        auto g = std::make_unique<gfx::Group>();
        r->renderFrame(t);
        std::string out;
        for (int x = 0; x < width; ++x) {
            std::uint32_t p = r->pixelAt(x, y);
            // A blended or shifted edge matches none of the four colours and becomes '?', so the
            // string comparison also catches glyphs that are not placed on whole pixels.
            out += p == RED ? 'r' : p == GREEN ? 'g' : p == BLUE ? 'b' : p == BLACK ? '.' : '?';
        }
        return out;
    }
};

// Kerning belongs to an ordered pair: "AB" is 5 - 1 + 5 = 9 but "BA" is 5 + 5 = 10. In "A B" the
// space separates the pair, giving 5 + 8 + 5 = 18. The font has no é, which adds nothing to the 5
// of the A.
TEST_F(TinyFont, LineWidthsUseAdvancesKerningAndTheSpaceWidth) {
    auto f = font();
    struct Case {
        const char* text;
        double width;
    };
    for (auto c :
         {Case{"AB", 9}, Case{"BA", 10}, Case{"A B", 18}, Case{"A中", 12}, Case{"A\xC3\xA9", 5}, Case{"", 0}})
        EXPECT_EQ(f->lineWidth(c.text), c.width) << c.text;
    EXPECT_EQ(font(3)->lineWidth("A B"), 13);
    EXPECT_EQ(f->spaceWidth(), 8);
}

TEST_F(TinyFont, GlyphPixelsComeFromThePage) {
    auto t = BitmapText::create(font(), "AB A", Align::Left);
    // Anchors of 0 put the block's top-left corner at the object's position, so that pixel columns
    // equal text offsets.
    t->anchorX = 0;
    t->anchorY = 0;
    EXPECT_EQ(t->width(), 22);
    EXPECT_EQ(t->height(), 8);
    // yoffset 1: row 0 is empty, rows 1..6 hold the glyphs; B is kerned one unit closer.
    EXPECT_EQ(row(*t, 0), "........................");
    // B starts at 5 - 1 = 4; the second A starts at 4 + 5 + 8 = 17, after B's advance and the
    // space.
    EXPECT_EQ(row(*t, 3), "rrrrgggg.........rrrr...");
    EXPECT_EQ(row(*t, 6), "rrrrgggg.........rrrr...");
    EXPECT_EQ(row(*t, 7), "........................");
}

TEST_F(TinyFont, LinesAlignWithinTheBlockAndWrap) {
    auto t = BitmapText::create(font(), "AB\nA", Align::Center);
    t->anchorX = 0;
    t->anchorY = 0;
    EXPECT_EQ(t->textWidth(), 9);
    EXPECT_EQ(t->height(), 16);
    // Row 12 crosses the second line, which starts at 8. That line is 5 wide in a block of 9, so
    // centring moves it by (9 - 5) / 2 = 2 and right alignment by 4.
    EXPECT_EQ(row(*t, 12), "..rrrr..................");
    t->setAlign(Align::Right);
    EXPECT_EQ(row(*t, 12), "....rrrr................");

    struct Case {
        const char* text;
        double wrap;
        std::vector<std::string> lines;
    };
    // "AA AA" measures 10 + 8 + 10 = 28: at 12 it breaks at the space, which is dropped, and at 30
    // it fits. Text without spaces breaks between characters: two 中 take 14 of 15, and "AA" fills
    // 10 exactly, so a line may be as wide as the limit. A width of 0 turns wrapping off and
    // leaves the explicit line breaks, empty line included.
    for (const auto& c :
         {Case{"AA AA", 12, {"AA", "AA"}}, Case{"AA AA", 30, {"AA AA"}}, Case{"中中中", 15, {"中中", "中"}},
          Case{"AAAA", 10, {"AA", "AA"}}, Case{"A\n\nB", 0, {"A", "", "B"}}}) {
        auto w = BitmapText::create(font(), c.text);
        w->setWrapWidth(c.wrap);
        EXPECT_EQ(w->lines(), c.lines) << c.text;
    }

    // A wrap width wider than the text leaves the block as wide as its widest line: the glyphs
    // stay where the anchor puts the block instead of moving half the unused width along.
    auto wrapped = BitmapText::create(font(), "AB", Align::Center);
    wrapped->anchorX = 0;
    wrapped->anchorY = 0;
    wrapped->setWrapWidth(200);
    EXPECT_EQ(wrapped->width(), 9);
    EXPECT_EQ(row(*wrapped, 3), "rrrrgggg................");
}

TEST_F(TinyFont, RegistryLoadsEachNameOnce) {
    FontRegistry reg;
    console::Capture cap;
    // A failed load leaves no entry behind, as find() and size() confirm below.
    EXPECT_EQ(reg.registerFont("gone", (dir / "none.fnt").string()), nullptr);
    EXPECT_TRUE(cap.contains("none.fnt"));
    auto a = reg.registerFont("tiny", (dir / "tiny.fnt").string());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->spaceWidth(), 8);
    // A name already registered returns the font it has, whatever path comes with it.
    EXPECT_EQ(reg.registerFont("tiny", "/elsewhere.fnt"), a);
    EXPECT_EQ(reg.find("tiny"), a);
    EXPECT_EQ(reg.find("gone"), nullptr);
    EXPECT_EQ(reg.size(), 1);

    // The descriptor still parses here, but a font without its page image is refused as a whole.
    fs::remove(dir / "tiny_0.png");
    EXPECT_EQ(BitmapFont::load((dir / "tiny.fnt").string()), nullptr); // its page is gone
}

TEST_F(TinyFont, PageFilesOutsideTheFontsFolderAreRefused) {
    fs::create_directories(dir / "sub");
    fs::copy_file(dir / "tiny_0.png", dir / "sub" / "p.png");
    // A valid image placed outside on purpose: if it is refused, the reason is its location and
    // not a missing or broken file.
    fs::copy_file(dir / "tiny_0.png", dir.parent_path() / (dir.filename().string() + "-outside.png"),
                  fs::copy_options::overwrite_existing);
    const std::string outside = "../" + dir.filename().string() + "-outside.png";
    struct Case {
        std::string file;
        bool loads;
    };
    // The path is judged by where it leads: a subfolder is fine, while "sub/../../x.png" first
    // goes down and then climbs out. Absolute paths are refused even when they point into the
    // font's own folder.
    for (const Case& c : {Case{"sub/p.png", true}, Case{"/etc/passwd", false}, Case{outside, false},
                          Case{"sub/../../x.png", false}, Case{(dir / "tiny_0.png").string(), false}}) {
        std::ofstream(dir / "paged.fnt") << "common lineHeight=8 base=7 scaleW=16 scaleH=8 pages=1\n"
                                            "page id=0 file=\""
                                         << c.file << "\"\nchar id=65 x=0 y=0 width=4 height=6 xadvance=5\n";
        console::Capture cap;
        EXPECT_EQ(BitmapFont::load((dir / "paged.fnt").string()) != nullptr, c.loads) << c.file;
        if (!c.loads) {
            EXPECT_TRUE(cap.contains("outside the font's folder")) << cap.text();
        }
    }
    // This copy lies beside the fixture's folder, out of reach of TearDown().
    fs::remove(dir.parent_path() / (dir.filename().string() + "-outside.png"));
}

TEST(ShippedBitmapFonts, ParseCleanlyAndDrawDigits) {
    for (const char* name : {"bmf_white", "bmf_gold"}) {
        console::Capture cap;
        auto f = BitmapFont::load(std::string(BM_SOURCE_DIR) + "/res/font/" + name + ".fnt");
        ASSERT_TRUE(f) << name;
        // The parser tolerates bad lines, so a successful load alone would not reveal a damaged
        // descriptor.
        EXPECT_EQ(f->descriptor().badLines, 0) << cap.text();
        for (char c = '0'; c <= '9'; ++c)
            EXPECT_TRUE(f->glyph(c)) << name << " " << c;
        auto t = BitmapText::create(f, "Lv 12 / 30");
        t->x = 60;
        t->y = 12;
        // Scale 2 makes the 120 x 24 frame 240 x 48 pixels, the bounds of the loops below.
        auto r = gfx::Renderer::createOffscreen(120, 24, 2);
        r->renderFrame(*t, std::string(BM_TEST_BINARY_DIR) + "/bmfont_" + name + ".png");
        int lit = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 240; ++x)
                if ((r->pixelAt(x, y) & 0xFFFFFF00u) != 0) ++lit;
        EXPECT_GT(lit, 100) << name;
    }
}

} // namespace
} // namespace bm::bmfont
