// Text objects with a real CJK TrueType font, drawn off-screen; fonts and their failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <vector>

#include "platform/core/console.h"
#include "platform/core/utf8.h"
#include "platform/display/rect.h"
#include "platform/display/renderer.h"
#include "platform/display/text.h"

using namespace bm;
using namespace bm::gfx;
namespace fs = std::filesystem;

namespace {

const char* kFont = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";

struct Lit {
    int count = 0;
    int xMin = 1 << 30, yMin = 1 << 30, xMax = -1, yMax = -1;
};

// Pixels that differ from the black background.
Lit lit(Renderer& r) {
    Lit l;
    for (int y = 0; y < r.outputHeight(); ++y)
        for (int x = 0; x < r.outputWidth(); ++x)
            if ((r.pixelAt(x, y) & 0xffffff00u) != 0) {
                ++l.count;
                l.xMin = std::min(l.xMin, x);
                l.yMin = std::min(l.yMin, y);
                l.xMax = std::max(l.xMax, x);
                l.yMax = std::max(l.yMax, y);
            }
    return l;
}

// Every pixel of the last frame, row by row.
std::vector<std::uint32_t> pixels(Renderer& r) {
    std::vector<std::uint32_t> px;
    for (int y = 0; y < r.outputHeight(); ++y)
        for (int x = 0; x < r.outputWidth(); ++x)
            px.push_back(r.pixelAt(x, y));
    return px;
}

class TextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        font = fonts.load(kFont, 20);
        ASSERT_TRUE(font) << "font missing: " << kFont;
    }
    Text* add(Group& g, const std::string& s, double wrap = 0, double fixedH = 0,
              TextAlign a = TextAlign::Left) {
        Text::Options o;
        o.text = s;
        o.font = font;
        o.wrapWidth = wrap;
        o.fixedHeight = fixedH;
        o.align = a;
        auto* t = g.insert(Text::create(o));
        t->anchorX = t->anchorY = 0;
        return t;
    }
    FontCache fonts;
    std::shared_ptr<Font> font;
};

} // namespace

TEST_F(TextTest, ChineseTextDrawsItsGlyphsInItsColour) {
    auto r = Renderer::createOffscreen(160, 40);
    Group root;
    Text* t = add(root, "国");
    t->x = t->y = 4;
    t->setColor({1, 0, 0, 1});
    r->renderFrame(root);
    Lit full = lit(*r);
    EXPECT_GT(full.count, 40);
    EXPECT_GE(full.xMin, 4);
    EXPECT_GE(full.yMin, 4);
    for (int y = full.yMin; y <= full.yMax; ++y)
        for (int x = full.xMin; x <= full.xMax; ++x)
            ASSERT_EQ(r->pixelAt(x, y) & 0x00ffff00u, 0u) << "not red";

    // A real glyph, not a missing-glyph box: a one-stroke character lights far fewer pixels.
    t->setText("一");
    r->renderFrame(root);
    Lit one = lit(*r);
    EXPECT_GT(one.count, 0);
    EXPECT_LT(one.count * 3, full.count);
    EXPECT_LT(one.yMax - one.yMin, 6);

    t->setText("成语接龙");
    EXPECT_GT(t->measuredWidth(), 4 * 15);
    EXPECT_DOUBLE_EQ(t->width(), t->measuredWidth());
}

TEST_F(TextTest, SetTextRendersLazilyAndOnlyOnChange) {
    Group root;
    Text* t = add(root, "ab");
    auto first = t->rendered();
    ASSERT_TRUE(first);
    EXPECT_EQ(t->rendered(), first);
    t->setText("ab");
    EXPECT_EQ(t->rendered(), first);
    double w = t->measuredWidth();
    t->setText("abcdef");
    EXPECT_GT(t->measuredWidth(), w);
    EXPECT_NE(t->rendered(), first);

    t->setText("");
    EXPECT_EQ(t->rendered(), nullptr);
    EXPECT_DOUBLE_EQ(t->width(), 0);
    EXPECT_DOUBLE_EQ(t->height(), font->lineHeight());
    auto r = Renderer::createOffscreen(20, 20);
    r->renderFrame(root); // nothing to draw, nothing breaks
    EXPECT_EQ(lit(*r).count, 0);
    t->setText("ab\xff\xfe\xe6\x88"); // broken UTF-8 (a cut-off character) still renders
    EXPECT_GT(t->measuredWidth(), 0);
    t->setText(" "); // what an empty label shows
    EXPECT_GT(t->width(), 0);
    r->renderFrame(root);
    EXPECT_EQ(lit(*r).count, 0);
}

