// Image buttons: pressed image while held, focus from press to release, disabled buttons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/app/button.h"
#include "platform/app/platform.h"
#include "platform/display/rect.h"
#include "platform/display/texture.h"

using namespace bm;
using namespace bm::app;
using gfx::TouchPhase;

namespace {

// Every channel byte is 255, so the image is opaque white. Only its size matters here, because it
// sets the area the button covers.
std::shared_ptr<gfx::Texture> solid(int w, int h) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 4), 255);
    return gfx::Texture::fromRGBA(w, h, px.data());
}

// The stage-sized rect goes in first, so it lies behind the button and counts each phase that gets
// past it. The stage owns both objects, and btn is a plain pointer that must not be used once the
// button has been removed.
struct ButtonTest : ::testing::Test {
    std::unique_ptr<Platform> p = createPlatform(PlatformOptions{});
    std::vector<std::string> log;
    ImageButton* btn = nullptr;
    int belowTouches = 0;

    ButtonTest() {
        auto* below = p->stage().insert(gfx::Rect::create(320, 480));
        below->anchorX = below->anchorY = 0;
        below->touchListener = [this](const gfx::TouchEvent&) {
            ++belowTouches;
            return true;
        };
        btn = p->stage().insert(ImageButton::create(*p, solid(40, 20), solid(40, 20)));
        btn->x = 100; // centred: covers 80..120 x 90..110
        btn->y = 100;
        btn->id = "btnStart";
        btn->onEvent = [this](const ButtonEvent& e) {
            log.push_back(e.target->id + " " + toString(e.phase) + (e.inside ? " in" : " out"));
            return true;
        };
    }
};

} // namespace

// The second press goes from began straight to a release at (250, 300), which gives "ended out"
// with no move in between. The count below stays 0 because the button keeps its touch even while
// the finger is outside it.
TEST_F(ButtonTest, PressedImageFollowsTheFingerAndTheReleaseSaysWhereItWas) {
    p->touch(100, 100, TouchPhase::Began);
    EXPECT_TRUE(btn->isPressed());
    p->touch(200, 100, TouchPhase::Moved); // slid off: still the button's touch
    EXPECT_FALSE(btn->isPressed());
    p->touch(105, 100, TouchPhase::Moved);
    EXPECT_TRUE(btn->isPressed());
    p->touch(105, 100, TouchPhase::Ended);
    EXPECT_FALSE(btn->isPressed());
    p->touch(100, 100, TouchPhase::Began);
    p->touch(250, 300, TouchPhase::Ended);
    EXPECT_EQ(log, (std::vector<std::string>{"btnStart began in", "btnStart moved out", "btnStart moved in",
                                             "btnStart ended in", "btnStart began in", "btnStart ended out"}));
    EXPECT_EQ(belowTouches, 0);
}

// A tap is two phases, began and ended, so the rect below counts 2. The later touch begins at (10,
// 10), off the button, so sliding onto the button adds nothing to its log.
TEST_F(ButtonTest, DisabledButtonLetsTouchesThroughAndSlidingOntoItDoesNothing) {
    btn->setEnabled(false);
    p->tap(100, 100);
    EXPECT_EQ(belowTouches, 2);
    btn->setEnabled(true);
    p->touch(10, 10, TouchPhase::Began);
    p->touch(100, 100, TouchPhase::Moved);
    p->touch(100, 100, TouchPhase::Ended);
    EXPECT_TRUE(log.empty());
}

// The button is destroyed from inside its own callback. The first tap adds nothing to the count
// below, so the 2 comes entirely from the second tap.
TEST_F(ButtonTest, ListenerMayRemoveTheButtonOnRelease) {
    btn->onEvent = [this](const ButtonEvent& e) {
        if (e.phase == TouchPhase::Ended) e.target->removeSelf();
        return true;
    };
    p->tap(100, 100);
    p->step();
    p->tap(100, 100); // now lands on what was below
    EXPECT_EQ(belowTouches, 2);
}
