// Kinds on the platform widgets, driven through the headless platform: image buttons, bitmap-font
// labels, scroll views, input fields, and the animated-sprite convention.
#include "platform/bmfont/bmfont.h"
#include "platform/display/image.h"
#include "platform/widgets/image_button.h"
#include "platform/widgets/scroll_view.h"
#include "platform/widgets/text_field.h"
#include "tests/common/tui/tui_fixture.h"

namespace bm {
namespace {

using nlohmann::json;
using testing::at;
using testing::XY;

// Tests go through the same path: write a layout, load it into a platform layer, touch it through
// the platform, then compare the listener's record with the state of the elements. Single touches
// go through press and animation time through runMs, so nothing moves unless a test asks for it.
class PlatformKindsTest : public testing::TuiTest {
  protected:
    // The two button pictures share one size, so swapping them never changes the touch area, and
    // only the colours differ. images/none.png is left unwritten on purpose by every test that
    // names it, because it stands for a picture that cannot be loaded.
    void SetUp() override {
        makeTui(true);
        putPng("images/btn.png", 40, 20, 0x3060C0FF);
        putPng("images/btn_over.png", 40, 20, 0xC06030FF);
        putPng("images/icon.png", 10, 10, 0xFFFFFFFF);
    }
    json root(std::vector<json> children) {
        return {{"type", "group"}, {"id", "root"}, {"boxsize", {100, 100, 1}}, {"children", children}};
    }
    // The over path goes into the layout unchecked, so passing a file that was never written
    // builds the missing-picture case. The icon child is there to show what happens to contents
    // lying on top of the button picture.
    json button(const std::string& over = "images/btn_over.png") {
        json b = {{"type", "button"},
                  {"id", "btnA"},
                  {"imagedefault", {"", "images/btn.png"}},
                  {"pos", {100, 100, 1}},
                  {"children", {{{"type", "sprite"}, {"id", "sprIcon"}, {"image", "images/icon.png"}}}}};
        if (!over.empty()) b["imageover"] = {"", over};
        return b;
    }
    /// Loads into the scene layer with a listener that records "id:phase".
    TuiElement* show(const json& layout) {
        // The name is fixed and loadtui keeps decoded layouts by name, so a second show in one
        // test would get the first layout back. Call it once per test, or load without the cache
        // as the input alignment test does.
        putLayout("p.tui", layout);
        auto r = tui->loadtui("p.tui", [this](const TuiEvent& e) {
            events.push_back(e.id + ":" + toString(e.phase));
            return true;
        });
        // The layer takes ownership here and the caller gets a plain pointer, which is good only
        // until the tree is removed.
        return tui::insert(platform->sceneLayer(), std::move(r));
    }
    void press(double x, double y, gfx::TouchPhase p) { platform->touch(x, y, p); }
    // The clock is checked before each step, so whole steps are run and the end may be overshot by
    // up to one step. Tweens are updated with the platform's own time straight after each step,
    // which keeps them on the same clock as the display.
    void runMs(double ms) {
        double end = platform->getTimer() + ms;
        while (platform->getTimer() < end) {
            platform->step();
            te.update(platform->getTimer());
        }
    }
    // Grows over the whole test in order of arrival, so a test with several parts has to clear it
    // between them.
    std::vector<std::string> events;
};

TEST_F(PlatformKindsTest, PressMovesTheButtonDownByTwoAndBackToItsLayoutPlace) {
    auto* r = show(root({button()}));
    auto* b = r->tui_all<TuiButton>("btnA");
    ASSERT_TRUE(b);
    EXPECT_EQ(tui->tui_contentSize(b), XY(40, 20)); // the box is the image
    EXPECT_EQ(at(b->obj()), XY(100, 100));
    EXPECT_EQ(r->tui_all("btnA"), &b->obj()); // the element comes before its platform button
    b->obj().y += 30;                         // a screen moved it since layout
    // The touch hits the button where it now stands, at y 130, yet y becomes orgY + 2, which is
    // 102 and not 132. The offset is counted from the layout place rather than the current one, so
    // repeated presses cannot add up.
    press(100, 130, gfx::TouchPhase::Began);
    EXPECT_EQ(b->obj().y, b->orgY + 2);
    EXPECT_TRUE(b->button()->isPressed());
    press(101, 103, gfx::TouchPhase::Moved); // the press put it back at its layout place, 2 lower
    EXPECT_EQ(b->obj().y, b->orgY + 2);
    press(101, 103, gfx::TouchPhase::Ended);
    EXPECT_EQ(b->obj().y, b->orgY);
    EXPECT_EQ(events, (std::vector<std::string>{"btnA:began", "btnA:moved", "btnA:ended"}));
}

// The listener's phase depends on where the finger is lifted, not on where it has been. The inside
// flags are recorded next to the events, one per event, so both lists can be read side by side.
TEST_F(PlatformKindsTest, APressReleasedOffItsButtonComesAsCancelledAndSaysWhereTheFingerIs) {
    std::vector<bool> inside;
    putLayout("p.tui", root({button()}));
    auto r = tui->loadtui("p.tui", [&](const TuiEvent& e) {
        events.push_back(e.id + ":" + toString(e.phase));
        inside.push_back(e.inside);
        return true;
    });
    auto* b = tui::insert(platform->sceneLayer(), std::move(r))->tui_all<TuiButton>("btnA");
    press(100, 100, gfx::TouchPhase::Began);
    // The point is far outside the 40 by 20 box, but the button still gets the move: a touch stays
    // with the button it began on until it is released.
    press(200, 300, gfx::TouchPhase::Moved); // slid away
    press(200, 300, gfx::TouchPhase::Ended);
    EXPECT_EQ(events, (std::vector<std::string>{"btnA:began", "btnA:moved", "btnA:cancelled"}));
    EXPECT_EQ(inside, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(b->obj().y, b->orgY); // the press offset is undone all the same
    // Slid away and back: released on the button, so it counts.
    events.clear();
    inside.clear();
    press(100, 100, gfx::TouchPhase::Began);
    press(200, 300, gfx::TouchPhase::Moved);
    press(101, 101, gfx::TouchPhase::Moved);
    press(101, 101, gfx::TouchPhase::Ended);
    EXPECT_EQ(events.back(), "btnA:ended");
    // One flag for each of the four touches: began on the button, moved off, moved back on,
    // released on it.
    EXPECT_EQ(inside, (std::vector<bool>{true, false, true, true}));
}

// Disabling has to dim the button's own picture by tint and turn the contents grey, while alpha
// stays at 1. It must also work in the middle of a press, where the button has already moved and
// would otherwise stay 2 too low.
TEST_F(PlatformKindsTest, DisabledButtonsLookGreyAndIgnoreTouches) {
    auto* r = show(root({button()}));
    auto* b = r->tui_all<TuiButton>("btnA");
    auto* icon = r->tui_all<TuiImage>("sprIcon");
    b->setEnabled(false);
    EXPECT_FALSE(b->getEnabled());
    EXPECT_EQ(b->button()->tint.r, 0.5);
    EXPECT_TRUE(icon->greyscale);
    EXPECT_EQ(b->obj().alpha, 1); // opacity untouched
    press(100, 100, gfx::TouchPhase::Began);
    press(100, 100, gfx::TouchPhase::Ended);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(b->obj().y, b->orgY);

    b->setEnabled(true);
    press(100, 100, gfx::TouchPhase::Began);
    b->setEnabled(false); // disabled while held down: back up, and the release is not reported
    EXPECT_EQ(b->obj().y, b->orgY);
    press(100, 100, gfx::TouchPhase::Ended);
    // Only the began is there: a listener cannot count on every began being followed by an ended
    // or a cancelled.
    EXPECT_EQ(events, (std::vector<std::string>{"btnA:began"}));
    events.clear();

    b->setEnabled(true);
    EXPECT_EQ(b->button()->tint.r, 1);
    EXPECT_FALSE(icon->greyscale);
    b->setEnabled(false);
    b->restoreEnabled(); // the flag before: true
    EXPECT_TRUE(b->getEnabled());
    // Each call saves the flag it replaces, even when the value does not change. The first call
    // saves true and the second saves false, so restoring gives false. Only one step is
    // remembered, not a stack.
    b->setEnabled(false);
    b->setEnabled(false);
    b->restoreEnabled(); // the flag before: false
    EXPECT_FALSE(b->getEnabled());
    press(100, 100, gfx::TouchPhase::Began);
    press(100, 100, gfx::TouchPhase::Ended);
    EXPECT_TRUE(events.empty());
}

TEST_F(PlatformKindsTest, EnableAnimationRunsOnceAndEndsAtRest) {
    auto* b = show(root({button()}))->tui_all<TuiButton>("btnA");
    b->setEnabledAni(false);
    // Unlike setEnabled, which leaves alpha alone, the animated form fades the button to half.
    EXPECT_EQ(b->obj().alpha, 0.5);
    b->setEnabledAni(true);
    ASSERT_TRUE(b->enabledAni);
    // Kept to prove that the later calls leave the running animation in place instead of starting
    // another.
    auto first = b->enabledAni;
    runMs(150);
    EXPECT_GT(b->obj().xScale, 0.8); // into the second keyframe
    b->setEnabledAni(true);          // same flag: nothing
    b->setEnabled(false);
    b->setEnabledAni(true); // enabling while the animation runs plays no second one
    EXPECT_EQ(b->enabledAni, first);
    // 100 + 200 + 100 ms of keyframes and a 200 ms wait: over 600 ms after it began, not later.
    runMs(600 - 150 - 1000.0 / 60);
    // 150 ms have run before, and 600 - 150 - 16.7 is about 433, so this is roughly 583 ms in: one
    // frame short of the end. The next frame reaches 600 and must finish it.
    EXPECT_TRUE(b->enabledAni);
    runMs(1000.0 / 60);
    EXPECT_FALSE(b->enabledAni);
    // The keyframes scale the button, so it has to finish at exactly 1 on both axes or it would
    // stay slightly distorted.
    EXPECT_EQ(XY(b->obj().xScale, b->obj().yScale), XY(1, 1));
    EXPECT_EQ(b->obj().alpha, 1);
}

TEST_F(PlatformKindsTest, MissingPressedImageFallsBackAndChangedImagesSkipTheOffset) {
    auto* b = show(root({button("images/none.png")}))->tui_all<TuiButton>("btnA");
    ASSERT_TRUE(b);
    // With no usable pressed picture the over view shares the default texture, so the button stays
    // visible while held.
    EXPECT_EQ(b->button()->overView().texture(), b->button()->defaultView().texture());

    putPng("images/wide.png", 60, 30);
    // Needed only to compare addresses: changing the picture builds a new platform button, so any
    // pointer taken from button() earlier must be fetched again.
    auto* old = b->button();
    ASSERT_TRUE(b->changeButtonImage("images/wide.png"));
    EXPECT_NE(b->button(), old);
    EXPECT_EQ(b->button()->id(), "btnA");
    EXPECT_EQ(b->child(0), b->button()); // behind the other contents
    EXPECT_EQ(b->button()->defaultView().width(), 60);
    // A picture that cannot be loaded is reported by the return value, and the button goes on
    // working, as the press below shows.
    EXPECT_FALSE(b->changeButtonImage("images/none.png"));
    press(100, 100, gfx::TouchPhase::Began);
    // Checked while the button is still held: after a picture change the press no longer shifts it
    // by 2, though its events arrive as before.
    EXPECT_EQ(b->obj().y, b->orgY);
    press(100, 100, gfx::TouchPhase::Ended);
    EXPECT_EQ(events, (std::vector<std::string>{"btnA:began", "btnA:ended"}));

    // A disabled button given a new picture still looks and acts disabled.
    b->setEnabled(false);
    // The new platform button starts from scratch, so the disabled look and the refusal of touches
    // have to be carried over to it.
    ASSERT_TRUE(b->changeButtonImage("images/btn.png"));
    EXPECT_EQ(b->button()->tint.r, 0.5);
    EXPECT_FALSE(b->button()->isEnabled());
    b->setEnabled(true);
    EXPECT_EQ(b->button()->tint.r, 1);
}

TEST_F(PlatformKindsTest, HandlersMayChangeOrTearDownTheirOwnTree) {
    // A toggle that swaps its picture on release, and a close button that removes the whole pop-up.
    json close = button();
    close["id"] = "btnClose";
    close["pos"] = {200, 100, 1};
    putLayout("pop.tui", root({button(), close}));
    // Declared ahead of the listener, which captures it by reference, and filled by insert before
    // the first tap can use it.
    TuiElement* r = nullptr;
    int swaps = 0;
    r = tui::insert(platform->overlayLayer(), tui->loadtui("pop.tui", [&](const TuiEvent& e) {
        // A tap brings both a began and an ended; acting only on the ended makes each tap count
        // once.
        if (e.phase != TuiPhase::Ended) return true;
        if (e.id == "btnA")
            swaps += r->tui_all<TuiButton>("btnA")->changeButtonImage(swaps % 2 ? "images/btn.png"
                                                                                : "images/btn_over.png")
                         ? 1
                         : 0;
        // This destroys the tree that holds the button whose event is being handled, so the
        // platform must finish the touch without that button. r must not be used after this.
        if (e.id == "btnClose") r->tui_removeSelf();
        return true;
    }));
    for (int i = 0; i < 3; ++i)
        platform->tap(100, 100);
    // The count goes up only when a change succeeds. It also picks the picture: 0 takes the over
    // one, 1 the default, 2 the over one again, so the button is rebuilt from inside its own
    // handler three times.
    EXPECT_EQ(swaps, 3);
    platform->tap(200, 100);
    EXPECT_EQ(platform->overlayLayer().numChildren(), 0);
    platform->tap(200, 100); // nothing left to reach
}

TEST_F(PlatformKindsTest, BitmapLabelsAlignOnTheirAnchor) {
    useShipped("font/bmf_white.fnt");
    useShipped("font/bmf_white_0.png");
    // The key is made of the layout name without its ending, the root's id and the label's id. A
    // text found under it replaces the "12" from the layout.
    lang.strings["p.root.lblLocal"] = "LOCAL";
    auto bmf = [](const std::string& id, double ax) {
        return json{{"type", "labelbmf"},           {"id", id},
                    {"font", "font/bmf_white.fnt"}, {"text", "12"},
                    {"anchor", {ax, 0.5}},          {"pos", {100, 50, 1}}};
    };
    auto* r = show(root({bmf("lblR", 1), bmf("lblC", 0.5), bmf("lblL", 0), bmf("lblLocal", 0)}));
    auto* right = r->tui_all<TuiLabelBMF>("lblR");
    ASSERT_TRUE(right);
    // Four labels name the same font file, yet it is loaded once and shared.
    EXPECT_EQ(tui->bitmapFonts().size(), 1);
    // The texts differ in width, so an edge that stays at 100 must come from the anchor. With
    // anchor x 1 the right edge holds still and the text grows to the left.
    for (const char* t : {"1", "12345", "1 2 3 4 5 6"}) {
        right->setText(t);
        Bounds b = right->bmfText()->contentBounds();
        EXPECT_DOUBLE_EQ(b.xMax, 100) << t;
        EXPECT_DOUBLE_EQ((b.yMin + b.yMax) / 2, 50) << t;
    }
    auto* centre = r->tui_all<TuiLabelBMF>("lblC");
    Bounds c = centre->bmfText()->contentBounds();
    EXPECT_DOUBLE_EQ((c.xMin + c.xMax) / 2, 100);
    EXPECT_DOUBLE_EQ(r->tui_all<TuiLabelBMF>("lblL")->bmfText()->contentBounds().xMin, 100);
    EXPECT_EQ(r->tui_all<TuiLabelBMF>("lblLocal")->getText(), "LOCAL");

    auto* l = r->tui_all<TuiLabelBMF>("lblL");
    l->setText("{1}/{2}");
    l->setTextParams({3, 9});
    EXPECT_EQ(l->getText(), "3/9");
    l->setTextParams({4});
    // Each call fills the template afresh: with 4 alone, {1} is replaced and {2} stays as written.
    // Had the shown "3/9" been used as the source, no placeholder would be left to fill.
    EXPECT_EQ(l->getText(), "4/{2}"); // the template was captured at the first call
    EXPECT_EQ(l->getTextWidth(), l->bmfText()->textWidth());
}

TEST_F(PlatformKindsTest, ScrollViewShowsItsLayoutAndReportsScrolls) {
    putLayout("items.tui", json{{"type", "group"},
                                {"id", "root"},
                                {"contentsize", {200, 300, 0}},
                                {"children",
                                 {{{"type", "rect"},
                                   {"id", "item"},
                                   {"boxsize", {200, 300, 0}},
                                   {"pos", {100, 150, 0}},
                                   {"color", {255, 255, 0}}}}}});
    json sv = {{"type", "scrollview"}, {"id", "svList"}, {"tui", "items.tui"}, {"boxsize", {200, 100, 0}},
               {"pos", {20, 380, 0}},  {"direction", 1}, {"bounces", false}};
    auto* r = show(root({sv}));
    auto* s = r->tui_all<TuiScrollView>("svList");
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->view());
    EXPECT_EQ(XY(s->view()->viewWidth(), s->view()->viewHeight()), XY(200, 100));
    EXPECT_TRUE(s->view()->isHorizontalScrollDisabled());
    EXPECT_FALSE(s->view()->isVerticalScrollDisabled());
    Bounds w = s->view()->contentBounds(); // the window covers the box
    // The box is 200 by 100 and starts at x 20, which gives 20 to 220 across and 0 to 100 down.
    EXPECT_EQ((std::array{w.xMin, w.yMin, w.xMax, w.yMax}), (std::array{20.0, 0.0, 220.0, 100.0}));
    ASSERT_TRUE(s->contentElement());
    EXPECT_EQ(s->contentElement()->tui_type, "tui");
    // The content is 300 high in a window of 100, so this comes to 300 - 100 = 200.
    EXPECT_EQ(s->contentElement()->obj().y, 300 + (100 - 300) / 2.0);
    EXPECT_TRUE(r->tui_all("item"));

    // The scrollable area is the view's own size until the owner sets it.
    s->view()->setScrollHeight(300);
    // The drag starts and ends within the window's 0 to 100 and goes 60 upwards, so the content
    // must move up too, giving a negative position.
    platform->drag(100, 80, 100, 20, 6);
    platform->step(2);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "svList:began");
    EXPECT_LT(s->view()->getContentPosition().y, 0);
}

TEST_F(PlatformKindsTest, InputTextFieldOverItsBox) {
    useShipped("font/IPix.ttf");
    json in = {{"type", "inputtext"}, {"id", "inName"}, {"boxsize", {120, 30, 0}},
               {"pos", {10, 60, 1}},  {"text", "abc"},  {"font", "font/IPix.ttf"},
               {"fontsize", 16},      {"halign", 1},    {"focusKeyboard", true}};
    auto* r = show(root({in}));
    auto* e = r->tui_all<TuiInputText>("inName");
    ASSERT_TRUE(e && e->field());
    EXPECT_EQ(e->field()->text(), "abc");
    EXPECT_TRUE(e->field()->isFocused());
    Bounds b = e->field()->contentBounds();
    // pos is the lower left corner here: from (10, 60) a box of 120 by 30 reaches right to 130 and
    // up to 30.
    EXPECT_EQ((std::array{b.xMin, b.yMin, b.xMax, b.yMax}), (std::array{10.0, 30.0, 130.0, 60.0}));
    e->field()->setFocused(false);
}

TEST_F(PlatformKindsTest, InputTextAlignsLeftOnlyForZeroAndCentreOnlyForOne) {
    useShipped("font/IPix.ttf");
    enum Side { Left, Centre, Right };
    struct Case {
        json halign; // null: no halign key
        Side side;
    };
    // The last four cases pin the fallback: a number out of range, a word and a missing key all
    // end up on the right, not on the left as one might expect of a default.
    for (const auto& c : {Case{0, Left}, Case{1, Centre}, Case{2, Right}, Case{7, Right},
                          Case{"center", Right}, Case{nullptr, Right}}) {
        json in = {{"type", "inputtext"}, {"id", "inName"}, {"boxsize", {200, 30, 0}},
                   {"pos", {0, 60, 1}},   {"text", "ab"},   {"font", "font/IPix.ttf"},
                   {"fontsize", 16}};
        if (!c.halign.is_null()) in["halign"] = c.halign;
        putLayout("in.tui", root({in}));
        // The last argument skips the layout cache. in.tui is rewritten for each case under the
        // same name, so a cached load would test the first case again and again.
        auto* r = tui::insert(platform->sceneLayer(), tui->loadtui("in.tui", {}, {}, {}, true));
        ASSERT_TRUE(r);
        auto* e = r->tui_all<TuiInputText>("inName");
        ASSERT_TRUE(e && e->field()) << c.halign;
        Bounds box = e->field()->contentBounds();
        Bounds t = e->field()->textObject().contentBounds();
        // The gaps on both sides of the text tell the alignment without knowing the glyph widths:
        // the smaller gap is the side the text leans to.
        const double left = t.xMin - box.xMin, right = box.xMax - t.xMax;
        switch (c.side) {
        case Left:
            EXPECT_LT(left, right) << c.halign;
            break;
        case Centre:
            EXPECT_NEAR(left, right, 2) << c.halign;
            break;
        case Right:
            EXPECT_GT(left, right) << c.halign;
            break;
        }
        r->tui_removeSelf();
    }
}

TEST_F(PlatformKindsTest, AnimatedSpriteConventionPlaysAndReports) {
    useShipped("dat/sprite_common.jsn");
    useShipped("images/common.png");
    auto data = asprite.newSpriteData("dat/sprite_common.jsn");
    ASSERT_TRUE(data);
    // Has to come before the load, since the sprites are made while the layout is being built.
    tui->setSpriteData(data);
    std::vector<std::string> played;
    putLayout("as.tui", root({{{"type", "group"}, {"id", "asHeart"}, {"tag", 1}},
                              {{"type", "group"}, {"id", "asTitle"}}}));
    auto* r = tui::insert(platform->sceneLayer(), tui->loadtui("as.tui", [&](const TuiEvent& e) {
        if (e.kind == TuiEvent::Kind::SpritePlayed) played.push_back(e.name);
        return true;
    }));
    // An id of "as" plus a name makes a sprite playing the animation of that name, so both groups
    // give one, in layout order.
    ASSERT_EQ(r->sprites.size(), 2u);
    auto* heart = r->sprites[0].get();
    ASSERT_TRUE(heart);
    EXPECT_EQ(heart->currentAniName, "heart");
    EXPECT_TRUE(heart->isPlaying);
    // The spend time is in seconds, hence the factor 1000; the extra 100 ms make sure the final
    // frame and its report have passed.
    runMs(heart->getActualSpendTime() * 1000 + 100);
    EXPECT_EQ(played, (std::vector<std::string>{"heart"})); // the endless one never reports
    r->tui_all<TuiElement>("asHeart")->play();
    runMs(heart->getActualSpendTime() * 1000 + 100);
    EXPECT_EQ(played.size(), 2u);

    // Copied because the list belongs to r, which is gone after the removal. The handles do not
    // keep the sprites alive; they turn false once the objects are destroyed.
    std::vector<gfx::Handle<ASprite>> sprites = r->sprites;
    r->tui_removeSelf();
    for (const auto& h : sprites)
        EXPECT_FALSE(h);
    EXPECT_EQ(platform->sceneLayer().numChildren(), 0);
}

} // namespace
} // namespace bm