TEST_F(TextTest, WrapWidthBreaksLinesAndSetsTheWidth) {
    Group root;
    Text* one = add(root, "成语接龙成语接龙");
    Text* wrapped = add(root, "成语接龙成语接龙", 50);
    EXPECT_DOUBLE_EQ(wrapped->width(), 50);
    EXPECT_LE(wrapped->measuredWidth(), 50);
    EXPECT_GE(wrapped->measuredHeight(), 3 * one->measuredHeight());
    Text* lines = add(root, "a\nb");
    EXPECT_GE(lines->measuredHeight(), 2 * font->lineHeight() - 1);
}

TEST_F(TextTest, FixedHeightClipsTheTextAtTheBottomOfItsBox) {
    auto r = Renderer::createOffscreen(60, 120);
    Group root;
    Text* t = add(root, "国国国国国国国国国", 60);
    ASSERT_GT(t->measuredHeight(), 60);
    r->renderFrame(root);
    EXPECT_GT(lit(*r).yMax, 60);

    t->setFixedHeight(30);
    EXPECT_DOUBLE_EQ(t->height(), 30);
    r->renderFrame(root);
    Lit l = lit(*r);
    EXPECT_GT(l.count, 0);
    EXPECT_LT(l.yMax, 30);

    // The clip follows the box when the text is moved and scaled.
    t->y = 20;
    t->yScale = 2;
    r->renderFrame(root);
    l = lit(*r);
    EXPECT_GE(l.yMin, 20);
    EXPECT_LT(l.yMax, 80);
    EXPECT_GT(l.yMax, 60);
}

TEST_F(TextTest, AlignmentPlacesLinesInsideTheWrapWidth) {
    struct Case {
        TextAlign align;
        int minLeft, maxRight; // the lit pixels must lie in [minLeft, maxRight]
    } cases[] = {{TextAlign::Left, 0, 40}, {TextAlign::Center, 70, 130}, {TextAlign::Right, 160, 199}};
    auto r = Renderer::createOffscreen(200, 30);
    for (const auto& c : cases) {
        Group root;
        add(root, "国", 200, 0, c.align);
        r->renderFrame(root);
        Lit l = lit(*r);
        EXPECT_GE(l.xMin, c.minLeft) << int(c.align);
        EXPECT_LE(l.xMax, c.maxRight) << int(c.align);
    }
}

TEST(Fonts, CacheSharesByFileAndSize) {
    FontCache c;
    auto a = c.load(kFont, 12);
    ASSERT_TRUE(a);
    EXPECT_EQ(c.load(kFont, 12), a);
    auto b = c.load(kFont, 24);
    EXPECT_NE(b, a);
    EXPECT_GT(b->lineHeight(), a->lineHeight());
    EXPECT_EQ(c.size(), 2);
}

TEST(Fonts, EachCacheCountsTheGlyphsOfItsOwnFontsAndTheirLargerSizes) {
    FontCache a, b;
    auto r = Renderer::createOffscreen(200, 60);
    auto draw = [&](std::shared_ptr<Font> f, const std::string& s) {
        Group root;
        Text::Options o;
        o.text = s;
        o.font = std::move(f);
        root.insert(Text::create(o));
        r->renderFrame(root);
    };
    auto font = a.load(kFont, 20);
    ASSERT_TRUE(font);
    draw(font, "一二一");
    const std::size_t small = 2 * 20 * 20 * 4; // two distinct characters at 20 px
    EXPECT_EQ(a.glyphCacheBytes(), small);
    EXPECT_EQ(b.glyphCacheBytes(), 0u);
    auto big = font->larger(2);
    draw(big, "一");
    EXPECT_EQ(a.glyphCacheBytes(), small + 40 * 40 * 4);
    auto own = Font::open(kFont, 20); // a font of no cache counts against none
    draw(own, "三");
    EXPECT_EQ(a.glyphCacheBytes(), small + 40 * 40 * 4);
    big.reset(); // a closed font is forgotten
    EXPECT_EQ(a.glyphCacheBytes(), small);
}

