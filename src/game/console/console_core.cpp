/*
 * Turns key names into an input line and runs that line as a command, keeping two records side by
 * side: lines_, mirrored into the view, and the host's log, which closing leaves alone. press()
 * edits text_ and redraws the prompt; on enter it goes through submit() to run() and then adds the
 * next prompt. Output made inside a command is appended, while later job lines go in above the
 * prompt. placeholder_ and progressEntry_ are indexes into the log, so code that inserts into the
 * log or clears it must move or reset them.
 */
#include "src/game/console/console_core.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "src/game/console/console_builds.h"
#include "src/game/dict/dict_text.h"

namespace bm::game {
namespace {

constexpr const char* kHelp[] = {
    "Help Information",
    "clear --Clear the console data and screen.",
    "info --Get informations of your device.",
    "lang --Get language informations of your device.",
    "rate --Rate the game.",
    "reset --Reset the game. All items and golds will be cleared.",
    "roll [max] --Roll a dice.",
    "time --Get current time.",
    "ver --Display version of game.",
};

// The largest maximum `roll` takes: every whole number up to it is exact as a double.
constexpr long long kRollMax = 9007199254740992LL;

// Words are the runs of characters between spaces; runs of spaces separate like one.
std::vector<std::string> splitWords(std::string_view command) {
    // "  Roll  20 " gives "roll" and "20". Only the space separates, and an input of nothing but
    // spaces gives an empty list, which run() answers on its own.
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < command.size()) {
        while (i < command.size() && command[i] == ' ')
            ++i;
        std::size_t start = i;
        while (i < command.size() && command[i] != ' ')
            ++i;
        if (i > start) words.emplace_back(command.substr(start, i - start));
    }
    for (auto& w : words)
        std::transform(w.begin(), w.end(), w.begin(), [](unsigned char c) { return std::tolower(c); });
    return words;
}

// The whole word must be used up by strtod, so "12a" fails; the finite check turns away "inf",
// "nan" and overflowing input such as "1e999". `out` may be written even when the result is false.
bool isNumber(const std::string& s, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size() && std::isfinite(out);
}

// The special keys and what each types; letters, digits and other names type themselves.
std::optional<std::string_view> specialKey(std::string_view key) {
    // "slash" types a backslash and "backslant" a forward slash. ConsoleDriver::keyFor() holds the
    // same pairs the other way round, so a change here needs one there.
    static const std::pair<std::string_view, std::string_view> keys[] = {
        {"colon", ":"}, {"slash", "\\"}, {"backslant", "/"}, {"sub", "-"},
        {"comma", ","}, {"dot", "."},    {"space", " "},     {"at", "@"},
    };
    for (auto [name, text] : keys)
        if (name == key) return text;
    return std::nullopt;
}

} // namespace

ConsoleCore::ConsoleCore(ConsoleHost& host) : host_(host) {}
ConsoleCore::~ConsoleCore() = default;

std::vector<std::string>& ConsoleCore::log() {
    auto& h = host_.consoleHistory();
    if (!h) h.emplace();
    return *h;
}

// A host without builds counts as having no jobs, so a caller waiting for zero is not held up.
int ConsoleCore::runningJobs() const {
    auto* b = host_.builds();
    return b ? b->running() : 0;
}

void ConsoleCore::open(View* view) {
    view_ = view;
    open_ = true;
    // The view is not told of lines dropped here, so it has to start out without any.
    lines_.clear();
    text_.clear();
    currentCase_ = 0;
    if (view_) view_->caseChanged(0);
    // Asks the host directly, because log() would create the missing log and hide that this is the
    // first opening.
    auto& history = host_.consoleHistory();
    if (!history) {
        history.emplace();
        add("Thistlecomb System [version 1.0]");
        add("Type [help] to get more informations.");
        // The prompt is shown as a replayed line and recorded separately, so that its log entry is
        // known as the placeholder submit() later fills in.
        addLine(">_", true);
        record(">_", Entry::Placeholder);
        return;
    }
    // Only the last lines can stay on screen; the older ones would be pushed out at once.
    const auto& entries = *history;
    // The last entry stands for the old prompt and gives way to a fresh one. With 50 entries,
    // shown is 49 and the loop starts at 7; 42 lines go in, then the prompt pushes one out and 41
    // remain above it.
    const std::size_t shown = entries.empty() ? 0 : entries.size() - 1;
    for (std::size_t i = shown > kMaxLines ? shown - kMaxLines : 0; i < shown; ++i)
        add(entries[i], true);
    add(">_", true);
}

