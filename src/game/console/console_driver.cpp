/*
 * Plays a list of commands on the console's on-screen keyboard, at most one tap per frame, and
 * reports the frame times at the end. frame() is a state machine run by the platform's frame
 * event: it waits for the composer to settle, opens the console if needed, types the next
 * character, taps enter, then waits until no build job is left. command_ and next_ hold the place
 * in the script. finish() prints the summary and asks to quit; fail() asks to quit with exit code
 * 2.
 */
#include "src/game/console/console_driver.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <numeric>

#include "platform/app/platform.h"
#include "platform/core/console.h"
#include "src/common/frame/value.h"
#include "src/game/console/console_builds.h"
#include "src/game/console/console_core.h"
#include "src/game/console/pop_console.h"
#include "src/game/startup/app.h"

namespace bm::game {

std::vector<std::string> ConsoleDriver::split(const std::string& commands) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // "help; ;roll 20;" gives "help" and "roll 20": spaces are trimmed at both ends and blank
    // pieces dropped. After a final ';' start equals the size, where substr() still validly
    // returns an empty string.
    while (start <= commands.size()) {
        auto end = commands.find(';', start);
        if (end == std::string::npos) end = commands.size();
        std::string c = commands.substr(start, end - start);
        auto a = c.find_first_not_of(' ');
        if (a != std::string::npos) out.push_back(c.substr(a, c.find_last_not_of(' ') - a + 1));
        start = end + 1;
    }
    return out;
}

// The reverse of specialKey() in console_core.cpp: 'A' gives "u_a" and '/' gives "backslant". An
// empty result means no key types the character, and frame() then fails.
std::string ConsoleDriver::keyFor(char c) {
    auto u = static_cast<unsigned char>(c);
    if (std::islower(u) || std::isdigit(u)) return std::string(1, c);
    if (std::isupper(u)) return std::string("u_") + static_cast<char>(std::tolower(u));
    switch (c) {
    case ':':
        return "colon";
    case '\\':
        return "slash";
    case '/':
        return "backslant";
    case '-':
        return "sub";
    case ',':
        return "comma";
    case '.':
        return "dot";
    case ' ':
        return "space";
    case '@':
        return "at";
    default:
        return "";
    }
}

ConsoleDriver::ConsoleDriver(App& app, const std::string& commands) : app_(app), commands_(split(commands)) {
    // Replaces an earlier handler. It captures nothing, so it may stay in place after the driver
    // is gone.
    app_.console().onRecord = [](const std::string& line) { console::print(line); };
    started_ = lastFrame_ = Clock::now();
    frameListener_ = app_.platform().addEnterFrame([this](const app::FrameEvent&) { frame(); });
}

ConsoleDriver::~ConsoleDriver() {
    // The listener holds `this`, so it must not outlive the driver.
    app_.platform().removeEnterFrame(frameListener_);
}

void ConsoleDriver::fail(const std::string& why) {
    std::fprintf(stderr, "--console: %s\n", why.c_str());
    exitCode_ = 2;
    app_.platform().requestQuit();
}

