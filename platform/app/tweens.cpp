/*
 * Moves display object properties from their current values to target values over time. to()
 * stores a tween timed from now_; update() reads its start values once the delay is over, applies
 * the eased position and removes it when its time is up. Tweens refer to objects by handle, so one
 * whose object is gone is dropped.
 */
#include "platform/app/tweens.h"

namespace bm::app {

namespace {
constexpr double kSlack = 1e-6; // see the same constant in timers.cpp
}

TweenId Tweens::to(gfx::DisplayObject& obj, TweenParams params) {
    TweenId id = ++lastId_;
    Tween t;
    t.target = obj.handle();
    t.startAt = now_ + (params.delay > 0 ? params.delay : 0);
    if (!params.easing) params.easing = easing::linear;
    t.p = std::move(params);
    tweens_.emplace(id, std::move(t));
    return id;
}

bool Tweens::cancel(TweenId id) {
    return tweens_.erase(id) > 0;
}

int Tweens::cancelAll(const gfx::DisplayObject& obj) {
    int n = 0;
    for (auto it = tweens_.begin(); it != tweens_.end();) {
        if (it->second.target.get() == &obj) {
            it = tweens_.erase(it);
            ++n;
        } else {
            ++it;
        }
    }
    return n;
}

void Tweens::cancelAll() {
    tweens_.clear();
}

bool Tweens::isActive(TweenId id) const {
    return tweens_.count(id) > 0;
}

void Tweens::update(double nowMs) {
    now_ = nowMs;
    livePass(
        tweens_, [](const Tween&) { return true; },
        [this](auto it) {
            const TweenId id = it->first;
            gfx::DisplayObject* obj = it->second.target.get();
            if (!obj) {
                tweens_.erase(it);
                return;
            }
            if (now_ + kSlack < it->second.startAt) return;
            if (!it->second.started) {
                Tween& t = it->second;
                t.started = true;
                for (auto& [prop, value] : t.p.props) {
                    // With delta, a start of 100 and a value of 50 give a target of 150; without
                    // it the target is 50.
                    double from = obj->get(prop);
                    t.from.push_back(from);
                    t.to.push_back(t.p.delta ? from + value : value);
                }
                if (t.p.onStart) {
                    // Called through a copy, since cancelling inside the callback destroys the
                    // tween and the function stored in it.
                    auto onStart = t.p.onStart;
                    onStart(*obj);
                    // The callback may have cancelled the tween or destroyed the object.
                    it = tweens_.find(id);
                    if (it == tweens_.end()) return;
                    obj = it->second.target.get();
                    if (!obj) {
                        tweens_.erase(it);
                        return;
                    }
                }
            }
            Tween& t = it->second;
            // Counted from startAt, not from the first frame after it: a tween due at 110 and
            // first run at 116 is already 6 ms in.
            double elapsed = now_ - t.startAt;
            bool done = t.p.time <= 0 || elapsed + kSlack >= t.p.time;
            double k = done ? 1 : t.p.easing(elapsed / t.p.time);
            for (std::size_t i = 0; i < t.p.props.size(); ++i)
                obj->set(t.p.props[i].first, done ? t.to[i] : t.from[i] + (t.to[i] - t.from[i]) * k);
            if (done) {
                // Moved out first because erasing destroys the tween; the callback then sees it as
                // inactive.
                auto onComplete = std::move(t.p.onComplete);
                tweens_.erase(it);
                if (onComplete) onComplete(*obj);
            }
        });
}

} // namespace bm::app
