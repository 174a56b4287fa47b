/*
 * Loads small layouts built in memory, wraps each tree in a UiProgressBar and checks what
 * setProgress does to the bar sprite and the caption. The display tree stays owned by the test's
 * root pointer, while the progress bar only refers to it, so references taken from the tree are
 * good only while root lives. Each check follows the same path: set the mode or colour flag, call
 * setProgress, then read the sprite's bounds, scale, visibility or tint and the caption's text.
 */
#include <string>

#include "src/common/tui/tui_widgets.h"
#include "src/common/widgets/ui_label.h"
#include "src/game/battle/ui_progressbar.h"
#include "tests/common/widgets2/layout_fixture.h"

namespace bm {
namespace {

using nlohmann::json;

// Tests differ in the bar's anchor and in the kind of caption, so load takes both as arguments and
// keeps the rest of the layout fixed. Both caption kinds use the id lblCaption, so a test asks for
// at most one of them.
class ProgressBarTest : public testing::LayoutWidgetsTest {
  protected:
    // A 200 x 40 group with the 164 x 12 background, the 160 x 8 bar on top and, when asked, a caption.
    std::unique_ptr<TuiElement> load(json barAnchor, bool caption, bool bitmapCaption = false) {
        json children = json::array();
        children.push_back({{"type", "sprite"},
                            {"id", "sprBG"},
                            {"image", "images/bar_progress_bg.png"},
                            {"anchor", {0.5, 0.5}},
                            {"pos", {100, 20, 0}}});
        children.push_back({{"type", "sprite"},
                            {"id", "sprBar"},
                            {"image", "images/bar_progress.png"},
                            {"anchor", barAnchor},
                            {"pos", {20, 20, 0}}});
        if (caption)
            children.push_back({{"type", "label"},
                                {"id", "lblCaption"},
                                {"text", "{1}/{2}"},
                                {"fontsize", 10},
                                {"boxsize", {100, 20, 0}},
                                {"anchor", {0.5, 0.5}},
                                {"pos", {100, 20, 0}}});
        if (bitmapCaption)
            children.push_back({{"type", "labelbmf"},
                                {"id", "lblCaption"},
                                {"text", "{1}/{2}"},
                                {"font", "font/bmf_white.fnt"},
                                {"anchor", {0.5, 0.5}},
                                {"pos", {100, 20, 0}}});
        // The same file name is written on each call, so the layout must be put in place before
        // the loadtui call that reads it.
        putLayout("pb.tui",
                  json{{"type", "group"}, {"id", "root"}, {"boxsize", {200, 40, 0}}, {"children", children}});
        return tui->loadtui("pb.tui", {}, {}, {}, true);
    }
};

TEST_F(ProgressBarTest, BarShrinksFromItsRightEndAndCaptionFollowsTheMode) {
    // current is the value clamped to 0..m: -5 gives 0 and 150 gives 100. scale is that clamped
    // value over m. The row 29 of 100 guards the percent text against truncation, since 0.29 * 100
    // in doubles falls just under 29 and would print 28%.
    struct Case {
        std::string mode;
        double v, m;
        bool visible;
        double scale, current;
        std::string caption;
    } cases[] = {
        {"value", 0, 100, false, 0, 0, "0/100"},      {"value", -5, 100, false, 0, 0, "0/100"},
        {"value", 30, 100, true, 0.3, 30, "30/100"},  {"value", 50, 100, true, 0.5, 50, "50/100"},
        {"value", 150, 100, true, 1, 100, "100/100"}, {"value", 2.5, 10, true, 0.25, 2.5, "2.5/10"},
        {"percent", 1, 3, true, 1.0 / 3, 1, "33%"},   {"percent", 29, 100, true, 0.29, 29, "29%"},
        {"percent", 100, 100, true, 1, 100, "100%"},  {"percent", 0, 100, false, 0, 0, "0%"},
    };
    auto root = load({0.5, 0.5}, true);
    ASSERT_TRUE(root);
    auto pb = UiProgressBar::create(root.get());
    ASSERT_TRUE(pb->sprBar() && pb->lblCaption() && pb->sprBG());
    EXPECT_EQ(pb->mode, "value");
    gfx::DisplayObject& bar = *pb->sprBar();
    // Both edges are read before the first setProgress, because that call moves the right one.
    const double left = bar.contentBounds().xMin, right = bar.contentBounds().xMax;
    ASSERT_DOUBLE_EQ(right - left, 160);
    auto* caption = dynamic_cast<UiLabel*>(pb->lblCaption());
    ASSERT_TRUE(caption);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode + " " + std::to_string(c.v) + " of " + std::to_string(c.m));
        // The mode goes first, since the caption is expected to match it only after the next
        // setProgress. One bar runs through all rows in order, so it must also reappear after the
        // hidden rows at 0 and -5.
        pb->mode = c.mode;
        pb->setProgress(c.v, c.m);
        EXPECT_EQ(pb->current, c.current);
        EXPECT_EQ(pb->max, c.m);
        EXPECT_EQ(bar.isVisible, c.visible);
        // A hidden bar has no required scale or position, so the 0 in those rows is not compared.
        if (c.visible) {
            EXPECT_NEAR(bar.xScale, c.scale, 1e-12);
            EXPECT_NEAR(bar.contentBounds().xMin, left, 1e-9); // the left edge stays
            // For 50 of 100 the right edge is at left + 80. The bar is anchored at its centre, so
            // scaling alone would pull the left edge in by 40; the sprite has to shift as well.
            EXPECT_NEAR(bar.contentBounds().xMax, left + 160 * c.scale, 1e-9);
        }
        EXPECT_EQ(caption->getText(), c.caption);
    }
}

