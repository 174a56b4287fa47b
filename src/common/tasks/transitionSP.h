#pragma once
// Keyframe transitions: a list of property keyframes played one after another on a display object.
//
// Each keyframe with a time is one of the platform's property tweens (a keyframe without
// properties is a pure wait); a zero-time keyframe is applied at once. So a keyframe of 500 ms
// ends 500 ms after it started, on the frame the tween lands. The list is used in place (each
// keyframe's onComplete is overwritten with the step to the next one), so one list must not be
// played by two transitions at the same time. A destroyed target ends the chain quietly: no
// later keyframe, no onFinished.
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/app/easing.h"
#include "platform/app/tweens.h"
#include "platform/display/display_object.h"

namespace bm::transitionSP {

/// One of the platform's easing functions (bm::app::easing); linear when null.
using Easing = app::easing::Fn;

/// Duration of a keyframe that gives no time (ms), as for any property tween.
inline constexpr double kDefaultTime = 500;

struct Keyframe {
    std::optional<double> time; ///< ms; exactly 0 applies the properties at once; absent: kDefaultTime
    Easing transition = nullptr;
    double delay = 0;   ///< ms the tween waits before it starts (ignored by a zero-time keyframe)
    bool delta = false; ///< the values are offsets from the values at the tween's start
    /// Called when the tween starts (after its delay), once the start values are taken.
    std::function<void(gfx::DisplayObject&)> onStart;
    gfx::Handle<> target; ///< animates this object instead of the list's target when set
    /// Reserved: the transition stores its step to the next keyframe here.
    std::function<void()> onComplete;
    /// Properties and the values they reach; a keyframe with none is a pure wait.
    std::vector<std::pair<gfx::Prop, double>> props;
};

using KeyframeList = std::vector<Keyframe>;
using KeyframeListPtr = std::shared_ptr<KeyframeList>;

/// The handle of a running transition: `tween` is the platform tween in flight, 0 while a
/// zero-time keyframe is applied and once the list has ended or was cancelled. Dropping the handle
/// does not stop the transition.
struct Transition {
    app::Tweens* tweens = nullptr;
    std::weak_ptr<const void> tweensAlive; ///< expired once `tweens` is gone
    app::TweenId tween = 0;
};
using TransitionPtr = std::shared_ptr<Transition>;

/// Plays `list` on `target` from keyframe 1. `onFinished` runs after the last keyframe; with
/// `repeat` the list starts over for ever and onFinished is never called. Leading zero-time
/// keyframes (and an empty list's onFinished) run before this returns.
TransitionPtr to(app::Tweens& tweens, gfx::DisplayObject& target, KeyframeListPtr list,
                 std::function<void()> onFinished = {}, bool repeat = false);
TransitionPtr to(app::Tweens& tweens, gfx::DisplayObject& target, KeyframeList list,
                 std::function<void()> onFinished = {}, bool repeat = false);

/// The step that plays keyframe `index` (1-based); `to` and each keyframe's completion call it.
void callTo(app::Tweens& tweens, gfx::Handle<> target, const KeyframeListPtr& list,
            const TransitionPtr& handle, int index, const std::function<void()>& onFinished, bool repeat);

/// Stops the tween in flight: later keyframes never apply and onFinished is not called.
/// Nothing for a null handle or one without a tween.
void cancel(const TransitionPtr& handle);

} // namespace bm::transitionSP
