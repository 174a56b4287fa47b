#pragma once
// One-shot and repeating timers on the frame clock.
#include <functional>
#include <map>

#include "platform/app/listeners.h"

namespace bm::app {

using TimerId = ListenerId;

struct TimerEvent {
    TimerId id = 0;  ///< the timer that fired (a callback may cancel it through this)
    int count = 0;   ///< how many times it has fired, this time included (from 1)
    double time = 0; ///< frame time in milliseconds
};

/// Timers fire from the frame loop: a timer due at time T fires in the first frame whose time is
/// at or after T, at most once per frame. Callbacks may start and cancel timers (their own too).
class Timers {
  public:
    using Fn = std::function<void(const TimerEvent&)>;

    /// Calls fn once `delayMs` after now; `iterations` times in all (0 or less: for ever), each
    /// repeat `delayMs` after the frame of the previous one. With `bound`, the timer dies with
    /// that object.
    TimerId performWithDelay(double delayMs, Fn fn, int iterations = 1);
    TimerId performWithDelay(double delayMs, Fn fn, int iterations, gfx::Handle<> bound);
    /// Stops a timer; false when it had already finished or was cancelled.
    bool cancel(TimerId id);
    void cancelAll();
    bool isActive(TimerId id) const;
    std::size_t size() const { return timers_.size(); }

    /// Frame time now, in milliseconds (the time the last `update` saw).
    /// The time timers made from now on count from (see Tweens::setNow).
    void setNow(double nowMs) { now_ = nowMs; }
    double now() const { return now_; }
    /// Advances to frame time `nowMs` and fires what is due.
    void update(double nowMs);

  private:
    struct Timer {
        double due = 0;
        double delay = 0;
        int iterations = 1;
        int count = 0;
        Fn fn;
        gfx::Handle<> bound;
        bool isBound = false;
    };
    TimerId add(double delayMs, Fn fn, int iterations, gfx::Handle<> bound, bool isBound);
    std::map<TimerId, Timer> timers_;
    TimerId lastId_ = 0;
    double now_ = 0;
};

} // namespace bm::app