TEST_F(ProgressBarTest, ACountdownBarTurnsFromGreenThroughYellowToRed) {
    auto root = load({0.5, 0.5}, false);
    ASSERT_TRUE(root);
    auto pb = UiProgressBar::create(root.get());
    gfx::DisplayObject& bar = *pb->sprBar();
    // A fraction of 0.1 is red in the table below, so this shows that the tint depends on the flag
    // and not on the value alone.
    pb->setProgress(10, 100);
    EXPECT_EQ(bar.tint.g, 1) << "an ordinary bar keeps its colours";

    pb->urgencyColours = true;
    struct Case {
        double left; // of 10 s
        const char* colour;
    } cases[] = {{10, "green"}, {5, "green"}, {3, "yellow"}, {1, "red"}, {0.4, "red"}};
    // With channels in 0..1, g - r is at most 1, so the first comparison cannot fail.
    double lastGreen = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        pb->setProgress(c.left, 10);
        const Color t = bar.tint;
        const std::string colour = c.colour;
        if (colour == "green") {
            EXPECT_LT(t.r, 0.5);
        } else if (colour == "yellow") {
            // Yellow stands for the neutral tint with all channels at 1, reached at 3 of 10.
            EXPECT_TRUE(t.r == 1 && t.g == 1 && t.b == 1);
        } else {
            EXPECT_LT(t.g, 0.5);
            EXPECT_EQ(t.r, 1);
        }
        EXPECT_LE(t.g - t.r, lastGreen); // never turns greener as time runs out
        lastGreen = t.g - t.r;
    }
    // Between the stops the colour moves gradually, with no jump.
    for (double f = 0; f < 1; f += 0.01) {
        // Compares neighbours 0.01 apart, from 0 up to about 1. Only red and green are summed;
        // blue is not checked.
        const Color a = UiProgressBar::urgencyTint(f), b = UiProgressBar::urgencyTint(f + 0.01);
        EXPECT_LT(std::abs(a.r - b.r) + std::abs(a.g - b.g), 0.1) << f;
    }
}

TEST_F(ProgressBarTest, LeftAnchoredBarKeepsItsLeftEdgeAndBitmapCaptionsFollow) {
    auto root = load({0, 0.5}, false, true);
    ASSERT_TRUE(root);
    auto pb = UiProgressBar::create(root.get());
    auto* caption = dynamic_cast<TuiLabelBMF*>(pb->lblCaption());
    ASSERT_TRUE(caption);
    gfx::DisplayObject& bar = *pb->sprBar();
    const double left = bar.contentBounds().xMin;
    pb->setProgress(40, 160);
    EXPECT_TRUE(bar.isVisible);
    EXPECT_NEAR(bar.contentBounds().xMin, left, 1e-9);
    // 40 of 160 is a quarter of the 160 wide bar, so the width equals the value.
    EXPECT_NEAR(bar.contentBounds().width(), 40, 1e-9);
    EXPECT_EQ(caption->getText(), "40/160");
    pb->mode = "percent";
    // The numbers are the same as before, so setProgress must rebuild the caption even when only
    // the mode has changed.
    pb->setProgress(40, 160);
    EXPECT_EQ(caption->getText(), "25%");

    // Without a caption the bar still moves.
    auto bare = load({0.5, 0.5}, false);
    auto plain = UiProgressBar::create(bare.get());
    EXPECT_EQ(plain->lblCaption(), nullptr);
    plain->setProgress(1, 2);
    EXPECT_EQ(plain->sprBar()->xScale, 0.5);

    // Once the tree is gone the bar only records the values.
    root.reset();
    // bar and caption point into the destroyed tree and must not be used from here on; pb itself
    // is still valid.
    pb->setProgress(10, 20);
    EXPECT_EQ(pb->current, 10);
    EXPECT_EQ(pb->sprBar(), nullptr);
}

} // namespace
} // namespace bm
