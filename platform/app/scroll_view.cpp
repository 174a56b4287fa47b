/*
 * Turns drags on a background rectangle into an offset for the content group, and lets frames
 * carry that offset on after release. onTouch follows the finger and measures its speed; onFrame
 * then runs either a timed scroll (glide_) or free momentum (gliding_), the timed one first. offX_
 * and offY_ are the shared state, and place() must follow a change to them, since it alone moves
 * the content and the bar. A new touch or a programmed scroll first calls stopMotion, so old
 * motion does not fight the new.
 */
#include "platform/app/scroll_view.h"

#include <algorithm>
#include <cmath>

#include "platform/app/easing.h"
#include "platform/app/platform.h"
#include "platform/display/rect.h"

namespace bm::app {

namespace {
constexpr double kFriction = 0.95;     // speed kept per 1/60 s of gliding
constexpr double kStopSpeed = 0.02;    // units per ms under which a glide ends
constexpr double kBounceBackMs = 300;
constexpr double kHeldStillMs = 100;   // a release after holding this long throws nothing
} // namespace

ScrollView::ScrollView(Platform& platform, ScrollViewOptions options)
    : platform_(platform), opt_(std::move(options)), w_(opt_.width), h_(opt_.height), scrollW_(w_), scrollH_(h_) {
    anchorX = anchorY = 0.5;
    // The anchor is the centre, so the window's left edge is turned into a centre: left 10 and
    // width 100 give x 60. The clip below is measured from that centre.
    x = opt_.left + w_ / 2;
    y = opt_.top + h_ / 2;
    clip = {-w_ / 2, -h_ / 2, w_ / 2, h_ / 2};

    auto bg = gfx::Rect::create(w_, h_);
    bg->fill = opt_.backgroundColor;
    bg->anchorX = bg->anchorY = 0;
    bg->x = clip.xMin;
    bg->y = clip.yMin;
    if (opt_.hideBackground) bg->alpha = 0;
    bg->isHitTestable = true; // drags start on empty parts of the window too
    bg->touchListener = [this](const gfx::TouchEvent& e) { return onTouch(e); };
    background_ = insert(std::move(bg));

    content_ = insert(std::make_unique<gfx::Group>());
    content_->name = "content";

    auto bar = gfx::Rect::create(3, h_);
    bar->fill = {0, 0, 0, 1};
    bar->alpha = 0.4;
    bar->anchorX = 1;
    bar->anchorY = 0;
    bar->isVisible = false;
    bar_ = insert(std::move(bar));

    lastFrame_ = platform_.getTimer();
    // Bound to the view: the listener goes when the view is destroyed.
    frameId_ = platform_.addEnterFrame([this](const FrameEvent& e) { onFrame(e.time); }, *this);
    place();
}

// The frame listener is bound to this object and drops itself; the platform may already be gone.
ScrollView::~ScrollView() = default;

void ScrollView::setScrollHeight(double h) {
    scrollH_ = std::max(h, 0.0);
    place();
}

void ScrollView::setScrollWidth(double w) {
    scrollW_ = std::max(w, 0.0);
    place();
}

// The lowest offset allowed; the highest is 0. A 300-wide window on 1000 of content gives -700,
// and content smaller than the window gives 0, so it has nowhere to scroll.
double ScrollView::minX() const { return std::min(0.0, w_ - scrollW_); }
double ScrollView::minY() const { return std::min(0.0, h_ - scrollH_); }

void ScrollView::place() {
    content_->x = clip.xMin + offX_;
    content_->y = clip.yMin + offY_;
    // Requiring scrollH_ > h_ also keeps the division by scrollH_ - h_ below from being by zero.
    bool scrolls = !opt_.verticalScrollDisabled && scrollH_ > h_;
    bar_->isVisible = scrolls && !opt_.hideScrollBar;
    if (bar_->isVisible) {
        // The bar is to the window as the window is to the content: 300 high on 1000 gives 90. At
        // offset -350 k is 0.5, so the bar starts 105 below the top, half of the 210 left over.
        double len = std::max(8.0, h_ * h_ / scrollH_);
        double k = std::clamp(-offY_ / (scrollH_ - h_), 0.0, 1.0);
        bar_->setHeight(len);
        bar_->x = clip.xMax - 1;
        bar_->y = clip.yMin + k * (h_ - len);
    }
}

// Drops a pending onComplete without calling it, so a scroll that is cut short does not report
// completion.
void ScrollView::stopMotion() {
    gliding_ = false;
    vx_ = vy_ = 0;
    glide_.active = false;
    glide_.onComplete = nullptr;
}

// The target is not clamped, so callers may scroll past the ends. With no time to run, onComplete
// is called before this returns; otherwise onFrame calls it. No ScrollEvent is sent for this
// motion.
void ScrollView::scrollToPosition(double x, double y, double timeMs, std::function<void()> onComplete) {
    stopMotion();
    if (timeMs <= 0) {
        offX_ = x;
        offY_ = y;
        place();
        if (onComplete) onComplete();
        return;
    }
    glide_ = {true, offX_, offY_, x, y, platform_.getTimer(), timeMs, std::move(onComplete)};
}

void ScrollView::scrollToY(double y, double timeMs, std::function<void()> onComplete) {
    scrollToPosition(offX_, y, timeMs, std::move(onComplete));
}

// Brings an offset beyond an end back to it over kBounceBackMs, so 40 returns to 0; inside the
// range it does nothing.
void ScrollView::settle() {
    double tx = std::clamp(offX_, minX(), 0.0), ty = std::clamp(offY_, minY(), 0.0);
    if (tx != offX_ || ty != offY_) scrollToPosition(tx, ty, kBounceBackMs);
}

void ScrollView::emitLimit(bool horizontal, double velocity) {
    if (!opt_.listener) return;
    ScrollEvent ev;
    ev.limitReached = true;
    // Negative velocity means that the content moves left or up, which is scrolling towards its
    // end.
    ev.direction = horizontal ? (velocity < 0 ? "left" : "right") : (velocity < 0 ? "up" : "down");
    auto fn = opt_.listener; // the listener may destroy the view
    fn(ev);
}

void ScrollView::takeFocus(const gfx::TouchEvent& e) {
    if (locked_) return;
    gfx::TouchEvent began = e;
    began.phase = gfx::TouchPhase::Began;
    // The next move then includes the way already gone: a touch from y 200 that moves to 178
    // shifts the content by -22.
    began.pos = e.start; // the drag counts from where the touch began
    onTouch(began);
}

bool ScrollView::onTouch(const gfx::TouchEvent& e) {
    double now = platform_.getTimer();
    auto emit = [this](ScrollPhase ph) {
        if (!opt_.listener) return;
        ScrollEvent ev;
        ev.phase = ph;
        auto fn = opt_.listener;
        fn(ev);
    };
    switch (e.phase) {
    case gfx::TouchPhase::Began: {
        // Locking is checked only here, so a drag already under way goes on to its end. The touch
        // still counts as handled.
        if (locked_) return true;
        stopMotion();
        dragging_ = true;
        dragStart_ = e.pos;
        offStart_ = {offX_, offY_};
        lastPos_ = e.pos;
        lastTime_ = now;
        platform_.setFocus(background_);
        emit(ScrollPhase::Began);
        return true;
    }
    case gfx::TouchPhase::Moved: {
        if (!dragging_) return true;
        // Works from the offset at the start of the drag, so the halving does not add up from
        // event to event: 40 past the start shows as 20, or as 0 without bounce.
        auto follow = [this](double start, double d, double lo) {
            double t = start + d;
            double c = std::clamp(t, lo, 0.0);
            return opt_.isBounceEnabled ? c + (t - c) / 2 : c; // pulled past an end it gives half
        };
        if (!opt_.horizontalScrollDisabled) offX_ = follow(offStart_.x, e.pos.x - dragStart_.x, minX());
        if (!opt_.verticalScrollDisabled) offY_ = follow(offStart_.y, e.pos.y - dragStart_.y, minY());
        // Two moves at the same time would divide by zero. The second is left out of the speed,
        // and lastPos_ stays, so the next measurement covers both.
        if (now > lastTime_) {
            vx_ = opt_.horizontalScrollDisabled ? 0 : (e.pos.x - lastPos_.x) / (now - lastTime_);
            vy_ = opt_.verticalScrollDisabled ? 0 : (e.pos.y - lastPos_.y) / (now - lastTime_);
            lastPos_ = e.pos;
            lastTime_ = now;
        }
        place();
        emit(ScrollPhase::Moved);
        return true;
    }
    case gfx::TouchPhase::Ended:
    case gfx::TouchPhase::Cancelled: {
        if (!dragging_) return true;
        dragging_ = false;
        // lastTime_ changes only with moves, so a finger that rests leaves an old speed behind,
        // which must not throw the content.
        if (now - lastTime_ > kHeldStillMs) vx_ = vy_ = 0;
        bool outside = offX_ < minX() || offX_ > 0 || offY_ < minY() || offY_ > 0;
        if (outside) {
            vx_ = vy_ = 0;
            settle();
        } else {
            gliding_ = std::hypot(vx_, vy_) > kStopSpeed;
        }
        // Makes the first glide step count from the release.
        lastFrame_ = now;
        emit(ScrollPhase::Ended);
        return true;
    }
    }
    return true;
}

void ScrollView::onFrame(double now) {
    double dt = now - lastFrame_;
    lastFrame_ = now;
    if (glide_.active) {
        double p = glide_.time <= 0 ? 1 : std::min(1.0, (now - glide_.start) / glide_.time);
        if (now + 1e-6 >= glide_.start + glide_.time) p = 1;
        double k = easing::outQuad(p);
        offX_ = glide_.fromX + (glide_.toX - glide_.fromX) * k;
        offY_ = glide_.fromY + (glide_.toY - glide_.fromY) * k;
        place();
        if (p >= 1) {
            glide_.active = false;
            // Moved out before the call, so the callback can start another scroll without having
            // it cleared here.
            auto done = std::move(glide_.onComplete);
            glide_.onComplete = nullptr;
            if (done) done(); // last: it may destroy the view
        }
        return;
    }
    if (!gliding_ || dragging_ || dt <= 0) return;
    offX_ += vx_ * dt;
    offY_ += vy_ * dt;
    // Scales the friction to the frame's length, so glides slow alike at any frame rate: one 1/60
    // s frame keeps 0.95 of the speed, and one twice as long keeps 0.9025.
    double decay = std::pow(kFriction, dt * 60.0 / 1000.0);
    vx_ *= decay;
    vy_ *= decay;
    bool hitX = offX_ < minX() || offX_ > 0, hitY = offY_ < minY() || offY_ > 0;
    // Saved because the velocity is zeroed before emitLimit needs its sign. If both axes hit an
    // end in one frame, just the vertical one is reported.
    double v = hitY ? vy_ : vx_;
    if (hitX || hitY) {
        gliding_ = false;
        if (opt_.isBounceEnabled) {
            settle();
        } else {
            offX_ = std::clamp(offX_, minX(), 0.0);
            offY_ = std::clamp(offY_, minY(), 0.0);
        }
        vx_ = vy_ = 0;
        place();
        emitLimit(!hitY, v);
        return;
    }
    if (std::hypot(vx_, vy_) < kStopSpeed) gliding_ = false;
    place();
}

} // namespace bm::app
