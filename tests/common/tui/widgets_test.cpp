// Nine-slice panels, rectangles and text labels built from layouts.
#include "platform/display/image.h"
#include "platform/display/rect.h"
#include "platform/display/text.h"
#include "tests/common/tui/tui_fixture.h"

namespace bm {
namespace {

using nlohmann::json;
using testing::XY;

// Tests write a small layout as JSON, load it through the fixture's loader and inspect the widgets
// that come out. tree_ owns the tree that loadLabel loaded last.
class WidgetsTest : public testing::TuiTest {
  protected:
    // The base SetUp builds the loader first. The 30 x 30 image is the source for the panel
    // arithmetic below, so changing its size changes the expected pieces.
    void SetUp() override {
        TuiTest::SetUp();
        useShipped("font/IPix.ttf");
        putPng("images/p.png", 30, 30);
    }
    // The 200 x 200 group gives children a known parent: percentages and upward layout positions
    // are worked out against it.
    json root(std::vector<json> children) {
        return {{"type", "group"}, {"id", "root"}, {"boxsize", {200, 200, 0}}, {"children", children}};
    }
    // Keys in extra replace the defaults whole. A null value stays in the layout as null instead
    // of removing the key, which the null font and null halign cases rely on.
    json label(json extra = json::object()) {
        json l = {{"type", "label"},         {"id", "lbl"},    {"boxsize", {100, 30, 0}}, {"anchor", {0, 0}},
                  {"font", "font/IPix.ttf"}, {"text", "hello"}};
        l.update(extra);
        return l;
    }
    // Returns null when the layout does not load. Loading again replaces tree_ and destroys the
    // previous tree, so a label pointer from an earlier call must not be used afterwards.
    UiLabel* loadLabel(json extra = json::object()) {
        tree_ = loadJson(root({label(extra)}));
        return tree_ ? tree_->tui_all<UiLabel>("lbl") : nullptr;
    }
    std::unique_ptr<TuiElement> tree_;
};

TEST_F(WidgetsTest, NineSlicePanelSizesAndPieces) {
    struct Case {
        json box;
        json insets;
        double w, h, L, R, T, B;
    };
    // A 5 x 5 box grows to 20 x 20, because the corners need 10 + 10 each way. Where an inset is
    // not given it is 10 for this image. In the last case the third box value is 1, and 50, 50
    // comes out as 100 x 100, half of the 200 x 200 root.
    for (const auto& c : {Case{{5, 5, 0}, json::object(), 20, 20, 10, 10, 10, 10},
                          Case{{100, 60, 0}, json::object(), 100, 60, 10, 10, 10, 10},
                          Case{{100, 60, 0}, {{"insetleft", 4}, {"insetbottom", 6}}, 100, 60, 4, 10, 10, 6},
                          Case{{50, 50, 1}, json::object(), 100, 100, 10, 10, 10, 10}}) {
        json p = {{"type", "scale9sprite"}, {"id", "pnl"},      {"image", {"", "images/p.png"}},
                  {"imagesize", {30, 30}},  {"boxsize", c.box}, {"pos", {10, 10, 0}}};
        p.update(c.insets);
        auto t = loadJson(root({p}));
        auto* pnl = t->tui_all<TuiScale9>("pnl");
        ASSERT_TRUE(pnl) << c.box;
        EXPECT_EQ(XY(pnl->boxWidth, pnl->boxHeight), XY(c.w, c.h)) << c.box;
        // The panel's bottom-left corner is on the element's position.
        Bounds b = pnl->contentBounds();
        // Layout y runs up from the bottom and content y runs down, so position 10 lands at 200 -
        // 10 = 190.
        EXPECT_EQ(XY(b.xMin, b.yMax), XY(10, 190)) << c.box;
        EXPECT_EQ(XY(b.width(), b.height()), XY(c.w, c.h)) << c.box;
        EXPECT_EQ(XY(pnl->obj_tl()->width(), pnl->obj_tl()->height()), XY(c.L, c.T));
        EXPECT_EQ(XY(pnl->obj_cc()->width(), pnl->obj_cc()->height()), XY(c.w - c.L - c.R, c.h - c.T - c.B));
        EXPECT_EQ(XY(pnl->obj_br()->width(), pnl->obj_br()->height()), XY(c.R, c.B));
        // The frame is measured in image pixels, not panel size. With insets left 4 and bottom 6
        // the centre starts at (4, 10) and is 30 - 4 - 10 = 16 wide and 30 - 10 - 6 = 14 high.
        const gfx::SheetFrame& centre = pnl->obj_cc()->sheet()->frame(pnl->obj_cc()->frame());
        EXPECT_EQ((std::array{centre.x, centre.y, centre.width, centre.height}),
                  (std::array{int(c.L), int(c.T), int(30 - c.L - c.R), int(30 - c.T - c.B)}));
    }
}

TEST_F(WidgetsTest, NineSlicePanelFollowsItsAnchorWhenResized) {
    json p = {{"type", "scale9sprite"},        {"id", "pnl"},
              {"image", {"", "images/p.png"}}, {"imagesize", {30, 30}},
              {"boxsize", {40, 40, 0}},        {"pos", {100, 100, 0}},
              {"anchor", {0.5, 0.5}}};
    auto t = loadJson(root({p}));
    auto* pnl = t->tui_all<TuiScale9>("pnl");
    pnl->setBoxSize(120, 5);
    Bounds b = pnl->contentBounds();
    // The centre stays at (100, 100). Width 120 spans 40 to 160. The requested height 5 is raised
    // to the corners' 20, spanning 90 to 110.
    EXPECT_EQ((std::array{b.xMin, b.yMin, b.xMax, b.yMax}), (std::array{40.0, 90.0, 160.0, 110.0}));
    EXPECT_EQ(tui->tui_contentSize(pnl), XY(40, 40)); // the layout box stays
}

TEST_F(WidgetsTest, RectangleTakesTheFileColour) {
    auto t =
        loadJson(root({{{"type", "rect"}, {"id", "r"}, {"boxsize", {10, 10, 0}}, {"color", {255, 0, 51}}}}));
    auto* r = dynamic_cast<gfx::Rect*>(t->tui_all<TuiRect>("r")->rect());
    ASSERT_TRUE(r);
    // File colours run from 0 to 255: 51 / 255 = 0.2. Alpha is 1 when the file gives three values.
    EXPECT_EQ((std::array{r->fill.r, r->fill.g, r->fill.b, r->fill.a}), (std::array{1.0, 0.0, 0.2, 1.0}));
}

TEST_F(WidgetsTest, LabelTextIsSuperSampled) {
    auto* l = loadLabel({{"fontsize", 16}, {"anchor", {0.5, 0.25}}, {"wrap", true}, {"color", {255, 0, 0}}});
    ASSERT_TRUE(l);
    gfx::Text* t = l->text();
    // Text is drawn ten times larger and scaled by 0.1, so size 16 becomes 160 and the 100 x 30
    // box becomes 1000 x 300. The vertical anchor flips with the axis: 1 - 0.25 = 0.75.
    EXPECT_EQ(t->font()->size(), 160);
    EXPECT_EQ(t->xScale, 0.1);
    EXPECT_EQ(t->wrapWidth(), 1000);
    EXPECT_EQ(t->fixedHeight(), 300);
    EXPECT_EQ(XY(t->anchorX, t->anchorY), XY(0.5, 0.75));
    EXPECT_EQ((std::array{t->color().r, t->color().a}), (std::array{1.0, 1.0}));
    EXPECT_TRUE(t->font()->file().ends_with("IPix.ttf"));

    // A font size that is not a number falls back to 20, drawn at 200. A zero box leaves the text
    // without a wrap width or fixed height.
    auto* plain = loadLabel({{"fontsize", "big"}, {"boxsize", {0, 0, 0}}});
    EXPECT_EQ(plain->text()->font()->size(), 200);
    EXPECT_EQ(plain->text()->wrapWidth(), 0);
    EXPECT_EQ(plain->text()->fixedHeight(), 0);
}

TEST_F(WidgetsTest, LabelAlignmentAndDefaults) {
    struct Case {
        json halign;
        gfx::TextAlign align;
    };
    // Alignment is accepted as a number or a word, and null gives the centred default.
    for (const auto& c :
         {Case{0, gfx::TextAlign::Left}, Case{1, gfx::TextAlign::Center}, Case{2, gfx::TextAlign::Right},
          Case{"right", gfx::TextAlign::Right}, Case{nullptr, gfx::TextAlign::Center}}) {
        auto* l = loadLabel({{"halign", c.halign}});
        EXPECT_EQ(l->text()->align(), c.align) << c.halign;
    }
    // Empty text is held as one space, and getText returns that space.
    auto* empty = loadLabel({{"text", ""}});
    EXPECT_EQ(empty->getText(), " ");
    // No font anywhere: the system font.
    auto* noFont = loadLabel({{"font", nullptr}});
    EXPECT_EQ(noFont->text()->font()->file(), tui->systemFont);
}

TEST_F(WidgetsTest, ConfiguredLanguageFontComesFirst) {
    auto doc = json::parse(
        R"({"zh_font": {"type": "string", "default": "font/IPix.ttf", "apple": "", "google": ""}})");
    // The loader holds a raw pointer to the configuration, so it has to be rebuilt after the
    // replacement. The fixture reports "zh" as the language, which matches the zh_font key.
    cfg = std::make_unique<Cfg>(doc, "Linux");
    makeTui(false);
    auto* l = loadLabel({{"font", "font/missing.ttf"}});
    EXPECT_TRUE(l->text()->font()->file().ends_with("IPix.ttf"));
}

TEST_F(WidgetsTest, SetTextParamsStartsFromTheTemplate) {
    auto* l = loadLabel({{"text", "{1} of {2}, {1}!"}, {"stroke", true}});
    // Parameters fill the layout's original text, not the last result, so a second call still
    // finds its placeholders. A missing or empty value leaves its placeholder standing.
    EXPECT_EQ(l->setTextParams({3, 10}), "3 of 10, 3!");
    EXPECT_EQ(l->setTextParams({4}), "4 of {2}, 4!");
    EXPECT_EQ(l->setTextParams({Value{}, "x"}), "{1} of x, {1}!");
    EXPECT_EQ(l->getText(), "{1} of x, {1}!");
    EXPECT_EQ(l->data.text, "{1} of {2}, {1}!");
    // The digits in braces are read as one number: {12} takes the twelfth value, "z", and {1} the
    // first, giving "z1".
    EXPECT_EQ(fillTextParams("{12}{1}", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, "z", "13"}), "z1");
}

TEST_F(WidgetsTest, StrokeCopiesFollowTheText) {
    auto* l = loadLabel({{"stroke", true}});
    ASSERT_EQ(l->strokeCount(), 4);
    ASSERT_EQ(l->numChildren(), 5);
    EXPECT_EQ(l->child(4), l->text()); // the main text is in front
    std::vector<XY> offsets;
    for (int i = 0; i < 4; ++i) {
        auto* copy = dynamic_cast<gfx::Text*>(l->child(i));
        offsets.emplace_back(copy->x, copy->y);
        EXPECT_EQ(copy->color().a, 0.3);
        EXPECT_EQ(copy->color().r, 0);
    }
    // One copy lies one unit to the left, above, right and below, in child order. They come before
    // the main text so that it covers them.
    EXPECT_EQ(offsets, (std::vector<XY>{{-1, 0}, {0, -1}, {1, 0}, {0, 1}}));
    l->setText("changed");
    EXPECT_EQ(dynamic_cast<gfx::Text*>(l->child(2))->text(), "changed");
    // The copies show the main text's coverage: one rendering for all five.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(dynamic_cast<gfx::Text*>(l->child(i))->rendered(), l->text()->rendered()) << i;
    // Recolouring touches the main text and leaves the outline black.
    l->setColor(0, 1, 0);
    EXPECT_EQ(dynamic_cast<gfx::Text*>(l->child(2))->color().g, 0);
    l->clearStroke();
    EXPECT_EQ(l->numChildren(), 1);
    // clear() removes the main text too, so getText has nothing to return but an empty string.
    l->clear();
    EXPECT_EQ(l->numChildren(), 0);
    EXPECT_EQ(l->getText(), "");
}

TEST_F(WidgetsTest, LocalisedStringUnderTheFullIdWins) {
    // The key is the layout name without its extension followed by the ids down to the label:
    // t.tui, root, lbl.
    lang.strings["t.root.lbl"] = "第{1}关";
    auto* l = loadLabel({{"text", "file text"}});
    EXPECT_EQ(l->getText(), "第{1}关");
    // The localised string also becomes the template for parameters, replacing the file's text
    // there as well.
    EXPECT_EQ(l->setTextParams({3}), "第3关");
    lang.strings.clear();
    EXPECT_EQ(loadLabel({{"text", "file text"}})->getText(), "file text");
}

} // namespace
} // namespace bm