TEST(Fonts, MissingOrDamagedFontGivesOneErrorLineNamingIt) {
    fs::path dir = fs::path(BM_TEST_BINARY_DIR) / "tmp_display" / "fonts";
    fs::create_directories(dir);
    std::string damaged = (dir / "damaged.ttf").string();
    std::ofstream(damaged, std::ios::binary) << "not a font at all, just some bytes";
    std::string missing = (dir / "missing.ttf").string();
    fs::remove(missing);

    FontCache c;
    for (const std::string& f : {missing, damaged}) {
        console::Capture cap;
        EXPECT_EQ(c.load(f, 12), nullptr);
        EXPECT_TRUE(cap.contains(f)) << cap.text();
        EXPECT_EQ(std::count(cap.text().begin(), cap.text().end(), '\n'), 1) << cap.text();
    }
    EXPECT_EQ(c.size(), 0);
    console::Capture cap;
    EXPECT_EQ(Font::open(kFont, 0), nullptr);
    EXPECT_EQ(Text::create({}), nullptr); // no font
}

TEST_F(TextTest, TextRenderedLargeAndScaledDownIsFilteredToTheDrawnSize) {
    // Labels render at ten times their size and are drawn at a tenth.
    FontCache big;
    auto f = big.load(kFont, 200);
    ASSERT_TRUE(f);
    auto r = Renderer::createOffscreen(40, 40);
    Group root;
    Text::Options o;
    o.text = "国";
    o.font = f;
    auto* t = root.insert(Text::create(o));
    t->xScale = t->yScale = 0.1;
    t->x = t->y = 20;
    r->renderFrame(root);
    Lit l = lit(*r);
    // About a 20x20 glyph centred on (20, 20).
    EXPECT_NEAR((l.xMin + l.xMax) / 2.0, 20, 3);
    EXPECT_NEAR(l.xMax - l.xMin, 18, 4);
    int bright = 0, partial = 0;
    for (int y = l.yMin; y <= l.yMax; ++y)
        for (int x = l.xMin; x <= l.xMax; ++x) {
            std::uint32_t v = r->pixelAt(x, y) >> 24;
            bright += v > 100;
            partial += v > 30 && v < 225;
        }
    EXPECT_GT(bright, 40);
    // Edges are smoothed from the large rendering, not point-sampled to hard steps.
    EXPECT_GT(partial * 3, l.count);
}

TEST_F(TextTest, AShrunkTextKeepsOnlyItsLinesColumnsAndDrawsAsBefore) {
    // Wrapped lines render as wide as the wrap width; once a text is drawn shrunk, the clear columns
    // go. Every later drawing (another shrink, full size) must match a text that never lost them.
    FontCache big;
    auto f = big.load(kFont, 100);
    ASSERT_TRUE(f);
    for (auto align : {TextAlign::Left, TextAlign::Center, TextAlign::Right}) {
        SCOPED_TRACE(int(align));
        auto make = [&](Group& root) {
            Text::Options o;
            o.text = "国\n国国";
            o.font = f;
            o.wrapWidth = 1500;
            o.align = align;
            auto* t = root.insert(Text::create(o));
            t->anchorX = t->anchorY = 0;
            t->x = 3.3; // off the pixel grid
            return t;
        };
        Group cutRoot;
        Text* cut = make(cutRoot);
        const std::size_t wide =
            std::size_t(cut->rendered()->width()) * std::size_t(cut->rendered()->height()) * 4;
        auto tenth = Renderer::createOffscreen(160, 30);
        cut->xScale = cut->yScale = 0.1;
        tenth->renderFrame(cutRoot);
        EXPECT_EQ(cut->measuredWidth(), 1500);  // the layout still sees the whole width
        EXPECT_LT(cut->pixelBytes(), wide / 4); // two short lines, not 1500 columns
        for (double scale : {0.2, 1.0}) {
            SCOPED_TRACE(scale);
            Group wholeRoot; // drawn first at this scale: made from the whole rendering
            Text* whole = make(wholeRoot);
            cut->xScale = cut->yScale = whole->xScale = whole->yScale = scale;
            auto a = Renderer::createOffscreen(1510 * scale, 260 * scale);
            auto b = Renderer::createOffscreen(1510 * scale, 260 * scale);
            a->renderFrame(cutRoot);
            b->renderFrame(wholeRoot);
            EXPECT_GT(lit(*a).count, 0);
            EXPECT_EQ(pixels(*a), pixels(*b));
        }
    }
}

