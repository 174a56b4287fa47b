// The scroll view: dragging, ends, momentum, handing a touch over, programmatic scrolling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/app/platform.h"
#include "platform/app/scroll_view.h"
#include "platform/display/rect.h"

using namespace bm;
using namespace bm::app;
using gfx::TouchPhase;

namespace {

struct ScrollTest : ::testing::Test {
    std::unique_ptr<Platform> p = createPlatform(PlatformOptions{});
    std::vector<std::string> events;
    ScrollView* view = nullptr;

    // A 200 x 200 window at (50, 50) over 600 units of content.
    ScrollView* make(bool bounce) {
        ScrollViewOptions o;
        o.left = 50;
        o.top = 50;
        o.width = 200;
        o.height = 200;
        o.horizontalScrollDisabled = true;
        o.isBounceEnabled = bounce;
        o.listener = [this](const ScrollEvent& e) {
            if (e.limitReached) events.push_back("limit " + e.direction);
            else if (e.phase == ScrollPhase::Began) events.push_back("began");
            else if (e.phase == ScrollPhase::Ended) events.push_back("ended");
        };
        view = p->stage().insert(std::make_unique<ScrollView>(*p, o));
        view->setScrollHeight(600);
        return view;
    }

    // Finger down, moved by (dx, dy) over `frames` frames, then lifted.
    void swipe(double x, double y, double dx, double dy, int frames) {
        p->touch(x, y, TouchPhase::Began);
        for (int i = 1; i <= frames; ++i) {
            p->step();
            p->touch(x + dx * i / frames, y + dy * i / frames, TouchPhase::Moved);
        }
        p->touch(x + dx, y + dy, TouchPhase::Ended);
    }
};

} // namespace

TEST_F(ScrollTest, ContentFollowsTheFingerAlongItsAxisOnly) {
    make(false);
    p->touch(150, 200, TouchPhase::Began);
    p->step();
    p->touch(170, 120, TouchPhase::Moved);
    EXPECT_EQ(view->getContentPosition().y, -80);
    EXPECT_EQ(view->getContentPosition().x, 0);
    // The content's top-left sits at the window's top-left plus the offset.
    EXPECT_NEAR(view->content().localToContent({0, 0}).y, 50 - 80, 1e-9);
    p->step(20); // held still
    p->touch(170, 120, TouchPhase::Ended);
    p->step(30);
    EXPECT_EQ(view->getContentPosition().y, -80); // no throw after holding still
    EXPECT_EQ(events, (std::vector<std::string>{"began", "ended"}));
}

TEST_F(ScrollTest, EndsClampWithoutBounceAndGiveHalfThenSpringBackWithIt) {
    make(false);
    swipe(150, 100, 0, 100, 1); // pulling down at the start
    EXPECT_EQ(view->getContentPosition().y, 0);
    p->touch(150, 240, TouchPhase::Began);
    p->step();
    p->touch(150, -300, TouchPhase::Moved); // far past the end
    EXPECT_EQ(view->getContentPosition().y, -400);
    p->touch(150, -300, TouchPhase::Ended);

    view->removeSelf();
    make(true);
    p->touch(150, 100, TouchPhase::Began);
    p->step();
    p->touch(150, 200, TouchPhase::Moved);
    EXPECT_EQ(view->getContentPosition().y, 50); // half of the 100 pulled
    p->touch(150, 200, TouchPhase::Ended);
    p->step(18); // 300 ms
    EXPECT_EQ(view->getContentPosition().y, 0);
}

TEST_F(ScrollTest, AFlingGlidesOnAfterReleaseAndStopsAtTheEnd) {
    make(false);
    swipe(150, 240, 0, -60, 3); // 20 units a frame upwards
    double atRelease = view->getContentPosition().y;
    EXPECT_EQ(atRelease, -60);
    p->step(10);
    EXPECT_LT(view->getContentPosition().y, atRelease - 50);
    swipe(150, 240, 0, -150, 2); // faster still: runs into the end
    p->step(120);
    EXPECT_EQ(view->getContentPosition().y, -400);
    EXPECT_EQ(events.back(), "limit up");
}

TEST_F(ScrollTest, AnItemHandsADragOverToTheView) {
    make(false);
    auto* btn = view->content().insert(gfx::Rect::create(200, 40));
    btn->anchorX = btn->anchorY = 0;
    std::vector<std::string> pressed;
    btn->touchListener = [&](const gfx::TouchEvent& e) {
        if (e.phase == TouchPhase::Began) p->setFocus(btn); // as buttons do
        else if (e.phase == TouchPhase::Moved && std::abs(e.pos.y - e.start.y) > 15) view->takeFocus(e);
        else if (e.phase == TouchPhase::Ended) pressed.push_back("ended");
        return true;
    };
    p->touch(150, 60, TouchPhase::Began); // on the button
    p->step();
    p->touch(150, 50, TouchPhase::Moved);
    EXPECT_EQ(view->getContentPosition().y, 0);
    p->step();
    p->touch(150, 40, TouchPhase::Moved); // 20 units: handed over
    p->step();
    p->touch(150, 30, TouchPhase::Moved);
    EXPECT_EQ(view->getContentPosition().y, -30); // counted from where the touch began
    p->touch(150, 30, TouchPhase::Ended);
    EXPECT_TRUE(pressed.empty());
    EXPECT_EQ(events.front(), "began");
}

TEST_F(ScrollTest, ScrollToPositionGlidesInItsTimeAndDestroyedViewsAreLeftAlone) {
    make(true);
    bool done = false;
    view->scrollToY(-300, 300, [&] { done = true; });
    p->step(9);
    double mid = view->getContentPosition().y;
    EXPECT_LT(mid, 0);
    EXPECT_GT(mid, -300);
    p->step(9);
    EXPECT_EQ(view->getContentPosition().y, -300);
    EXPECT_TRUE(done);
    view->scrollToY(0, 0);
    EXPECT_EQ(view->getContentPosition().y, 0);
    view->scrollToY(-200, 300);
    view->removeSelf();
    p->step(30); // nothing left to drive
}
