/*
 * Plays and reports a battle through the scene's observers, printing trace lines and tapping
 * options. A shown question starts a countdown, frame() runs it down and calls tapNext(), and a
 * decided question stops it. The constructor installs the observers and the destructor clears
 * them, so the scene must outlive the driver.
 */
#include "src/game/startup/autoplay.h"

#include "platform/app/platform.h"
#include "platform/core/console.h"
#include "platform/core/random.h"
#include "src/common/frame/tinyutils.h"
#include "src/common/tui/tui_element.h"
#include "src/game/battle/obj_letter.h"
#include "src/game/battle/obj_option.h"
#include "src/game/battle/scn_game.h"
#include "src/game/data/mgr_game.h"
#include "src/game/data/statemachine.h"
#include "src/game/startup/app.h"

namespace bm::game {
namespace {

std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& s : items) {
        if (!out.empty()) out += ",";
        out += s;
    }
    // A dash keeps the field's place in the trace line when nothing was listed, as for a question
    // that got no answer.
    return out.empty() ? "-" : out;
}

} // namespace

AutoplayMode autoplayMode(const std::string& name) {
    if (name == "right") return AutoplayMode::Right;
    if (name == "wrong") return AutoplayMode::Wrong;
    if (name == "mixed") return AutoplayMode::Mixed;
    if (name == "timeout") return AutoplayMode::Timeout;
    if (name == "menu") return AutoplayMode::Menu;
    return AutoplayMode::Off;
}

std::string traceStateLine(int prevState, int curState) {
    return "battle: state " + std::to_string(prevState) + " " + battleStateName(prevState) + " -> " +
           std::to_string(curState) + " " + battleStateName(curState);
}

std::string traceQuestionLine(const QuestionReport& q) {
    if (q.idiom.empty()) return "battle: question - (nothing posed) answer - timeout";
    std::string blanks;
    for (int b : q.blanks)
        blanks += (blanks.empty() ? "" : ",") + std::to_string(b);
    // The timeout is tested first, so a question that ran out of time never prints right or wrong.
    std::string verdict = q.timedOut ? "timeout" : q.right ? "right" : "wrong";
    return "battle: question " + q.idiom + " blanks " + (blanks.empty() ? "-" : blanks) + " options " +
           join(q.options) + " answer " + join(q.given) + " " + verdict + (q.review ? " review" : "");
}

std::string traceCardLine(const CardText& c) {
    auto meaning = TinyUtils::utf8_str2Tab(c.meaning);
    std::string head;
    for (std::size_t i = 0; i < meaning.size() && i < 12; ++i)
        head += meaning[i];
    return "card: " + c.idiom + " " + c.reading + " " + head + (c.why.empty() ? "" : " | " + c.why);
}

BattleDriver::BattleDriver(ScnGame& scene, AutoplayMode mode, bool trace, std::uint64_t seed)
    : scene_(scene), mode_(mode), trace_(trace), random_(seed) {
    scene_.onStateChanged = [this](int prev, int cur) {
        if (trace_) console::print(traceStateLine(prev, cur));
    };
    scene_.onQuestionShown = [this] {
        ++questions_;
        wait_ = kTapInterval;
        answering_ = true;
    };
    scene_.onQuestionDone = [this](const QuestionReport& q) {
        answering_ = false;
        if (trace_) console::print(traceQuestionLine(q));
    };
    scene_.onCardShown = [this](const CardText& c) {
        if (trace_) console::print(traceCardLine(c));
    };
    scene_.onFrame = [this] { frame(); };
}

BattleDriver::~BattleDriver() {
    // The observers hold this driver's address; left in place, they would be called after it is
    // gone.
    scene_.onStateChanged = nullptr;
    scene_.onQuestionShown = nullptr;
    scene_.onQuestionDone = nullptr;
    scene_.onCardShown = nullptr;
    scene_.onFrame = nullptr;
}

bool BattleDriver::wantRight() const {
    switch (mode_) {
    case AutoplayMode::Right:
        return true;
    case AutoplayMode::Mixed: {
        // Every fifth question of the run wrong, counted over the whole run (levels and revival).
        const auto& run = scene_.app().game().getGlobalData();
        // Adding 1 gives the number of the question on the screen: with 4 counted it is 5, 5 % 5
        // is 0, and the answer is to be wrong; with 5 counted it is 6, and right again.
        return (run.summary_correct + run.summary_incorrect + 1) % 5 != 0;
    }
    // Wrong and Menu end here; frame() turns Off and Timeout away before this is asked.
    default:
        return false;
    }
}

void BattleDriver::frame() {
    // A player reads a held answer card and taps it away.
    if (mode_ != AutoplayMode::Off && scene_.cardHeld() && scene_.gamestate &&
        scene_.gamestate->inState(RESOLVE)) {
        // Timeout gets here too, so a held card is dismissed in that mode although no option is
        // ever tapped.
        scene_.dismissCard();
        return;
    }
    if (mode_ == AutoplayMode::Off || mode_ == AutoplayMode::Timeout || !answering_) return;
    if (!scene_.gamestate || !scene_.gamestate->inState(ANSWERING) || scene_.optionCount <= 0) return;
    // Only frames in ANSWERING with options present are counted: from 40, the 40th such frame
    // brings wait_ to 0 and taps.
    if (--wait_ > 0) return;
    // Set again whatever tapNext() returns, so a failed try, or the next blank, waits another 40
    // frames.
    wait_ = kTapInterval;
    tapNext();
}

bool BattleDriver::tapNext() {
    // What a player sees: the row of cells (the first empty blank is the one a tap fills) and the
    // option buttons under it.
    std::string wanted;
    auto* idiomLayer = scene_.layer("layerIdiom");
    auto* row = idiomLayer ? dynamic_cast<gfx::Group*>(&idiomLayer->obj()) : nullptr;
    for (int i = 0; row && i < row->numChildren() && wanted.empty(); ++i) {
        auto* c = dynamic_cast<ObjLetter*>(row->child(i));
        // Filled blanks are passed over. With no empty blank left, wanted stays empty and matches
        // no option that has a character.
        if (c && c->isBlank && c->optionLetter.empty()) wanted = c->letter;
    }
    auto* optionLayer = scene_.layer("layerOption");
    auto* group = optionLayer ? dynamic_cast<gfx::Group*>(&optionLayer->obj()) : nullptr;
    if (!group) return false;
    std::vector<ObjOption*> right, wrong;
    for (int i = 0; i < group->numChildren(); ++i) {
        auto* o = dynamic_cast<ObjOption*>(group->child(i));
        if (!o || !o->isEnabled()) continue;
        (o->character == wanted ? right : wrong).push_back(o);
    }
    bool answerRight = wantRight();
    // A wrong answer needs one wrong character only; the rest can be anything left.
    auto& pool = answerRight ? right : (wrong.empty() ? right : wrong);
    // Applies when a right answer is wanted but no enabled option matches: one of the others is
    // tapped instead.
    if (pool.empty()) pool = answerRight ? wrong : right;
    if (pool.empty()) return false;
    ObjOption* pick =
        pool[static_cast<std::size_t>(random_.integer(0, static_cast<long long>(pool.size()) - 1))];
    // An option without a btnOption element is tapped at the middle of its own bounds.
    gfx::DisplayObject* target = pick;
    if (auto* t = pick->tui())
        if (auto* btn = t->tui_all("btnOption")) target = btn;
    auto b = target->contentBounds();
    scene_.app().platform().tap((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
    return true;
}

} // namespace bm::game
