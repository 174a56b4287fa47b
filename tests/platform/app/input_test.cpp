// Touch, tap and key dispatch, focus, and input record/replay on the headless platform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/app/platform.h"
#include "platform/display/rect.h"

using namespace bm;
using namespace bm::app;
using gfx::TouchPhase;

namespace {

const char* phaseName(TouchPhase p) {
    return toString(p);
}

// Holds a platform with a 320 x 480 stage and the log that listeners write to. Objects belong to
// the stage, so the pointers the helper returns last only until the object is removed.
struct InputTest : ::testing::Test {
    std::unique_ptr<Platform> p = createPlatform(PlatformOptions{});
    std::vector<std::string> log;

    // A rect at (x, y) top-left whose listener logs "name:phase" and returns `handles`.
    gfx::Rect* rect(gfx::Group& parent, const std::string& name, double x, double y, double w, double h,
                    bool handles = true) {
        auto* r = parent.insert(gfx::Rect::create(w, h));
        r->anchorX = r->anchorY = 0;
        r->x = x;
        r->y = y;
        r->name = name;
        // The name and the answer are captured by value because the listener outlives this call.
        // The answer decides whether dispatch stops here (true) or goes on to the object behind
        // (false).
        r->touchListener = [this, name, handles](const gfx::TouchEvent& e) {
            log.push_back(name + ":" + phaseName(e.phase));
            return handles;
        };
        return r;
    }
};

} // namespace

// Later insertions lie in front, so "front" is asked first and passes each phase on to "back". The
// return value of touch tells whether anything took the phase.
TEST_F(InputTest, TopmostHandlerWinsAndDecliningPassesItOn) {
    rect(p->stage(), "back", 0, 0, 100, 100);
    rect(p->stage(), "front", 0, 0, 50, 50, false);
    EXPECT_TRUE(p->touch(10, 10, TouchPhase::Began));
    EXPECT_TRUE(p->touch(10, 10, TouchPhase::Ended));
    EXPECT_FALSE(p->touch(200, 200, TouchPhase::Began)); // nothing there
    EXPECT_EQ(log, (std::vector<std::string>{"front:began", "back:began", "front:ended", "back:ended"}));
}

TEST_F(InputTest, HandledStopsPropagationAndParentsComeAfterChildren) {
    auto* g = p->stage().insert(std::make_unique<gfx::Group>());
    g->touchListener = [this](const gfx::TouchEvent&) {
        log.push_back("group");
        return false;
    };
    rect(*g, "child", 0, 0, 50, 50, false);
    rect(p->stage(), "below", 0, 0, 50, 50);
    // "below" was inserted last and so lies on top. Sending it to the back puts it behind the
    // group, which makes the order child, group, then the object behind.
    p->stage().child(p->stage().numChildren() - 1)->toBack();
    p->touch(10, 10, TouchPhase::Began);
    EXPECT_EQ(log, (std::vector<std::string>{"child:began", "group", "below:began"}));
    log.clear();
    p->touch(10, 10, TouchPhase::Ended);
    g->child(0)->touchListener = [this](const gfx::TouchEvent&) {
        log.push_back("child handles");
        return true;
    };
    p->touch(10, 10, TouchPhase::Began);
    EXPECT_EQ(log.back(), "child handles");
    EXPECT_EQ(log.size(), 4u); // ended went child, group, below; then only the child
}

// Of the four objects above "under", none is hit at first: one is invisible, one has alpha 0 and
// one sits in an invisible group. Once the clear rect is hit-testable it takes the tap in front of
// "under", although nothing of it can be seen.
TEST_F(InputTest, InvisibleAndTransparentObjectsAreNotHitUnlessHitTestable) {
    auto* under = rect(p->stage(), "under", 0, 0, 100, 100);
    auto* hidden = rect(p->stage(), "hidden", 0, 0, 100, 100);
    hidden->isVisible = false;
    auto* clear = rect(p->stage(), "clear", 0, 0, 100, 100);
    clear->alpha = 0;
    auto* g = p->stage().insert(std::make_unique<gfx::Group>());
    g->isVisible = false;
    rect(*g, "inHiddenGroup", 0, 0, 100, 100);
    p->tap(5, 5);
    EXPECT_EQ(log, (std::vector<std::string>{"under:began", "under:ended"}));
    log.clear();
    clear->isHitTestable = true;
    p->tap(5, 5);
    EXPECT_EQ(log, (std::vector<std::string>{"clear:began", "clear:ended"}));
    (void)under;
}

