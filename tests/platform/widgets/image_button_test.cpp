/*
 * Drives an ImageButton with synthetic touches and checks where it sits, which image shows and
 * which callbacks run. Each test gets a new platform with one button at (160, 200), and the
 * callbacks set there append to one shared log, so comparing that vector checks their order as
 * well. Touch phases are sent one at a time, or as a tap() that sends began and ended. The stage
 * owns the button; the fixture holds only a raw pointer, which must not be used after the button
 * is removed.
 */
#include "platform/widgets/image_button.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/app/platform.h"
#include "platform/display/image.h"
#include "platform/display/rect.h"
#include "platform/display/texture.h"

namespace bm::widgets {
namespace {

// A failed load is reported with the file name and null is still returned, since ASSERT_* cannot
// be used in a function that returns a value.
std::shared_ptr<gfx::Texture> png(const char* name) {
    auto t = gfx::Texture::loadFile(std::string(BM_SOURCE_DIR) + "/res/images/" + name);
    EXPECT_TRUE(t) << name;
    return t;
}

class ButtonTest : public ::testing::Test {
  protected:
    std::unique_ptr<app::Platform> p = app::createPlatform(app::PlatformOptions{});
    std::vector<std::string> log;
    ImageButton* button = nullptr;

    void SetUp() override {
        ImageButtonOptions o;
        o.id = "btnStart";
        o.defaultImage = png("btn_blue.png");
        o.overImage = png("btn_blue_over.png");
        o.pressOffset = 2;
        // push_back() returns void, so the comma expression supplies the bool that the callback
        // must return.
        o.onPress = [this](const ButtonEvent&) { return log.push_back("press"), true; };
        o.onRelease = [this](const ButtonEvent&) { return log.push_back("release"), true; };
        o.onEvent = [this](const ButtonEvent& e) {
            log.push_back(std::string(toString(e.phase)) + (e.isWithinBounds ? "" : "-out"));
            return true;
        };
        auto b = ImageButton::create(*p, std::move(o));
        ASSERT_TRUE(b);
        button = p->stage().insert(std::move(b));
        button->x = 160;
        button->y = 200;
    }
    double halfW() const { return button->defaultView().width() / 2; }
};

TEST_F(ButtonTest, PressMovesDownByTheOffsetShowsThePressedImageAndReleasesBack) {
    EXPECT_EQ(button->id(), "btnStart");
    p->touch(160, 200, gfx::TouchPhase::Began);
    EXPECT_EQ(button->y, 202);
    EXPECT_TRUE(button->isPressed());
    EXPECT_TRUE(button->overView().isVisible);
    EXPECT_FALSE(button->defaultView().isVisible);
    p->step();
    p->touch(162, 201, gfx::TouchPhase::Moved);
    // Still 202: a move within the bounds does not add the offset of 2 again.
    EXPECT_EQ(button->y, 202);
    p->step();
    p->touch(162, 201, gfx::TouchPhase::Ended);
    EXPECT_EQ(button->y, 200);
    EXPECT_FALSE(button->isPressed());
    EXPECT_TRUE(button->defaultView().isVisible);
    EXPECT_EQ(log, (std::vector<std::string>{"press", "began", "moved", "release", "ended"}));
}

TEST_F(ButtonTest, LeavingTheButtonShowsTheDefaultImageAndGivesNoRelease) {
    p->touch(160, 200, gfx::TouchPhase::Began);
    p->touch(160 + halfW() + 10, 200, gfx::TouchPhase::Moved);
    EXPECT_FALSE(button->isPressed());
    p->touch(160, 200, gfx::TouchPhase::Moved); // back on: pressed again
    EXPECT_TRUE(button->isPressed());
    p->touch(160 + halfW() + 10, 200, gfx::TouchPhase::Moved);
    p->touch(160 + halfW() + 10, 200, gfx::TouchPhase::Ended);
    EXPECT_EQ(button->y, 200);
    // Coming back on logs a plain "moved" and no second "press".
    EXPECT_EQ(log,
              (std::vector<std::string>{"press", "began", "moved-out", "moved", "moved-out", "ended-out"}));
}

TEST_F(ButtonTest, MissingPressedImageFallsBackToTheDefault) {
    ImageButtonOptions o;
    o.defaultImage = png("btn_red.png");
    auto b = ImageButton::create(*p, o);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->overView().texture(), b->defaultView().texture());
    EXPECT_EQ(ImageButton::create(*p, ImageButtonOptions{}), nullptr);
}

TEST_F(ButtonTest, DisabledButtonLetsTouchesThroughToWhatIsBelow) {
    // Something under the button that takes touches.
    auto under = gfx::Rect::create(320, 480);
    int below = 0;
    under->touchListener = [&](const gfx::TouchEvent&) { return ++below, true; };
    // With its anchor at the corner, the 320 x 480 rect covers (160, 200), and index 0 puts it
    // beneath the button.
    under->anchorX = under->anchorY = 0;
    p->stage().insertAt(0, std::move(under));

    button->setEnabled(false);
    EXPECT_FALSE(button->isEnabled());
    p->tap(160, 200);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(button->y, 200);
    EXPECT_EQ(below, 2); // began and ended

    button->setEnabled(true);
    p->tap(160, 200);
    EXPECT_EQ(log.front(), "press");
    EXPECT_EQ(below, 2);
}

TEST_F(ButtonTest, DisablingMidPressEndsItWithoutARelease) {
    p->touch(160, 200, gfx::TouchPhase::Began);
    button->setEnabled(false);
    EXPECT_EQ(button->y, 200);
    EXPECT_FALSE(button->isPressed());
    p->touch(160, 200, gfx::TouchPhase::Ended);
    // Disabling has already ended the press, so the Ended that follows adds nothing to the log.
    EXPECT_EQ(log, (std::vector<std::string>{"press", "began"}));
}

TEST_F(ButtonTest, AListenerMayRemoveTheButton) {
    button->setOnRelease([this](const ButtonEvent&) {
        button->removeSelf();
        return true;
    });
    // Taken before the tap because the raw pointer dangles afterwards, while the handle can still
    // be tested.
    gfx::Handle<> h = button->handle();
    p->tap(160, 200);
    EXPECT_FALSE(h);
}

} // namespace
} // namespace bm::widgets
