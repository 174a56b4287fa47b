#pragma once
// The --console driver, for tests and maintainers: after start-up it opens the console, types each
// command by tapping the on-screen keys at their content coordinates (shift where the letter case
// asks for it), waits until the command's build jobs have ended, and ends the run after the last
// one. Every line the console records is printed to standard output; a summary with the timing
// goes to standard error.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/app/listeners.h"

namespace bm::game {

class App;

class ConsoleDriver {
  public:
    ConsoleDriver(App& app, const std::string& commands);
    ~ConsoleDriver();
    ConsoleDriver(const ConsoleDriver&) = delete;
    ConsoleDriver& operator=(const ConsoleDriver&) = delete;

    /// The commands: the text split at ";", each trimmed of spaces; empty ones are left out.
    static std::vector<std::string> split(const std::string& commands);
    /// The key that types c ("a", "u_a", "colon", "space", "1", ...); "" when no key types it.
    static std::string keyFor(char c);

    /// 0, or 2 when a command could not be typed.
    int exitCode() const { return exitCode_; }

  private:
    using Clock = std::chrono::steady_clock;
    void frame();
    bool tap(const std::string& key);
    void fail(const std::string& why);
    void finish();

    App& app_;
    std::vector<std::string> commands_;
    std::size_t command_ = 0, next_ = 0; // the command being typed and its next character
    bool waiting_ = false;               // the command was entered; its jobs run
    int exitCode_ = 0;
    app::ListenerId frameListener_ = 0;
    long long frames_ = 0;
    Clock::time_point started_, lastFrame_, entered_;
    bool firstOfCommand_ = false; // the frame that ran the command
    // Frame times while a build ran (milliseconds of wall time).
    std::vector<double> buildFrames_;
    double commandFrameMax_ = 0;
    double waited_ = 0;                                 // the builds' worker wait seen so far
    std::vector<std::pair<double, long long>> slowest_; // the three slowest build frames, with their numbers
    long long buildFrameCount_ = 0;
};

} // namespace bm::game
