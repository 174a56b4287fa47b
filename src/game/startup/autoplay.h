#pragma once
// The battle driver behind --autoplay and --trace. Autoplay answers as a player would: it reads
// the question off the screen, picks an option and taps the option's button at its content
// coordinates through the platform, a few frames apart. Trace prints one line per state change
// and one per decided question.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/random.h"
#include "src/common/frame/value.h"

namespace bm::game {

class ScnGame;
struct QuestionReport;
struct CardText;

enum class AutoplayMode { Off, Right, Wrong, Mixed, Timeout, Menu };

/// "right", "wrong", "mixed", "timeout", "menu"; anything else is Off.
AutoplayMode autoplayMode(const std::string& name);

/// The trace line of a state change: "battle: state 4 ASK -> 5 ANSWERING".
std::string traceStateLine(int prevState, int curState);
/// The trace line of a decided question:
/// "battle: question 一丘之貉 blanks 2 options 丘,山,... answer 丘 right".
std::string traceQuestionLine(const QuestionReport& q);
/// The trace line of an answer card: "card: <idiom> <reading> <first characters of the meaning>".
std::string traceCardLine(const CardText& c);

class BattleDriver {
  public:
    /// Hooks itself onto the scene's observers; the App attaches it (ScnGame::attachDriver) and
    /// the scene keeps it until destroy. The driver draws from its own generator (seeded with
    /// `seed`), so its picks never shift the game's own draws.
    BattleDriver(ScnGame& scene, AutoplayMode mode, bool trace, std::uint64_t seed);
    ~BattleDriver();
    BattleDriver(const BattleDriver&) = delete;
    BattleDriver& operator=(const BattleDriver&) = delete;

    /// Once per frame (the scene's onFrame), after the state machine stepped.
    void frame();

    /// Frames between two taps, and before the first.
    static constexpr int kTapInterval = 40;

    int questionsSeen() const { return questions_; }

  private:
    /// Whether the current question is to be answered right.
    bool wantRight() const;
    /// Taps one option; false when none could be found on the screen.
    bool tapNext();

    ScnGame& scene_;
    AutoplayMode mode_;
    bool trace_;
    int questions_ = 0;
    int wait_ = 0;
    bool answering_ = false;
    Random random_;
};

} // namespace bm::game