// Must run before the view is destroyed, since view_ is a plain pointer. The lines can go because
// the next open() rebuilds them from the log.
void ConsoleCore::close() {
    view_ = nullptr;
    open_ = false;
    lines_.clear();
}

void ConsoleCore::record(const std::string& text, Entry kind) {
    auto& l = log();
    // A progress line overwrites the previous one only while that is still the last entry; an
    // entry added after it ends the run, and the next progress line gets an entry of its own.
    if (kind == Entry::Progress && progressEntry_ && *progressEntry_ + 1 == l.size()) {
        l.back() = text;
    } else {
        l.push_back(text);
        progressEntry_.reset();
        if (kind == Entry::Progress) progressEntry_ = l.size() - 1;
    }
    // The placeholder is not reported through onRecord, as it has no text worth printing yet;
    // submit() reports the echo that takes its place.
    if (kind == Entry::Placeholder)
        placeholder_ = l.size() - 1;
    else if (onRecord)
        onRecord(text);
}

void ConsoleCore::addLine(std::string_view text, bool replayed) {
    // Making room first keeps the indexes right for the view: with 42 lines it hears removed(0),
    // then inserted(41).
    if (lines_.size() >= kMaxLines) removeLine(0);
    lines_.emplace_back(text);
    if (view_) view_->inserted(lines_.size() - 1, lines_.back());
    if (!replayed) record(std::string(text), Entry::Plain);
}

void ConsoleCore::removeLine(std::size_t index) {
    if (index >= lines_.size()) return;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
    if (view_) view_->removed(index);
}

void ConsoleCore::setLast(std::string_view text) {
    if (!lines_.empty()) removeLine(lines_.size() - 1);
    // Added as replayed so that only the record() below writes to the log; otherwise each progress
    // line would be logged twice.
    addLine(text, true);
    record(std::string(text), Entry::Progress);
}

// Redraws the prompt at every key without touching the log. With no lines, as after close(), it
// does nothing.
void ConsoleCore::setLastLabel(std::string_view text) {
    if (lines_.empty()) return;
    lines_.back() = std::string(text);
    if (view_) view_->changed(lines_.size() - 1, lines_.back());
}

void ConsoleCore::lateAdd(std::string_view text) {
    if (open_) {
        if (lines_.size() >= kMaxLines) removeLine(0);
        // The new line takes the prompt's index and pushes the prompt down by one. With 42 lines
        // the oldest goes first, the new line lands at 40 and the prompt ends up at 41 again.
        std::size_t at = lines_.empty() ? 0 : lines_.size() - 1;
        lines_.emplace(lines_.begin() + static_cast<std::ptrdiff_t>(at), text);
        if (view_) view_->inserted(at, lines_[at]);
    }
    auto& l = log();
    // The log follows the same order: the line goes in before the placeholder, whose index moves
    // with it. Otherwise submit() would no longer find the placeholder at the end and would append
    // the echo instead.
    if (placeholder_ && *placeholder_ + 1 == l.size()) {
        l.insert(l.end() - 1, std::string(text));
        ++*placeholder_;
    } else {
        l.emplace_back(text);
    }
    progressEntry_.reset();
    if (onRecord) onRecord(std::string(text));
}

void ConsoleCore::lateSetLast(std::string_view text) {
    // On screen the line above the prompt is replaced; in the log a run of progress lines keeps
    // one entry, while the lines between them (failures) stay.
    if (open_) {
        if (lines_.size() >= 2) {
            std::size_t at = lines_.size() - 2;
            lines_[at] = std::string(text);
            if (view_) view_->changed(at, lines_[at]);
        } else {
            lines_.emplace(lines_.begin(), text);
            if (view_) view_->inserted(0, lines_.front());
        }
    }
    auto& l = log();
    const bool beforePrompt = placeholder_ && *placeholder_ + 1 == l.size();
    // slot is where a new entry would go. With ten entries and the placeholder at 9, slot is 9: a
    // progress entry at 8 is overwritten; failing that, the text is inserted at 9 and the
    // placeholder moves to 10.
    const std::size_t slot = beforePrompt ? l.size() - 1 : l.size();
    if (progressEntry_ && *progressEntry_ + 1 == slot) {
        l[*progressEntry_] = std::string(text);
    } else {
        l.insert(l.begin() + static_cast<std::ptrdiff_t>(slot), std::string(text));
        if (beforePrompt) ++*placeholder_;
        progressEntry_ = slot;
    }
    if (onRecord) onRecord(std::string(text));
}

void ConsoleCore::promptLine() {
    setLastLabel(">" + text_ + "_");
}

