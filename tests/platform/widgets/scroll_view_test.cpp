#include "platform/widgets/scroll_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/app/platform.h"
#include "platform/display/image.h"
#include "platform/display/rect.h"
#include "platform/display/renderer.h"
#include "platform/display/texture.h"
#include "platform/widgets/image_button.h"

namespace bm::widgets {
namespace {

// A 200 x 200 window at (60, 100) on a 320 x 480 stage, over 600 units of content.
class ScrollTest : public ::testing::Test {
  protected:
    std::unique_ptr<app::Platform> p = app::createPlatform(app::PlatformOptions{});
    std::vector<std::string> events;
    ScrollView* view = nullptr;

    ScrollView* make(ScrollViewOptions o) {
        o.left = 60;
        o.top = 100;
        o.width = 200;
        o.height = 200;
        if (!o.scrollHeight) o.scrollHeight = 600;
        o.listener = [this](const ScrollEvent& e) {
            events.push_back(e.limitReached ? "limit-" + e.direction : toString(e.phase));
        };
        view = p->stage().insert(ScrollView::create(*p, o));
        return view;
    }
    ScrollView* make() { return make(ScrollViewOptions{.horizontalScrollDisabled = true}); }

    double offY() const { return view->getContentPosition().y; }
    int count(const std::string& what) const { return int(std::count(events.begin(), events.end(), what)); }
    // Frames until the content stops moving on its own (at most n).
    int settle(int n = 600) {
        for (int i = 0; i < n; ++i) {
            if (!view->isMoving()) return i;
            p->step();
        }
        return n;
    }
};

TEST_F(ScrollTest, ContentIsClippedToTheWindow) {
    ScrollViewOptions o;
    o.backgroundColor = {0, 0, 1, 1};
    make(o);
    auto r = gfx::Rect::create(400, 600); // wider and taller than the window
    r->anchorX = r->anchorY = 0;
    r->fill = {1, 0, 0, 1};
    view->insert(std::move(r));
    view->scrollToPosition(0, -50, 0);
    auto out = gfx::Renderer::createOffscreen(320, 480);
    out->renderFrame(p->stage());
    EXPECT_EQ(out->pixelAt(61, 101), 0xFF0000FFu);
    EXPECT_EQ(out->pixelAt(258, 298), 0xFF0000FFu);
    EXPECT_EQ(out->pixelAt(59, 150), 0x000000FFu);
    EXPECT_EQ(out->pixelAt(262, 150), 0x000000FFu);
    EXPECT_EQ(out->pixelAt(150, 99), 0x000000FFu);
    EXPECT_EQ(out->pixelAt(150, 301), 0x000000FFu);
}

TEST_F(ScrollTest, DragMovesTheContentAlongTheOpenAxisOnly) {
    make();
    p->drag(160, 250, 130, 150, 10);
    EXPECT_EQ(view->getContentPosition().x, 0); // horizontal is locked
    EXPECT_NEAR(offY(), -100, 1e-9);
    EXPECT_EQ(events.front(), "began");
    EXPECT_EQ(count("moved"), 10);
    EXPECT_EQ(events.back(), "ended");
    EXPECT_DOUBLE_EQ(view->content().y, -100 - 100); // window top is 100 above the centre

    view->setIsLocked(true);
    events.clear();
    p->drag(160, 250, 160, 150, 5);
    EXPECT_TRUE(events.empty());
}

TEST_F(ScrollTest, ScrollBarShowsWhileDraggingUnlessHidden) {
    for (bool hide : {false, true}) {
        ScrollViewOptions o{.horizontalScrollDisabled = true, .hideScrollBar = hide};
        o.backgroundColor = {1, 1, 1, 1};
        make(o);
        auto out = gfx::Renderer::createOffscreen(320, 480);
        auto barAt = [&](int y) {
            return out->pixelAt(257, y) != 0xFFFFFFFFu;
        }; // 4-unit bar on the right edge
        p->touch(160, 250, gfx::TouchPhase::Began);
        p->step();
        p->touch(160, 150, gfx::TouchPhase::Moved); // a quarter of the way down the content
        out->renderFrame(p->stage(), hide ? "" : std::string(BM_TEST_BINARY_DIR) + "/scroll_view_bar.png");
        // The bar is a third of the window long (200 of 600) and a quarter down its track.
        EXPECT_EQ(barAt(140), !hide);
        EXPECT_FALSE(barAt(110));
        p->touch(160, 150, gfx::TouchPhase::Ended);
        settle();
        out->renderFrame(p->stage());
        EXPECT_FALSE(barAt(140));
        view->removeSelf();
    }
}

TEST_F(ScrollTest, ReleasedDragGlidesOnAndSettlesInsideTheLimits) {
    make();
    p->drag(160, 280, 160, 200, 4); // a quick flick upwards
    double atRelease = offY();
    int frames = settle();
    EXPECT_LT(frames, 600);
    EXPECT_LT(offY(), atRelease - 20); // kept going after the finger left
    EXPECT_GE(offY(), view->minY());
    EXPECT_LE(offY(), 0);
    double rest = offY();
    p->step(10);
    EXPECT_EQ(offY(), rest);

    // A finger that stops before lifting releases without speed.
    make();
    p->touch(160, 280, gfx::TouchPhase::Began);
    p->step();
    p->touch(160, 200, gfx::TouchPhase::Moved);
    p->step(12);
    p->touch(160, 200, gfx::TouchPhase::Ended);
    p->step(30);
    EXPECT_NEAR(offY(), -80, 1e-9);
}

TEST_F(ScrollTest, BounceLetsTheContentPastAnEndAndSpringsBack) {
    make();
    p->touch(160, 150, gfx::TouchPhase::Began);
    p->step();
    p->touch(160, 450, gfx::TouchPhase::Moved); // 300 down from the start
    EXPECT_GT(offY(), 0);
    EXPECT_LE(offY(), 100); // at most half the window
    EXPECT_EQ(count("limit-down"), 1);
    p->step();
    p->touch(160, 450, gfx::TouchPhase::Ended);
    settle();
    EXPECT_EQ(offY(), 0);

    // Flung hard past the end: comes back to the end exactly.
    p->drag(160, 290, 160, 0, 2);
    settle();
    EXPECT_DOUBLE_EQ(offY(), view->minY());
    EXPECT_EQ(count("limit-up"), 1);
}

TEST_F(ScrollTest, WithoutBounceTheContentStopsAtTheEnds) {
    make(ScrollViewOptions{.horizontalScrollDisabled = true, .isBounceEnabled = false});
    p->drag(160, 150, 160, 450, 5);
    EXPECT_EQ(offY(), 0);
    p->drag(160, 290, 160, 0, 2);
    settle();
    EXPECT_EQ(offY(), -400);
}

TEST_F(ScrollTest, ScrollToPositionArrivesOnTimeAndReportsTheLimit) {
    make();
    bool done = false;
    view->scrollToY(-400, 300, [&] { done = true; });
    p->step(9);
    EXPECT_FALSE(done);
    EXPECT_GT(offY(), -400);
    p->step(10);
    EXPECT_TRUE(done);
    EXPECT_EQ(offY(), -400);
    EXPECT_EQ(count("limit-up"), 1);
    view->scrollToPosition(0, 0, 0);
    EXPECT_EQ(offY(), 0);
}

// Nothing in the glide depends on anything but the frame clock and the input: a replayed fling
// retraces the recorded one frame by frame.
TEST_F(ScrollTest, ReplayedFlingRetracesTheRecordedOne) {
    auto trace = [](app::Platform& pl, ScrollView& v, std::vector<double>& out) {
        for (int i = 0; i < 90; ++i) {
            pl.step();
            out.push_back(v.getContentPosition().y);
        }
    };
    make();
    p->startRecording();
    p->drag(160, 290, 160, 190, 3);
    std::vector<double> first, second;
    trace(*p, *view, first);
    auto records = p->stopRecording();

    auto q = app::createPlatform(app::PlatformOptions{});
    ScrollViewOptions o{.left = 60,
                        .top = 100,
                        .width = 200,
                        .height = 200,
                        .scrollHeight = 600,
                        .horizontalScrollDisabled = true};
    auto* v = q->stage().insert(ScrollView::create(*q, o));
    q->replay(records);
    q->step(4); // the drag's own frames: three moves and the release
    trace(*q, *v, second);
    EXPECT_EQ(first, second);
    EXPECT_LT(first.front(), -100); // it did glide
}

// A button inside the content: small movements press it, a drag along the axis scrolls instead.
class HandOverTest : public ScrollTest {
  protected:
    std::vector<std::string> presses;
    ImageButton* button = nullptr;
    void SetUp() override {
        make();
        ImageButtonOptions o;
        o.defaultImage = gfx::Texture::loadFile(std::string(BM_SOURCE_DIR) + "/res/images/btn_blue.png");
        ASSERT_TRUE(o.defaultImage);
        o.pressOffset = 2;
        o.onEvent = [this](const ButtonEvent& e) {
            presses.push_back(toString(e.phase));
            return true;
        };
        o.onRelease = [this](const ButtonEvent&) {
            presses.push_back("release");
            return true;
        };
        button = view->insert(ImageButton::create(*p, o));
        button->x = 100;
        button->y = 100; // the window's centre: (160, 200) on the stage
    }
};

TEST_F(HandOverTest, SixteenUnitDragScrollsInsteadOfPressing) {
    p->drag(160, 200, 160, 184, 4);
    EXPECT_EQ(presses, (std::vector<std::string>{"began", "moved", "moved", "moved", "cancelled"}));
    EXPECT_EQ(button->y, 100); // back from its press offset
    EXPECT_FALSE(button->isPressed());
    settle();
    EXPECT_LT(offY(), -15); // the content caught up with the finger
    EXPECT_EQ(count("began"), 1);
    EXPECT_EQ(events.back(), "ended");
}

TEST_F(HandOverTest, FifteenUnitWobbleStillPresses) {
    p->drag(160, 200, 160, 185, 3);
    EXPECT_EQ(presses.back(), "ended");
    EXPECT_EQ(std::count(presses.begin(), presses.end(), "release"), 1);
    EXPECT_EQ(offY(), 0);
    EXPECT_TRUE(events.empty());
}

TEST_F(HandOverTest, SidewaysDragOnAVerticalViewStaysWithTheButton) {
    p->drag(160, 200, 180, 200, 4);
    EXPECT_EQ(presses.back(), "ended");
    EXPECT_EQ(offY(), 0);
}

TEST_F(HandOverTest, TakeFocusFromAPlainChildCancelsItsTouch) {
    auto r = gfx::Rect::create(50, 50);
    std::vector<std::string> seen;
    r->touchListener = [&](const gfx::TouchEvent& e) {
        seen.push_back(e.phase == gfx::TouchPhase::Cancelled ? "cancelled" : "touch");
        if (e.phase == gfx::TouchPhase::Began) p->setFocus(e.target);
        if (e.phase == gfx::TouchPhase::Moved && std::abs(e.pos.y - e.start.y) > 15) view->takeFocus(e);
        return true;
    };
    r->x = 30;
    r->y = 30; // stage (90, 130)
    view->insert(std::move(r));
    p->drag(90, 130, 90, 100, 3);
    EXPECT_EQ(seen, (std::vector<std::string>{"touch", "touch", "touch", "cancelled"}));
    EXPECT_NEAR(offY(), -30, 1e-9);
}

} // namespace
} // namespace bm::widgets
