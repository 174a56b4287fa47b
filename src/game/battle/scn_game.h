#pragma once
// The battle scene `scn_game`: the hero walks, meets soldiers and then the level's boss, and every
// opponent asks idiom questions. Thirteen states on the `statemachine`, stepped once per frame by a
// task of the task engine; taps on option buttons fill the blank cells of the idiom row.
//
// Ownership: the scene owns its layout tree (the background, the role objects, the cells, the
// options and the bubbles are display objects inside it) and its per-frame task; everything is
// released by destroy. Fields referring to display objects across frames are weak handles.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app/scene.h"
#include "platform/display/display_object.h"
#include "src/game/data/mgr_game.h"
#include "src/game/dict/mgr_game_questions.h"

namespace bm {
class MgrTui;
struct SpriteData;
class TuiElement;
class UiTalk;
class UiProgressBar;
struct LabelOptions;
struct TuiEvent;
struct Task;
namespace statemachine {
class StateMachine;
struct Event;
} // namespace statemachine
} // namespace bm

namespace bm::game {

class App;
class ObjRole;
class ObjLetter;
class ObjOption;
class ObjBattleScene;
class BattleDriver;

/// The battle states; the defeat pop-up relies on GREETING being 3.
enum BattleState {
    WALK_START = 0,
    WALKING = 1,
    MEET = 2,
    GREETING = 3,
    ASK = 4,
    ANSWERING = 5,
    TIME_UP = 6,
    CHECK = 7,
    HERO_STRIKES = 8,
    OPPONENT_STRIKES = 9,
    RESOLVE = 10,
    OPPONENT_DOWN = 11,
    HERO_DOWN = 12,
};

/// "WALK_START" ... "HERO_DOWN"; "?" outside 0..12.
const char* battleStateName(int state);

/// A grid position of the option arrangement: a column and a row around the option layer's origin.
struct GridPos {
    double col = 0, row = 0;
};

/// Where `count` options stand (1..12; empty outside). `vertical` asks for the arrangement of
/// options longer than one character; counts that have none use the horizontal one.
std::vector<GridPos> optionArrangement(int count, bool vertical);

/// The opponent record made by getNextOpponent.
struct OpponentData {
    std::string role;
    std::string name;
    int hp = 1;
    std::vector<std::string> questionList;
    std::string talk;
    bool isBoss = false;
    double position = 0;
};

/// What the battle's observers learn about one question once it is decided.
struct QuestionReport {
    std::string idiom;       ///< "" when nothing was posed
    std::vector<int> blanks; ///< blanked positions, from 1
    std::vector<std::string> options;
    std::vector<std::string> given; ///< what the player placed in the blanks, in order
    bool timedOut = false;
    bool right = false;
    bool review = false; ///< drawn from the review list
};

/// The answer time in ms for the setting `learn.timer` (seconds): 10 (also unset or unknown), 20,
/// or 0 for no limit.
double answerTimeSetting(double seconds);

/// The answer card's setting `learn.card`.
enum class CardMode { Off, Brief, Hold };
CardMode cardMode(const std::string& setting);

/// The answer card's lines for a decided question; `why` is empty unless a wrong pick has an
/// explanation from the rule that offered it.
struct CardText {
    std::string idiom, reading, meaning, gloss, why;
};

class ScnGame : public app::Scene {
  public:
    explicit ScnGame(App& app);
    ~ScnGame() override;

    void create(app::SceneEvent& e) override;
    void show(app::SceneEvent& e) override;
    void destroy(app::SceneEvent& e) override;

    // ---- Scene operations ----
    /// Replaces the current opponent by the next one, 150 units to the right, facing the hero.
    void createOpponent();
    void clearOpponent();
    /// A soldier while the level still has some to beat, else the boss.
    OpponentData getNextOpponent();
    /// Poses a question of the opponent's list: cells, options and the opponent's line.
    void showQuestion();
    /// A tap on an option with its character.
    void onOptionSelected(ObjOption& option, const std::string& letter);
    /// Judges the filled cells; marks the first wrong one. True when right.
    bool checkOption();
    /// Empties every blank, enables every option, and asks for all blanks again.
    void erase();
    void clearLetterObj();
    void clearOptionObj();
    /// A bubble over the speaker ("hero" or "opponent"); the follow-up runs when it is done, then
    /// the bubble is removed. A new bubble replaces the speaker's current one and its follow-up.
    void showTalk(const std::string& speaker, const std::string& text, std::optional<double> width = {},
                  std::function<void()> followUp = {});
    /// Removes the opponent's bubble only (and drops its pending follow-up).
    void clearOpponentTalk();
    void clearTalk();