TEST_F(TextTest, TextsSharingARenderingDrawAsTextsRenderedApart) {
    // An outlined label: four dark copies a unit off each way behind the main text, all ten times
    // the size and drawn at a tenth. Sharing one rendering (tinted apart at draw time) must give the
    // very pixels of five texts that render apart, through the shrunk copies, the crop, the
    // renderer's stretched copies and the letting go of the large rendering, and as the texts
    // change together or one alone.
    FontCache big;
    auto f = big.load(kFont, 200);
    ASSERT_TRUE(f);
    struct Outlined {
        Group root;
        std::vector<Text*> texts; // the four copies, then the main text
    };
    auto make = [&](Outlined& o, bool share) {
        auto bg = Rect::create(200, 80);
        bg->anchorX = bg->anchorY = 0;
        bg->fill = {0.5, 0.6, 0.7, 1};
        o.root.insert(std::move(bg));
        const double offsets[5][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}, {0, 0}};
        for (int i = 0; i < 5; ++i) {
            Text::Options to;
            to.text = "国国 国\n国";
            to.font = f;
            to.wrapWidth = 1500;
            to.align = TextAlign::Center;
            to.color = i < 4 ? Color{0, 0, 0, 0.3} : Color{1, 0.8, 0.2, 1};
            auto* t = o.root.insert(Text::create(to));
            t->xScale = t->yScale = 0.1;
            t->anchorX = t->anchorY = 0;
            t->x = 20.3 + offsets[i][0];
            t->y = 10 + offsets[i][1];
            o.texts.push_back(t);
        }
        if (share)
            for (int i = 0; i < 4; ++i)
                o.texts[std::size_t(i)]->shareRenderingWith(*o.texts[4]);
    };
    Outlined shared, apart;
    make(shared, true);
    make(apart, false);
    // Drawn at 0.15 (1.5 times a tenth): shrunk copies at a sixth, each stretched to 0.9.
    auto a = Renderer::createOffscreen(200, 80, 1.5), b = Renderer::createOffscreen(200, 80, 1.5);
    auto compare = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            a->renderFrame(shared.root);
            b->renderFrame(apart.root);
            ASSERT_EQ(pixels(*a), pixels(*b)) << "frame " << i;
        }
    };
    compare(40); // past the steady draws that let the large rendering go
    EXPECT_EQ(shared.texts[0]->rendered(), shared.texts[4]->rendered());
    std::set<const void*> counted;
    std::size_t n = 0;
    for (auto* t : shared.texts)
        n += t->pixelBytes(&counted);
    EXPECT_EQ(n, shared.texts[4]->pixelBytes()); // one rendering's pixels, counted once
    for (auto* o : {&shared, &apart})
        for (auto* t : o->texts)
            t->setText("国 国");
    compare(3);
    // The main text alone changes: the copies keep what they showed.
    shared.texts[4]->setText("国国国");
    apart.texts[4]->setText("国国国");
    compare(3);
    EXPECT_EQ(shared.texts[0]->text(), "国 国");
    EXPECT_NE(shared.texts[0]->rendered(), shared.texts[4]->rendered());
    for (auto* o : {&shared, &apart})
        for (auto* t : o->texts) {
            t->setText("国国国");
            t->xScale = t->yScale = 0.25; // another shrink: the large rendering comes back
        }
    compare(3);
    EXPECT_EQ(shared.texts[1]->rendered(), shared.texts[4]->rendered());
}