void ConsoleCore::press(std::string_view key) {
    host_.playKeySound();
    if (view_) view_->scrollToEnd();
    if (key == "shift") {
        currentCase_ = 1 - currentCase_;
        if (view_) view_->caseChanged(currentCase_);
    } else if (key == "backspace") {
        if (!text_.empty()) text_.pop_back();
    } else if (key == "enter") {
        // submitted below, once the prompt shows the input
    } else if (auto special = specialKey(key)) {
        text_ += *special;
    } else if (key.size() == 3 && key.substr(0, 2) == "u_" &&
               std::islower(static_cast<unsigned char>(key[2]))) {
        text_ += static_cast<char>(std::toupper(static_cast<unsigned char>(key[2])));
    } else {
        text_ += key;
    }
    // Applied after every key, so a character past the 32nd is dropped and the prompt shows
    // exactly what enter will submit.
    if (text_.size() > kMaxInput) text_.resize(kMaxInput);
    promptLine();
    if (key == "enter") {
        submit();
        // promptLine() rewrites the last line, so a new empty one must exist first or the
        // command's last output line would be lost. It is recorded as the placeholder, not as an
        // ordinary line.
        addLine("", true);
        record("", Entry::Placeholder);
        promptLine();
    }
}

void ConsoleCore::typeText(std::string_view utf8) {
    for (char ch : utf8) {
        auto c = static_cast<unsigned char>(ch);
        // Every byte of a multi-byte UTF-8 character is above 0x7e, so such a character drops out
        // whole. Line breaks drop out too, so pasted text cannot submit a command.
        if (c < 0x20 || c > 0x7e) continue;
        // Capitals go by their "u_" key name, which types them whatever currentCase_ is, so shift
        // stays as it was.
        if (std::isupper(c))
            press(std::string("u_") + static_cast<char>(std::tolower(c)));
        else if (c == ' ')
            press("space");
        else
            press(std::string(1, static_cast<char>(c)));
    }
}

void ConsoleCore::history() {
    auto& cmds = host_.cmdHistoryList();
    if (cmds.empty()) return;
    // The cursor starts at the newest command, and again when it points past the end of the list.
    if (!idxCommand_ || *idxCommand_ >= cmds.size()) idxCommand_ = cmds.size() - 1;
    text_ = cmds[*idxCommand_];
    if (text_.size() > kMaxInput) text_.resize(kMaxInput);
    promptLine();
    // Steps to the next older command and wraps: with three commands, presses after a submit
    // recall 2, 1, 0 and then 2 again.
    idxCommand_ = *idxCommand_ == 0 ? cmds.size() - 1 : *idxCommand_ - 1;
}

void ConsoleCore::submit() {
    const std::string command = text_;
    auto words = splitWords(command);
    // The cheat password never reaches the log, the history or the screen's echo.
    std::string shown = command;
    if (words.size() > 1 && words[0] == "cheaton") {
        auto at = shown.find_first_not_of(' ', shown.find(' '));
        auto end = shown.find(' ', at);
        if (end == std::string::npos) end = shown.size();
        shown.replace(at, end - at, std::string(end - at, '*'));
    }
    auto& l = log();
    // The placeholder counts only while it is the last entry; otherwise the echo is appended, so
    // no other line is overwritten.
    if (placeholder_ && *placeholder_ + 1 == l.size()) {
        // The prompt line turns into the command's echo, on screen and in the log alike.
        l.back() = ">" + shown;
        placeholder_.reset();
        progressEntry_.reset();
        if (onRecord) onRecord(l.back());
    } else {
        record(">" + shown, Entry::Plain);
    }
    auto& cmds = host_.cmdHistoryList();
    cmds.push_back(shown);
    // The next press of the history button recalls the command just submitted.
    idxCommand_ = cmds.size() - 1;
    setLastLabel(">" + shown);

    // While this is set, notice() and jobSink_ append, because the last line is then no prompt.
    // Afterwards they insert above the last line, which is why press() adds the new prompt right
    // after submit().
    inCommand_ = true;
    run(command, words);
    inCommand_ = false;
    text_.clear();
}

