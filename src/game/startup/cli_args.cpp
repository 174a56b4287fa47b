/*
 * Turns the command line into CliArgs with CLI11, and prints the help from the same description.
 * table() binds each flag to a field of a CliArgs or a Raw, which must therefore live as long as
 * the CLI::App that uses them. parseCli() fills them, with the rules refusing bad values, and then
 * finishes what the table can't express: splitting the size, telling a given seed from none,
 * trimming the server address and making --console headless. usageText() builds the table only to
 * print it.
 */
#include "src/game/startup/cli_args.h"

#include "src/game/startup/display_config.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>

#include <CLI/CLI.hpp>

namespace bm::game {
namespace {

// The whole text must be the number: "12x" fails because reading stops at the x, and an empty
// text, a leading space or plus sign, or a value too large for long long fails as well. out may
// have been written even when the result is false.
bool parseInt(const std::string& s, long long& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// "640x1136" splits at the first x into 640 and 1136; "1x2x3" fails since "2x3" is no number. w
// and h are written only on success.
bool parseSize(const std::string& s, int& w, int& h) {
    auto x = s.find_first_of("xX");
    if (x == std::string::npos) return false;
    long long a = 0, b = 0;
    if (!parseInt(s.substr(0, x), a) || !parseInt(s.substr(x + 1), b)) return false;
    // The upper bound also keeps both values within int for the casts below.
    if (a <= 0 || b <= 0 || a > 100000 || b > 100000) return false;
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    return true;
}

// A check of one value: "" when it is good, else what a good one looks like.
CLI::Validator rule(std::string name, std::function<bool(const std::string&)> good, std::string want) {
    // CLI11 takes a returned text as the error message. The empty description adds nothing to the
    // usage text, where type_name already shows the form.
    return CLI::Validator([good = std::move(good),
                           want = std::move(want)](std::string& v) { return good(v) ? std::string() : want; },
                          "", std::move(name));
}

// In CliArgs an empty text means the flag was not given, so an empty value is refused instead of
// passing for the default.
bool notEmpty(const std::string& v) {
    return !v.empty();
}

// -1 stands for "no limit" or "never" in the fields checked with this, so it can only come from
// leaving the flag out. 0 is accepted.
bool wholeAtLeastZero(const std::string& v) {
    long long n = 0;
    return parseInt(v, n) && n >= 0;
}

// One of the names; the names are the value's type in the usage text, so the rule adds none.
CLI::Validator oneOf(std::vector<std::string> names) {
    // Names must match exactly: "Auto" is refused where "auto" is listed.
    return CLI::IsMember(std::move(names)).description("");
}

// Values read into the table before they are turned into CliArgs.
struct Raw {
    // Empty means the flag was absent, since the size rule refuses an empty text.
    std::string deviceSize;
    std::uint64_t seed = 0;
};

// The flags, their values' rules and their help text: the one table both parsing and the usage
// text come from.
void table(CLI::App& cli, CliArgs& a, Raw& raw) {
    // Removes CLI11's own help flag, so that -h only sets a.help; the built-in one would end
    // parsing with an exception.
    cli.set_help_flag();
    cli.add_flag("-h,--help", a.help, "this text");
    cli.add_flag("--version", a.version, "the version");
    cli.add_flag("--headless", a.headless, "no window: virtual clock, one frame per step");
    cli.add_option("--renderer", a.renderer,
                   "the window's renderer (default auto: accelerated where a GPU can draw, else software)")
        ->type_name("auto|software|accelerated")
        ->check(oneOf({"auto", "software", "accelerated"}));
    cli.add_option("--device-size", raw.deviceSize, "device pixel size (default 640x1136)")
        ->type_name("WxH")
        ->check(rule(
            "size",
            [](const std::string& v) {
                // Only the verdict is used here; parseCli() splits the accepted text again.
                int w = 0, h = 0;
                return parseSize(v, w, h);
            },
            "WxH in device pixels"));
    cli.add_option("--platform", a.platform, "platform the game believes it runs on (default desktop)")
        ->type_name("ios|android|desktop")
        ->check(oneOf({"ios", "android", "desktop"}));
    cli.add_option("--environment", a.environment, "run environment (default simulator: desktop development)")
        ->type_name("device|simulator")
        ->check(oneOf({"device", "simulator"}));
    cli.add_option("--data-dir", a.dataDir, "documents, temporary and caches directories below DIR")
        ->type_name("DIR")
        ->check(rule("dir", notEmpty, "a directory"));
    cli.add_option("--resource-dir", a.resourceDir,
                   "the folder holding res/ (default: found from the executable)")
        ->type_name("DIR")
        ->check(rule("dir", notEmpty, "a directory"));
    cli.add_option("--frames", a.frames, "run N frames, then exit 0")
        ->type_name("N")
        ->check(rule("count", wholeAtLeastZero, "a whole number >= 0"));
    cli.add_option("--seconds", a.seconds, "run S seconds (virtual time when headless), then exit 0")
        ->type_name("S")
        ->check(rule(
            "seconds",
            [](const std::string& v) {
                char* end = nullptr;
                double s = std::strtod(v.c_str(), &end);
                // Refuses an empty text, a tail as in "5s", and "inf" or "nan", which strtod reads
                // as numbers.
                return end != v.c_str() && *end == '\0' && std::isfinite(s) && s >= 0;
            },
            "a number >= 0"));
    cli.add_option("--screenshot", a.screenshot, "write a PNG of the screen at the end of the run")
        ->type_name("FILE")
        ->check(rule("file", notEmpty, "a file"));
    cli.add_option("--screenshot-scale", a.screenshotScale,
                   "pixels per content unit of headless screenshots, or device: the device's pixel size "
                   "(default device)")
        ->type_name("N|device")
        ->check(rule(
            "scale",
            [](const std::string& v) {
                // The field stays text because it holds either this word or a number: 16 passes, 0
                // and 16.5 do not.
                if (v == "device") return true;
                char* end = nullptr;
                double s = std::strtod(v.c_str(), &end);
                return end != v.c_str() && *end == '\0' && std::isfinite(s) && s > 0 && s <= 16;
            },
            "device or a number above 0 and at most 16"));
    cli.add_option("--scene", a.scene, "start at scene NAME instead of the splash")
        ->type_name("NAME")
        ->check(rule("scene", notEmpty, "a scene name"));
    cli.add_option("--autoplay", a.autoplay,
                   "play the whole game through the screens' buttons, answering as named (mixed: every fifth "
                   "answer wrong); menu walks every menu screen once, then exits")
        ->type_name("right|wrong|mixed|timeout|menu")
        ->check(oneOf({"right", "wrong", "mixed", "timeout", "menu"}));
    cli.add_flag(
        "--trace", a.trace,
        "print scene, overlay, level, energy, achievement, plug-in and battle events, one line each");
    cli.add_option("--seed", raw.seed, "seed of every random draw (default: the clock; printed)")
        ->type_name("N")
        ->check(rule(
            "seed",
            [](const std::string& v) {
                // Read as unsigned instead of through parseInt(), whose long long would cut off
                // the upper half of the 64-bit seeds. A minus sign is refused.
                std::uint64_t n = 0;
                auto r = std::from_chars(v.data(), v.data() + v.size(), n);
                return !v.empty() && r.ec == std::errc() && r.ptr == v.data() + v.size();
            },
            "a whole number >= 0"));
    cli.add_option("--server", a.server,
                   "the game's web server, e.g. http://127.0.0.1:8088 (overrides the configuration)")
        ->type_name("URL")
        ->check(rule(
            "url",
            [](const std::string& v) {
                // The scheme must be in lower case. A port or path may follow.
                return (v.starts_with("http://") || v.starts_with("https://")) &&
                       v.find_first_of(" \t\r\n?#") == std::string::npos;
            },
            "an http:// or https:// address without query"));
    cli.add_option("--suspend-at", a.suspendAt, "headless: suspend at frame N and resume on the next frame")
        ->type_name("N")
        ->check(rule("frame", wholeAtLeastZero, "a frame number >= 0"));
    cli.add_option("--console", a.console,
                   "headless: type the commands on the console, print its lines, exit after the last job")
        ->type_name("\"CMD; CMD\"")
        ->check(rule(
            "commands", [](const std::string& v) { return v.find_first_not_of("; ") != std::string::npos; },
            "commands separated by ;"));
    cli.add_option("--set", a.settings,
                   "store a learning setting before start, e.g. learn.card=hold (repeatable)")
        ->type_name("learn.KEY=VALUE")
        ->check(rule(
            "setting",
            [](const std::string& v) {
                // "learn." is 6 characters long, so an equals sign at 6 means an empty key:
                // "learn.=x" is refused, while "learn.k=" passes with an empty value.
                auto eq = v.find('=');
                return v.starts_with("learn.") && eq != std::string::npos && eq > 6;
            },
            "learn.KEY=VALUE"));
}

} // namespace

CliParse parseCli(const std::vector<std::string>& argv) {
    CliArgs a;
    Raw raw;
    CLI::App cli;
    table(cli, a, raw);
    std::vector<const char*> args;
    for (const auto& s : argv)
        args.push_back(s.c_str());
    // CLI11 takes the first entry as the program's name, so an empty list needs one; the result is
    // then all defaults.
    if (args.empty()) args.push_back("brindlemoor");
    try {
        cli.parse(static_cast<int>(args.size()), args.data());
    } catch (const CLI::ParseError& e) {
        // Fields filled before the error are dropped with a.
        return CliParse{std::nullopt, e.what()};
    }
    // The rule has already accepted the text, so the result needs no check. Without the flag the
    // default size stays.
    if (!raw.deviceSize.empty()) parseSize(raw.deviceSize, a.deviceWidth, a.deviceHeight);
    // Asks whether the flag was given, because 0 is a valid seed and can't mark a missing one.
    if (cli.count("--seed")) a.seed = raw.seed;
    while (a.server.size() > 1 && a.server.back() == '/')
        a.server.pop_back();
    if (!a.console.empty()) a.headless = true;
    return CliParse{a, {}};
}

std::string usageText(const std::string& program) {
    CliArgs a;
    Raw raw;
    CLI::App cli("Brindlemoor, a quiz battle of Chinese four-character idioms.", program);
    table(cli, a, raw);
    // Widens the column of flags and value types, after which the help texts begin.
    cli.get_formatter()->column_width(34);
    return cli.help();
}

std::string versionText() {
    return std::string("brindlemoor ") + kAppMetadata.version;
}

} // namespace bm::game
