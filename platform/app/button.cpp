/*
 * Builds a button from two stacked images and turns raw touches into ButtonEvents. The constructor
 * installs onTouch as the group's touch listener; a press takes the platform's focus, so later
 * phases arrive even when the finger has left the image.
 */
#include "platform/app/button.h"

#include "platform/app/platform.h"
#include "platform/display/image.h"

namespace bm::app {

std::unique_ptr<ImageButton> ImageButton::create(Platform& platform, std::shared_ptr<gfx::Texture> normal,
                                                 std::shared_ptr<gfx::Texture> pressed) {
    auto n = gfx::Image::create(normal);
    if (!n) return nullptr;
    auto p = gfx::Image::create(pressed ? pressed : normal);
    return std::make_unique<ImageButton>(platform, std::move(n), std::move(p));
}

ImageButton::ImageButton(Platform& platform, std::unique_ptr<gfx::Image> normal, std::unique_ptr<gfx::Image> pressed)
    : platform_(platform) {
    // The group takes ownership of both images; the raw pointers only serve to switch visibility
    // and test hits.
    normal_ = insert(std::move(normal));
    pressed_ = insert(std::move(pressed));
    pressed_->isVisible = false;
    touchListener = [this](const gfx::TouchEvent& e) { return onTouch(e); };
}

void ImageButton::setEnabled(bool on) {
    enabled_ = on;
    if (!on) {
        showPressed(false);
        // Disabling in mid-touch drops the press: if the button is enabled again before release,
        // the remaining phases are ignored until a new Began.
        tracking_ = false;
    }
}

void ImageButton::showPressed(bool on) {
    pressedShown_ = on;
    pressed_->isVisible = on;
    normal_->isVisible = !on;
}

// The normal image defines the touch area even while the pressed one shows, so a pressed image of
// another size does not move the edge.
bool ImageButton::inside(Point p) const { return normal_->hitsContentPoint(p); }

bool ImageButton::onTouch(const gfx::TouchEvent& e) {
    if (!enabled_) return false;
    if (e.phase == gfx::TouchPhase::Began) {
        tracking_ = true;
        platform_.setFocus(this);
    } else if (!tracking_) {
        return false; // a touch that began elsewhere and slid over the button
    }
    bool in = inside(e.pos);
    bool last = e.phase == gfx::TouchPhase::Ended || e.phase == gfx::TouchPhase::Cancelled;
    showPressed(in && !last);
    if (last) tracking_ = false;
    if (!onEvent) return true;
    // Nothing may touch a member after this call, which is why the images and tracking_ are
    // updated first.
    auto fn = onEvent; // the listener may destroy the button
    return fn(ButtonEvent{e.phase, in, e.pos, this});
}

} // namespace bm::app
