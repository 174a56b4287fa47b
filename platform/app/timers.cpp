#include "platform/app/timers.h"

#include <vector>

namespace bm::app {

namespace {
// Frame times are sums of fractional frame lengths; this keeps a due time that equals a frame
// time on paper from slipping a whole frame through rounding.
constexpr double kSlack = 1e-6;
} // namespace

TimerId Timers::performWithDelay(double delayMs, Fn fn, int iterations) {
    return add(delayMs, std::move(fn), iterations, {}, false);
}

TimerId Timers::performWithDelay(double delayMs, Fn fn, int iterations, gfx::Handle<> bound) {
    return add(delayMs, std::move(fn), iterations, std::move(bound), true);
}

TimerId Timers::add(double delayMs, Fn fn, int iterations, gfx::Handle<> bound, bool isBound) {
    if (delayMs < 0) delayMs = 0;
    TimerId id = ++lastId_;
    timers_.emplace(id,
                    Timer{now_ + delayMs, delayMs, iterations, 0, std::move(fn), std::move(bound), isBound});
    return id;
}

bool Timers::cancel(TimerId id) {
    return timers_.erase(id) > 0;
}

void Timers::cancelAll() {
    timers_.clear();
}

bool Timers::isActive(TimerId id) const {
    return timers_.count(id) > 0;
}

void Timers::update(double nowMs) {
    now_ = nowMs;
    livePass(
        timers_, [this](const Timer& t) { return t.due <= now_ + kSlack; },
        [this](auto it) {
            Timer& t = it->second;
            if (t.isBound && !t.bound) {
                timers_.erase(it);
                return;
            }
            ++t.count;
            TimerEvent ev{it->first, t.count, now_};
            Fn fn = t.fn;
            if (t.iterations > 0 && t.count >= t.iterations)
                timers_.erase(it); // finished before the call, so the callback sees it inactive
            else
                t.due = now_ + t.delay;
            if (fn) fn(ev);
        });
}

} // namespace bm::app
