#pragma once
// The module `statemachine`: numbered states, a handler that hears every switch in two steps
// ("leave", then "change") and one "update" per frame, and a pending request that takes effect at
// the start of the next frame.
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>

#include "src/common/frame/value.h"

namespace bm::statemachine {

enum class Phase { Leave, Change, Update };

/// "leave", "change" or "update".
const char* phaseName(Phase p);

/// What the handler receives. Leave: prevState, nextState, params. Change: prevState, curState,
/// params. Update: curState, params (the argument of enterFrame). Unused states are -1.
struct Event {
    Phase phase = Phase::Update;
    int prevState = -1;
    int nextState = -1;
    int curState = -1;
    Value params;
};

class StateMachine {
  public:
    using Handler = std::function<void(const Event&)>;

    /// A machine in state -1 with no pending request.
    explicit StateMachine(Handler handler);

    /// At once: "leave", currentState set, "change". A switch made from inside the handler runs to
    /// its end before the outer handler goes on.
    void switchState(int state, Value params = {});
    /// Stores the request for the next enterFrame, replacing an earlier one.
    void nextSwitchState(int state, Value params = {});
    /// Applies and clears the pending request (a request made while it is applied waits for the
    /// next frame), then sends "update".
    void enterFrame(Value params = {});

    bool inState(int state) const { return currentState == state; }
    bool inState(std::span<const int> states) const;
    bool inState(std::initializer_list<int> states) const {
        return inState(std::span<const int>(states.begin(), states.size()));
    }

    /// switchState only when cond holds; returns cond.
    bool switchStatePlus(bool cond, int state, Value params = {});
    /// nextSwitchState only when cond holds; returns cond.
    bool nextSwitchStatePlus(bool cond, int state, Value params = {});

    /// -1 until the first switch.
    int currentState = -1;
    /// The pending request, if any, and its params.
    std::optional<int> nextStateID;
    Value nextParams;

  private:
    Handler handler_;
};

} // namespace bm::statemachine
