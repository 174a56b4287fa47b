#pragma once
// Command-line flags of the game executable.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bm::game {

struct CliArgs {
    bool headless = false;
    std::string renderer = "auto"; ///< auto | software | accelerated: the window's renderer
    int deviceWidth = 640;         ///< device pixels
    int deviceHeight = 1136;
    std::string platform = "desktop";       ///< ios | android | desktop
    std::string environment = "simulator";  ///< device | simulator (the desktop development environment)
    std::string dataDir;                    ///< empty: per-user locations
    long long frames = -1;                  ///< -1: no frame limit
    double seconds = -1;                    ///< -1: no time limit
    std::string screenshot;                 ///< written at the end of the run
    std::string screenshotScale = "device"; ///< pixels per content unit, or "device"
    std::string scene;                      ///< start scene instead of the splash
    std::string autoplay; ///< "", right | wrong | mixed | timeout | menu: play as a player would
    bool trace = false;   ///< one line per screen, level, energy, achievement, plug-in and battle event
    std::optional<std::uint64_t> seed; ///< nothing: seeded from the clock
    std::string server;       ///< the game's web server (http(s)://host[:port]); overrides `serverurl`
    long long suspendAt = -1; ///< headless: suspend at this frame and resume on the next; -1: never
    /// Console commands separated by ";": typed on the console's keys after start-up, every
    /// output line printed; the run ends when the last command's job has ended.
    std::string console;
    /// "learn.KEY=VALUE" each: written into the settings store at start-up (true/false and numbers
    /// as such, anything else as text).
    std::vector<std::string> settings;
    bool help = false;
    bool version = false;
    /// The folder holding res/; empty: found from the executable (installed or build tree).
    std::string resourceDir;
};

struct CliParse {
    std::optional<CliArgs> args; ///< nothing on a usage error
    std::string error;           ///< why parsing failed
};

CliParse parseCli(const std::vector<std::string>& argv);
std::string usageText(const std::string& program);
/// "brindlemoor 1.0.0": the program and its version.
std::string versionText();

} // namespace bm::game
