// brindlemoor-dict: builds the idiom dictionary from its sources and inspects it.
//   brindlemoor-dict build [--out FILE] [--src DIR] [--verbose]
//   brindlemoor-dict question [--db FILE] [--blanks B] [--options N] [--count K] [--xhy] [--seed S]
//   brindlemoor-dict stats [--db FILE]
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/core/console.h"
#include "platform/core/random.h"
#include "platform/files/files.h"
#include "src/game/dict/dict_build.h"
#include "src/game/dict/dict_db.h"
#include "src/game/dict/mgr_game_questions.h"

namespace {

namespace fs = std::filesystem;
using bm::console::print;

// The dictionary the game reads (in the resource folder found as the game finds it) and the
// sources of a checkout the tool is run from.
std::string defaultDb;
const std::string kDefaultSrc = "res/db";

// Returns 2, the exit status for a mistake on the command line; failures while working return 1.
int usage() {
    print("usage: brindlemoor-dict build [--out FILE] [--src DIR] [--verbose]");
    print("       brindlemoor-dict question [--db FILE] [--blanks B] [--options N] [--count K] [--xhy] "
          "[--seed S]");
    print("       brindlemoor-dict stats [--db FILE]");
    print("--db and --out default to the game's dictionary, " + defaultDb + "; --src to " + kDefaultSrc);
    return 2;
}

// Only options that were given have an entry, so callers test for presence with count and supply
// their own defaults.
struct Args {
    std::map<std::string, std::string> values;
    std::map<std::string, bool> flags;
    bool ok = true;
};

// Sorts the arguments after the command into valued options and plain flags. A valued option in
// last place has nothing to take and falls through to the error branch. Parsing goes on after an
// error, so one run reports each bad argument; a repeated option keeps its last value.
Args parse(int argc, char** argv, const std::vector<std::string>& valued,
           const std::vector<std::string>& flagged) {
    Args a;
    for (int i = 2; i < argc; ++i) {
        std::string k = argv[i];
        if (std::find(valued.begin(), valued.end(), k) != valued.end() && i + 1 < argc)
            a.values[k] = argv[++i];
        else if (std::find(flagged.begin(), flagged.end(), k) != flagged.end())
            a.flags[k] = true;
        else {
            print("unknown or incomplete argument: " + k);
            a.ok = false;
        }
    }
    return a;
}

// strtoll sets errno on overflow but does not reset it on success, hence the clearing first. The
// end check refuses trailing text such as "12x". out may be overwritten even when the result is
// false.
bool toInt(const std::string& s, long long& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(s.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

// Prints every added line; progress updates in place are left out of the terminal.
class PrintSink : public bm::dict::LineSink {
  public:
    void add(std::string_view line) override { print(line); }
    void setLast(std::string_view) override {}
};

// Each stage runs only while ok holds, and a failure at any of them ends in the shared cleanup
// near the bottom.
int build(const Args& a) {
    const std::string out = a.values.count("--out") ? a.values.at("--out") : defaultDb;
    const std::string src = a.values.count("--src") ? a.values.at("--src") : kDefaultSrc;
    // Built beside the target and renamed into place, so a failed build leaves the old file intact.
    const std::string tmp = out + ".tmp-" + std::to_string(::getpid());
    std::error_code ec;
    // Clears a leftover from an earlier process that had the same id. The error code is ignored,
    // since usually there is no such file.
    fs::remove(tmp, ec);
    PrintSink sink;
    bool ok = true;
    {
        // The enclosing block destroys the builder before the finished file is opened again for
        // ANALYZE.
        bm::dict::BuildSettings settings{tmp, src, {}};
        // An empty callback silences this channel unless --verbose is given; lines sent to the
        // sink are printed either way.
        if (!a.flags.count("--verbose")) settings.stdoutLine = [](std::string_view) {};
        bm::dict::Builder builder(settings, sink);
        // The steps run in the order kSubCommands lists them and stop at the first failure.
        // Refused entries are reported but do not fail the build by themselves.
        for (auto what : bm::dict::kSubCommands) {
            auto r = builder.transitNow(what);
            if (r.refused) print(std::string(what) + ": " + std::to_string(r.refused) + " entries refused");
            if (!r.ok) {
                ok = false;
                break;
            }
        }
    }
    if (ok) {
        auto db = bm::dict::Db::open(tmp, bm::dict::Db::Mode::ReadWrite);
        // ANALYZE stores statistics about the tables and indexes in the file, which SQLite's query
        // planner uses to choose indexes. db goes out of scope before the rename below.
        ok = db && db->exec("ANALYZE") == bm::dict::kOk;
        if (!ok) print("cannot finish " + tmp);
    }
    if (ok) {
        // rename clears ec on success, so a code left by the earlier remove cannot be mistaken for
        // a failure here.
        fs::rename(tmp, out, ec);
        if (ec) {
            print("cannot write " + out + ": " + ec.message());
            ok = false;
        }
    }
    if (!ok) {
        fs::remove(tmp, ec);
        print("build failed; " + out + " is unchanged");
        return 1;
    }
    print("built " + out);
    return 0;
}

// random is passed by reference; both callers declare it before the dictionary, so it is destroyed
// after it. On failure the reason is printed here and callers need only return 1.
std::unique_ptr<bm::mgr_game::Dictionary> openDictionary(const Args& a, bm::Random& random) {
    const std::string path = a.values.count("--db") ? a.values.at("--db") : defaultDb;
    std::string why;
    auto d = bm::mgr_game::Dictionary::open(path, random, &why);
    if (!d) print("cannot open " + path + ": " + why);
    return d;
}

int stats(const Args& a) {
    bm::Random random;
    auto d = openDictionary(a, random);
    if (!d) return 1;
    for (const char* table : {"word", "ci", "xiehouyu", "idiom", "near"}) {
        auto st = d->db().prepare(std::string("SELECT count(*) FROM ") + table); // table names are literals
        // count(*) without grouping yields one row even for an empty table, so any other step
        // result is an error.
        if (!st || st.step() != bm::dict::kRow) {
            print(std::string("cannot count ") + table + ": " + d->db().errorMessage());
            return 1;
        }
        print(std::string(table) + "\t" + std::to_string(st.integer(0)));
    }
    print("askable idioms\t" + std::to_string(d->askableCount()));
    print("askable sayings\t" + std::to_string(d->askableXhyCount()));
    return 0;
}

int question(const Args& a) {
    long long blanks = 1, options = 8, count = 1, seed = 0;
    // A missing option leaves the default in v and counts as success. The calls below are joined
    // with ||, so only the first bad option is reported.
    auto num = [&](const char* key, long long& v, long long lo, long long hi) {
        auto it = a.values.find(key);
        if (it == a.values.end()) return true;
        if (toInt(it->second, v) && v >= lo && v <= hi) return true;
        print(std::string(key) + " wants a whole number from " + std::to_string(lo) + " to " +
              std::to_string(hi));
        return false;
    };
    if (!num("--blanks", blanks, 1, 4) || !num("--options", options, 1, 12) ||
        !num("--count", count, 1, 1000000) || !num("--seed", seed, 0, (1LL << 62)))
        return 2;
    // The range checks alone would let --blanks 4 --options 3 through. The default of 8 options
    // covers all allowed blank counts.
    if (options < blanks) {
        print("--options must be at least --blanks");
        return 2;
    }
    // Presence of the option is tested, not its value, because 0 is a valid seed. Without it each
    // run draws a new seed.
    bm::Random random(a.values.count("--seed") ? std::uint64_t(seed) : std::random_device{}());
    auto d = openDictionary(a, random);
    if (!d) return 1;
    const bool xhy = a.flags.count("--xhy") > 0;
    for (long long i = 0; i < count; ++i) {
        auto idiom = xhy ? d->getRandomIdiomWithXieHouYu() : d->getRandomIdiom();
        if (!idiom) {
            print(xhy ? "the dictionary has no askable saying" : "the dictionary has no askable idiom");
            return 1;
        }
        auto q = d->getLetterQuestion(idiom, int(blanks), int(options));
        // Unlike the plain json type, ordered_json keeps the keys in the order they are added.
        // Each question becomes one line of output.
        nlohmann::ordered_json j;
        j["word"] = q->idiom.word;
        j["pinyin"] = q->idiom.pinyin;
        j["blank"] = q->blank;
        j["letters"] = q->letters;
        if (xhy) j["riddle"] = q->idiom.riddle.value_or("");
        print(j.dump());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Must come before any call to usage, which prints this path, and before the commands, which
    // fall back to it.
    defaultDb = (bm::files::findResources(argv[0]) / "res" / "db" / "db.db").string();
    if (argc < 2) return usage();
    const std::string cmd = argv[1];
    // Each command passes its own option lists, so an option of another command, such as --seed
    // with build, is refused as unknown.
    if (cmd == "build") {
        auto a = parse(argc, argv, {"--out", "--src"}, {"--verbose"});
        return a.ok ? build(a) : usage();
    }
    if (cmd == "question") {
        auto a = parse(argc, argv, {"--db", "--blanks", "--options", "--count", "--seed"}, {"--xhy"});
        return a.ok ? question(a) : usage();
    }
    if (cmd == "stats") {
        auto a = parse(argc, argv, {"--db"}, {});
        return a.ok ? stats(a) : usage();
    }
    return usage();
}