// The window covers 50..100 on both axes of the stage, while its content spans 0..200. So (60, 60)
// reaches the content, and (20, 20) is on the content's box but outside the clip and falls through
// to "under".
TEST_F(InputTest, ClippedChildrenAreTouchedOnlyInsideTheWindow) {
    rect(p->stage(), "under", 0, 0, 200, 200);
    auto* win = p->stage().insert(std::make_unique<gfx::ClipGroup>());
    win->x = 50;
    win->y = 50;
    win->clip = {0, 0, 50, 50};
    rect(*win, "content", -50, -50, 200, 200); // larger than the window
    p->tap(60, 60);
    p->tap(20, 20); // on the content's box but outside the window
    EXPECT_EQ(log,
              (std::vector<std::string>{"content:began", "content:ended", "under:began", "under:ended"}));
}

// The start position stays at x 10 through the whole touch, even when the finger is at 120. The
// focus has to end by itself with the touch, or the following tap on b would still go to a.
TEST_F(InputTest, FocusKeepsEveryLaterPhaseOnTheObjectUntilTheTouchEnds) {
    auto* a = rect(p->stage(), "a", 0, 0, 50, 50);
    rect(p->stage(), "b", 100, 0, 50, 50);
    a->touchListener = [this, a](const gfx::TouchEvent& e) {
        log.push_back(std::string("a:") + phaseName(e.phase) + " start " + std::to_string(int(e.start.x)));
        if (e.phase == TouchPhase::Began) p->setFocus(a);
        return true;
    };
    p->touch(10, 10, TouchPhase::Began);
    p->touch(120, 10, TouchPhase::Moved); // over b, but a has the focus
    p->touch(120, 10, TouchPhase::Ended);
    EXPECT_EQ(log, (std::vector<std::string>{"a:began start 10", "a:moved start 10", "a:ended start 10"}));
    EXPECT_EQ(p->focus(), nullptr);
    log.clear();
    p->tap(120, 10); // the focus ended with the touch
    EXPECT_EQ(log, (std::vector<std::string>{"b:began", "b:ended"}));
}

// Clearing the focus takes effect within the same touch, so the next move at x 120 reaches b by
// position.
TEST_F(InputTest, FocusReleasedOrDestroyedMidTouch) {
    auto* a = rect(p->stage(), "a", 0, 0, 50, 50);
    rect(p->stage(), "b", 100, 0, 50, 50);
    p->touch(10, 10, TouchPhase::Began);
    p->setFocus(a);
    p->setFocus(nullptr);
    p->touch(120, 10, TouchPhase::Moved); // released: goes by position again
    // Child 1 is b, the second rect inserted. Removing it while it has the focus must clear the
    // focus rather than leave a dangling pointer, and the release then finds nothing at x 120.
    p->setFocus(p->stage().child(1));
    p->stage().child(1)->removeSelf();
    EXPECT_EQ(p->focus(), nullptr);
    EXPECT_FALSE(p->touch(120, 10, TouchPhase::Ended)); // the focused object is gone
    EXPECT_EQ(log, (std::vector<std::string>{"a:began", "b:moved"}));
}

// The last argument is the touch id. While touch 1 is down, both phases of touch 2 are refused
// although they land on the same rect, and touch 1 still gets its own release.
TEST_F(InputTest, OnlyOneTouchAtATime) {
    rect(p->stage(), "a", 0, 0, 100, 100);
    p->touch(10, 10, TouchPhase::Began, 1);
    EXPECT_FALSE(p->touch(20, 20, TouchPhase::Began, 2));
    EXPECT_FALSE(p->touch(20, 20, TouchPhase::Ended, 2));
    p->touch(10, 10, TouchPhase::Ended, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"a:began", "a:ended"}));
}

