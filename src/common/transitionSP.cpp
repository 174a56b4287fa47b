#include "src/common/transitionSP.h"

#include <algorithm>

namespace bm::transitionSP {

namespace {

// What one tween task needs while it runs. The engine owns the task, the task this record, and
// this record the list; the keyframes' continuations hold the list weakly and the handle holds
// the task weakly, so a chain leaves no reference cycle behind once its last task is dropped.
struct TweenRun {
    KeyframeListPtr list;
    int index = 0; // 0-based keyframe being played
    gfx::Handle obj;
    TransitionPtr handle;
    std::weak_ptr<Task> self;
    std::vector<double> from, to;
    bool started = false;

    Keyframe* keyframe() const {
        return static_cast<std::size_t>(index) < list->size() ? &(*list)[static_cast<std::size_t>(index)]
                                                              : nullptr;
    }

    void stop() {
        if (auto t = self.lock()) {
            t->close();
            t->remove();
        }
        if (handle->tween.lock() == self.lock()) handle->tween.reset();
    }
};

bool hasTimedKeyframe(const KeyframeList& list) {
    return std::any_of(list.begin(), list.end(), [](const Keyframe& k) { return !k.time || *k.time != 0; });
}

void startTween(TaskEngine& te, gfx::DisplayObject& obj, const KeyframeListPtr& list,
                const TransitionPtr& handle, int index) {
    auto run = std::make_shared<TweenRun>();
    run->list = list;
    run->index = index;
    run->obj = obj.handle();
    run->handle = handle;
    const Keyframe& k = *run->keyframe();

    Task task;
    task.name = "transitionSP";
    task.spendTime = k.time.value_or(kDefaultTime);
    task.beginTime = te.now() + std::max(0.0, k.delay);
    task.onProgressing = [run](double elapsed, double spend) {
        gfx::DisplayObject* o = run->obj.get();
        if (!o) return run->stop();
        if (elapsed < 0) return; // still in its delay
        Keyframe* k = run->keyframe();
        if (!k || (run->started && k->props.size() != run->from.size()))
            return run->stop(); // list changed under us
        Keyframe& kf = *k;
        if (!run->started) {
            run->started = true;
            for (const auto& [p, v] : kf.props) {
                const double start = o->get(p);
                run->from.push_back(start);
                run->to.push_back(kf.delta ? start + v : v);
            }
            if (kf.onStart) kf.onStart(*o);
            o = run->obj.get(); // onStart may have destroyed it
            if (!o) return run->stop();
        }
        double f = spend > 0 ? std::min(1.0, elapsed / spend) : 1.0;
        // Land exactly on the target values in the period's last call, whatever the easing returns.
        if (f < 1.0 && kf.transition) f = kf.transition(f);
        for (std::size_t i = 0; i < run->from.size(); ++i)
            o->set(kf.props[i].first, f >= 1.0 ? run->to[i] : run->from[i] + (run->to[i] - run->from[i]) * f);
    };
    task.onEnded = [run](TaskEngine&) {
        if (auto t = run->self.lock()) t->remove(); // tween tasks are short-lived: drop each one
        if (!run->obj.get()) return run->stop();
        // Copied first: the next step may rewrite this very keyframe (a one-keyframe repeat).
        Keyframe* k = run->keyframe();
        if (!k) return run->stop();
        auto next = k->onComplete;
        if (next) next();
    };
    TaskPtr t = te.addTask(std::move(task));
    run->self = t;
    handle->tween = t;
}

} // namespace

void callTo(TaskEngine& te, gfx::Handle target, const KeyframeListPtr& list, const TransitionPtr& handle,
            int index, const std::function<void()>& onFinished, bool repeat) {
    if (!list || !handle) return;
    // Zero-time keyframes are walked in this loop rather than by recursion.
    for (;;) {
        const int n = static_cast<int>(list->size());
        if (index > n) {
            handle->tween.reset();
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
            handle->tween.reset();
            return;
        }
        std::weak_ptr<KeyframeList> weakList = list;
        k.onComplete = [&te, target, weakList, handle, index, onFinished, repeat] {
            if (auto l = weakList.lock()) callTo(te, target, l, handle, index + 1, onFinished, repeat);
        };
        if (k.time && *k.time == 0) {
            for (const auto& [p, v] : k.props)
                obj->set(p, v);
            handle->tween.reset();
            ++index;
            continue;
        }
        startTween(te, *obj, list, handle, index - 1);
        return;
    }
}

TransitionPtr to(TaskEngine& te, gfx::DisplayObject& target, KeyframeListPtr list,
                 std::function<void()> onFinished, bool repeat) {
    auto handle = std::make_shared<Transition>();
    if (!list) list = std::make_shared<KeyframeList>();
    callTo(te, target.handle(), list, handle, 1, onFinished, repeat);
    return handle;
}

TransitionPtr to(TaskEngine& te, gfx::DisplayObject& target, KeyframeList list,
                 std::function<void()> onFinished, bool repeat) {
    return to(te, target, std::make_shared<KeyframeList>(std::move(list)), std::move(onFinished), repeat);
}

void cancel(const TransitionPtr& handle) {
    if (!handle) return;
    if (TaskPtr t = handle->tween.lock()) {
        t->close();
        t->remove();
    }
    handle->tween.reset();
}

} // namespace bm::transitionSP
