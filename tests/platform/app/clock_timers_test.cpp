// Frame clock, per-frame listeners and timers on the headless platform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/app/platform.h"
#include "platform/display/rect.h"

using namespace bm;
using namespace bm::app;

namespace {

std::unique_ptr<Platform> headless() {
    PlatformOptions o;
    o.headless = true;
    return createPlatform(o);
}

} // namespace

// The time has to be derived from the frame number, as frame * 1000 / 60. Adding 16.67 again and
// again would drift, and the exact comparisons at frames 60 and 6000 would fail.
TEST(FrameClock, AdvancesExactlyOneSixtiethPerFrame) {
    auto p = headless();
    EXPECT_EQ(p->getTimer(), 0.0);
    p->step(1);
    EXPECT_DOUBLE_EQ(p->getTimer(), 1000.0 / 60);
    p->step(59);
    EXPECT_EQ(p->getTimer(), 1000.0); // exactly, not a sum of rounded steps
    p->step(6000 - 60);
    EXPECT_EQ(p->getTimer(), 100000.0);
    EXPECT_EQ(p->frameCount(), 6000);
}

// Limits count from the call, not from the start of the platform: 90 frames give 1500 ms, and 2
// more seconds are 120 more frames, ending at 3500 ms. The return value is the number of frames
// this call ran.
TEST(FrameClock, RunStopsAtFrameOrTimeLimit) {
    auto p = headless();
    EXPECT_EQ(p->run({.frames = 90}), 90);
    EXPECT_EQ(p->getTimer(), 1500.0);
    EXPECT_EQ(p->run({.seconds = 2}), 120);
    EXPECT_EQ(p->getTimer(), 3500.0);
}

TEST(EnterFrame, ListenersAddedOrRemovedDuringThePassAreSafe) {
    auto p = headless();
    std::vector<std::string> calls;
    // Captured by reference because the first listener is registered before this id exists. It is
    // filled in before the first step.
    ListenerId b = 0;
    // Listeners run in the order they were added, so this one can still remove b in frame 1. The
    // listener it adds in that pass first runs in frame 2, hence "c2" and no "c1".
    ListenerId a = p->addEnterFrame([&](const FrameEvent& e) {
        calls.push_back("a" + std::to_string(e.frame));
        if (e.frame == 1) {
            p->removeEnterFrame(b); // b has not run yet in this pass: it must not run at all
            p->addEnterFrame([&](const FrameEvent& e2) { calls.push_back("c" + std::to_string(e2.frame)); });
        }
    });
    b = p->addEnterFrame([&](const FrameEvent&) { calls.push_back("b"); });
    p->step(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "a2", "c2"}));
    EXPECT_TRUE(p->removeEnterFrame(a));
    EXPECT_FALSE(p->removeEnterFrame(a));
}

// Passing the rect ties the listener to it: two frames are counted, then the removal ends the
// calls without removeEnterFrame.
TEST(EnterFrame, BoundListenerStopsWithItsObject) {
    auto p = headless();
    auto* r = p->stage().insert(gfx::Rect::create(10, 10));
    int n = 0;
    p->addEnterFrame([&](const FrameEvent&) { ++n; }, *r);
    p->step(2);
    r->removeSelf();
    p->step(2);
    EXPECT_EQ(n, 2);
}

// The service is added after the listener and still runs first in each frame. The int cast
// truncates the times, so 16.67 and 33.33 read as 16 and 33.
TEST(EnterFrame, ServicesRunBeforeListenersWithTheFrameTime) {
    auto p = headless();
    std::vector<std::string> order;
    p->addEnterFrame([&](const FrameEvent&) { order.push_back("frame"); });
    p->addService([&](double now) { order.push_back("service " + std::to_string(int(now))); });
    p->step(3);
    EXPECT_EQ(order, (std::vector<std::string>{"service 16", "frame", "service 33", "frame", "service 50",
                                               "frame"}));
}

// Frame 1 is at 16.667 ms, so a delay of 16.67 just misses it and waits for frame 2. In the same
// way 1000 fires in frame 60, and 1000.01 has to wait for frame 61.
TEST(Timers, FireOnTheFirstFrameAtOrAfterTheirDelay) {
    struct Case {
        double delay;
        long long frame; // frame in which it fires
    };
    for (Case c : {Case{0, 1}, Case{1, 1}, Case{16.67, 2}, Case{1000, 60}, Case{1000.01, 61}}) {
        auto p = headless();
        long long fired = -1;
        p->timer().performWithDelay(c.delay, [&](const TimerEvent&) { fired = p->frameCount(); });
        p->step(70);
        EXPECT_EQ(fired, c.frame) << "delay " << c.delay;
    }
}

// A repeat count of 3 stops after three calls, while 0 repeats until cancelled.
TEST(Timers, RepeatCountsAndForever) {
    auto p = headless();
    std::vector<int> three, forever;
    p->timer().performWithDelay(
        100, [&](const TimerEvent& e) { three.push_back(e.count); }, 3);
    TimerId f = p->timer().performWithDelay(
        100, [&](const TimerEvent& e) { forever.push_back(e.count); }, 0);
    p->step(60); // 1000 ms
    EXPECT_EQ(three, (std::vector<int>{1, 2, 3}));
    // 100 ms is 6 frames, which gives 10 calls in 60 frames. If rounding makes each one a frame
    // late, 7 frames apart still leaves 8.
    EXPECT_GE(forever.size(), 8u); // each repeat counts from the frame that fired, never twice a frame
    EXPECT_LE(forever.size(), 10u);
    EXPECT_TRUE(p->timer().cancel(f));
    auto n = forever.size();
    p->step(30);
    EXPECT_EQ(forever.size(), n);
}

// Both timers due at 50 ms run in the order they were added, so the first can cancel the second
// before its turn. A delay of 0 added during the pass waits for a later frame, which keeps a
// callback that re-adds itself from looping within one frame.
TEST(Timers, CallbacksCancelAndAddDuringThePass) {
    auto p = headless();
    std::vector<std::string> calls;
    TimerId second = 0, self = 0;
    p->timer().performWithDelay(50, [&](const TimerEvent&) {
        calls.push_back("first");
        p->timer().cancel(second); // due in the same frame, after this one
        p->timer().performWithDelay(0, [&](const TimerEvent&) { calls.push_back("added"); });
    });
    second = p->timer().performWithDelay(50, [&](const TimerEvent&) { calls.push_back("second"); });
    self = p->timer().performWithDelay(
        50,
        [&](const TimerEvent& e) {
            calls.push_back("self" + std::to_string(e.count));
            p->timer().cancel(e.id);
        },
        0);
    p->step(3); // frame 3 = 50 ms
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "self1"}));
    p->step(10);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "self1", "added"}));
    EXPECT_FALSE(p->timer().isActive(self));
}

// Removing the rect must also drop the entry from the timer list, not just suppress the call, so
// the size is checked as well.
TEST(Timers, BoundTimerDiesWithItsObject) {
    auto p = headless();
    auto* r = p->stage().insert(gfx::Rect::create(10, 10));
    bool fired = false;
    p->timer().performWithDelay(
        100, [&](const TimerEvent&) { fired = true; }, 1, r->handle());
    r->removeSelf();
    p->step(10);
    EXPECT_FALSE(fired);
    EXPECT_EQ(p->timer().size(), 0u);
}
