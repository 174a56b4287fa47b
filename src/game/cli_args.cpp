/*
 * Turns the program's argument list into a settings record or a message saying what was wrong.
 * parseCli walks the list once, and flags with a value pull the following argument through a local
 * helper. Values are checked as they are read, and the first bad one ends the parse, so a caller
 * gets either a full record or an error. The help and version texts are returned as strings,
 * leaving the printing to the caller.
 */
#include "src/game/cli_args.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace bm::game {
namespace {

// Accepts the string only if the number uses all of it. from_chars skips no leading blanks, takes
// no plus sign and reports overflow through ec; an empty string is an error too. For "12x" out
// becomes 12 although the result is false.
bool parseInt(const std::string& s, long long& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Splits at the first x: "640x1136" gives 640 and 1136, while "640x11x36" fails because "11x36" is
// no number. w and h are written only on success, so a refused size leaves them alone.
bool parseSize(const std::string& s, int& w, int& h) {
    auto x = s.find_first_of("xX");
    if (x == std::string::npos) return false;
    long long a = 0, b = 0;
    if (!parseInt(s.substr(0, x), a) || !parseInt(s.substr(x + 1), b)) return false;
    // The upper limit also guarantees that both numbers fit the int casts below.
    if (a <= 0 || b <= 0 || a > 100000 || b > 100000) return false;
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    return true;
}

} // namespace

// Expects the program name at index 0 and skips it. Flags may come in any order, and a repeated
// one replaces the earlier value.
CliParse parseCli(const std::vector<std::string>& argv) {
    CliArgs a;
    // Carries no settings, so values read before the error are dropped with the local record.
    auto fail = [](std::string why) { return CliParse{std::nullopt, std::move(why)}; };
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string& f = argv[i];
        // Takes the next argument whatever it looks like and moves i past it. In "--frames
        // --trace" the value is "--trace", which then fails the number check. f still refers to
        // the flag itself afterwards.
        auto value = [&](std::string& out) {
            if (i + 1 >= argv.size()) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (f == "--headless") {
            a.headless = true;
        } else if (f == "--help" || f == "-h") {
            a.help = true;
        } else if (f == "--version") {
            a.version = true;
        } else if (f == "--resource-dir") {
            if (!value(a.resourceDir) || a.resourceDir.empty())
                return fail("--resource-dir needs a directory");
        } else if (f == "--device-size") {
            if (!value(v) || !parseSize(v, a.deviceWidth, a.deviceHeight))
                return fail("--device-size needs WxH in device pixels");
        } else if (f == "--platform") {
            if (!value(v) || (v != "ios" && v != "android" && v != "desktop"))
                return fail("--platform needs ios, android or desktop");
            a.platform = v;
        } else if (f == "--environment") {
            if (!value(v) || (v != "device" && v != "simulator"))
                return fail("--environment needs device or simulator");
            a.environment = v;
        } else if (f == "--data-dir") {
            if (!value(a.dataDir) || a.dataDir.empty()) return fail("--data-dir needs a directory");
        } else if (f == "--frames") {
            long long n = 0;
            if (!value(v) || !parseInt(v, n) || n < 0) return fail("--frames needs a whole number >= 0");
            a.frames = n;
        } else if (f == "--seconds") {
            if (!value(v)) return fail("--seconds needs a number");
            char* end = nullptr;
            double s = std::strtod(v.c_str(), &end);
            // strtod also reads "inf" and "nan" and returns infinity on overflow, which isfinite
            // turns away. end still at the start means that no number was found, as with an empty
            // string.
            if (end == v.c_str() || *end != '\0' || !std::isfinite(s) || s < 0)
                return fail("--seconds needs a number >= 0");
            a.seconds = s;
        } else if (f == "--screenshot") {
            if (!value(a.screenshot) || a.screenshot.empty()) return fail("--screenshot needs a file");
        } else if (f == "--scene") {
            if (!value(a.scene) || a.scene.empty()) return fail("--scene needs a scene name");
        } else if (f == "--autoplay") {
            if (!value(v) || (v != "right" && v != "wrong" && v != "mixed" && v != "timeout" && v != "menu"))
                return fail("--autoplay needs right, wrong, mixed, timeout or menu");
            a.autoplay = v;
        } else if (f == "--seed") {
            std::uint64_t n = 0;
            // The seed is unsigned, so it can use the full 64 bits and from_chars refuses a minus
            // sign. With no argument left v stays empty, and the v.empty() test below rejects that
            // before the default result is looked at.
            auto r = value(v) ? std::from_chars(v.data(), v.data() + v.size(), n) : std::from_chars_result{};
            if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size())
                return fail("--seed needs a whole number >= 0");
            a.seed = n;
        } else if (f == "--console") {
            // Text of nothing but semicolons and blanks, such as "; ;", holds no command and is
            // refused like an empty one.
            if (!value(a.console) || a.console.find_first_not_of("; ") == std::string::npos)
                return fail("--console needs commands separated by ;");
            // Console commands imply a run without a window, so --headless need not be given as
            // well.
            a.headless = true;
        } else if (f == "--trace") {
            a.trace = true;
        } else if (f == "--server") {
            // The scheme is matched in lower case only. Blanks, line breaks, a query or a fragment
            // anywhere in the text refuse it.
            if (!value(v) || !(v.starts_with("http://") || v.starts_with("https://")) ||
                v.find_first_of(" \t\r\n?#") != std::string::npos)
                return fail("--server needs an http:// or https:// address without query");
            // Strips all trailing slashes, so the address is stored in one form whether or not it
            // was typed with them.
            while (v.size() > 1 && v.back() == '/')
                v.pop_back();
            a.server = v;
        } else if (f == "--suspend-at") {
            long long n = 0;
            if (!value(v) || !parseInt(v, n) || n < 0) return fail("--suspend-at needs a frame number >= 0");
            a.suspendAt = n;
        } else {
            // Words that are not flags end up here too, as no positional arguments are taken.
            return fail("unknown flag " + f);
        }
    }
    return CliParse{a, {}};
}