// The listener declines the touch, so dispatch would normally go on to "under". That rect was
// destroyed during the call, so dispatch must notice this and neither call it nor report the touch
// as handled.
TEST_F(InputTest, ListenerRemovingObjectsDuringDispatchIsSafe) {
    rect(p->stage(), "under", 0, 0, 100, 100);
    auto* top = rect(p->stage(), "top", 0, 0, 100, 100, false);
    top->touchListener = [this](const gfx::TouchEvent&) {
        log.push_back("top removes all");
        p->stage().removeAll(); // the listener's own object and the one below go
        return false;
    };
    EXPECT_FALSE(p->touch(5, 5, TouchPhase::Began));
    EXPECT_EQ(log, (std::vector<std::string>{"top removes all"}));
}

// Five frames, about 83 ms, and a distance of 2 by 1 still make a double tap. Sixty frames, a full
// second, reset the count to 1. The drag begins and ends on the same rect and yet gives no tap.
TEST_F(InputTest, TapsCountUpWhenQuickAndNearAndNotAfterADrag) {
    auto* r = rect(p->stage(), "r", 0, 0, 100, 100);
    std::vector<int> taps;
    r->tapListener = [&](const gfx::TapEvent& e) {
        taps.push_back(e.numTaps);
        return true;
    };
    p->tap(10, 10);
    p->step(5);
    p->tap(12, 11);
    p->step(60);
    p->tap(10, 10);
    p->drag(10, 10, 80, 80, 3);
    EXPECT_EQ(taps, (std::vector<int>{1, 2, 1}));
}

// The first listener takes the key, so neither the second listener nor the exit handling sees it.
// With that listener gone, the second one declines "back", and the platform then raises Exit and
// requests the quit.
TEST_F(InputTest, KeyListenersStopAtTheFirstHandlerAndUnhandledBackExits) {
    std::vector<std::string> keys;
    std::vector<SystemEvent> sys;
    p->addSystemListener([&](SystemEvent e) { sys.push_back(e); });
    ListenerId swallow = p->addKeyListener([&](const KeyEvent& e) {
        keys.push_back("first " + e.keyName);
        return true;
    });
    p->addKeyListener([&](const KeyEvent&) {
        keys.push_back("second");
        return false;
    });
    EXPECT_TRUE(p->key("back", KeyPhase::Down));
    EXPECT_TRUE(sys.empty());
    EXPECT_FALSE(p->quitRequested());
    p->removeKeyListener(swallow);
    EXPECT_FALSE(p->key("back", KeyPhase::Down));
    EXPECT_EQ(keys, (std::vector<std::string>{"first back", "second"}));
    EXPECT_EQ(sys, (std::vector<SystemEvent>{SystemEvent::Exit}));
    EXPECT_TRUE(p->quitRequested());
}

// The first listener takes everything except "skip", so the second one hears only that text. The
// return value of textInput tells whether any listener took it.
TEST_F(InputTest, TextGoesToTheFirstListenerThatTakesIt) {
    std::vector<std::string> got;
    p->addTextListener([&](const TextEvent& e) {
        got.push_back("field " + e.text);
        return e.text != "skip";
    });
    p->addTextListener([&](const TextEvent& e) {
        got.push_back("later " + e.text);
        return false;
    });
    EXPECT_TRUE(p->textInput("成"));
    EXPECT_FALSE(p->textInput("skip"));
    EXPECT_EQ(got, (std::vector<std::string>{"field 成", "field skip", "later skip"}));
    EXPECT_FALSE(p->textInputActive());
    p->setTextInputActive(true);
    EXPECT_TRUE(p->textInputActive());
}

