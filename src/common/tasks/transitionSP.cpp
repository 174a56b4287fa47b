#include "src/common/tasks/transitionSP.h"

#include <algorithm>

namespace bm::transitionSP {

namespace {

bool hasTimedKeyframe(const KeyframeList& list) {
    return std::any_of(list.begin(), list.end(), [](const Keyframe& k) { return !k.time || *k.time != 0; });
}

} // namespace

void callTo(app::Tweens& tweens, gfx::Handle<> target, const KeyframeListPtr& list,
            const TransitionPtr& handle, int index, const std::function<void()>& onFinished, bool repeat) {
    if (!list || !handle) return;
    handle->tweens = &tweens;
    handle->tweensAlive = tweens.lifetime();
    // Zero-time keyframes are walked in this loop rather than by recursion.
    for (;;) {
        const int n = static_cast<int>(list->size());
        if (index > n) {
            handle->tween = 0;
            if (!repeat) {
                if (onFinished) onFinished();
                return;
            }
            // A repeating list of zero-time keyframes only would spin for ever inside this call.
            if (!hasTimedKeyframe(*list)) return;
            index = 1;
        }
        if (index < 1) index = 1;

        Keyframe& k = (*list)[static_cast<std::size_t>(index - 1)];
        gfx::DisplayObject* obj = k.target ? k.target.get() : target.get();
        if (!obj) { // the object is gone: the chain ends quietly
            handle->tween = 0;
            return;
        }
        std::weak_ptr<KeyframeList> weakList = list;
        k.onComplete = [&tweens, target, weakList, handle, index, onFinished, repeat] {
            if (auto l = weakList.lock()) callTo(tweens, target, l, handle, index + 1, onFinished, repeat);
        };
        if (k.time && *k.time == 0) {
            for (const auto& [p, v] : k.props)
                obj->set(p, v);
            handle->tween = 0;
            ++index;
            continue;
        }
        app::TweenParams p;
        p.props = k.props;
        p.time = k.time.value_or(kDefaultTime);
        p.delay = std::max(0.0, k.delay);
        p.easing = k.transition ? k.transition : app::easing::linear;
        p.delta = k.delta;
        p.onStart = k.onStart;
        // The tween keeps the list alive while it runs; the list holds its keyframes' steps.
        p.onComplete = [list, at = static_cast<std::size_t>(index - 1), handle](gfx::DisplayObject&) {
            handle->tween = 0;
            if (at >= list->size()) return;
            // Copied first: the next step may rewrite this very keyframe (a one-keyframe repeat).
            auto next = (*list)[at].onComplete;
            if (next) next();
        };
        handle->tween = tweens.to(*obj, std::move(p));
        return;
    }
}

TransitionPtr to(app::Tweens& tweens, gfx::DisplayObject& target, KeyframeListPtr list,
                 std::function<void()> onFinished, bool repeat) {
    auto handle = std::make_shared<Transition>();
    if (!list) list = std::make_shared<KeyframeList>();
    callTo(tweens, target.handle(), list, handle, 1, onFinished, repeat);
    return handle;
}

TransitionPtr to(app::Tweens& tweens, gfx::DisplayObject& target, KeyframeList list,
                 std::function<void()> onFinished, bool repeat) {
    return to(tweens, target, std::make_shared<KeyframeList>(std::move(list)), std::move(onFinished), repeat);
}

void cancel(const TransitionPtr& handle) {
    if (!handle) return;
    // Copied first: cancelling drops the tween, which may hold the last other owner of the handle.
    const TransitionPtr keep = handle;
    if (keep->tween && !keep->tweensAlive.expired()) keep->tweens->cancel(keep->tween);
    keep->tween = 0;
}

} // namespace bm::transitionSP
