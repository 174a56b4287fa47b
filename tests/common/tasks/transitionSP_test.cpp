/*
 * Plays keyframe lists on display objects with transitionSP::to and checks the values they reach,
 * frame by frame. Keyframes run one after another: one with zero time applies at once, a timed one
 * becomes a tween or, without properties, a wait, and the next starts when it ends. The finish
 * callback comes after the last keyframe, unless the list repeats, is cancelled or loses its
 * target. Clock holds the tweens and the time that drives them.
 */
#include "src/common/tasks/transitionSP.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/app/easing.h"
#include "platform/display/rect.h"

namespace bm {
namespace {

using gfx::Prop;
using transitionSP::Keyframe;
using transitionSP::KeyframeList;

// Time carries over from one runTo to the next, so the arguments are absolute times and not
// durations.
struct Clock {
    app::Tweens tw;
    double now = 0;
    /// Frames every 10 ms up to `until`.
    void runTo(double until) {
        // Stops at the last multiple of 10 that doesn't pass the limit, so a target already
        // reached gives no frame. After runTo(100), runTo(190) plays 110 to 190.
        while (now + 10 <= until) {
            now += 10;
            tw.update(now);
        }
    }
};

TEST(TransitionSP, ZeroTimeKeyframeAppliesAtOnceThenTweenFadesIn) {
    Clock c;
    auto obj = gfx::Rect::create(10, 10);
    int finished = 0;
    auto h = transitionSP::to(
        c.tw, *obj,
        KeyframeList{{.time = 0, .props = {{Prop::Alpha, 0}}}, {.time = 200, .props = {{Prop::Alpha, 1}}}},
        [&] { ++finished; });
    // No frame has run yet: the zero-time keyframe took effect inside the call, and the tween of
    // the second one is already in flight.
    EXPECT_DOUBLE_EQ(obj->alpha, 0);
    EXPECT_NE(h->tween, 0u);
    c.runTo(100);
    EXPECT_NEAR(obj->alpha, 0.5, 1e-9);
    c.runTo(190);
    EXPECT_EQ(finished, 0);
    c.runTo(200); // a 200 ms keyframe ends on the frame 200 ms after it began
    EXPECT_DOUBLE_EQ(obj->alpha, 1);
    EXPECT_EQ(finished, 1);
    // A tween id of 0 means that nothing is in flight.
    EXPECT_EQ(h->tween, 0u);
    c.runTo(500);
    EXPECT_EQ(finished, 1);
}

TEST(TransitionSP, EmptyListFinishesBeforeToReturnsAndZeroTimeRepeatDoesNotSpin) {
    // No frames are played in this test, so everything checked has to happen inside the calls
    // themselves.
    app::Tweens te;
    auto obj = gfx::Rect::create(10, 10);
    int finished = 0;
    transitionSP::to(te, *obj, KeyframeList{}, [&] { ++finished; });
    EXPECT_EQ(finished, 1);
    // Neither may hang or finish: a repeating list needs a timed keyframe to make progress.
    transitionSP::to(
        te, *obj, KeyframeList{}, [&] { ++finished; }, true);
    // The zero-time keyframe still applies once and sets x to 5, but the repeat must not loop
    // forever inside the call.
    transitionSP::to(
        te, *obj, KeyframeList{{.time = 0, .props = {{Prop::X, 5}}}}, [&] { ++finished; }, true);
    EXPECT_EQ(finished, 1);
    EXPECT_DOUBLE_EQ(obj->x, 5);
}

TEST(TransitionSP, PureWaitDelaysTheNextKeyframeByExactlyItsTime) {
    Clock c;
    auto obj = gfx::Rect::create(10, 10);
    int finished = 0;
    transitionSP::to(c.tw, *obj, KeyframeList{{.time = 500}, {.time = 100, .props = {{Prop::X, 100}}}},
                     [&] { ++finished; });
    c.runTo(500);
    EXPECT_DOUBLE_EQ(obj->x, 0);
    c.runTo(590); // the tween counts from the wait's end at 500
    // 590 is 90 ms into the 100 ms tween that began at 500, so x is 90 of 100.
    EXPECT_NEAR(obj->x, 90, 1e-9);
    EXPECT_EQ(finished, 0);
    c.runTo(600);
    EXPECT_DOUBLE_EQ(obj->x, 100);
    EXPECT_EQ(finished, 1);
}

TEST(TransitionSP, DelayDeltaEasingAndOwnTarget) {
    Clock c;
    auto a = gfx::Rect::create(10, 10);
    auto b = gfx::Rect::create(10, 10);
    a->x = 40;
    b->y = 7;
    transitionSP::to(
        c.tw, *a,
        KeyframeList{{.time = 100,
                      .transition = app::easing::inQuad, // the platform's easings fit as they are
                      .delay = 50,
                      .delta = true,
                      .props = {{Prop::X, 20}}},
                     {.time = 100, .target = b->handle(), .props = {{Prop::Y, 17}}}});
    c.runTo(40);
    EXPECT_DOUBLE_EQ(a->x, 40); // waiting out the delay
    // Proves when the start value is read: with delta the goal becomes 60 + 20 = 80, where a value
    // read at the call would give 40 + 20 = 60.
    a->x = 60;                  // start values are taken when the tween starts (at 50)
    c.runTo(100);
    EXPECT_NEAR(a->x, 60 + 20 * 0.25, 1e-9); // half-way, eased in quadratically
    c.runTo(150);
    EXPECT_DOUBLE_EQ(a->x, 80);
    c.runTo(200); // b's keyframe counts from a's end at 150
    // Without delta, 17 is the goal itself. Half-way from 7 that gives 12.
    EXPECT_NEAR(b->y, 7 + 10 * 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(a->x, 80);
}

TEST(TransitionSP, RepeatingListNeverFinishesAndCancelStopsIt) {
    Clock c;
    auto obj = gfx::Rect::create(10, 10);
    int finished = 0;
    auto h = transitionSP::to(
        c.tw, *obj,
        KeyframeList{{.time = 0, .props = {{Prop::XScale, 1}}}, {.time = 100, .props = {{Prop::XScale, 2}}}},
        [&] { ++finished; }, true);
    c.runTo(1050);
    EXPECT_EQ(finished, 0);
    EXPECT_GT(obj->xScale, 1); // still cycling, half-way through a round
    transitionSP::cancel(h);
    // Taken after the cancel, which must leave the value where the tween stood instead of jumping
    // to its end.
    const double frozen = obj->xScale;
    c.runTo(2000);
    EXPECT_DOUBLE_EQ(obj->xScale, frozen);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(c.tw.size(), 0u);
    transitionSP::cancel(h); // nothing in flight: no effect
    transitionSP::cancel(nullptr);
}

TEST(TransitionSP, CancelBetweenKeyframesKeepsLaterOnesFromApplying) {
    Clock c;
    auto obj = gfx::Rect::create(10, 10);
    int finished = 0;
    auto h = transitionSP::to(c.tw, *obj,
                              KeyframeList{{.time = 100, .props = {{Prop::X, 10}}},
                                           {.time = 100, .props = {{Prop::X, 20}}},
                                           {.time = 0, .props = {{Prop::Y, 99}}}},
                              [&] { ++finished; });
    c.runTo(100); // first keyframe done, second just started
    EXPECT_DOUBLE_EQ(obj->x, 10);
    transitionSP::cancel(h);
    c.runTo(1000);
    EXPECT_DOUBLE_EQ(obj->x, 10);
    // The last keyframe needs no tween, so stopping the running one is not enough: the cancelled
    // chain must not go on to it.
    EXPECT_DOUBLE_EQ(obj->y, 0);
    EXPECT_EQ(finished, 0);
}

TEST(TransitionSP, DestroyedTargetEndsTheChainQuietly) {
    Clock c;
    gfx::Group root;
    // The group owns the rectangle from here on and this is a plain pointer, so nothing may use it
    // after removeSelf.
    auto* obj = root.insert(gfx::Rect::create(10, 10));
    int finished = 0;
    transitionSP::to(c.tw, *obj, KeyframeList{{.time = 100, .props = {{Prop::X, 10}}}, {.time = 0}},
                     [&] { ++finished; });
    c.runTo(50);
    obj->removeSelf();
    c.runTo(500);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(c.tw.size(), 0u); // its tween was dropped
}

TEST(TransitionSP, DroppedHandleStillCompletesAndLeavesNothingBehind) {
    Clock c;
    auto obj = gfx::Rect::create(10, 10);
    int finished = 0;
    auto list = std::make_shared<KeyframeList>(KeyframeList{{.time = 50, .props = {{Prop::Rotation, 90}}},
                                                            {.time = 50, .props = {{Prop::Rotation, 0}}}});
    std::weak_ptr<KeyframeList> watch = list;
    // Only a weak handle is kept, so the returned one is gone after this statement and the running
    // transition has to keep itself alive.
    std::weak_ptr<transitionSP::Transition> handle = transitionSP::to(c.tw, *obj, list, [&] { ++finished; });
    // Leaves the transition to hold the list. If it is still held after the finish at 100 ms, the
    // check on watch shows the leak.
    list.reset();
    c.runTo(300);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(c.tw.size(), 0u);
    EXPECT_TRUE(watch.expired()); // no cycle through the keyframes' continuations
    EXPECT_TRUE(handle.expired());
}

TEST(TransitionSP, OneKeyframeRepeatRestartsTheSameKeyframe) {
    Clock c;
    auto obj = gfx::Rect::create(10, 10);
    int starts = 0;
    auto h = transitionSP::to(c.tw, *obj,
                              KeyframeList{{.time = 30,
                                            .delta = true,
                                            .onStart = [&](gfx::DisplayObject&) { ++starts; },
                                            .props = {{Prop::X, 1}}}},
                              {}, true);
    c.runTo(400);
    EXPECT_GE(starts, 8);
    // Each completed cycle adds exactly 1 from where the previous one ended.
    EXPECT_GE(obj->x, starts - 1);
    // The running round has added part of its 1 at most. With 13 rounds of 30 ms done by 390 and
    // the 14th under way at 400, x lies between 13 and 14.
    EXPECT_LE(obj->x, starts);
    transitionSP::cancel(h);
}

} // namespace
} // namespace bm