// 1/3 has no finite decimal form, so the text must carry enough digits to give back exactly the
// same double. The text record holds a space, a percent sign, a line break and non-ASCII
// characters, which would break a format of space-separated fields and one record per line if they
// were not escaped.
TEST(InputRecords, TextRoundTripKeepsEveryFieldAndFlagsBadLines) {
    std::vector<InputRecord> in(4);
    in[0].frame = 0;
    in[0].phase = TouchPhase::Moved;
    in[0].x = 1.0 / 3;
    in[0].y = 568.8888888888889;
    in[1].frame = 7;
    in[1].kind = InputRecord::Kind::Key;
    in[1].key = {"back", KeyPhase::Up};
    in[2].frame = 9;
    in[2].kind = InputRecord::Kind::System;
    in[2].system = SystemEvent::Suspend;
    in[3].frame = 9;
    in[3].kind = InputRecord::Kind::Text;
    in[3].text = "a b%\n成语";
    std::vector<InputRecord> out;
    ASSERT_TRUE(recordsFromText(recordsToText(in), out));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[3].text, in[3].text);
    EXPECT_EQ(out[0].x, in[0].x);
    EXPECT_EQ(out[0].y, in[0].y);
    EXPECT_EQ(out[0].phase, TouchPhase::Moved);
    EXPECT_EQ(out[1].key.keyName, "back");
    EXPECT_EQ(out[1].key.phase, KeyPhase::Up);
    EXPECT_EQ(out[2].frame, 9);
    EXPECT_EQ(out[2].system, SystemEvent::Suspend);

    std::vector<InputRecord> some;
    // Only the first of the five lines is valid. The others have an unknown touch phase, missing
    // fields, an unknown key phase and an escape that is not hexadecimal. Parsing returns false
    // but still keeps the good record.
    EXPECT_FALSE(recordsFromText(
        "3 touch began 1 2 1\n4 touch wiggle 1 2 1\nx\n5 key sideways a\n6 text %G1\n", some));
    EXPECT_EQ(some.size(), 1u);
}

namespace {

// A small game: a draggable box follows the touch; a timer notes where it is every 100 ms.
std::string playRecorded(const std::vector<InputRecord>* replay, std::vector<InputRecord>* recordOut) {
    // With a replay list the input comes from the records; without one the function plays the
    // script below and hands its recording to recordOut, which must then not be null. Both ways
    // set up the same box, timer and listener, since any difference there would change the trace.
    auto p = createPlatform(PlatformOptions{});
    auto* box = p->stage().insert(gfx::Rect::create(40, 40));
    box->x = 50;
    box->y = 50;
    std::string trace;
    box->touchListener = [&](const gfx::TouchEvent& e) {
        if (e.phase == TouchPhase::Began) p->setFocus(box);
        box->x = e.pos.x;
        box->y = e.pos.y;
        return true;
    };
    p->timer().performWithDelay(
        100,
        [&](const TimerEvent& e) {
            trace +=
                std::to_string(e.count) + ":" + std::to_string(box->x) + "," + std::to_string(box->y) + " ";
        },
        0);
    p->addSystemListener([&](SystemEvent e) { trace += std::string(toString(e)) + " "; });
    if (replay) {
        p->replay(*replay);
        // The replay has to cover the length of the scripted run. A shorter one could miss late
        // records, and a longer one could add timer entries to the trace.
        p->step(40);
    } else {
        p->startRecording();
        p->step(2);
        p->drag(50, 50, 200, 300, 12);
        p->step(5);
        // The drag left the box at (200, 300), so this tap hits it again.
        p->tap(200, 300);
        p->key("back", KeyPhase::Down); // unhandled: the platform raises exit itself
        p->step(10);
        p->systemEvent(SystemEvent::Suspend);
        p->step(10);
        *recordOut = p->stopRecording();
    }
    return trace;
}

} // namespace

// The recording goes through its text form before it is replayed, so a coordinate or frame number
// that lost precision there would show up as a different trace. Two replays are compared first, to
// tell a run that varies by itself from one that differs from the recording.
TEST(InputReplay, ReplayingARecordingGivesTheSameRunTwice) {
    std::vector<InputRecord> recorded;
    std::string original = playRecorded(nullptr, &recorded);
    ASSERT_FALSE(recorded.empty());
    std::vector<InputRecord> parsed;
    ASSERT_TRUE(recordsFromText(recordsToText(recorded), parsed));
    std::string first = playRecorded(&parsed, nullptr);
    std::string second = playRecorded(&parsed, nullptr);
    EXPECT_EQ(first, second);
    // The replay ran 40 frames against the original's 40: the traces match too.
    EXPECT_EQ(first, original);
    // The exit raised by the unhandled back key happens once in the replay too, not once more.
    EXPECT_NE(first.find("exit"), std::string::npos);
    // The first and last positions are also equal when the word is missing, so this proves a
    // single exit only together with the check before it.
    EXPECT_EQ(first.find("exit"), first.rfind("exit"));
}
