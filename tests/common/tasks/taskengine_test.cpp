/*
 * Feeds hand-picked frame times to a TaskEngine and checks when its tasks' callbacks run and what
 * state the tasks are left in. addTask turns a record into a shared TaskPtr; update(now) then
 * drives the tasks in the table, reporting progress first and, once a period is strictly over, its
 * end. The tests steer tasks through the handle between frames or from inside callbacks. Without
 * an injected clock, the engine's time is that of the last update, so a test must call update
 * before an operation that should see a later time.
 */
#include "src/common/tasks/taskengine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bm {
namespace {

// The endless case expects 16 because a period lasts until the first frame past its end: 100 ms is
// over at frame 120, the next period starts there and ends at 240, and so on. Frames stop at 1980,
// and the 16th end falls at 1920.
struct Case {
    int loop;
    int expectedEnds;
    bool finished;
};

// A 100 ms task driven by a frame every 30 ms for 2 s.
TEST(TaskEngine, LoopCountDecidesHowManyPeriodsRun) {
    // Loop 0 and loop 1 both run one period; only a negative loop keeps the task unfinished.
    for (const Case c : {Case{0, 1, true}, Case{1, 1, true}, Case{3, 3, true}, Case{-1, 16, false}}) {
        TaskEngine te;
        int ends = 0;
        auto t = te.addTask({.spendTime = 100, .loop = c.loop, .onEnded = [&](TaskEngine&) { ++ends; }});
        for (double now = 30; now <= 2000; now += 30)
            te.update(now);
        EXPECT_EQ(ends, c.expectedEnds) << "loop " << c.loop;
        EXPECT_EQ(t->isFinished, c.finished) << "loop " << c.loop;
        // finishedCount advances only for a positive loop. With loop 0 or -1 it stays 0 although
        // periods did end, so it can't serve as a general count of ends.
        EXPECT_EQ(t->finishedCount, c.loop > 0 ? c.loop : 0) << "loop " << c.loop;
    }
}

TEST(TaskEngine, PeriodEndsOnlyStrictlyPastItsEndAndLastProgressGetsSpendTime) {
    TaskEngine te;
    std::vector<std::string> events;
    auto t =
        te.addTask({.spendTime = 100,
                    .onProgressing =
                        [&](double e, double s) {
                            // Cutting the times to whole milliseconds gives events that can be
                            // compared exactly as text.
                            events.push_back("p" + std::to_string(int(e)) + "/" + std::to_string(int(s)));
                        },
                    .onEnded = [&](TaskEngine&) { events.push_back("end"); }});
    te.update(60);
    te.update(100); // exactly at the end: not over yet
    EXPECT_FALSE(t->isFinished);
    te.update(130); // late frame: elapsed is capped, and the period ends in the same frame
    te.update(160); // finished: not driven
    // The two p100 entries come from different frames: 100 reaches the end without passing it,
    // while 130 is cut from 130 to 100 and followed by the end. Frame 160 adds nothing.
    EXPECT_EQ(events, (std::vector<std::string>{"p60/100", "p100/100", "p100/100", "end"}));
    EXPECT_TRUE(t->isFinished);
}

TEST(TaskEngine, NewPeriodStartsAtTheFrameThatSawTheEndAndSpendTimeIsReadEachFrame) {
    TaskEngine te;
    std::vector<double> endedAt;
    // Declared before addTask because the callback reads it by reference. That works since onEnded
    // first runs from update, after the assignment is done.
    TaskPtr t;
    t = te.addTask({.spendTime = 100, .loop = -1, .onEnded = [&](TaskEngine& e) {
                        endedAt.push_back(e.now());
                        // Shortens the period that starts at 260. The engine must read spendTime
                        // from the record on the next frame rather than keep the value given to
                        // addTask.
                        if (endedAt.size() == 2) t->spendTime = 10;
                    }});
    for (double now : {50, 150, 240, 260, 270, 280, 281})
        te.update(now);
    // 150 ends the first period; lateness is not carried: the next one runs 150..250, ends at 260.
    // Then spendTime 10 from 260: ends at 280 (270 is not strictly past) and not again at 281.
    EXPECT_EQ(endedAt, (std::vector<double>{150, 260, 280}));
}

TEST(TaskEngine, TaskClosedByItsProgressCallbackGetsNoEndCallback) {
    TaskEngine te;
    int ends = 0;
    TaskPtr t;
    t = te.addTask({.spendTime = 10,
                    .onProgressing =
                        [&](double e, double) {
                            // Frame 50 is past the 10 ms period, so the capped elapsed value is
                            // already 10 on the first call. The same frame would go on to report
                            // the end, had the task not been closed here.
                            if (e >= 10) t->close();
                        },
                    .onEnded = [&](TaskEngine&) { ++ends; }});
    te.update(50);
    EXPECT_TRUE(t->isFinished);
    EXPECT_EQ(ends, 0);
}

TEST(TaskEngine, PerFrameTaskWithShortPeriodEndsOncePerFrame) {
    TaskEngine te;
    int ends = 0, progress = 0;
    te.addTask({.spendTime = 1,
                .loop = -1,
                .onProgressing = [&](double, double) { ++progress; },
                .onEnded = [&](TaskEngine&) { ++ends; }});
    // Frames are about 16.7 ms apart, far longer than the 1 ms period. The missed periods are not
    // made up for, so ten frames give ten ends and not about 166.
    for (int f = 1; f <= 10; ++f)
        te.update(f * 1000.0 / 60);
    EXPECT_EQ(ends, 10);
    EXPECT_EQ(progress, 10);
}

TEST(TaskEngine, PauseShiftsThePeriodAndTotalTimeKeepsCountingDuringPause) {
    TaskEngine te;
    // Sets the engine's time to 0 before the task is added, which fixes its begin time for the
    // sums below.
    te.update(0);
    auto t = te.addTask({.spendTime = 1000});
    te.update(500);
    t->pause();
    te.update(800);
    EXPECT_EQ(t->getTotalTime(), 800); // pause not subtracted before resume
    // A paused task stays in the table but doesn't count as an actual task.
    EXPECT_EQ(te.getActualTaskCount(), 0);
    te.update(1000);
    t->resume();
    // Resuming at 1000 after a pause at 500 takes 500 ms off: 1000 - 500 = 500.
    EXPECT_EQ(t->getTotalTime(), 500);
    te.update(1500); // 0 + 1000 + 500 paused: exactly at the end
    EXPECT_FALSE(t->isFinished);
    te.update(1501);
    EXPECT_TRUE(t->isFinished);
}

TEST(TaskEngine, SecondPauseRestartsThePauseClock) {
    TaskEngine te;
    auto t = te.addTask({.spendTime = 1000});
    te.update(100);
    t->pause();
    te.update(300);
    t->pause(); // the 200 ms before this count as running time
    te.update(400);
    t->resume();
    // Only 300 to 400 counts as paused, since the second pause moved the start of the pause from
    // 100 to 300. The period therefore ends at 0 + 1000 + 100 = 1100, and 1101 is the first time
    // strictly past it.
    EXPECT_DOUBLE_EQ(t->pausedTime, 100);
    EXPECT_DOUBLE_EQ(t->totalPausedTime, 100);
    t->resume(); // not paused: nothing
    EXPECT_DOUBLE_EQ(t->pausedTime, 100);
    te.update(1100);
    EXPECT_FALSE(t->isFinished);
    te.update(1101);
    EXPECT_TRUE(t->isFinished);
}

TEST(TaskEngine, RemoveNeedsAFinishedTaskAndDropsItOnTheNextPass) {
    TaskEngine te;
    auto t = te.addTask({.spendTime = 100, .loop = -1});
    EXPECT_EQ(t->id, "0");
    // Removal is refused while the task is unfinished; it has to be closed or run out first.
    EXPECT_FALSE(t->remove());
    te.update(10);
    EXPECT_EQ(te.findTask("0"), t);
    t->close();
    EXPECT_TRUE(t->remove());
    EXPECT_EQ(te.size(), 1); // still there until the next pass
    te.update(20);
    EXPECT_EQ(te.size(), 0);
    EXPECT_EQ(te.findTask("0"), nullptr);
    // Ids are handed out as text from a running number, so a removed task's id is not given to a
    // later one.
    EXPECT_EQ(te.addTask(Task{})->id, "1"); // the counter only grows
}

TEST(TaskEngine, RestartGivesOneMorePeriodBecauseFinishedCountIsKept) {
    TaskEngine te;
    int ends = 0;
    auto t = te.addTask({.spendTime = 100, .loop = 2, .onEnded = [&](TaskEngine&) { ++ends; }});
    for (double now = 50; now <= 1000; now += 50)
        te.update(now);
    // The rest needs a task that has used up both its periods, here at frames 150 and 300, so a
    // failure stops the test.
    ASSERT_EQ(ends, 2);
    t->restart();
    EXPECT_FALSE(t->isFinished);
    EXPECT_DOUBLE_EQ(*t->beginTime, 1000);
    for (double now = 1050; now <= 2000; now += 50)
        te.update(now);
    // The restarted period runs from 1000 and ends at frame 1150. The kept count has then reached
    // the loop limit of 2 again, so the task finishes after one period instead of two.
    EXPECT_EQ(ends, 3);
    EXPECT_TRUE(t->isFinished);
}

TEST(TaskEngine, RestartIsOnlyForFinishedTasksAndClosedPausedTaskStaysPaused) {
    TaskEngine te;
    auto t = te.addTask({.spendTime = 100, .loop = -1});
    te.update(50);
    t->restart(); // running: nothing
    // The task was added before any update, so it began at 0; a restart that took effect would
    // have moved this to 50.
    EXPECT_DOUBLE_EQ(*t->beginTime, 0);
    t->pause();
    t->close();
    t->restart(); // clears only the finished flag
    EXPECT_FALSE(t->isFinished);
    EXPECT_TRUE(t->isPaused);
    // The finished flag is cleared but the pause remains, so the task is still not driven until it
    // is resumed.
    EXPECT_EQ(te.getActualTaskCount(), 0);
}

TEST(TaskEngine, SetPlacesTheTaskIntoItsPeriod) {
    TaskEngine te;
    auto t = te.addTask({.spendTime = 1000});
    te.update(100);
    // The begin time is moved back by three quarters of the period: 100 - 0.75 * 1000 = -650. The
    // period then ends at 350, and being strict, the task finishes at 351.
    t->set(0.75); // begins at -650
    EXPECT_EQ(t->getTotalTime(), 750);
    te.update(350);
    EXPECT_FALSE(t->isFinished);
    te.update(351);
    EXPECT_TRUE(t->isFinished);
}

TEST(TaskEngine, AddTaskCompletesTheRecordAndCallsOnBeganBeforeReturning) {
    TaskEngine te;
    te.update(40);
    TaskPtr held;
    // Starts as true so that the check below also fails if onBegan is not called at all.
    bool heldWasSetInOnBegan = true;
    // onBegan runs inside addTask, before the result is assigned, so a callback can't rely on the
    // caller's handle yet. Here held is still null at that moment.
    held = te.addTask(
        {.name = "", .onBegan = [&] { heldWasSetInOnBegan = held != nullptr; }, .totalBeginTime = 5});
    EXPECT_FALSE(heldWasSetInOnBegan);
    EXPECT_EQ(held->name, "default");
    // A missing beginTime is filled with the engine's current time, 40, while the given
    // totalBeginTime of 5 is kept.
    EXPECT_DOUBLE_EQ(*held->beginTime, 40);
    EXPECT_DOUBLE_EQ(*held->totalBeginTime, 5);
    auto own = te.addTask({.name = "mine", .beginTime = 7, .data = 42});
    EXPECT_EQ(own->name, "mine");
    // A missing totalBeginTime follows beginTime, here 7, and not the engine's time.
    EXPECT_DOUBLE_EQ(*own->totalBeginTime, 7);
    EXPECT_EQ(std::any_cast<int>(own->data), 42);
}

TEST(TaskEngine, AddingTheSameRecordTwiceStoresItOnceButACopyIsNew) {
    TaskEngine te;
    int ends = 0;
    auto t = te.addTask({.spendTime = 1, .loop = -1, .onEnded = [&](TaskEngine&) { ++ends; }});
    te.addTask(t);
    te.update(10);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(te.size(), 1);
    auto copy = te.addTask(*t); // a copy is a task of its own
    te.update(20);
    // The copied record shares the callback and its captured counter: one end at 10, then one from
    // each of the two tasks at 20, makes 3.
    EXPECT_EQ(ends, 3);
    EXPECT_EQ(te.size(), 2);
    EXPECT_NE(copy->id, t->id);
}

TEST(TaskEngine, ClearClosesEverything) {
    TaskEngine te;
    auto a = te.addTask({.loop = -1});
    auto b = te.addTask({.loop = -1});
    te.clear();
    EXPECT_TRUE(a->isFinished);
    EXPECT_TRUE(b->isFinished);
    // Outside a frame pass the table is empty at once, unlike remove, which waits for the next
    // pass.
    EXPECT_EQ(te.size(), 0);
    a->restart(); // no longer in the table: never driven
    te.update(100);
    EXPECT_FALSE(a->isFinished);
    EXPECT_EQ(te.size(), 0);
}

TEST(TaskEngine, CallbackMayReplaceItsOwnCallback) {
    TaskEngine te;
    std::vector<int> calls;
    TaskPtr t;
    t = te.addTask({.spendTime = 1, .loop = -1, .onEnded = [&](TaskEngine&) {
                        // Recorded before the assignment below, so the closure uses none of its
                        // captures after it has been replaced. The new callback takes over from
                        // the next end, at 20.
                        calls.push_back(1);
                        t->onEnded = [&](TaskEngine&) { calls.push_back(2); };
                    }});
    for (double now : {10, 20, 30})
        te.update(now);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 2}));
}

