/*
 * Drives a StateMachine through immediate and deferred switches and compares the exact sequence of
 * events its handler receives. Recorder turns an event into a line of text, and its hook lets a
 * test look at the machine, or call back into it, while that event is still being delivered. A
 * hook is set before the machine exists, so such tests capture a null pointer and fill it in once
 * the machine is built; it must be set before the first switch.
 */
#include "src/game/data/statemachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bm::statemachine {
namespace {

// Records every event as "phase prev>next|cur params".
struct Recorder {
    std::vector<std::string> lines;
    // Called after the line is stored, so lines from a nested switch land behind the event that
    // caused it.
    std::function<void(const Event&)> also;
    // The lambda captures this, so the Recorder has to stay in place for as long as a machine
    // holds the handler.
    StateMachine::Handler handler() {
        return [this](const Event& e) {
            std::string s = std::string(phaseName(e.phase)) + " ";
            switch (e.phase) {
            case Phase::Leave:
                s += std::to_string(e.prevState) + ">" + std::to_string(e.nextState);
                break;
            case Phase::Change:
                s += std::to_string(e.prevState) + ">" + std::to_string(e.curState);
                break;
            case Phase::Update:
                s += std::to_string(e.curState);
                break;
            }
            if (!e.params.isNil()) s += " " + e.params.toText();
            lines.push_back(s);
            if (also) also(e);
        };
    }
};

using Lines = std::vector<std::string>;

TEST(StateMachine, SwitchSendsLeaveThenChangeAroundTheStateChange) {
    Recorder r;
    StateMachine* self = nullptr;
    // 99 is a state this test never enters, so the check below also fails if no Leave event
    // arrives.
    int seenDuringLeave = 99;
    r.also = [&](const Event& e) {
        if (e.phase == Phase::Leave) seenDuringLeave = self->currentState;
    };
    StateMachine m(r.handler());
    self = &m;
    EXPECT_EQ(m.currentState, -1);
    EXPECT_FALSE(m.nextStateID);
    m.switchState(0, "go");
    EXPECT_EQ(seenDuringLeave, -1); // not yet changed while leaving
    EXPECT_EQ(m.currentState, 0);
    m.switchState(3);
    EXPECT_EQ(r.lines, (Lines{"leave -1>0 go", "change -1>0 go", "leave 0>3", "change 0>3"}));
}

TEST(StateMachine, PendingRequestTakesEffectAtTheNextFrameAndTheLatestWins) {
    Recorder r;
    StateMachine m(r.handler());
    m.switchState(1);
    r.lines.clear();
    m.nextSwitchState(2, "a");
    m.nextSwitchState(7, "b"); // replaces the earlier one
    EXPECT_EQ(m.currentState, 1);
    m.enterFrame(16);
    // The request's parameter travels with leave and change, while the 16 given to enterFrame goes
    // to update.
    EXPECT_EQ(r.lines, (Lines{"leave 1>7 b", "change 1>7 b", "update 7 16"}));
    EXPECT_FALSE(m.nextStateID);
    EXPECT_TRUE(m.nextParams.isNil());
    r.lines.clear();
    m.enterFrame();
    EXPECT_EQ(r.lines, Lines{"update 7"});
}

TEST(StateMachine, SwitchFromInsideChangeRunsToItsEndFirst) {
    Recorder r;
    StateMachine* self = nullptr;
    r.also = [&](const Event& e) {
        if (e.phase == Phase::Change && e.curState == 0) {
            // The nested switch sends its own leave and change before it returns, so the pushed
            // line follows both and the frame's update already reports state 1.
            self->switchState(1);
            r.lines.push_back("after inner switch, state " + std::to_string(self->currentState));
        }
        // Made while enterFrame is still applying request 0. The machine has to clear the old
        // request before applying it, or this one would be wiped with it.
        if (e.phase == Phase::Change && e.curState == 1) self->nextSwitchState(2); // from the switch itself
    };
    StateMachine m(r.handler());
    self = &m;
    m.nextSwitchState(0);
    m.enterFrame();
    EXPECT_EQ(r.lines, (Lines{"leave -1>0", "change -1>0", "leave 0>1", "change 0>1",
                              "after inner switch, state 1", "update 1"}));
    // The request made while the pending one was applied waits for the next frame.
    ASSERT_TRUE(m.nextStateID);
    EXPECT_EQ(*m.nextStateID, 2);
    m.enterFrame();
    EXPECT_EQ(m.currentState, 2);
}

TEST(StateMachine, InStateAndConditionalSwitches) {
    StateMachine m(nullptr); // no handler: switches still happen
    m.switchState(5);
    EXPECT_TRUE(m.inState(5));
    EXPECT_FALSE(m.inState(7));
    EXPECT_TRUE(m.inState({4, 5, 6}));
    EXPECT_FALSE(m.inState({0, 12}));
    // An empty list matches no state, not any state.
    EXPECT_FALSE(m.inState(std::span<const int>()));

    EXPECT_FALSE(m.switchStatePlus(false, 9));
    EXPECT_EQ(m.currentState, 5);
    EXPECT_TRUE(m.switchStatePlus(true, 9));
    EXPECT_EQ(m.currentState, 9);
    EXPECT_FALSE(m.nextSwitchStatePlus(false, 10));
    EXPECT_FALSE(m.nextStateID);
    EXPECT_TRUE(m.nextSwitchStatePlus(true, 10, "p"));
    EXPECT_EQ(m.nextParams, Value("p"));
    m.enterFrame();
    EXPECT_EQ(m.currentState, 10);
}

} // namespace
} // namespace bm::statemachine
