#include "src/common/tasks/taskengine.h"

#include <algorithm>
#include <cmath>

namespace bm {

namespace {
// Calls a task callback through a local copy of the slot so the callback may replace or clear its
// own slot while it runs; the original is put back unless the callback stored another one.
template <class Fn, class... Args> void invoke(Fn& slot, Args&&... args) {
    struct Restore {
        Fn& slot;
        Fn fn;
        ~Restore() {
            if (!slot) slot = std::move(fn);
        }
    } r{slot, std::move(slot)};
    slot = nullptr;
    r.fn(std::forward<Args>(args)...);
}
} // namespace

// ---- Task ----

bool Task::remove() {
    if (!isFinished) return false;
    needRemove = true;
    return true;
}

void Task::pause() {
    const double t = link.now();
    pauseBeginTime = t;
    totalPauseBeginTime = t;
    isPaused = true;
}

void Task::resume() {
    if (!isPaused) return;
    const double t = link.now();
    pausedTime += t - pauseBeginTime;
    totalPausedTime += t - totalPauseBeginTime;
    isPaused = false;
}

void Task::restart() {
    if (!isFinished) return;
    isFinished = false;
    pausedTime = 0;
    totalPausedTime = 0;
    const double t = link.now();
    beginTime = t;
    totalBeginTime = t;
}

void Task::set(double seconds) {
    pausedTime = 0;
    totalPausedTime = 0;
    const double t = link.now() - seconds * 1000.0;
    beginTime = t;
    totalBeginTime = t;
}

long long Task::getTotalTime() const {
    const double total = link.now() - totalBeginTime.value_or(0.0) - totalPausedTime;
    return static_cast<long long>(std::floor(total));
}

// ---- TaskEngine ----

TaskEngine::TaskEngine(std::function<double()> clock) : clock_(std::make_shared<detail::TaskClock>()) {
    clock_->source = std::move(clock);
}

TaskEngine::~TaskEngine() = default;

TaskPtr TaskEngine::addTask(Task task) {
    return addTask(std::make_shared<Task>(std::move(task)));
}

TaskPtr TaskEngine::addTask(TaskPtr task) {
    if (!task) return task;
    Task& t = *task;
    if (t.name.empty()) t.name = "default";
    t.id = std::to_string(taskCount_);
    t.link.clock = clock_;
    // During a pass tasks_ holds the newcomers, merged into the table when the pass ends.
    if (!(t.link.owner == this && t.link.inTable)) tasks_.push_back(task);
    t.link.owner = this;
    t.link.inTable = true;
    ++taskCount_;

    t.needRemove = false;
    t.isFinished = false;
    if (!t.beginTime) t.beginTime = now();
    if (!t.totalBeginTime) t.totalBeginTime = t.beginTime;

    if (t.onBegan) invoke(t.onBegan);

    t.finishedCount = 0;
    t.isPaused = false;
    t.pausedTime = 0;
    t.totalPausedTime = 0;
    return task;
}

void TaskEngine::drive(Task& t) {
    const double now = clock_->frameNow;
    if (t.onProgressing) {
        const double spend = t.spendTime;
        const double elapsed = now - t.beginTime.value_or(now) - t.pausedTime;
        invoke(t.onProgressing, std::min(elapsed, spend), spend);
        // The callback may have closed or paused its own task: then it is not driven further.
        if (t.isFinished || t.isPaused) return;
    }
    if (!(now > t.beginTime.value_or(now) + t.spendTime + t.pausedTime)) return;

    t.pausedTime = 0;
    if (t.loop < 0) {
        t.beginTime = now;
    } else if (t.loop > 0) {
        ++t.finishedCount;
        if (t.finishedCount >= t.loop)
            t.isFinished = true;
        else
            t.beginTime = now;
    } else {
        t.isFinished = true;
    }
    if (t.onEnded) invoke(t.onEnded, *this);
}

void TaskEngine::update(double nowMs) {
    if (inPass_) return;
    clock_->frameNow = nowMs;
    inPass_ = true;
    clearedInPass_ = false;
    passing_ = std::move(tasks_);
    tasks_.clear();

    struct PassGuard {
        TaskEngine* e;
        ~PassGuard() { e->finishPass(); }
    } guard{this};

    // The table is walked by index; adds during the pass go to tasks_, so passing_ never grows or
    // moves while a callback runs, and each entry is visited once.
    const std::size_t n = passing_.size();
    for (std::size_t i = 0; i < n && !clearedInPass_; ++i) {
        Task& t = *passing_[i];
        if (t.needRemove) {
            t.link.inTable = false;
            passing_[i].reset();
            continue;
        }
        if (!t.isFinished && !t.isPaused) drive(t);
    }
}

void TaskEngine::finishPass() {
    if (!clearedInPass_) {
        std::erase(passing_, nullptr);
        passing_.insert(passing_.end(), std::make_move_iterator(tasks_.begin()),
                        std::make_move_iterator(tasks_.end()));
        tasks_ = std::move(passing_);
    }
    passing_.clear();
    inPass_ = false;
}

void TaskEngine::clear() {
    for (auto* list : {&passing_, &tasks_})
        for (auto& t : *list)
            if (t) {
                t->close();
                t->link.inTable = false;
            }
    tasks_.clear();
    if (inPass_) clearedInPass_ = true; // the walked table is dropped when the pass ends
}

int TaskEngine::getActualTaskCount() const {
    int n = 0;
    for (auto* list : {&passing_, &tasks_})
        for (auto& t : *list)
            if (t && !t->isFinished && !t->isPaused) ++n;
    return n;
}

int TaskEngine::size() const {
    int n = 0;
    if (!clearedInPass_)
        for (auto& t : passing_)
            if (t) ++n;
    return n + static_cast<int>(tasks_.size());
}

TaskPtr TaskEngine::findTask(const std::string& id) const {
    auto search = [&](const std::vector<TaskPtr>& list) -> TaskPtr {
        for (auto& t : list)
            if (t && t->id == id) return t;
        return nullptr;
    };
    if (inPass_ && !clearedInPass_)
        if (auto t = search(passing_)) return t;
    return search(tasks_);
}

} // namespace bm
