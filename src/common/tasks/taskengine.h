#pragma once
// Task engine: timed tasks driven from the per-frame event.
//
// A task runs in periods of `spendTime` milliseconds, `loop` times (-1 endless, 0 and 1 one period).
// The owner builds a Task, hands it to addTask and keeps the returned pointer as its handle; the
// engine keeps its own reference until the task is removed (close() then remove()) or the engine is
// cleared. All times are milliseconds on the application clock (a fractional number).
//
// Re-entrancy: callbacks may add, close, pause, resume, restart and remove tasks, change spendTime
// or clear the engine during a frame pass. Every task that was in the table when the pass began is
// visited exactly once; a task added during a pass is first driven by the next pass.
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bm {

class TaskEngine;

namespace detail {
/// The clock shared by an engine and its tasks, so a task handle stays usable after its engine is gone.
struct TaskClock {
    double frameNow = 0;            ///< time of the latest frame pass
    std::function<double()> source; ///< optional live clock; frameNow is used when empty
    double now() const { return source ? source() : frameNow; }
};

/// The engine's bookkeeping inside a task; only TaskEngine touches it. A copied task is a new
/// record that belongs to no table yet, so copies keep the clock but not the membership.
struct TaskLink {
    std::shared_ptr<const TaskClock> clock;
    const TaskEngine* owner = nullptr;
    bool inTable = false; ///< stored in owner's table (so adding it again does not store it twice)

    TaskLink() = default;
    TaskLink(const TaskLink& o) : clock(o.clock) {}
    TaskLink& operator=(const TaskLink& o) {
        clock = o.clock;
        return *this;
    }
    double now() const { return clock ? clock->now() : 0.0; }
};
} // namespace detail

struct Task {
    // ---- set by the caller ----
    std::string name;     ///< label only; "default" when empty
    double spendTime = 0; ///< length of one period in ms; read again every frame
    int loop = 0;         ///< periods: negative endless, 0 or 1 one period, N > 1 N periods
    /// Called once from inside addTask, before it returns.
    std::function<void()> onBegan;
    /// Called every frame while running: elapsed ms in the period (capped at spendTime), spendTime.
    std::function<void(double elapsed, double spendTime)> onProgressing;
    /// Called at the end of every period.
    std::function<void(TaskEngine&)> onEnded;
    std::optional<double> beginTime;      ///< start of the current period; now when absent
    std::optional<double> totalBeginTime; ///< start of the total-time count; beginTime when absent
    std::any data;                        ///< the owner's own data, untouched by the engine

    // ---- maintained by the engine ----
    std::string id; ///< decimal text of the engine's counter when added ("0", "1", ...)
    bool isFinished = false;
    bool needRemove = false;
    bool isPaused = false;
    int finishedCount = 0;      ///< periods completed; counted only when loop > 0
    double pausedTime = 0;      ///< ms paused within the current period (added at each resume)
    double totalPausedTime = 0; ///< ms paused since added or restarted
    double pauseBeginTime = 0;
    double totalPauseBeginTime = 0;

    /// Ends the task for good: it is no longer driven and its callbacks are not called again.
    void close() { isFinished = true; }
    /// Marks a finished task for dropping on the next frame pass; false (and nothing) if not finished.
    bool remove();
    void pause();
    /// Only when paused: the pause is added to pausedTime and totalPausedTime.
    void resume();
    /// Only when finished: runs again from now (finishedCount is kept). Needs the task still in the table.
    void restart();
    /// Places the task `seconds` into its period (pause counts zeroed).
    void set(double seconds);
    /// Whole ms since totalBeginTime, less the completed pauses.
    long long getTotalTime() const;

    detail::TaskLink link; ///< engine-internal
};

using TaskPtr = std::shared_ptr<Task>;

class TaskEngine {
  public:
    /// `clock` gives "now" between frames (task operations, addTask); without it the time of the
    /// latest update() is used, which suits a hand-driven clock in tests.
    explicit TaskEngine(std::function<double()> clock = {});
    ~TaskEngine();
    TaskEngine(const TaskEngine&) = delete;
    TaskEngine& operator=(const TaskEngine&) = delete;

    /// Completes and registers the task and returns it (the same record for the pointer overload).
    TaskPtr addTask(Task task);
    TaskPtr addTask(TaskPtr task);

    /// One frame pass at `nowMs`; the frame loop calls it once per frame. Ignored if re-entered.
    void update(double nowMs);

    /// Closes every task and empties the table.
    void clear();
    /// Tasks in the table that are neither finished nor paused.
    int getActualTaskCount() const;
    /// Entries in the table (finished ones included until removed).
    int size() const;
    /// Number of tasks ever added; supplies the next id.
    unsigned long long taskCount() const { return taskCount_; }
    /// The task stored under `id`, or null.
    TaskPtr findTask(const std::string& id) const;

    double now() const { return clock_->now(); }

  private:
    void drive(Task& t);
    void finishPass();

    std::shared_ptr<detail::TaskClock> clock_;
    std::vector<TaskPtr> tasks_;   ///< the table outside a pass; the tasks added during a pass
    std::vector<TaskPtr> passing_; ///< the table being walked by the current pass (null = dropped)
    unsigned long long taskCount_ = 0;
    bool inPass_ = false;
    bool clearedInPass_ = false;
};

} // namespace bm
