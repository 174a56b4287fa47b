#pragma once
// Property tweens on display objects, driven by the frame clock.
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/app/easing.h"
#include "platform/app/listeners.h"

namespace bm::app {

using TweenId = ListenerId;

struct TweenParams {
    /// Properties and the values they reach (with `delta`: offsets added to the values at start).
    std::vector<std::pair<gfx::Prop, double>> props;
    double time = 500; ///< duration in milliseconds; 0 or less lands on the next frame
    double delay = 0;  ///< milliseconds before the tween starts
    easing::Fn easing = easing::linear;
    bool delta = false;
    /// Called when the tween starts (after the delay), once the start values are taken.
    std::function<void(gfx::DisplayObject&)> onStart;
    /// Called once the target values are set; never for a cancelled tween or a destroyed object.
    std::function<void(gfx::DisplayObject&)> onComplete;
};

/// The tweens of the program. Start values are read when a tween starts, not when it is made,
/// so a delayed tween picks up changes made during its delay. A destroyed object's tweens vanish
/// without calling anything. Callbacks may start and cancel tweens (their own too).
class Tweens {
  public:
    /// Starts a tween on obj; returns its id.
    TweenId to(gfx::DisplayObject& obj, TweenParams params);
    /// Stops a tween where it is; false when it had finished or was cancelled.
    bool cancel(TweenId id);
    /// Stops every tween of obj; returns how many.
    int cancelAll(const gfx::DisplayObject& obj);
    void cancelAll();
    bool isActive(TweenId id) const;
    std::size_t size() const { return tweens_.size(); }

    /// Expires when this Tweens is destroyed: lets a holder of a TweenId outlive it safely.
    std::weak_ptr<const void> lifetime() const { return alive_; }

    /// Advances to frame time `nowMs` (milliseconds), applies values and fires callbacks.
    void update(double nowMs);
    /// The time tweens started from now on count from: the frame loop sets it when a frame
    /// begins, so a tween started by that frame's handlers runs its full time from the frame.
    void setNow(double nowMs) { now_ = nowMs; }

  private:
    struct Tween {
        gfx::Handle<> target;
        TweenParams p;
        double startAt = 0;
        bool started = false;
        std::vector<double> from, to;
    };
    std::map<TweenId, Tween> tweens_;
    TweenId lastId_ = 0;
    double now_ = 0;
    std::shared_ptr<const void> alive_ = std::make_shared<int>(0);
};

} // namespace bm::app