void ConsoleCore::run(const std::string& command, const std::vector<std::string>& words) {
    if (words.empty()) {
        add("Nothing was changed.");
        return;
    }
    const std::string& w = words[0];
    if (w == "help") {
        for (const char* line : kHelp)
            add(line);
    } else if (w == "debug") {
        if (words.size() > 1 && (words[1] == "on" || words[1] == "off")) {
            host_.setDebug(words[1] == "on");
            add("debug " + words[1]);
        }
    } else if (w == "hello") {
        add("Hello friend.");
    } else if (w == "rate") {
        host_.openURL(host_.cfg("appstoreRateURL"));
        add("Go rate, go go.");
    } else if (w == "clear") {
        if (view_) view_->scrollToStart();
        // Both indexes go with the log they point into. The screen lines leave through
        // removeLine() so that the view follows, and press() then records a new placeholder as
        // entry 0.
        log().clear();
        placeholder_.reset();
        progressEntry_.reset();
        while (!lines_.empty())
            removeLine(lines_.size() - 1);
    } else if (w == "dir") {
        add("There is no file for DIR.");
    } else if (w == "info") {
        for (const auto& line : host_.infoLines())
            add(line);
    } else if (w == "time") {
        add(host_.localTime());
    } else if (w == "lang") {
        for (const auto& line : host_.langLines())
            add(line);
    } else if (w == "ls") {
        add("There is no file for ls.");
    } else if (w == "roll") {
        roll(words);
    } else if (w == "fuck") {
        add("#!%f!@$%@#!*@#*)!~$.");
    } else if (w == "ver") {
        add("Version " + host_.cfg("version"));
    } else if (w == "connect") {
        add("The server is sleeping...");
    } else if (w == "reset") {
        add(":) Just kidding. Your data is protected. I cannot delete them.");
    } else if (w == "cheaton") {
        const std::string password = host_.cfg(kCheatPasswordKey);
        if (words.size() > 1 && !password.empty() && words[1] == password) {
            host_.setSetting("cheatmode", true);
            add("Cheat mode is turned on.");
        } else {
            add("Password is invalid.");
        }
    } else if (w == "cheatoff") {
        host_.setSetting("cheatmode", false);
        add("Cheat mode is turned off.");
    } else if (w == "cheat") {
        cheat(words);
    } else if (w == "t") {
        for (const auto& e : dict::pinyinLetters()) {
            auto byte = [&](std::size_t i) { return std::to_string(static_cast<unsigned char>(e[i])); };
            // Prints the text, its length in bytes and its first two byte values, with "#" for a
            // missing second byte. In UTF-8, "ü" would give "ü(2) - 195,188".
            add(e + "(" + std::to_string(e.size()) + ") - " + byte(0) + "," + (e.size() > 1 ? byte(1) : "#"));
        }
        add("ǜ");
    } else if (w == "transit") {
        // jobSink_ is a member because the jobs go on writing to it after this command has
        // returned.
        if (auto* b = host_.builds()) b->transit(words.size() > 1 ? words[1] : "", jobSink_);
    } else if (w == "digahole" || w == "digdeephole") {
        add("There is no ground to dig in this game.");
    } else if (w == "takeredpill") {
        add("There are no pills in this game.");
    } else if (w == "cs") {
        add("There is no such thing in this game.");
    } else {
        // Quotes the input as it was typed, since `words` holds the lowercased form.
        add("\"" + command + "\" is not recognized as internal or external command.");
    }
}

void ConsoleCore::roll(const std::vector<std::string>& words) {
    long long max = 100;
    if (words.size() > 1) {
        const std::string& s = words[1];
        long long v = 0;
        auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        bool digits =
            !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
        // The digit check turns away "-5", which from_chars would accept; ec catches values too
        // large for long long, and the range check catches 0 and anything above kRollMax.
        if (!digits || r.ec != std::errc() || r.ptr != s.data() + s.size() || v < 1 || v > kRollMax) {
            add("Usage: roll [max] --max is a whole number from 1 to " + std::to_string(kRollMax) + ".");
            return;
        }
        max = v;
    }
    add("You rolled " + std::to_string(host_.roll(max)));
}

void ConsoleCore::cheat(const std::vector<std::string>& words) {
    if (!host_.settingTrue("cheatmode")) {
        add("Cheat mode is not available.");
        return;
    }
    double amount = 0;
    // The third word must be a number for every cheat, even where its value is not used: "cheat
    // gold 5" reaches the list below, "cheat gold" does not.
    if (words.size() < 3 || !isNumber(words[2], amount)) {
        add("Params are not correct.");
        return;
    }
    const std::string& what = words[1];
    if (what == "god") {
        // Any amount above zero turns it on, so "cheat god 1" does; 0 or a negative number turns
        // it off.
        if (amount > 0) {
            host_.setSetting("god", true);
            add("You are god now.");
        } else {
            host_.setSetting("god", false);
            add("You are mortal now.");
        }
        return;
    }
    static const char* kAbsent[] = {"iron", "axe", "slipper", "posion", "bag", "gold", "exp"};
    for (const char* item : kAbsent)
        if (what == item) {
            add("This game has no " + what + ".");
            return;
        }
    add("Params are not correct.");
}

} // namespace bm::game
