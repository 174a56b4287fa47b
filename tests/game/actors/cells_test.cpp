// Character cells and option buttons, built from the shipped layouts.
#include <gmock/gmock.h>

#include "platform/display/text.h"
#include "src/common/tui/tui_widgets.h"
#include "src/common/widgets/ui_label.h"
#include "src/game/battle/obj_letter.h"
#include "src/game/battle/obj_option.h"
#include "tests/game/actors/actors_fixture.h"

using namespace bm;
using namespace bm::game;
using bm::game::testing::ActorTest;

namespace {

UiLabel* label(ObjLetter& c) {
    return c.tui()->tui_all<UiLabel>("lblLetter");
}

// Works from the content bounds, not from x and y, which are relative to the parent and depend on
// the anchor. The result can go straight to tap().
Point centreOf(const gfx::DisplayObject& o) {
    Bounds b = o.contentBounds();
    return {(b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2};
}

} // namespace

TEST_F(ActorTest, CellShowsItsCharacterAndTakesOnePlacedCharacterOnlyWhenBlank) {
    ObjLetter* cell = put(ObjLetter::create(*tui, "龙"), 100, 100);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->letter, "龙");
    EXPECT_EQ(cell->optionLetter, "龙");
    EXPECT_FALSE(cell->isBlank);
    EXPECT_EQ(label(*cell)->getText(), "龙");
    EXPECT_TRUE(label(*cell)->isVisible);
    EXPECT_FALSE(cell->tui()->tui_all("sprWrong")->isVisible);
    EXPECT_GT(cell->boxWidth(), 0);
    EXPECT_TRUE(cell->check());

    // Never blanked: refuses, and stays right.
    EXPECT_FALSE(cell->setOptionLetter("虎"));
    // A refused character leaves the one already held in place.
    EXPECT_EQ(cell->optionLetter, "龙");

    // As the battle blanks a cell.
    cell->isBlank = true;
    cell->hideLetter();
    EXPECT_FALSE(label(*cell)->isVisible);
    EXPECT_EQ(cell->optionLetter, "");
    EXPECT_FALSE(cell->check());

    struct Step {
        const char* placed;
        bool accepted;
        const char* holds;
    };
    // The second step offers the right character and is still refused, because the cell is already
    // filled. An empty string does not erase either; only hideLetter() does.
    const Step steps[] = {{"虎", true, "虎"}, {"龙", false, "虎"}, {"", false, "虎"}};
    for (const Step& s : steps) {
        EXPECT_EQ(cell->setOptionLetter(s.placed), s.accepted) << s.placed;
        EXPECT_EQ(cell->optionLetter, s.holds);
    }
    EXPECT_TRUE(label(*cell)->isVisible);
    EXPECT_EQ(label(*cell)->getText(), "虎");
    // check() only reports; the red marking waits for setWrong().
    EXPECT_FALSE(cell->check());
    EXPECT_LT(label(*cell)->text()->color().r, 0.5) << "dark ink, not red, before the check";
    cell->setWrong();
    EXPECT_TRUE(cell->tui()->tui_all("sprWrong")->isVisible);
    // The wrong character and its frame turn red: the mark alone is easily missed.
    EXPECT_EQ(label(*cell)->text()->color().r, 0.85);
    EXPECT_EQ(label(*cell)->text()->color().g, 0);
    // Untinted green is 1, so a lower value shows that the frame was coloured as well.
    EXPECT_LT(cell->tui()->tui_all("sprCell")->tint.g, 1);

    // Erased: takes a character again, and the right one checks.
    cell->hideLetter();
    EXPECT_TRUE(cell->setOptionLetter("龙"));
    EXPECT_TRUE(cell->check());

    // Taken before clear(), which destroys the cell. After that the raw pointer must not be used,
    // while the handle can still be asked.
    gfx::Handle<> h = cell->handle();
    cell->clear();
    EXPECT_FALSE(h);
}

TEST_F(ActorTest, OptionPanelFitsItsCharacterAndTapsReachTheCallback) {
    std::vector<std::string> taps;
    ObjOption* seen = nullptr;
    ObjOption* opt = put(ObjOption::create(*tui, "马",
                                           [&](ObjOption& o, const std::string& c) {
                                               seen = &o;
                                               taps.push_back(c);
                                           }),
                         160, 400);
    ASSERT_NE(opt, nullptr);
    auto* lbl = opt->tui()->tui_all<UiLabel>("lblOption");
    auto* pnl = opt->tui()->tui_all<TuiScale9>("pnl");
    ASSERT_TRUE(lbl && pnl);
    EXPECT_EQ(lbl->getText(), "马");
    // The panel adds 16 on the left and right and 12 above and below. A label 40 wide gives a
    // panel 72 wide, placed at x = -36.
    EXPECT_DOUBLE_EQ(pnl->boxWidth, lbl->width() + 32);
    EXPECT_DOUBLE_EQ(pnl->boxHeight, lbl->height() + 24);
    EXPECT_DOUBLE_EQ(pnl->x, -pnl->boxWidth / 2);
    EXPECT_DOUBLE_EQ(pnl->y, pnl->boxHeight / 2 + 2);
    // The button covers the panel.
    Bounds pb = pnl->contentBounds(), bb = opt->tui()->tui_all("btnOption")->contentBounds();
    EXPECT_NEAR(bb.width(), pb.width(), 0.5);
    EXPECT_NEAR(bb.height(), pb.height(), 0.5);

    // Worked out once and used for all the taps below, as the option does not move in between.
    Point c = centreOf(*pnl);
    app->platform().tap(c.x, c.y);
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0], "马");
    EXPECT_EQ(seen, opt);

    // A press that slides off the button before it ends is no tap.
    app->platform().touch(c.x, c.y, gfx::TouchPhase::Began);
    // 200 in both directions is well clear of the button, so the release happens outside it.
    app->platform().touch(c.x + 200, c.y + 200, gfx::TouchPhase::Moved);
    app->platform().touch(c.x + 200, c.y + 200, gfx::TouchPhase::Ended);
    EXPECT_EQ(taps.size(), 1u);

    opt->setEnabled(false);
    EXPECT_DOUBLE_EQ(opt->alpha, ObjOption::kDisabledAlpha);
    app->platform().tap(c.x, c.y);
    // The count stays at 1 because a disabled option swallows the tap without calling back.
    // Enabling it again makes the same tap count.
    EXPECT_EQ(taps.size(), 1u);

    opt->setEnabled(true);
    EXPECT_DOUBLE_EQ(opt->alpha, 1);
    app->platform().tap(c.x, c.y);
    EXPECT_EQ(taps.size(), 2u);
}

TEST_F(ActorTest, OptionMayRemoveItselfFromItsOwnTap) {
    int calls = 0;
    ObjOption* opt = put(ObjOption::create(*tui, "鸟",
                                           [&](ObjOption& o, const std::string&) {
                                               ++calls;
                                               o.clear(); // the battle removes every option on the last pick
                                           }),
                         160, 400);
    // opt dangles after the first tap, so the handle and the centre are both fetched before it.
    gfx::Handle<> h = opt->handle();
    Point c = centreOf(*opt->tui()->tui_all("pnl"));
    app->platform().tap(c.x, c.y);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(h);
    // Taps the now empty place and runs two frames, so that anything left behind by the removed
    // option would show up as a second call.
    app->platform().tap(c.x, c.y);
    app->platform().step(2);
    EXPECT_EQ(calls, 1);
}
