/*
 * Moves one integer state and tells a handler about it. A switch sends Leave while currentState
 * still holds the old state and Change once it holds the new one. A deferred request waits in
 * nextStateID and nextParams until enterFrame applies it, ahead of that frame's Update.
 */
#include "src/game/data/statemachine.h"

#include <algorithm>
#include <utility>

namespace bm::statemachine {

const char* phaseName(Phase p) {
    switch (p) {
    case Phase::Leave:
        return "leave";
    case Phase::Change:
        return "change";
    case Phase::Update:
        return "update";
    }
    return "";
}

StateMachine::StateMachine(Handler handler) : handler_(std::move(handler)) {}

void StateMachine::switchState(int state, Value params) {
    const int prev = currentState;
    // Leave gets a copy of params, because Change below still needs them.
    if (handler_) handler_(Event{Phase::Leave, prev, state, -1, params});
    // Overwrites the result of a switch made inside the Leave handler; prev still names the state
    // before both.
    currentState = state;
    if (handler_) handler_(Event{Phase::Change, prev, -1, state, std::move(params)});
}

void StateMachine::nextSwitchState(int state, Value params) {
    nextStateID = state;
    nextParams = std::move(params);
}

void StateMachine::enterFrame(Value params) {
    if (nextStateID) {
        // Taken out first, so a request made by the switch itself survives until the next frame.
        const int state = *nextStateID;
        Value p = std::move(nextParams);
        nextStateID.reset();
        nextParams = Value();
        switchState(state, std::move(p));
    }
    if (handler_) handler_(Event{Phase::Update, -1, -1, currentState, std::move(params)});
}

bool StateMachine::inState(std::span<const int> states) const {
    return std::find(states.begin(), states.end(), currentState) != states.end();
}

bool StateMachine::switchStatePlus(bool cond, int state, Value params) {
    if (cond) switchState(state, std::move(params));
    return cond;
}

bool StateMachine::nextSwitchStatePlus(bool cond, int state, Value params) {
    if (cond) nextSwitchState(state, std::move(params));
    return cond;
}

} // namespace bm::statemachine
