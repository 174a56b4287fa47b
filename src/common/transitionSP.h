#pragma once
// Keyframe transitions: a list of property keyframes played one after another on a display object.
//
// Each keyframe with a time is a property tween run as a task of the given task engine; a
// zero-time keyframe is applied at once. The list is used in place (each keyframe's onComplete is
// overwritten with the step to the next one), so one list must not be played by two transitions at
// the same time. A destroyed target ends the chain quietly: no later keyframe, no onFinished.
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/display/display_object.h"
#include "src/common/taskengine.h"

namespace bm::transitionSP {

/// Maps linear progress 0..1 to eased progress (0 at 0, 1 at 1); linear when empty.
/// The platform's easing functions (bm::app::easing) fit as they are.
using Easing = std::function<double(double)>;

/// Duration of a keyframe that gives no time (ms), as for any property tween.
inline constexpr double kDefaultTime = 500;

struct Keyframe {
    std::optional<double> time; ///< ms; exactly 0 applies the properties at once; absent: kDefaultTime
    Easing transition;
    double delay = 0;   ///< ms the tween waits before it starts (ignored by a zero-time keyframe)
    bool delta = false; ///< the values are offsets from the values at the tween's start
    /// Called when the tween starts (after its delay), once the start values are taken.
    std::function<void(gfx::DisplayObject&)> onStart;
    gfx::Handle target; ///< animates this object instead of the list's target when set
    /// Reserved: the transition stores its step to the next keyframe here.
    std::function<void()> onComplete;
    /// Properties and the values they reach; a keyframe with none is a pure wait.
    std::vector<std::pair<gfx::Prop, double>> props;
};

using KeyframeList = std::vector<Keyframe>;
using KeyframeListPtr = std::shared_ptr<KeyframeList>;

/// The handle of a running transition: `tween` is the tween task in flight, empty while a zero-time
/// keyframe is applied and once the list has ended or was cancelled. The engine owns the task, so
/// the handle refers to it weakly; dropping the handle does not stop the transition.
struct Transition {
    std::weak_ptr<Task> tween;
};
using TransitionPtr = std::shared_ptr<Transition>;

/// Plays `list` on `target` from keyframe 1. `onFinished` runs after the last keyframe; with
/// `repeat` the list starts over for ever and onFinished is never called. Leading zero-time
/// keyframes (and an empty list's onFinished) run before this returns.
TransitionPtr to(TaskEngine& te, gfx::DisplayObject& target, KeyframeListPtr list,
                 std::function<void()> onFinished = {}, bool repeat = false);
TransitionPtr to(TaskEngine& te, gfx::DisplayObject& target, KeyframeList list,
                 std::function<void()> onFinished = {}, bool repeat = false);

/// The step that plays keyframe `index` (1-based); `to` and each keyframe's completion call it.
void callTo(TaskEngine& te, gfx::Handle target, const KeyframeListPtr& list, const TransitionPtr& handle,
            int index, const std::function<void()>& onFinished, bool repeat);

/// Stops the tween in flight: later keyframes never apply and onFinished is not called.
/// Nothing for a null handle or one without a tween.
void cancel(const TransitionPtr& handle);

} // namespace bm::transitionSP