// ---- Frame-pass soundness: a callback of the middle task changes the table during the pass ----

enum class Action { Add, Close, Pause, CloseAndRemove, RemoveSelf, Clear, AddThenClear, ClearThenAdd };
struct PassCase {
    const char* label;
    Action action;
    // -1 for actions that concern the whole table or a newcomer; the callback then has a null
    // target and must not use it.
    int target;              ///< index of the task acted on (the actor is task 2)
    std::vector<int> first;  ///< drive counts of tasks 0..4 after the first pass
    std::vector<int> second; ///< ... after the second pass
    int sizeAfterSecond;     ///< table entries after the second pass (newcomers included)
    int newcomerDrives;      ///< drives of the task added by the callback, after the second pass
};

TEST(TaskEngine, FramePassStaysSoundWhenCallbacksChangeTheTable) {
    // Tasks are driven in the order they were added, and task 2 acts. A change to task 3 takes
    // effect in the same pass, so its first count is 0; task 1 has already been driven, so it
    // loses only its second drive. Closing alone leaves 5 entries, while removing leaves 4.
    const std::vector<PassCase> cases = {
        {"add", Action::Add, -1, {1, 1, 1, 1, 1}, {2, 2, 2, 2, 2}, 6, 1},
        {"close earlier", Action::Close, 1, {1, 1, 1, 1, 1}, {2, 1, 2, 2, 2}, 5, 0},
        {"close later", Action::Close, 3, {1, 1, 1, 0, 1}, {2, 2, 2, 0, 2}, 5, 0},
        {"pause earlier", Action::Pause, 1, {1, 1, 1, 1, 1}, {2, 1, 2, 2, 2}, 5, 0},
        {"pause later", Action::Pause, 3, {1, 1, 1, 0, 1}, {2, 2, 2, 0, 2}, 5, 0},
        {"remove earlier", Action::CloseAndRemove, 1, {1, 1, 1, 1, 1}, {2, 1, 2, 2, 2}, 4, 0},
        {"remove later", Action::CloseAndRemove, 3, {1, 1, 1, 0, 1}, {2, 2, 2, 0, 2}, 4, 0},
        {"remove self", Action::RemoveSelf, 2, {1, 1, 1, 1, 1}, {2, 2, 1, 2, 2}, 4, 0},
        {"clear", Action::Clear, -1, {1, 1, 1, 0, 0}, {1, 1, 1, 0, 0}, 0, 0},
        {"add then clear", Action::AddThenClear, -1, {1, 1, 1, 0, 0}, {1, 1, 1, 0, 0}, 0, 0},
        {"clear then add", Action::ClearThenAdd, -1, {1, 1, 1, 0, 0}, {1, 1, 1, 0, 0}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TaskEngine te;
        std::vector<int> drives(5, 0);
        int newcomer = 0;
        std::vector<TaskPtr> tasks;
        // Limits the action to the first pass. Otherwise the second pass would act again, for
        // example adding another newcomer.
        bool acted = false;
        auto addNewcomer = [&] {
            // With a 1 ms period and frames 10 ms apart, each drive also ends a period, so
            // counting ends counts drives.
            te.addTask({.spendTime = 1, .loop = -1, .onEnded = [&](TaskEngine&) { ++newcomer; }});
        };
        for (int i = 0; i < 5; ++i) {
            // The index is copied because the loop variable changes and is gone by the time the
            // callback runs. The table of handles is taken by reference and is full by then, since
            // callbacks wait for the first update.
            tasks.push_back(te.addTask({.spendTime = 1, .loop = -1, .onEnded = [&, i](TaskEngine& e) {
                                            ++drives[i];
                                            if (i != 2 || acted) return;
                                            acted = true;
                                            Task* target = c.target >= 0 ? tasks[c.target].get() : nullptr;
                                            switch (c.action) {
                                            case Action::Add:
                                                addNewcomer();
                                                break;
                                            case Action::Close:
                                                target->close();
                                                break;
                                            case Action::Pause:
                                                target->pause();
                                                break;
                                            case Action::CloseAndRemove:
                                            case Action::RemoveSelf:
                                                target->close();
                                                EXPECT_TRUE(target->remove());
                                                break;
                                            case Action::Clear:
                                                e.clear();
                                                break;
                                            case Action::AddThenClear:
                                                // This newcomer is swept away by the clear that
                                                // follows: no entries and no drives remain.
                                                addNewcomer();
                                                e.clear();
                                                break;
                                            case Action::ClearThenAdd:
                                                e.clear();
                                                // Added after the clear, this task must survive the
                                                // pass still under way and be driven from the next
                                                // one.
                                                addNewcomer();
                                                break;
                                            }
                                        }}));
        }
        te.update(10);
        EXPECT_EQ(drives, c.first);
        // A task added during a pass waits for the next pass, whatever the action was.
        EXPECT_EQ(newcomer, 0);
        te.update(20);
        EXPECT_EQ(drives, c.second);
        EXPECT_EQ(te.size(), c.sizeAfterSecond);
        EXPECT_EQ(newcomer, c.newcomerDrives);
    }
}

TEST(TaskEngine, FramePassCalledFromACallbackIsIgnored) {
    TaskEngine te;
    int ends = 0;
    te.addTask({.spendTime = 1, .loop = -1, .onEnded = [&](TaskEngine& e) {
                    ++ends;
                    // The nested time is 100 ms on, well past the 1 ms period, so a nested pass
                    // that was carried out could end the task again from within its own callback.
                    e.update(e.now() + 100);
                }});
    te.update(10);
    te.update(20);
    EXPECT_EQ(ends, 2);
}

TEST(TaskEngine, InjectedClockGivesNowBetweenFrames) {
    double clock = 0;
    // The engine asks this function for the time, so adding and pausing see 250 and 300 without
    // any update call.
    TaskEngine te([&] { return clock; });
    clock = 250;
    auto t = te.addTask({.spendTime = 100});
    EXPECT_DOUBLE_EQ(*t->beginTime, 250);
    clock = 300;
    t->pause();
    EXPECT_DOUBLE_EQ(t->pauseBeginTime, 300);
}

TEST(TaskEngine, TaskHandleOutlivesItsEngine) {
    // Declared outside the block so that the handle keeps the task alive once the engine is
    // destroyed. The calls after the block must then work without the engine.
    TaskPtr t;
    {
        TaskEngine te;
        te.update(100);
        t = te.addTask({.spendTime = 10});
    }
    t->pause();
    t->resume();
    EXPECT_EQ(t->getTotalTime(), 0);
}

} // namespace
} // namespace bm
