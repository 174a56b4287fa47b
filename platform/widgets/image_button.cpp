/*
 * Turns touches into presses of a two-image button. The constructor routes the touch listener to
 * onTouch(), which updates look, position and focus and then calls emit() as its last step,
 * because a listener may destroy the button. tracking_ is set by "began" and needed by the later
 * phases, so once a press is cancelled or the button disabled, the rest of that touch is ignored.
 */
#include "platform/widgets/image_button.h"

#include <cmath>

#include "platform/app/platform.h"
#include "platform/display/image.h"
#include "platform/widgets/scroll_view.h"

namespace bm::widgets {

const char* toString(ButtonPhase p) {
    switch (p) {
    case ButtonPhase::Began:
        return "began";
    case ButtonPhase::Moved:
        return "moved";
    case ButtonPhase::Ended:
        return "ended";
    case ButtonPhase::Cancelled:
        return "cancelled";
    }
    return "";
}

std::unique_ptr<ImageButton> ImageButton::create(app::Platform& platform, ImageButtonOptions options) {
    if (!options.defaultImage) return nullptr;
    return std::unique_ptr<ImageButton>(new ImageButton(platform, std::move(options)));
}

ImageButton::ImageButton(app::Platform& platform, ImageButtonOptions options)
    : platform_(platform), opt_(std::move(options)) {
    name = opt_.id;
    default_ = insert(gfx::Image::create(opt_.defaultImage));
    // The second image exists even without a texture of its own, so showPressed() can swap the two
    // without a null check.
    over_ = insert(gfx::Image::create(opt_.overImage ? opt_.overImage : opt_.defaultImage));
    over_->isVisible = false;
    touchListener = [this](const gfx::TouchEvent& e) { return onTouch(e); };
}

// The touch focus is a weak reference that ends with the button; the platform may be going away
// at this point, so it is not touched.
ImageButton::~ImageButton() = default;

void ImageButton::setEnabled(bool on) {
    if (opt_.isEnabled == on) return;
    opt_.isEnabled = on;
    if (!on && tracking_) {
        // A press in progress ends without a release.
        tracking_ = false;
        showPressed(false);
        y = restY_;
        // The focus may have moved on since the press began, so it is released only if still held
        // here.
        if (platform_.focus() == this) platform_.setFocus(nullptr);
    }
}

void ImageButton::showPressed(bool on) {
    if (pressed_ == on) return;
    pressed_ = on;
    default_->isVisible = !on;
    over_->isVisible = on;
}

// Left and top edges count as inside, right and bottom do not: with anchors of 0.5 and a width of
// 80, local x runs from -40 to just under 40.
bool ImageButton::within(Point p) const {
    // The default image's box: the button's face, whatever is drawn around it.
    Point local = default_->contentToLocal(p);
    double w = default_->width(), h = default_->height();
    double x0 = -default_->anchorX * w, y0 = -default_->anchorY * h;
    return local.x >= x0 && local.x < x0 + w && local.y >= y0 && local.y < y0 + h;
}

void ImageButton::emit(ButtonPhase phase, const gfx::TouchEvent& e, bool inside,
                       const ButtonListener& extra) {
    ButtonEvent ev{phase, e, this, inside};
    ev.touch.target = this;
    // Taken before a listener runs; it turns null if the button is destroyed, and opt_ must not be
    // read after that.
    gfx::Handle<> self = handle();
    if (extra) {
        auto fn = extra; // a listener may replace itself or destroy the button
        fn(ev);
    }
    if (!self) return;
    if (opt_.onEvent) {
        auto fn = opt_.onEvent;
        fn(ev);
    }
}

bool ImageButton::onTouch(const gfx::TouchEvent& e) {
    using gfx::TouchPhase;
    if (!opt_.isEnabled) return false;
    switch (e.phase) {
    case TouchPhase::Began: {
        tracking_ = true;
        platform_.setFocus(this);
        showPressed(true);
        // Saved before the offset is added: y 100 with an offset of 3 becomes 103 and returns to
        // exactly 100.
        restY_ = y;
        y += opt_.pressOffset;
        emit(ButtonPhase::Began, e, true, opt_.onPress);
        return true;
    }
    case TouchPhase::Moved: {
        if (!tracking_) return false;
        // Inside a scroll view a drag along its axis belongs to the view.
        for (gfx::Group* g = parent(); g; g = g->parent()) {
            auto* sv = dynamic_cast<ScrollView*>(g);
            if (!sv || sv->isLocked()) continue;
            // Measured from where the touch began, so a slow drag made of small moves is handed
            // over too.
            double dx = std::abs(e.pos.x - e.start.x), dy = std::abs(e.pos.y - e.start.y);
            if ((!sv->isHorizontalScrollDisabled() && dx > ScrollView::kHandOverDistance) ||
                (!sv->isVerticalScrollDisabled() && dy > ScrollView::kHandOverDistance)) {
                sv->takeFocus(e); // sends us "cancelled"
                return true;
            }
            // The nearest unlocked view decides alone; views further out are not asked.
            break;
        }
        bool inside = within(e.pos);
        showPressed(inside);
        emit(ButtonPhase::Moved, e, inside, {});
        return true;
    }
    case TouchPhase::Ended: {
        if (!tracking_) return false;
        tracking_ = false;
        // Tested before y is restored, so the box is the one shown under the finger.
        bool inside = within(e.pos);
        showPressed(false);
        y = restY_;
        if (platform_.focus() == this) platform_.setFocus(nullptr);
        emit(ButtonPhase::Ended, e, inside, inside ? opt_.onRelease : ButtonListener{});
        return true;
    }
    // The focus is left alone here, since ScrollView::takeFocus() claims it right after sending
    // this phase.
    case TouchPhase::Cancelled: {
        if (!tracking_) return false;
        tracking_ = false;
        showPressed(false);
        y = restY_;
        emit(ButtonPhase::Cancelled, e, within(e.pos), {});
        return true;
    }
    }
    return true;
}

} // namespace bm::widgets