TEST_F(TextTest, ARenderingPreparedAheadIsTakenByTheFirstTextThatShowsItAndDrawsTheSame) {
    FontCache big;
    auto f = big.load(kFont, 200);
    ASSERT_TRUE(f);
    Text::Options o;
    o.text = "国 国";
    o.font = f;
    o.wrapWidth = 1500;
    o.align = TextAlign::Right;
    EXPECT_FALSE(Text::isPrepared(o));
    Text::prepare(o);
    EXPECT_TRUE(Text::isPrepared(o));
    // Another alignment, wrap width or text renders differently: not taken.
    for (auto change : std::vector<std::function<void(Text::Options&)>>{
             [](Text::Options& x) { x.align = TextAlign::Left; }, [](Text::Options& x) { x.wrapWidth = 900; },
             [](Text::Options& x) { x.text = "国"; }}) {
        auto other = o;
        change(other);
        EXPECT_FALSE(Text::isPrepared(other));
    }
    Group ahead, own, spare;
    auto place = [&](Group& g, bool fresh) {
        auto t = Text::create(o);
        if (fresh) t->setText(""), t->setText(o.text); // same options, rendered by itself
        auto* p = g.insert(std::move(t));
        p->xScale = p->yScale = 0.13;
        p->anchorX = p->anchorY = 0;
        return p;
    };
    const std::size_t taken = Text::preparedTaken();
    Text* a1 = place(ahead, false);
    const auto first = a1->rendered();
    EXPECT_EQ(Text::preparedTaken(), taken + 1);
    EXPECT_FALSE(Text::isPrepared(o)); // taken out: the list holds no large rendering it showed
    Text* a2 = place(spare, false);
    EXPECT_NE(first, a2->rendered()); // the second renders its own
    FontCache other;                  // the same face and size, nothing prepared with it
    o.font = other.load(kFont, 200);
    Text* b = place(own, true);
    EXPECT_NE(b->rendered(), a1->rendered());
    auto ra = Renderer::createOffscreen(200, 40), rb = Renderer::createOffscreen(200, 40);
    for (int i = 0; i < 16; ++i) { // enough steady draws for the fonts' hints of the size drawn
        ra->renderFrame(ahead);
        rb->renderFrame(own);
        ASSERT_EQ(pixels(*ra), pixels(*rb));
    }
    // Glyphs made ahead, a few at a time, draw as glyphs made on the spot.
    Text::Options g = o;
    g.text = "家国天下";
    g.font = f;
    EXPECT_EQ(Text::loadGlyphs(g, 0, 3), 3u);
    EXPECT_EQ(Text::loadGlyphs(g, 3, 3), 6u);
    Group warm, cold;
    for (auto [root, font] : {std::pair{&warm, f}, std::pair{&cold, other.load(kFont, 200)}}) {
        auto to = g;
        to.font = font;
        auto* t = root->insert(Text::create(to));
        t->xScale = t->yScale = 0.13;
        t->anchorX = t->anchorY = 0;
    }
    ra->renderFrame(warm);
    rb->renderFrame(cold);
    ASSERT_EQ(pixels(*ra), pixels(*rb));
    // A zoom's passing sizes leave the font's hint as it was.
    for (double z : {0.2, 0.3, 0.4, 0.5}) {
        b->xScale = b->yScale = z;
        rb->renderFrame(own);
    }
    b->xScale = b->yScale = 0.13;
    // Once the font's texts are drawn steadily shrunk, what is prepared with it keeps only the shrunk copy,
    // and draws as before; at another size the large rendering is made again.
    Group small;
    o.text = "国 国";
    Text::prepare(o);
    Text::finishPrepared();
    Text* c = place(small, false);
    c->measuredWidth();
    EXPECT_EQ(Text::preparedTaken(), taken + 2);
    EXPECT_LT(c->pixelBytes() * 10, b->pixelBytes()); // no large rendering kept
    for (int i = 0; i < 2; ++i) {
        ra->renderFrame(small);
        rb->renderFrame(own);
        ASSERT_EQ(pixels(*ra), pixels(*rb));
        c->xScale = c->yScale = b->xScale = b->yScale = 0.3;
    }
    EXPECT_EQ(c->measuredWidth(), b->measuredWidth());
    EXPECT_EQ(c->measuredHeight(), b->measuredHeight());
    // A text that keeps its large rendering (zoomed out later) keeps it from the thread as well as
    // the shrunk copy, and through steady shrunk draws; its pixels stay those of the others.
    Group kept;
    o.text = "国 国";
    o.keepLarge = true;
    Text::prepare(o);
    Text::finishPrepared();
    Text* k = place(kept, false);
    k->measuredWidth();
    EXPECT_EQ(Text::preparedTaken(), taken + 3);
    c->xScale = c->yScale = b->xScale = b->yScale = 0.13;
    for (int i = 0; i < 40; ++i) {
        ra->renderFrame(kept);
        rb->renderFrame(own);
        ASSERT_EQ(pixels(*ra), pixels(*rb)) << "frame " << i;
    }
    EXPECT_GT(k->pixelBytes(), b->pixelBytes()); // the large rendering and the shrunk copy
    o.keepLarge = false;
    // Each font keeps the latest few: many more go past its budget and the first is let go.
    FontCache fresh; // a font nothing was drawn with: its renderings are kept whole
    o.font = fresh.load(kFont, 200);
    for (int i = 0; i < 40; ++i) {
        o.text = std::string("国") + std::to_string(i);
        Text::prepare(o);
    }
    Text::finishPrepared(); // the budget counts what is rendered
    EXPECT_TRUE(Text::isPrepared(o));
    o.text = "国0";
    EXPECT_FALSE(Text::isPrepared(o));
    // A kept rendering is shown by every text that asks until its set goes, past the budget too.
    o.text = "国中";
    Text::prepare(o, 9, {false, true});
    for (int i = 0; i < 40; ++i) {
        auto more = o;
        more.text = std::string("家") + std::to_string(i);
        Text::prepare(more);
    }
    Text::finishPrepared();
    const std::size_t before = Text::preparedTaken();
    Group twice;
    Text* k1 = place(twice, false);
    Text* k2 = place(twice, false);
    EXPECT_EQ(k1->rendered(), k2->rendered());
    EXPECT_EQ(Text::preparedTaken(), before + 2);
    EXPECT_TRUE(Text::isPrepared(o));
    fresh.forgetPrepared(9);
    EXPECT_FALSE(Text::isPrepared(o));
    // A guess gone wrong: what nothing took goes at once.
    o.text = "国39";
    fresh.forgetPrepared();
    EXPECT_FALSE(Text::isPrepared(o));
}

