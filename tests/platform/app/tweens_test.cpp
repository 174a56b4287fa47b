// Tweens and easings on the headless frame clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/app/platform.h"
#include "platform/display/rect.h"

using namespace bm;
using namespace bm::app;
using gfx::Prop;

namespace {

// obj is declared after p because its initialiser inserts into p's stage, and members are built in
// the order they are declared.
struct TweenTest : ::testing::Test {
    std::unique_ptr<Platform> p = createPlatform(PlatformOptions{});
    gfx::Rect* obj = p->stage().insert(gfx::Rect::create(10, 10));
};

} // namespace

TEST(Easing, EveryCurveStartsAtZeroAndEndsAtOne) {
    const char* names[] = {"linear", "Quad", "Cubic", "Quart",   "Quint", "Sine",
                           "Expo",   "Circ", "Back",  "Elastic", "Bounce"};
    for (std::string base : names) {
        std::vector<std::string> forms = {base};
        // Every family but "linear" has four forms, so 41 names are looked up in all.
        if (base != "linear") forms = {"in" + base, "out" + base, "inOut" + base, "outIn" + base};
        for (auto& n : forms) {
            auto f = easing::byName(n);
            ASSERT_NE(f, nullptr) << n;
            // Both ends are compared exactly. A formula that only comes near them, such as 2^(10(t
            // - 1)), which is about 0.001 at 0, would fail here.
            EXPECT_EQ(f(0), 0.0) << n;
            EXPECT_EQ(f(1), 1.0) << n;
            // The symmetric forms pass the middle at one half.
            if (n == "linear" || n.starts_with("inOut") || n.starts_with("outIn")) {
                EXPECT_NEAR(f(0.5), 0.5, 1e-9) << n;
            }
        }
    }
    EXPECT_EQ(easing::byName("wobble"), nullptr);
}

TEST(Easing, ShapesDifferWhereTheyShould) {
    EXPECT_NEAR(easing::inQuad(0.5), 0.25, 1e-12);
    EXPECT_NEAR(easing::outQuad(0.5), 0.75, 1e-12);
    EXPECT_LT(easing::inBack(0.2), 0.0);  // pulls back first
    EXPECT_GT(easing::outBack(0.8), 1.0); // overshoots before settling
    EXPECT_GT(easing::outElastic(0.1), 1.0);
    // Adding 0.05 over and over is inexact, so rounding decides whether t = 1 itself is tried; the
    // test above covers that end.
    for (double t = 0; t <= 1; t += 0.05)
        EXPECT_LE(easing::outBounce(t), 1.0 + 1e-12);
}

TEST_F(TweenTest, MovesLinearlyAndLandsExactlyOnTheTarget) {
    obj->x = 10;
    TweenParams tp;
    tp.props = {{Prop::X, 70}, {Prop::Alpha, 0}};
    tp.time = 1000;
    p->transition().to(*obj, tp);
    p->step(30); // 500 ms
    // Half of the 1000 ms has passed: 10 + (70 - 10) x 0.5 = 40.
    EXPECT_NEAR(obj->x, 40, 1e-9);
    EXPECT_NEAR(obj->alpha, 0.5, 1e-9);
    p->step(30);
    // The end values are compared without a tolerance, so the last step must not leave a rounding
    // error behind.
    EXPECT_EQ(obj->x, 70.0);
    EXPECT_EQ(obj->alpha, 0.0);
    EXPECT_EQ(p->transition().size(), 0u);
}

TEST_F(TweenTest, DelayTakesStartValuesWhenTheTweenStartsAndDeltaAddsToThem) {
    obj->y = 5;
    std::vector<std::string> calls;
    TweenParams tp;
    tp.props = {{Prop::Y, 100}};
    tp.delta = true;
    tp.delay = 500;
    tp.time = 500;
    tp.onStart = [&](gfx::DisplayObject& o) { calls.push_back("start y=" + std::to_string(int(o.y))); };
    tp.onComplete = [&](gfx::DisplayObject& o) { calls.push_back("complete y=" + std::to_string(int(o.y))); };
    p->transition().to(*obj, tp);
    // 15 frames are 250 ms, half of the delay, so y must not have moved yet.
    p->step(15);
    EXPECT_EQ(obj->y, 5.0);
    obj->y = 20; // changed during the delay: the offset applies to this
    p->step(15); // 500 ms: the tween starts
    EXPECT_EQ(calls, (std::vector<std::string>{"start y=20"}));
    p->step(30);
    // 20 + 100 = 120. Had the start value been taken when the tween was created, the result would
    // be 105.
    EXPECT_EQ(obj->y, 120.0);
    EXPECT_EQ(calls, (std::vector<std::string>{"start y=20", "complete y=120"}));
}

