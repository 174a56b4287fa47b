/*
 * Exercises the message box manager and its boxes with simulated touches and a stepped clock.
 * show() loads a layout, fills in texts and visible buttons from the options and puts the box on a
 * stack. After the fade-in a press reaches onOk or onCancel, and the result of onOk decides
 * whether the box stays. A closing box leaves the stack at once but remains on screen until its
 * fade-out ends, so tests check the stack and the object separately.
 */
#include <vector>

#include "platform/display/rect.h"
#include "src/common/tui/tui_widgets.h"
#include "src/common/widgets/mgr_msgbox.h"
#include "src/common/widgets/ui_label.h"
#include "tests/common/widgets2/layout_fixture.h"

namespace bm {
namespace {

// Adds a manager and three box layouts to the layout fixture. Tests must call settle() before
// pressing, since buttons do not react during the fade-in.
class MsgboxTest : public testing::LayoutWidgetsTest {
  protected:
    // Built from the base fixture's platform, loader and task engine. Base members are constructed
    // before it and destroyed after it, so those stay valid for its whole life.
    MgrMsgbox boxes{{*platform, *tui, te, &audio}};

    void SetUp() override {
        LayoutWidgetsTest::SetUp();
        useLayout("pop_msgbox.tui", true);
        useLayout("pop_msgbox_energy.tui", true);
        useLayout("msgbox_save.tui");
    }
    // Looks inside the box's own tree, so the box must still exist. press checks the result for
    // null.
    static gfx::DisplayObject* find(MsgBox* b, const char* id) { return b->tui->tui_all(id); }
    /// Taps the centre of an element of the box.
    void press(MsgBox* b, const char* id) {
        // Taps the position whatever state the button is in, so it can also show that a disabled
        // button ignores the touch. A failed assertion here ends only this helper, and the calling
        // test continues.
        gfx::DisplayObject* o = find(b, id);
        ASSERT_TRUE(o) << id;
        const Bounds r = o->contentBounds();
        platform->tap((r.xMin + r.xMax) / 2, (r.yMin + r.yMax) / 2);
    }
    /// Runs past the fade-in.
    void settle() { advance(250); }
};

TEST_F(MsgboxTest, OkOnlyBoxCentresOkCallsItAndFadesAway) {
    std::vector<bool> calls;
    MsgBoxOptions o;
    o.msg = "网络错误";
    // Returning false lets the box close, and true keeps it open.
    o.onOk = [&](bool save) {
        calls.push_back(save);
        return false;
    };
    MsgBox* b = boxes.show("pop_msgbox.tui", o);
    ASSERT_TRUE(b);
    EXPECT_EQ(boxes.top(), b);
    EXPECT_EQ(dynamic_cast<UiLabel*>(find(b, "lblMsg"))->getText(), "网络错误");
    EXPECT_TRUE(find(b, "btnOk")->isVisible);
    // With only onOk given, cancel and close are hidden and OK moves to x 0.
    EXPECT_EQ(find(b, "btnOk")->x, 0);
    EXPECT_FALSE(find(b, "btnCancel")->isVisible);
    EXPECT_FALSE(find(b, "btnClose")->isVisible);

    settle();
    press(b, "btnOk");
    EXPECT_EQ(calls, std::vector<bool>{false});
    EXPECT_EQ(soundCount("button"), 1);
    // The box is off the stack immediately, though it is still visible and fading.
    EXPECT_EQ(boxes.top(), nullptr);
    ASSERT_TRUE(b->isClosing());
    // Taken while the box is alive: the raw pointer is useless after the removal, but the handle
    // can be asked whether it is gone.
    const gfx::Handle<> h = b->handle();
    press(b, "btnOk"); // closing: its buttons are off
    EXPECT_EQ(calls.size(), 1u);
    advance(150);
    // Half faded after about 150 ms. Another 200 ms takes it past the end.
    EXPECT_NEAR(h.get()->alpha, 0.5, 0.06);
    advance(200);
    EXPECT_FALSE(h); // torn down and removed
}

TEST_F(MsgboxTest, AFingerSlidOffOkConfirmsNothing) {
    int confirmed = 0;
    MsgBoxOptions o;
    o.msg = "reset all game data?";
    o.onOk = [&](bool) {
        ++confirmed;
        return false;
    };
    // Also gives the box a way to cancel. It counts nothing, so the checks rest on the OK count
    // and on the box staying open.
    o.onCancel = [](bool) {};
    MsgBox* b = boxes.show("pop_msgbox.tui", o);
    settle();
    const Bounds ok = find(b, "btnOk")->contentBounds();
    const double x = (ok.xMin + ok.xMax) / 2, y = (ok.yMin + ok.yMax) / 2;
    platform->touch(x, y, gfx::TouchPhase::Began);
    // The finger goes down on the button but is lifted 40 below its bottom edge. A release outside
    // does not confirm, and a normal tap afterwards still does.
    platform->touch(x, ok.yMax + 40, gfx::TouchPhase::Moved);
    platform->touch(x, ok.yMax + 40, gfx::TouchPhase::Ended);
    EXPECT_EQ(confirmed, 0);
    EXPECT_EQ(boxes.top(), b);
    EXPECT_FALSE(b->isClosing());
    press(b, "btnOk");
    EXPECT_EQ(confirmed, 1);
}

TEST_F(MsgboxTest, WrapWidthWrapsTheOutlinedMessageAndItsOutline) {
    tree.putResource("res/msgbox_stroke.tui", R"({"type": "group", "id": "root", "boxsize": [100, 100, 1],
        "children": [{"type": "label", "id": "lblMsg", "text": " ", "fontsize": 14, "stroke": true,
                      "boxsize": [230, 0, 0], "anchor": [0.5, 0.5], "pos": [50, 50, 4]}]})");
    MsgBoxOptions o;
    o.msg = "一二三四五六七八九十";
    // Much narrower than the label's own width of 230, so the ten characters have to break into
    // several lines.
    o.wrapWidth = 40;
    MsgBox* b = boxes.show("msgbox_stroke.tui", o);
    ASSERT_TRUE(b);
    auto* label = dynamic_cast<UiLabel*>(find(b, "lblMsg"));
    ASSERT_TRUE(label && label->text());
    ASSERT_EQ(label->strokeCount(), 4);
    // Text objects are drawn at FONT_FIXED_SIZE times the size and scaled down.
    const double mainW = label->text()->width(), mainH = label->text()->height();
    EXPECT_LE(mainW / FONT_FIXED_SIZE, 40 + 1e-9);
    EXPECT_GT(mainH / FONT_FIXED_SIZE, 2 * 14); // several lines
    ASSERT_EQ(label->numChildren(), 5);
    // Children are the four outline copies and the main text. Equal sizes show that the copies
    // were wrapped together with it, otherwise the outline would not line up.
    for (int i = 0; i < label->numChildren(); ++i) {
        EXPECT_DOUBLE_EQ(label->child(i)->width(), mainW) << i;
        EXPECT_DOUBLE_EQ(label->child(i)->height(), mainH) << i;
    }
}

TEST_F(MsgboxTest, CaptionsCancelAndOkThatKeepsTheBoxOpen) {
    int oks = 0, cancels = 0;
    MsgBoxOptions o;
    o.ok = "是";
    o.cancel = "否";
    o.onOk = [&](bool) { return ++oks < 2; }; // the first OK keeps it open, the second closes
    o.onCancel = [&](bool) { ++cancels; };
    MsgBox* b = boxes.show("pop_msgbox.tui", o);
    // A button is a layout element with its own caption label, so the lookup goes into the button
    // and not the box.
    auto caption = [&](const char* btn) {
        return dynamic_cast<UiLabel*>(tui::element(find(b, btn))->tui_all("lblCaption"))->getText();
    };
    EXPECT_EQ(caption("btnOk"), "是");
    EXPECT_EQ(caption("btnCancel"), "否");
    EXPECT_NE(find(b, "btnOk")->x, 0); // beside the cancel button
    EXPECT_TRUE(find(b, "btnClose")->isVisible);

    settle();
    press(b, "btnOk");
    EXPECT_EQ(oks, 1);
    EXPECT_FALSE(b->isClosing());
    press(b, "btnOk");
    EXPECT_EQ(oks, 2);
    EXPECT_TRUE(b->isClosing());
    EXPECT_EQ(cancels, 0);

    // The options are reused and the lambdas refer to the same counters, so cancels goes from 0 to
    // 1 when the close button acts as a cancel.
    MsgBox* c = boxes.show("pop_msgbox.tui", o);
    settle();
    press(c, "btnClose");
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(c->isClosing());
}

TEST_F(MsgboxTest, BoxWithoutButtonsClosesByItself) {
    struct Case {
        // Without a value the option is left untouched, which checks the default of 2000 ms.
        std::optional<double> time;
        double closesAt;
    } cases[] = {{{}, 2000}, {500, 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closesAt);
        MsgBoxOptions o;
        if (c.time) o.time = *c.time;
        MsgBox* b = boxes.show("pop_msgbox.tui", o);
        EXPECT_FALSE(find(b, "btnOk")->isVisible);
        EXPECT_FALSE(find(b, "btnCancel")->isVisible);
        // Checks both sides of the limit: still open 20 ms before it, closing once it is reached.
        advance(c.closesAt - 20);
        EXPECT_FALSE(b->isClosing());
        advance(20);
        EXPECT_TRUE(b->isClosing());
        EXPECT_EQ(boxes.top(), nullptr);
        // Lets the fade-out finish so that the next case starts without the old box on screen.
        advance(400);
    }
}

TEST_F(MsgboxTest, ButtonsDoNothingWhileTheBoxFadesIn) {
    int oks = 0;
    MsgBoxOptions o;
    o.onOk = [&](bool) {
        ++oks;
        // Keeps the box open, so the same button can be pressed repeatedly and the count alone
        // shows which presses got through.
        return true;
    };
    MsgBox* b = boxes.show("pop_msgbox.tui", o);
    EXPECT_EQ(b->tui->obj().alpha, 0);
    advance(100);
    EXPECT_NEAR(b->tui->obj().alpha, 0.5, 0.1);
    press(b, "btnOk");
    advance(80); // 183 ms: still fading in
    press(b, "btnOk");
    EXPECT_EQ(oks, 0);
    // Moves past the end of the fade-in. Opacity reaches 1 and the same press now counts.
    advance(40);
    EXPECT_EQ(b->tui->obj().alpha, 1);
    press(b, "btnOk");
    EXPECT_EQ(oks, 1);
    // Enabled again in full colour, not left at the fade-in's half brightness.
    auto* ok = dynamic_cast<TuiButton*>(tui::element(find(b, "btnOk")));
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->getEnabled());
}