TEST_F(TextTest, SmallTextOnADenseOutputIsRenderedAgainNotBlownUp) {
    // Blown up, every stroke edge smears over several pixels; rendered again, the edges stay one
    // pixel wide, so far fewer pixels are in-between.
    auto partialShare = [&](double scale) {
        auto r = Renderer::createOffscreen(30, 30, scale);
        Group root;
        Text* t = add(root, "国");
        t->x = t->y = 4;
        r->renderFrame(root);
        Lit l = lit(*r);
        int partial = 0;
        for (int y = l.yMin; y <= l.yMax; ++y)
            for (int x = l.xMin; x <= l.xMax; ++x) {
                std::uint32_t v = r->pixelAt(x, y) >> 24;
                partial += v > 30 && v < 225;
            }
        EXPECT_NEAR((l.xMax - l.xMin) / scale, 19, 3) << scale;
        return double(partial) / l.count;
    };
    double atOne = partialShare(1), atFour = partialShare(4);
    EXPECT_LT(atFour, atOne * 0.6) << atOne << " " << atFour;
}

TEST(TextReveal, EveryPrefixLooksAsIfRenderedOnItsOwn) {
    // Typed-out text is cut from one rendering of the whole; every prefix, on one line or wrapped,
    // in each alignment and at an output density that renders it enlarged, must match a text given
    // that prefix outright, pixel for pixel.
    const std::string ipix = std::string(BM_SOURCE_DIR) + "/res/font/IPix.ttf";
    struct Case {
        std::string font;
        std::string text;
        double wrap;
    };
    const Case cases[] = {
        {ipix, "一心一意", 0},
        {ipix, "画蛇添足，多此一举：做了多余的事，反而不恰当。", 96},
        {ipix, "Lv.3！你答对了3题，还差7题", 60},
        {kFont, "守株待兔", 0},
        {kFont, "千里之行，始于足下；不积跬步，无以至千里。", 90},
    };
    FontCache fonts;
    for (const Case& c : cases)
        for (TextAlign a : {TextAlign::Left, TextAlign::Center, TextAlign::Right})
            for (auto [scale, ahead] :
                 {std::pair{1.0, false}, std::pair{3.375, false}, std::pair{1.0, true}}) {
                auto font = fonts.load(c.font, 12);
                ASSERT_TRUE(font) << c.font;
                auto place = [&](Group& root) {
                    Text::Options o;
                    o.font = font;
                    o.wrapWidth = c.wrap;
                    o.align = a;
                    o.color = {0.1, 0.2, 0.9, 1};
                    auto* t = root.insert(Text::create(o));
                    t->anchorX = t->anchorY = 0;
                    t->x = t->y = 2;
                    return t;
                };
                // One text revealed step by step, as a bubble types it.
                auto r = Renderer::createOffscreen(120, 60, scale);
                Group root;
                auto* typed = place(root);
                // As a bubble does: the whole text measured first. Rendered and laid out for its
                // reveal on the text thread, or here.
                if (ahead) {
                    Text::Options o;
                    o.text = c.text;
                    o.font = font;
                    o.wrapWidth = c.wrap;
                    o.align = a;
                    Text::prepare(o, 0, {true, false});
                    Text::finishPrepared();
                }
                const std::size_t taken = Text::preparedTaken();
                typed->setText(c.text);
                typed->measuredWidth();
                ASSERT_EQ(Text::preparedTaken(), taken + (ahead ? 1 : 0)) << c.text << " align " << int(a);
                const auto chars = utf8::chars(c.text);
                std::string prefix;
                for (std::size_t n = 1; n <= chars.size(); ++n) {
                    prefix += chars[n - 1];
                    typed->reveal(c.text, int(n));
                    ASSERT_EQ(typed->text(), prefix);
                    r->renderFrame(root);
                    const auto got = pixels(*r);
                    // The same prefix given outright, on a renderer of its own.
                    auto r2 = Renderer::createOffscreen(120, 60, scale);
                    Group root2;
                    auto* whole = place(root2);
                    whole->setText(prefix);
                    r2->renderFrame(root2);
                    ASSERT_EQ(std::make_pair(typed->width(), typed->height()),
                              std::make_pair(whole->width(), whole->height()))
                        << prefix;
                    ASSERT_TRUE(got == pixels(*r2)) << "\"" << prefix << "\" align " << int(a) << " scale "
                                                    << scale << " font " << c.font << " ahead " << ahead;
                }
            }
}

namespace bm::gfx {
namespace {

// Enlarged renderings share a font's larger size through the font itself: another font object of
// the same file and size (another platform's cache) has its own, and a size nobody uses is closed.
TEST(Font, LargerSizesBelongToTheirFontAndAreSharedWhileUsed) {
    auto a = Font::open(kFont, 12), b = Font::open(kFont, 12);
    ASSERT_TRUE(a && b);
    auto a3 = a->larger(3);
    ASSERT_TRUE(a3);
    EXPECT_EQ(a3->size(), 36);
    EXPECT_EQ(a->larger(3), a3);
    EXPECT_NE(b->larger(3), a3);
    std::weak_ptr<Font> gone = a3;
    a3.reset();
    EXPECT_TRUE(gone.expired());
}

} // namespace
} // namespace bm::gfx
