/*
 * Scrolls a content group inside a clipped window by drag, glide and timed animation. The modes
 * share the offsets offX_ and offY_, where 0 is the content's start and minX() and minY() its end;
 * apply() turns them into positions and scroll bars. A drag stops the other modes, and its release
 * starts a glide that onFrame() slows down and, if it ends outside the limits, turns into a short
 * animation back. takeFocus() lets a touch that began on a child become a drag.
 */
#include "platform/widgets/scroll_view.h"

#include <algorithm>
#include <cmath>

#include "platform/app/platform.h"
#include "platform/display/rect.h"

namespace bm::widgets {

namespace {
// Friction and the braking past an end are defined per frame of this length, whatever the real
// frame time is.
constexpr double kFrameMs = 1000.0 / 60.0;
constexpr double kStopSpeed = 0.01;     // units per ms below which a glide ends
constexpr double kSpringBackMs = 300;   // time to return inside the limits
constexpr double kStillReleaseMs = 100; // a finger held still this long releases without speed
constexpr double kBarThickness = 4;

// Starts fast and ends slowly: halfway through the time, three quarters of the way is done.
double easeOut(double t) {
    return 1 - (1 - t) * (1 - t);
}
} // namespace

const char* toString(ScrollPhase p) {
    switch (p) {
    case ScrollPhase::Began:
        return "began";
    case ScrollPhase::Moved:
        return "moved";
    case ScrollPhase::Ended:
        return "ended";
    // Limit reports use this phase and carry a direction instead.
    case ScrollPhase::None:
        break;
    }
    return "";
}

std::unique_ptr<ScrollView> ScrollView::create(app::Platform& platform, ScrollViewOptions options) {
    return std::unique_ptr<ScrollView>(new ScrollView(platform, std::move(options)));
}

ScrollView::ScrollView(app::Platform& platform, ScrollViewOptions options)
    : platform_(platform), opt_(std::move(options)) {
    opt_.width = std::max(0.0, opt_.width);
    opt_.height = std::max(0.0, opt_.height);
    // Zero or less means as large as the window, which leaves nothing to scroll on that axis.
    scrollW_ = opt_.scrollWidth > 0 ? opt_.scrollWidth : opt_.width;
    scrollH_ = opt_.scrollHeight > 0 ? opt_.scrollHeight : opt_.height;
    const double w = opt_.width, h = opt_.height;
    clip = {-w / 2, -h / 2, w / 2, h / 2};
    x = opt_.left + w / 2;
    y = opt_.top + h / 2;

    // The background also catches touches between the content's objects, drawn or not.
    background_ = Group::insert(gfx::Rect::create(w, h));
    background_->fill = opt_.backgroundColor;
    if (opt_.hideBackground) {
        background_->isVisible = false;
        background_->isHitTestable = true;
    }
    content_ = Group::insert(std::make_unique<gfx::Group>());
    barV_ = Group::insert(gfx::Rect::create(kBarThickness, h));
    barH_ = Group::insert(gfx::Rect::create(w, kBarThickness));
    for (gfx::Rect* b : {barV_, barH_}) {
        b->fill = {0.3, 0.3, 0.3, 0.6};
        b->isVisible = false;
    }
    apply();
    touchListener = [this](const gfx::TouchEvent& e) { return onTouch(e); };
    frameId_ = platform_.addEnterFrame([this](const app::FrameEvent& f) { onFrame(f.time); }, *this);
}

// The frame listener is bound to the view and the touch focus is a weak reference, so both end
// with it; the platform itself may be going away at this point, so it is not touched.
ScrollView::~ScrollView() = default;

void ScrollView::setScrollWidth(double w) {
    scrollW_ = std::max(0.0, w);
    apply();
}

void ScrollView::setScrollHeight(double h) {
    scrollH_ = std::max(0.0, h);
    apply();
}

// The lowest offset: a window of 300 over content of 1000 gives -700. Content smaller than the
// window gives 0, so start and end coincide.
double ScrollView::minX() const {
    return std::min(0.0, opt_.width - scrollW_);
}
double ScrollView::minY() const {
    return std::min(0.0, opt_.height - scrollH_);
}

// Locking drops a drag in progress without an "ended" event and without a glide. A glide or
// animation already running goes on.
void ScrollView::setIsLocked(bool on) {
    locked_ = on;
    if (on && dragging_) {
        dragging_ = false;
        if (platform_.focus() == this) platform_.setFocus(nullptr);
    }
}

// Local coordinates are centred on the view, so offset 0 puts the content's origin at the window's
// top left corner. The bars depend on dragging and motion as well, so call this after a change of
// those states, not only of the offsets.
void ScrollView::apply() {
    content_->x = -opt_.width / 2 + offX_;
    content_->y = -opt_.height / 2 + offY_;
    bool showing = !opt_.hideScrollBar && (dragging_ || isMoving());
    // Bars: length in proportion to the window's share of the content, placed along the track.
    auto place = [&](gfx::Rect* bar, double view, double total, double off, bool vertical) {
        bool on = showing && total > view && view > 0;
        bar->isVisible = on;
        if (!on) return;
        // A window of 200 over content of 800 gives a bar of 50; at offset -300, half of the 600
        // range, the bar sits in the middle of its track. Very long content still gets a bar 8
        // units long.
        double len = std::max(kBarThickness * 2, view * view / total);
        double range = total - view;
        double t = range > 0 ? std::clamp(-off / range, 0.0, 1.0) : 0;
        double pos = -view / 2 + len / 2 + t * (view - len);
        if (vertical) {
            bar->setHeight(len);
            bar->x = opt_.width / 2 - kBarThickness;
            bar->y = pos;
        } else {
            bar->setWidth(len);
            bar->x = pos;
            bar->y = opt_.height / 2 - kBarThickness;
        }
    };
    place(barV_, opt_.height, scrollH_, offY_, true);
    place(barH_, opt_.width, scrollW_, offX_, false);
}

void ScrollView::emit(ScrollPhase phase) {
    if (!opt_.listener) return;
    ScrollEvent ev{phase, false, "", this};
    // The copy keeps the function alive if the listener replaces itself or destroys the view.
    auto fn = opt_.listener;
    fn(ev);
}

void ScrollView::checkLimits(double oldX, double oldY) {
    gfx::Handle<> self = handle();
    auto fire = [&](const char* dir) {
        if (!opt_.listener || !self) return;
        ScrollEvent ev{ScrollPhase::None, true, dir, this};
        auto fn = opt_.listener;
        fn(ev);
    };
    // "up": the content moved up onto (or past) its end; "down": down onto its start (likewise
    // left/right). Once per arrival: the flag clears when the content is strictly inside again.
    auto axis = [&](bool open, double off, double old, double min, bool& at, const char* toEnd,
                    const char* toStart) {
        if (!open) return;
        bool atEnd = off <= min, atStart = off >= 0;
        if (!atEnd && !atStart) {
            at = false;
            return;
        }
        // Content that rests at a limit without moving does not report; neither does one pushed
        // further past a limit already reported.
        if (at || off == old) return;
        at = true;
        // With an end at -700, a move from -690 to -705 reports toEnd.
        fire(atEnd && off < old ? toEnd : atStart && off > old ? toStart : atEnd ? toEnd : toStart);
    };
    axis(!opt_.verticalScrollDisabled && scrollH_ > opt_.height, offY_, oldY, minY(), atLimitY_, "up",
         "down");
    axis(!opt_.horizontalScrollDisabled && scrollW_ > opt_.width, offX_, oldX, minX(), atLimitX_, "left",
         "right");
}

// With min -700 and a window of 300, an offset of 40 becomes 20, -760 becomes -730, and 500 is
// held at 150. Without bounce the offset stops at the limit.
double ScrollView::rubber(double off, double min, double view) const {
    if (off <= 0 && off >= min) return off;
    if (!opt_.isBounceEnabled) return std::clamp(off, min, 0.0);
    // Past an end the content follows the finger at half speed, at most half the window.
    double edge = off > 0 ? 0 : min;
    double over = (off - edge) / 2;
    over = std::clamp(over, -view / 2, view / 2);
    return edge + over;
}

void ScrollView::beginDrag(Point at, double now) {
    dragging_ = true;
    moved_ = false;
    gliding_ = false;
    // An animation interrupted by a finger never calls its onComplete.
    anim_.active = false;
    dragFrom_ = at;
    // Moves are computed from this saved offset rather than step by step, so rubber() halves an
    // overshoot once and not again on each move.
    offFrom_ = {offX_, offY_};
    lastPos_ = at;
    lastTime_ = now;
    vx_ = vy_ = 0;
}

void ScrollView::takeFocus(const gfx::TouchEvent& e) {
    if (locked_) return;
    gfx::DisplayObject* prev = platform_.focus();
    if (prev == this && dragging_) return;
    gfx::Handle<> self = handle();
    // The old holder must hear "cancelled" before the focus changes, so that it can undo its
    // pressed state. Its listener may destroy this view, hence the handle.
    if (prev && prev != this && prev->touchListener) {
        gfx::TouchEvent cancel = e;
        cancel.phase = gfx::TouchPhase::Cancelled;
        cancel.target = prev;
        auto fn = prev->touchListener;
        fn(cancel);
    }
    if (!self) return;
    platform_.setFocus(this);
    // The drag begins where the touch began, not where it is now. The move sent below then makes
    // the content catch up: a start at 100 and a finger at 88 shift it by 12 at once.
    beginDrag(e.start, platform_.getTimer());
    emit(ScrollPhase::Began);
    if (!self) return;
    gfx::TouchEvent moved = e;
    moved.phase = gfx::TouchPhase::Moved;
    moved.target = this;
    onTouch(moved);
}

bool ScrollView::onTouch(const gfx::TouchEvent& e) {
    using gfx::TouchPhase;
    double now = platform_.getTimer();
    gfx::Handle<> self = handle();
    switch (e.phase) {
    case TouchPhase::Began:
        if (locked_) return false;
        platform_.setFocus(this);
        beginDrag(e.pos, now);
        apply();
        emit(ScrollPhase::Began);
        return true;
    case TouchPhase::Moved: {
        if (!dragging_) return false;
        double oldX = offX_, oldY = offY_;
        if (!opt_.horizontalScrollDisabled)
            offX_ = rubber(offFrom_.x + e.pos.x - dragFrom_.x, minX(), opt_.width);
        if (!opt_.verticalScrollDisabled)
            offY_ = rubber(offFrom_.y + e.pos.y - dragFrom_.y, minY(), opt_.height);
        double dt = now - lastTime_;
        // Two moves at the same timer value leave no time to divide by. The last position is then
        // kept, so the next sample covers both.
        if (dt > 0) {
            // Speed over the last frame, smoothed a little so one uneven sample does not fling.
            double nvx = (e.pos.x - lastPos_.x) / dt, nvy = (e.pos.y - lastPos_.y) / dt;
            // The first sample is taken whole; later ones are mixed, so an old speed of 1 and a
            // new one of 0.5 give 0.65.
            vx_ = moved_ ? 0.3 * vx_ + 0.7 * nvx : nvx;
            vy_ = moved_ ? 0.3 * vy_ + 0.7 * nvy : nvy;
            lastPos_ = e.pos;
            lastTime_ = now;
        }
        moved_ = true;
        apply();
        emit(ScrollPhase::Moved);
        if (self) checkLimits(oldX, oldY);
        return true;
    }
    case TouchPhase::Ended:
    case TouchPhase::Cancelled: {
        if (!dragging_) return false;
        dragging_ = false;
        if (now - lastTime_ > kStillReleaseMs) vx_ = vy_ = 0;
        if (opt_.horizontalScrollDisabled) vx_ = 0;
        if (opt_.verticalScrollDisabled) vy_ = 0;
        // The first glide step then covers only the time since the release.
        lastFrame_ = now;
        // Set even when the speed is zero, because onFrame() must still see content released past
        // a limit to spring it back.
        gliding_ = true;
        apply();
        emit(ScrollPhase::Ended);
        return true;
    }
    }
    return false;
}

// Targets are offsets and are not clamped, so the caller keeps them between the minimum and 0. A
// time of zero or less jumps there and calls onComplete before returning. A new scroll replaces a
// running one, whose onComplete is then not called.
void ScrollView::scrollToPosition(double tx, double ty, double timeMs, std::function<void()> onComplete) {
    gliding_ = false;
    if (timeMs <= 0) {
        anim_.active = false;
        offX_ = tx;
        offY_ = ty;
        apply();
        if (onComplete) onComplete();
        return;
    }
    anim_ = Anim{true, offX_, offY_, tx, ty, platform_.getTimer(), timeMs, std::move(onComplete)};
}

// The current offset is the target for the other axis, so a running animation stops there on that
// axis too.
void ScrollView::scrollToX(double tx, double timeMs, std::function<void()> onComplete) {
    scrollToPosition(tx, offY_, timeMs, std::move(onComplete));
}

void ScrollView::scrollToY(double ty, double timeMs, std::function<void()> onComplete) {
    scrollToPosition(offX_, ty, timeMs, std::move(onComplete));
}

void ScrollView::onFrame(double now) {
    // The finger sets the offsets while it is down.
    if (dragging_) return;
    double oldX = offX_, oldY = offY_;
    gfx::Handle<> self = handle();
    if (anim_.active) {
        double t = anim_.time > 0 ? std::clamp((now - anim_.start) / anim_.time, 0.0, 1.0) : 1;
        double k = easeOut(t);
        offX_ = anim_.fromX + (anim_.toX - anim_.fromX) * k;
        offY_ = anim_.fromY + (anim_.toY - anim_.fromY) * k;
        apply();
        checkLimits(oldX, oldY);
        if (self && t >= 1) {
            anim_.active = false;
            apply();
            // Moved out and called last, with the animation already inactive, so the callback may
            // start another scroll or destroy the view.
            auto done = std::move(anim_.onComplete);
            anim_.onComplete = nullptr;
            if (done) done();
        }
        return;
    }
    if (!gliding_) return;
    double dt = std::max(0.0, now - lastFrame_);
    lastFrame_ = now;
    // Scaled by elapsed time so glides match at different frame rates: friction 0.9 over two frame
    // lengths keeps 0.81 of the speed.
    double keep = std::pow(std::clamp(opt_.friction, 0.0, 1.0), dt / kFrameMs);
    vx_ *= keep;
    vy_ *= keep;
    offX_ += vx_ * dt;
    offY_ += vy_ * dt;
    double mx = minX(), my = minY();
    bool outX = offX_ > 0 || offX_<mx, outY = offY_> 0 || offY_ < my;
    if (!opt_.isBounceEnabled) {
        if (outX) vx_ = 0;
        if (outY) vy_ = 0;
        offX_ = std::clamp(offX_, mx, 0.0);
        offY_ = std::clamp(offY_, my, 0.0);
        // The offsets are back inside, so no spring follows.
        outX = outY = false;
    } else {
        // Overshoot is bounded as when dragging; past the end the speed dies fast.
        if (outX) {
            offX_ = std::clamp(offX_, mx - opt_.width / 2, opt_.width / 2);
            vx_ *= std::pow(0.5, dt / kFrameMs);
        }
        if (outY) {
            offY_ = std::clamp(offY_, my - opt_.height / 2, opt_.height / 2);
            vy_ *= std::pow(0.5, dt / kFrameMs);
        }
    }
    // Both axes must be slow, so a glide goes on while either still moves.
    bool slow = std::abs(vx_) < kStopSpeed && std::abs(vy_) < kStopSpeed;
    apply();
    checkLimits(oldX, oldY);
    if (!self) return;
    if (slow) {
        gliding_ = false;
        vx_ = vy_ = 0;
        if (outX || outY) {
            // Spring back inside the limits.
            anim_ = Anim{true, offX_,         offY_, std::clamp(offX_, mx, 0.0), std::clamp(offY_, my, 0.0),
                         now,  kSpringBackMs, {}};
        }
        // The motion state has just changed, so the bars need refreshing.
        apply();
    }
}

} // namespace bm::widgets