TEST_F(MsgboxTest, StackedBoxesCloseTopFirst) {
    // These boxes have an OK button, so they do not close by themselves after a time and the stack
    // changes only when the test closes one.
    MsgBoxOptions keep;
    keep.onOk = [](bool) { return true; };
    MsgBox* lower = boxes.show("pop_msgbox.tui", keep);
    MsgBox* upper = boxes.show("pop_msgbox_energy.tui", keep);
    EXPECT_EQ(boxes.top(), upper);
    EXPECT_EQ(upper->prev(), lower);
    EXPECT_EQ(lower->prev(), nullptr);

    // Returns true when there was a box to close. The one below becomes the top at once, while the
    // closed one is still fading.
    EXPECT_TRUE(boxes.closeTop());
    EXPECT_EQ(boxes.top(), lower);
    EXPECT_TRUE(upper->isClosing());
    EXPECT_FALSE(lower->isClosing());
    EXPECT_TRUE(boxes.closeTop());
    EXPECT_EQ(boxes.top(), nullptr);
    EXPECT_FALSE(boxes.closeTop());

    // A box closed from below the top leaves the stack whole.
    MsgBox* a = boxes.show("pop_msgbox.tui", keep);
    MsgBox* b = boxes.show("pop_msgbox.tui", keep);
    MsgBox* c = boxes.show("pop_msgbox.tui", keep);
    b->destroy();
    // Removing the middle box links c straight to a, so closing c must not lead back to b.
    EXPECT_EQ(c->prev(), a);
    EXPECT_TRUE(boxes.closeTop());
    EXPECT_EQ(boxes.top(), a);
    // Runs out the fades of b and c. Their final removal must not disturb a, which is still open.
    advance(400);
    EXPECT_EQ(boxes.top(), a);
    EXPECT_TRUE(boxes.closeTop());
    EXPECT_FALSE(boxes.closeTop());

    EXPECT_EQ(boxes.show("", keep), nullptr);
    EXPECT_EQ(boxes.show("no_such.tui", keep), nullptr);
    EXPECT_EQ(boxes.top(), nullptr);
}