    /// The layout's touch handler.
    bool onTouch(const TuiEvent& e);

    // ---- Fields (the defeat pop-up revives `hero` and switches `gamestate` to GREETING) ----
    gfx::Handle<ObjRole> hero;
    gfx::Handle<ObjRole> opponent;
    gfx::Handle<ObjBattleScene> battlescene;
    OpponentData opponentData;
    std::unique_ptr<statemachine::StateMachine> gamestate;
    std::shared_ptr<Task> svrTimeTask;
    std::unique_ptr<UiProgressBar> pbTime;
    double answerTimeBegin = 0;
    std::vector<gfx::Handle<ObjLetter>> letterObjs;
    std::vector<gfx::Handle<ObjOption>> optionObjs;
    int optionCount = 0;
    int maxOptionCount = 0;
    std::vector<std::string> currentQuestionData;
    gfx::Handle<UiTalk> heroTalk;
    gfx::Handle<UiTalk> opponentTalk;

    /// The layout root (null before create and after destroy).
    TuiElement* root() const;
    /// The layout element by id (layerOption, btnErase ...), or null.
    TuiElement* layer(const std::string& id) const;
    /// The question being answered, as reported to the observers.
    const QuestionReport& currentQuestion() const { return question_; }
    App& app() { return app_; }

    // ---- Observers (the autoplay and trace driver) ----
    std::function<void(int prevState, int curState)> onStateChanged;
    /// A question has been laid out (also one that poses nothing).
    std::function<void()> onQuestionShown;
    /// A question was decided (checked or timed out).
    std::function<void(const QuestionReport&)> onQuestionDone;
    /// An answer card was shown.
    std::function<void(const CardText&)> onCardShown;
    /// Once per frame, after the state machine stepped.
    std::function<void()> onFrame;
    /// Each create, once the state machine exists and before it first steps: where the App
    /// attaches its drivers.
    std::function<void(ScnGame&)> onCreated;
    /// Hands the scene a driver to keep until destroy.
    void attachDriver(std::unique_ptr<BattleDriver> driver);

    /// The answer card, or null.
    gfx::DisplayObject* card() const { return card_.get(); }
    /// The card's read-aloud button (with `learn.voice` on and the idiom recorded), or null.
    gfx::DisplayObject* cardVoice() const { return cardVoice_.get(); }
    /// Whether the next question's and the card's texts are rendered ahead, a text a frame (on;
    /// what the player sees is the same either way).
    bool renderAhead = true;
    /// Whether a held card keeps the next question back.
    bool cardHeld() const { return askHeld_; }
    /// A tap on the card: it goes, and a question it held back is asked.
    void dismissCard();
    /// The card's lines for the current question (after it was decided).
    CardText cardText() const;

