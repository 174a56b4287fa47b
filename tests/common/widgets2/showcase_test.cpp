// All four widgets on one headless screen, written to widgets2_showcase.png in the build folder.
#include <string>

#include "platform/display/rect.h"
#include "platform/display/texture.h"
#include "src/common/widgets/mgr_msgbox.h"
#include "src/common/widgets/ui_customlist.h"
#include "src/common/widgets/ui_label.h"
#include "src/common/widgets/ui_talk.h"
#include "src/game/battle/ui_progressbar.h"
#include "tests/common/widgets2/layout_fixture.h"

namespace bm {
namespace {

using nlohmann::json;

class ShowcaseTest : public testing::LayoutWidgetsTest {};

// Builds the whole scene before any frame runs, so the typing time is counted from one known
// point. One picture is taken without the message box and one with it, and the same pixel is
// compared in both.
TEST_F(ShowcaseTest, BubbleBarListAndMessageBoxOnOneScreen) {
    gfx::Group& scene = platform->sceneLayer();
    // Placed at the middle of the 320 x 480 screen to give the sampled pixel a known colour. No
    // channel is near 0, so halving it is a change well beyond the tolerance used at the end.
    auto bg = gfx::Rect::create(320, 480);
    bg->fill = {0.35, 0.55, 0.75, 1};
    bg->x = 160;
    bg->y = 240;
    scene.insert(std::move(bg));

    // Timer bar at 30 %.
    putLayout("bar.tui", json{{"type", "group"},
                              {"id", "root"},
                              {"boxsize", {320, 40, 0}},
                              {"children",
                               {{{"type", "sprite"},
                                 {"id", "sprBG"},
                                 {"image", "images/bar_timer_bg.png"},
                                 {"anchor", {0.5, 0.5}},
                                 {"pos", {160, 20, 0}}},
                                {{"type", "sprite"},
                                 {"id", "sprBar"},
                                 {"image", "images/bar_timer.png"},
                                 {"anchor", {0.5, 0.5}},
                                 {"pos", {160, 20, 0}}}}}});
    // The scene takes ownership here; the returned pointer is only for positioning the group and
    // creating the progress bar.
    TuiElement* bar = tui::insert(scene, tui->loadtui("bar.tui"));
    ASSERT_TRUE(bar);
    bar->obj().y = 70;
    auto pb = UiProgressBar::create(bar);
    pb->setProgress(3, 10);

    // A bubble halfway through typing.
    TalkOptions to;
    to.text = "胸有成竹，稳操胜券";
    to.bgPng = "res/images/pnl_white.png";
    to.pointingPng = "res/images/pnl_white_point.png";
    to.font = "res/font/IPix.ttf";
    to.fontSize = 12;
    to.fontColor = std::vector<double>{0, 0, 0, 255};
    to.offx = 10;
    auto talk = UiTalk::create({te, res, tree.fs(), fonts, &audio, ""}, to);
    ASSERT_TRUE(talk);
    talk->x = 90;
    talk->y = 150;
    // The move leaves talk empty, so later steps go through bubble.
    UiTalk* bubble = scene.insert(std::move(talk));
    // Typing shows the first character at once and one more every 100 ms.
    bubble->start(100);

    // A list whose content runs past its bottom edge, so the arrow shows.
    putLayout("row.tui", json{{"type", "group"},
                              {"id", "root"},
                              {"boxsize", {200, 36, 0}},
                              {"children",
                               {{{"type", "scale9sprite"},
                                 {"id", "pnlRow"},
                                 {"image", {"", "images/pnl_paper.png"}},
                                 {"imagesize", {30, 30}},
                                 {"boxsize", {196, 32, 0}},
                                 {"pos", {2, 2, 0}}},
                                {{"type", "label"},
                                 {"id", "lblRow"},
                                 {"text", " "},
                                 {"font", "font/IPix.ttf"},
                                 {"fontsize", 12},
                                 {"color", {80, 50, 30, 255}},
                                 {"boxsize", {180, 16, 0}},
                                 {"anchor", {0.5, 0.5}},
                                 {"pos", {100, 18, 0}}}}}});
    CustomListOptions lo;
    // Six rows of the 36 high layout make 216, more than the 150 of this rectangle, which is what
    // makes the arrow appear.
    lo.rect = {0, 0, 200, 150};
    lo.hideBackground = true;
    lo.hideScrollBar = true;
    lo.isBounceEnabled = true;
    lo.arrowfile = "images/down_arrow.png";
    // Called to build a row for an item. It returns null when the layout does not load; otherwise
    // ownership of the row passes to the caller.
    lo.onItemCreate = [this](UiCustomList&, int, ListItem& item) -> std::unique_ptr<gfx::DisplayObject> {
        auto row = tui->loadtui("row.tui", {}, 200, 36, true);
        if (!row) return nullptr;
        // any_cast throws unless the item holds exactly a std::string, so the rows below are added
        // as std::string and not as const char*.
        if (auto* l = row->tui_all<UiLabel>("lblRow")) l->setText(std::any_cast<std::string>(item.data));
        return tui::toDisplay(std::move(row));
    };
    lo.onItemAdded = [](UiCustomList&, gfx::DisplayObject& o, int, ListItem&) {
        // Shifts the row by half its 200 x 36 size, left by 100 and down by 18.
        o.x -= 100;
        o.y += 18;
    };
    auto list = UiCustomList::create({*platform, te, res}, std::move(lo));
    list->x = 160;
    list->y = 330;
    UiCustomList* rows = scene.insert(std::move(list));
    for (const char* s : {"一心一意", "画龙点睛", "守株待兔", "亡羊补牢", "对牛弹琴", "马到成功"})
        rows->add(std::string(s));
    // No frame has run since the rows were added, so add itself must have updated the arrow.
    EXPECT_TRUE(rows->arrowSprite->isVisible);

    // At 60 frames a second 450 ms is 27 frames, and 1 + floor(450 / 100) gives 5 of the 9
    // characters, so the bubble is caught in mid-typing.
    advance(450); // the bubble shows five characters
    EXPECT_EQ(bubble->lastTextCount, 5);
    // This baseline has to be saved before the box is shown, as the later picture is measured
    // against it.
    const std::string before = shot("widgets2_showcase_undimmed.png");
    ASSERT_TRUE(platform->screenshot(before));

    MgrMsgbox boxes({*platform, *tui, te, &audio});
    MsgBoxOptions mo;
    mo.msg = "确定要重新开始游戏吗？所有进度将被清除。";
    // The test presses no button, so neither callback's result matters to the pictures.
    mo.onOk = [](bool) { return false; };
    mo.onCancel = [](bool) {};
    // Copies the shipped layout into the temporary tree, which must happen before show looks it up
    // by name.
    useLayout("pop_msgbox.tui", true);
    ASSERT_TRUE(boxes.show("pop_msgbox.tui", mo));
    advance(250);
    const std::string after = shot("widgets2_showcase.png");
    ASSERT_TRUE(platform->screenshot(after));

    // Outside the box the screen is dimmed to half its brightness.
    auto a = gfx::Texture::loadFile(before), b = gfx::Texture::loadFile(after);
    ASSERT_TRUE(a && b);
    // A point near the lower left corner, away from the bar, the bubble and the list, so the plain
    // background is measured.
    const std::uint32_t pa = a->pixel(5, 470), pb2 = b->pixel(5, 470);
    // Compares the upper three bytes one by one and leaves out the lowest. A channel filled with
    // 0.35 is about 89 of 255 before and should be about 45 after, give or take 2.
    for (int shift : {24, 16, 8})
        EXPECT_NEAR(double((pb2 >> shift) & 0xFF), ((pa >> shift) & 0xFF) * 0.5, 2) << shift;
}

} // namespace
} // namespace bm
