#pragma once
// Input types and the touch dispatcher: touches and taps go to the topmost object under the
// point whose listener handles them; a focused object gets every later phase of its touch.
#include <string>
#include <vector>

#include "platform/display/display_object.h"

namespace bm::app {

enum class KeyPhase { Down, Up };

struct KeyEvent {
    std::string keyName; ///< lower-case key name: "a", "enter", "back", "escape", "left", ...
    KeyPhase phase = KeyPhase::Down;
};

enum class SystemEvent { Start, Exit, Suspend, Resume };

/// Text typed while text input is on (UTF-8; one character or a composed string).
struct TextEvent {
    std::string text;
};

/// Text names used by recordings and logs: "start", "exit", "suspend", "resume".
const char* toString(SystemEvent e);
const char* toString(gfx::TouchPhase p);

/// One input event as it arrived, stamped with the frame count at arrival (frames stepped since
/// the recording started). Replaying the records on a fresh platform repeats the run.
struct InputRecord {
    enum class Kind { Touch, Key, System, Text };
    long long frame = 0;
    Kind kind = Kind::Touch;
    gfx::TouchPhase phase = gfx::TouchPhase::Began;
    double x = 0, y = 0;
    long long touchId = 1;
    KeyEvent key;
    SystemEvent system = SystemEvent::Start;
    std::string text;
};

/// One record per line: "<frame> touch <phase> <x> <y> <id>", "<frame> key <down|up> <name>",
/// "<frame> system <name>", "<frame> text <percent-escaped UTF-8>". Coordinates keep every bit.
std::string recordsToText(const std::vector<InputRecord>& records);
/// Parses recordsToText output; a malformed line makes it return false (records keep the good ones).
bool recordsFromText(const std::string& text, std::vector<InputRecord>& records);

/// Candidate objects under a content point, front to back, children before their parents.
/// An object takes part when it is visible with some opacity, or hit-testable, and so is each of
/// its ancestors; a group is under the point when one of its taking-part descendants is.
std::vector<gfx::Handle<>> objectsAt(const gfx::Group& root, Point p, bool wantTouch, bool wantTap);

/// Routes touches and taps into a tree. Single touch: while one touch is down, others are ignored.
class TouchDispatcher {
  public:
    explicit TouchDispatcher(gfx::Group& root) : root_(root) {}

    /// Dispatches one phase at content point p; true when some listener handled it.
    /// `nowMs` is the frame time, used to count taps.
    bool touch(gfx::TouchPhase phase, Point p, long long id, double nowMs);
    /// Dispatches a tap event directly; true when handled.
    bool tap(Point p, int numTaps);

    /// Sends every later phase of the current touch to obj (nullptr releases). The focus ends with
    /// the touch, or when the object is destroyed.
    void setFocus(gfx::DisplayObject* obj);
    gfx::DisplayObject* focus() const { return focus_.get(); }
    bool touchActive() const { return active_; }

    /// When set and returning true, a phase is swallowed before reaching the tree (an alert or a
    /// scene transition in the way). The single-touch bookkeeping still sees it.
    std::function<bool(const gfx::TouchEvent&)> blocker;

    /// A touch that ends within this distance of its start (content units) is also a tap.
    double tapSlop = 10;
    /// Taps within this time (ms) and distance of the previous one count up numTaps.
    double multiTapTime = 350;

  private:
    gfx::Group& root_;
    gfx::Handle<> focus_;
    bool hasFocus_ = false;
    bool active_ = false;
    long long activeId_ = 0;
    Point start_;
    double lastTapTime_ = -1e18;
    Point lastTapPos_;
    int tapCount_ = 0;
};

} // namespace bm::app