TEST_F(MsgboxTest, SaveToggleSetsTheFlagAndChosenIdsOutsideTheNamesJustClose) {
    std::vector<bool> calls;
    MsgBoxOptions o;
    o.onOk = [&](bool save) {
        calls.push_back(save);
        return true;
    };
    o.onCancel = [&](bool save) { calls.push_back(save); };
    MsgBox* b = boxes.show("msgbox_save.tui", o);
    // The flag starts false, shown by btnSave being the visible one of the pair. Pressing either
    // button swaps them and flips the flag.
    EXPECT_FALSE(find(b, "btnNoSave")->isVisible);
    EXPECT_TRUE(find(b, "btnSave")->isVisible);
    EXPECT_FALSE(b->saveFlag());
    settle();
    press(b, "btnOk");
    press(b, "btnSave");
    EXPECT_TRUE(find(b, "btnNoSave")->isVisible);
    EXPECT_FALSE(find(b, "btnSave")->isVisible);
    EXPECT_FALSE(b->isClosing()); // the toggle does not close
    press(b, "btnOk");
    press(b, "btnNoSave");
    press(b, "btnOk");
    // OK passes on the flag as it is at that moment: false at first, true after btnSave, false
    // again after btnNoSave.
    EXPECT_EQ(calls, (std::vector<bool>{false, true, false}));
    press(b, "btnClose2");
    EXPECT_EQ(calls.back(), false);
    EXPECT_TRUE(b->isClosing());

    // "btnYes" chosen as OK: pressing it closes the box without a callback.
    calls.clear();
    // The copy keeps both callbacks, so an empty call list shows that neither ran for the chosen
    // button.
    MsgBoxOptions y = o;
    y.btnOk = "btnYes";
    MsgBox* c = boxes.show("msgbox_save.tui", y);
    settle();
    EXPECT_TRUE(find(c, "btnYes")->isVisible);
    press(c, "btnYes");
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(c->isClosing());
}

TEST_F(MsgboxTest, NothingBelowAnOpenBoxCanBeTouched) {
    int below = 0;
    auto r = gfx::Rect::create(320, 480);
    r->x = 160;
    r->y = 240;
    // Counts and then returns true to take the touch. One tap delivers two events here, so the
    // count rises by 2 per tap.
    r->touchListener = [&](const gfx::TouchEvent&) { return ++below, true; };
    platform->sceneLayer().insert(std::move(r));
    platform->tap(10, 10);
    EXPECT_EQ(below, 2);

    // Default options give no buttons, so this box would close by itself after 2000 ms. The checks
    // have to fit inside that time.
    MsgBox* b = boxes.show("pop_msgbox.tui", {});
    settle();
    platform->tap(10, 10);
    platform->tap(160, 240); // on the panel
    EXPECT_EQ(below, 2);
    b->destroy();
    // Waits for the fade-out to end before tapping again. The rectangle then gets its two events,
    // going from 2 to 4.
    advance(400);
    platform->tap(10, 10);
    EXPECT_EQ(below, 4);
}

} // namespace
} // namespace bm