  private:
    void onState(const statemachine::Event& e);
    void enterState(int state);
    // The longer state entries.
    void greet();
    void startAnswerTime();
    /// CHECK: the filled cells judged, the question reported, the strike chosen.
    void judge();
    /// RESOLVE: whoever has no hit points left falls; else the next question (or a held card).
    void resolve();
    void opponentDown();
    void heroDown();
    /// The strike states: one side winds up and hits the other, then the state resolves.
    void strike(bool heroStrikes);
    void updateState(int state);
    void placeOpponentLayer();
    /// Moves the opponent's name plate left as far as it takes to keep it inside the screen.
    void keepNamePlateOnScreen();
    /// fn, run only while the scene lives (animation follow-ups may outlast it).
    std::function<void()> guarded(std::function<void()> fn) const;
    double walkedDistance() const;
    void layoutOptions();
    void finishQuestion(bool timedOut, bool right);
    void showCard();
    void clearCard();
    std::string say(const std::string& key) const;
    /// Lines said at random: prefix + 1 .. prefix + count.
    struct RandomLines {
        const char* prefix;
        int count;
    };
    static constexpr RandomLines kHeroBegin{"herotalk.begin_", 3}, kHeroRight{"herotalk.right_", 2},
        kHeroWrong{"herotalk.wrong_", 2}, kHeroVictory{"herotalk.victory_", 2},
        kOpponentVictory{"talk.victory_", 3};
    std::string sayRandom(const RandomLines& lines) const;
    /// The draws that pick the next question (from app_.random()): an entry of the opponent's list
    /// ("" without one) and the idiom it asks, marking `review` when it came from the review list.
    std::string drawEntry();
    std::optional<mgr_game::IdiomRow> drawIdiom(const mgr_game::QuestionEntry& entry, bool* review);
    /// Once a frame: prepares ahead, a piece of work a frame, what the next question, card,
    /// opponent or talk line will show.
    void prepareAhead();
    /// Whether it guessed anew (the generator moved since the last guess).
    bool guessNextQuestion();
    void queueCardTexts();
    /// Queues on `queue` the glyphs of a text known ahead in the bubbles' and the card's font at
    /// `size`, a few a frame (gfx::Text::loadGlyphs).
    void queueGlyphs(std::vector<std::function<bool()>>& queue, const std::string& text, int size);
    /// The talk lines drawn at random (the hero's, the opponents' last word), made once and kept.
    void prepareLines();
    /// The name plates of either opponent that may come next, and the boss's pictures.
    void prepareNextOpponent();
    /// A bubble's line, rendered and laid out for its reveal as the bubble first measures it;
    /// `kept` for a line said again and again.
    void prepareTalk(const std::string& line, int set, bool kept = false);
    /// The guessed question's cells and options, built one a frame (true: all built) and taken
    /// by character as the question shows.
    struct BuiltAhead;
    bool buildAhead();
    std::unique_ptr<ObjOption> newOption(const std::string& letter);
    /// The cells' text scale (larger with the big-text setting).
    double cellTextScale() const;
    // What is prepared ahead, let go of apart (gfx::FontCache::forgetPrepared).
    static constexpr int kGuessSet = 1, kCardSet = 2, kNameSet = 3, kTalkSet = 4, kLineSet = 5;

    App& app_;
    gfx::Handle<> root_;
    mgr_game::QuestionEntry entry_;
    QuestionReport question_;
    double opponentLayoutX_ = 0;
    double distance_ = 1; // walked distance when there is no background
    bool questionOpen_ = false;
    std::optional<mgr_game::Question> posed_; // the current question as generated
    gfx::Handle<> card_, cardVoice_;
    double answerTime_ = 0;     // ms of the current answer time; 0: no limit
    bool timerRunning_ = false; // the longer limits start once the question is typed out
    bool askHeld_ = false;      // a held card waits for a tap before the next question
    bool waitingAsk_ = false;   // the battle stands in RESOLVE until that tap
    int heroTalkSerial_ = 0, opponentTalkSerial_ = 0;
    std::unique_ptr<BattleDriver> driver_;
    std::unique_ptr<Random> guessedFrom_;         // the generator's state the next question was guessed from
    std::vector<std::function<bool()>> prepares_; // glyphs and pieces to make ahead; true: done
    std::string greeting_;                        // the new opponent's, still to make ahead
    std::unique_ptr<BuiltAhead> built_;
    bool linesPrepared_ = false;
    bool nextOpponentDue_ = false;        // the next opponent's names and pictures to make ahead
    std::unique_ptr<Random> stillRandom_; // the generator as the last frame left it
    // The fallen opponent's sprite data, until the next opponent is made: soldiers come back with
    // the same, which would be read and parsed again.
    std::shared_ptr<const SpriteData> lastOpponentSprite_;
    // The cells', options' and name plates' labels.
    std::shared_ptr<const LabelOptions> letterLabel_, optionLabel_, nameLabel_;
};

} // namespace bm::game