// Written by hand apart from parseCli: a new flag needs a branch there and a line here, and a
// changed default must be changed in this text as well.
std::string usageText(const std::string& program) {
    return "usage: " + program +
           " [flags]\n"
           "  --headless                 no window: virtual clock, one frame per step\n"
           "  --device-size WxH          device pixel size (default 640x1136)\n"
           "  --platform ios|android|desktop\n"
           "                             platform the game believes it runs on (default desktop)\n"
           "  --environment device|simulator\n"
           "                             run environment (default simulator: desktop development)\n"
           "  --data-dir DIR             documents, temporary and caches directories below DIR\n"
           "  --resource-dir DIR         the folder holding res/ (default: found from the executable)\n"
           "  --frames N                 run N frames, then exit 0\n"
           "  --seconds S                run S seconds (virtual time when headless), then exit 0\n"
           "  --screenshot FILE          write a PNG of the screen at the end of the run\n"
           "  --scene NAME               start at scene NAME instead of the splash\n"
           "  --autoplay right|wrong|mixed|timeout|menu\n"
           "                             play the whole game through the screens' buttons,\n"
           "                             answering as named (mixed: every fifth answer wrong);\n"
           "                             menu walks every menu screen once, then exits\n"
           "  --trace                    print scene, overlay, level, energy, achievement,\n"
           "                             plug-in and battle events, one line each\n"
           "  --seed N                   seed of every random draw (default: the clock; printed)\n"
           "  --server URL               the game's web server (remote configuration, cloud backup),\n"
           "                             e.g. http://127.0.0.1:8088; overrides the configuration\n"
           "  --suspend-at N             headless: suspend at frame N and resume on the next frame\n"
           "  --console \"CMD; CMD\"       headless: type the commands on the console's keys, print\n"
           "                             its lines, exit once the last command's job has ended\n"
           "  --help                     this text\n"
           "  --version                  the version\n";
}

std::string versionText() {
    return std::string("brindlemoor ") + BM_VERSION;
}

} // namespace bm::game