TEST_F(TweenTest, EasingIsAppliedBetweenStartAndEnd) {
    TweenParams tp;
    tp.props = {{Prop::XScale, 3}};
    tp.time = 1000;
    tp.easing = easing::inQuad;
    p->transition().to(*obj, tp);
    p->step(30);
    // inQuad turns the halfway point into 0.25 of the way from 1 to 3, which is 1.5; a linear
    // tween would be at 2.
    EXPECT_NEAR(obj->xScale, 1 + 2 * 0.25, 1e-9);
}

TEST_F(TweenTest, CancelStopsWhereItIsWithoutCompleting) {
    bool completed = false;
    TweenParams tp;
    tp.props = {{Prop::X, 100}};
    tp.time = 1000;
    tp.onComplete = [&](gfx::DisplayObject&) { completed = true; };
    TweenId id = p->transition().to(*obj, tp);
    p->step(30);
    EXPECT_TRUE(p->transition().cancel(id));
    // The id is spent after the first cancel, so a second one reports that there was nothing to
    // stop.
    EXPECT_FALSE(p->transition().cancel(id));
    // 60 more frames would carry the tween well past its end, so x staying at 50 shows that it no
    // longer runs.
    p->step(60);
    EXPECT_NEAR(obj->x, 50, 1e-9);
    EXPECT_FALSE(completed);
}

TEST_F(TweenTest, CancelAllOfOneObjectLeavesOthers) {
    auto* other = p->stage().insert(gfx::Rect::create(1, 1));
    // No time is set, so the default applies. The test relies on it being no longer than the 40
    // frames stepped below, about 667 ms.
    TweenParams tp;
    tp.props = {{Prop::X, 100}};
    p->transition().to(*obj, tp);
    p->transition().to(*obj, tp);
    p->transition().to(*other, tp);
    // Two tweens on the same property of one object are both kept, hence the count of 2.
    EXPECT_EQ(p->transition().cancelAll(*obj), 2);
    p->step(40);
    EXPECT_EQ(obj->x, 0.0);
    EXPECT_EQ(other->x, 100.0);
}

TEST_F(TweenTest, DestroyedObjectNeverSeesItsTweenAgain) {
    int calls = 0;
    TweenParams tp;
    tp.props = {{Prop::X, 100}};
    tp.onComplete = [&](gfx::DisplayObject&) { ++calls; };
    p->transition().to(*obj, tp);
    p->step(10);
    // obj must not be read after this, so the checks below look only at the call count and the
    // number of tweens.
    obj->removeSelf();
    p->step(40);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(p->transition().size(), 0u);
}

TEST_F(TweenTest, CompletionMayChainAndCancelOthersInTheSamePass) {
    auto* b = p->stage().insert(gfx::Rect::create(1, 1));
    std::vector<std::string> calls;
    // The handler of the first tween needs the id of the second, which does not exist yet. It
    // captures this variable by reference and reads it only when it runs.
    TweenId bId = 0;
    TweenParams first;
    first.props = {{Prop::X, 10}};
    first.time = 100;
    first.onComplete = [&](gfx::DisplayObject& o) {
        calls.push_back("a done");
        p->transition().cancel(bId); // due in this same pass, after this one
        TweenParams next;
        next.props = {{Prop::Y, 50}};
        next.time = 100;
        next.onComplete = [&](gfx::DisplayObject&) { calls.push_back("a chained"); };
        // This adds a tween while the pass that called the handler is still under way.
        p->transition().to(o, next);
    };
    p->transition().to(*obj, first);
    TweenParams second = first;
    second.onComplete = [&](gfx::DisplayObject&) { calls.push_back("b done"); };
    bId = p->transition().to(*b, second);
    p->step(6);
    EXPECT_EQ(calls, (std::vector<std::string>{"a done"}));
    // Both tweens last 100 ms and fall due on the sixth frame. The second is cancelled just before
    // its turn, so it never reaches 10.
    EXPECT_LT(b->x, 10.0);
    p->step(6);
    EXPECT_EQ(calls, (std::vector<std::string>{"a done", "a chained"}));
    EXPECT_EQ(obj->y, 50.0);
}
