#pragma once
// The developer console's state and commands, apart from its screen: the output lines (at most
// 42, the last one the prompt), the 32-byte input, the letter case, the history cursor, the key
// effects, the command table and the dictionary build jobs. It lives for the whole launch, so a
// build started in the console goes on after the console is closed; its lines then go to the
// console log, and the next opening shows them.
//
// The pop-up (`pop_console`) attaches a View while it is open and mirrors the lines into it.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/game/dict/dict_build.h"

namespace bm::game {

class App;
class ConsoleBuilds;

/// What the console needs of the game, so the commands can be tested on their own.
struct ConsoleHost {
    virtual ~ConsoleHost() = default;
    /// The console log (absent until the first opening) and the submitted commands.
    virtual std::optional<std::vector<std::string>>& consoleHistory() = 0;
    virtual std::vector<std::string>& cmdHistoryList() = 0;
    /// A configuration value by key ("version", "appstoreRateURL", "cheatpswd").
    virtual std::string cfg(std::string_view key) = 0;
    virtual bool settingTrue(std::string_view key) = 0;
    /// Stores true, or removes the setting.
    virtual void setSetting(std::string_view key, bool on) = 0;
    virtual void setDebug(bool on) = 0;
    virtual void openURL(const std::string& url) = 0;
    /// A whole number from 1 to max.
    virtual long long roll(long long max) = 0;
    /// The eleven `info` lines and the four `lang` lines.
    virtual std::vector<std::string> infoLines() = 0;
    virtual std::vector<std::string> langLines() = 0;
    /// The local date and time in the C library's "%c" form.
    virtual std::string localTime() = 0;
    virtual void playKeySound() = 0;
    /// The build jobs; null when this game has no dictionary to build.
    virtual ConsoleBuilds* builds() = 0;
};

/// The game's own host over the App's services.
std::unique_ptr<ConsoleHost> makeConsoleHost(App& app);

class ConsoleCore {
  public:
    static constexpr std::size_t kMaxLines = 42;
    static constexpr std::size_t kMaxInput = 32;
    static constexpr const char* kCheatPasswordKey = "cheatpswd";

    /// The screen side: called with 0-based line indexes as the lines change.
    struct View {
        virtual ~View() = default;
        virtual void inserted(std::size_t index, const std::string& text) = 0;
        virtual void removed(std::size_t index) = 0;
        virtual void changed(std::size_t index, const std::string& text) = 0;
        virtual void scrollToEnd() = 0;
        virtual void scrollToStart() = 0;
        /// The letter keys to show: 0 lowercase, 1 uppercase.
        virtual void caseChanged(int currentCase) = 0;
    };

    explicit ConsoleCore(ConsoleHost& host);
    ~ConsoleCore();
    ConsoleCore(const ConsoleCore&) = delete;
    ConsoleCore& operator=(const ConsoleCore&) = delete;

    /// The opening: lowercase keys, empty input, then the banner (first time) or the log replayed
    /// without its last entry and a fresh prompt. `view` (may be null) mirrors the lines.
    void open(View* view);
    /// The console leaves the screen; later job lines go to the log only.
    void close();
    bool isOpen() const { return open_; }

    // ---- The pop-up's own operations ----
    /// Appends a line (the oldest leaves at 42); unless replayed, also to the console log.
    void add(std::string_view text, bool replayed = false) { addLine(text, replayed); }
    /// Replaces the last line by a new, recorded one.
    void setLast(std::string_view text);
    /// Changes the last line in place, unrecorded.
    void setLastLabel(std::string_view text);
    /// A line that arrives outside any command (a plug-in event): it goes in above the prompt and
    /// into the log, so the typing stays the last line.
    void notice(std::string_view text) { inCommand_ ? addLine(text, false) : lateAdd(text); }

    // ---- Input ----
    /// A key of the on-screen keyboard by name ("a", "u_a", "shift", "enter", "1", ...).
    void press(std::string_view key);
    /// The history button.
    void history();
    /// Text from a hardware keyboard: printable ASCII characters are typed as keys would type
    /// them (others are dropped: the commands are ASCII and the input is cut by bytes).
    void typeText(std::string_view utf8);

    // ---- State ----
    const std::deque<std::string>& lines() const { return lines_; }
    const std::string& input() const { return text_; }
    int currentCase() const { return currentCase_; }
    std::optional<std::size_t> idxCommand() const { return idxCommand_; }
    /// Build jobs not yet ended.
    int runningJobs() const;
    /// Every line recorded in the console log, as it is recorded (the prompt's empty placeholder
    /// excepted); the --console driver prints them.
    std::function<void(const std::string&)> onRecord;

  private:
    void addLine(std::string_view text, bool replayed);
    void removeLine(std::size_t index);
    enum class Entry { Plain, Progress, Placeholder };
    void record(const std::string& text, Entry kind);
    std::vector<std::string>& log();
    void promptLine();
    void submit();
    void run(const std::string& command, const std::vector<std::string>& words);
    void cheat(const std::vector<std::string>& words);
    void roll(const std::vector<std::string>& words);
    void lateAdd(std::string_view text);
    void lateSetLast(std::string_view text);

    // The build's lines: inside a command they are ordinary lines; later ones go in above the
    // prompt (and above the log's prompt placeholder), so typing is never overwritten.
    struct JobSink : dict::LineSink {
        ConsoleCore& c;
        explicit JobSink(ConsoleCore& core) : c(core) {}
        void add(std::string_view t) override { c.inCommand_ ? c.addLine(t, false) : c.lateAdd(t); }
        void setLast(std::string_view t) override { c.inCommand_ ? c.setLast(t) : c.lateSetLast(t); }
    };

    ConsoleHost& host_;
    JobSink jobSink_{*this};
    View* view_ = nullptr;
    bool open_ = false;
    bool inCommand_ = false;
    std::deque<std::string> lines_;
    std::string text_;
    int currentCase_ = 0;
    std::optional<std::size_t> idxCommand_;
    // The log entry that stands for the prompt line (the submitted command takes its place), and
    // the last progress line's entry, so that a run of progress lines keeps one entry.
    std::optional<std::size_t> placeholder_, progressEntry_;
};

} // namespace bm::game