// Taps the middle of the key through the platform, as a finger would. It returns false when the
// console is not the overlay, or the key is missing or hidden.
bool ConsoleDriver::tap(const std::string& key) {
    auto* pop = dynamic_cast<PopConsole*>(app_.platform().composer().overlay());
    auto* k = pop ? pop->key(key) : nullptr;
    if (!k || !k->isVisible) return false;
    auto b = k->contentBounds();
    app_.platform().tap((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
    return true;
}

void ConsoleDriver::frame() {
    ++frames_;
    // Headless, the frame waits for a build's worker (so runs repeat frame for frame); a window
    // does not, so that wait is not counted as the frame's own time.
    const auto now = Clock::now();
    const double waited = app_.consoleBuilds().waitedMs();
    // Only the growth of the waiting time is taken off: if 25 ms passed and waitedMs() rose from
    // 40 to 52, the frame counts as 13 ms.
    const double ms =
        std::chrono::duration<double, std::milli>(now - lastFrame_).count() - (waited - waited_);
    waited_ = waited;
    lastFrame_ = now;
    if (waiting_) {
        // lastFrame_ was set before enter was tapped, so the first interval afterwards contains
        // the command itself. It is kept apart from the frames that only ran jobs.
        if (firstOfCommand_)
            commandFrameMax_ = std::max(commandFrameMax_, ms);
        else {
            buildFrames_.push_back(ms);
            slowest_.emplace_back(ms, frames_);
            // Sorted slowest first and cut to three, so the list stays short however long the
            // build runs.
            std::sort(slowest_.begin(), slowest_.end(), std::greater<>());
            if (slowest_.size() > 3) slowest_.pop_back();
        }
        firstOfCommand_ = false;
    }

    auto& composer = app_.platform().composer();
    if (composer.isChanging() || composer.hasPending()) return;
    if (composer.overlayName() != PopConsole::kName) {
        // Not open yet, or something took its place: open it and type the command afresh.
        openConsole(app_);
        // Opening the console empties its input, so characters typed earlier are gone.
        next_ = 0;
        return;
    }
    auto& core = app_.console();
    if (waiting_) {
        // A command that started no job passes here on the next frame, which then goes straight on
        // to the following command.
        if (core.runningJobs() > 0) return;
        waiting_ = false;
        ++command_;
        next_ = 0;
    }
    if (command_ >= commands_.size()) {
        finish();
        return;
    }
    const std::string& cmd = commands_[command_];
    if (next_ < cmd.size()) {
        const char c = cmd[next_];
        const std::string key = keyFor(c);
        if (key.empty()) return fail(std::string("no key types '") + c + "' in \"" + cmd + "\"");
        const bool upper = std::isupper(static_cast<unsigned char>(c));
        const bool letter = std::isalpha(static_cast<unsigned char>(c));
        // Shift takes a frame of its own and stays as set, so "Ab" needs four taps: shift, A,
        // shift, b. Digits and signs are typed in either case.
        if (letter && upper != (core.currentCase() == 1)) {
            if (!tap("shift")) fail("the shift key cannot be tapped");
            return;
        }
        const std::string before = core.input();
        // Checks that the tap really typed the character. The cut allows for the input limit: from
        // the 33rd character on, an unchanged input is the expected result.
        if (!tap(key) || core.input() != (before + c).substr(0, ConsoleCore::kMaxInput))
            return fail("the key " + key + " did not type '" + std::string(1, c) + "'");
        ++next_;
        return;
    }
    if (!tap("enter")) return fail("the enter key cannot be tapped");
    waiting_ = true;
    firstOfCommand_ = true;
    ++buildFrameCount_;
}

void ConsoleDriver::finish() {
    app_.platform().removeEnterFrame(frameListener_);
    frameListener_ = 0;
    const double wall = std::chrono::duration<double>(Clock::now() - started_).count();
    std::string summary =
        "--console: " + std::to_string(commands_.size()) + " commands, " + std::to_string(frames_) +
        " frames (" + numberToText(std::round(app_.platform().getTimer()) / 1000) +
        " s on the frame clock), " + numberToText(std::round(wall * 100) / 100) + " s wall time";
    // Stays empty when no command kept jobs running past its first frame; the statistics are then
    // left out, which also avoids dividing by zero.
    if (!buildFrames_.empty()) {
        auto sorted = buildFrames_;
        std::sort(sorted.begin(), sorted.end());
        const double mean = std::accumulate(sorted.begin(), sorted.end(), 0.0) / sorted.size();
        auto fmt = [](double v) { return numberToText(std::round(v * 1000) / 1000); };
        // The percentile is read by index from the sorted copy: 200 frames give 198, the second
        // longest, and a single frame gives 0, so the index stays below the size.
        summary += "; frames while a command's jobs ran: " + std::to_string(sorted.size()) + ", mean " +
                   fmt(mean) + " ms, 99th percentile " + fmt(sorted[sorted.size() * 99 / 100]) +
                   " ms, longest " + fmt(sorted.back()) + " ms; longest frame that ran a command " +
                   fmt(commandFrameMax_) + " ms; waited for the build's worker " + fmt(waited_) +
                   " ms; slowest:";
        for (auto [t, n] : slowest_)
            summary += " frame " + std::to_string(n) + " " + fmt(t) + " ms";
    }
    std::fprintf(stderr, "%s\n", summary.c_str());
    app_.platform().requestQuit();
}

} // namespace bm::game
