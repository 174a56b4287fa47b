// Question generation on the shipped dictionary: p50 and p99 of getLetterQuestion, beside a
// straightforward version of the same rules that picks every random row with ORDER BY RANDOM()
// (same indexes, one query per pass).
// Both run the same questions from the same random state; times are the thread's CPU time, so a
// preemption on a loaded machine does not land in p99.
//   bench_questions [--db FILE] [--count K]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <time.h>

#include "platform/core/random.h"
#include "src/common/frame/tinyutils.h"
#include "src/common/frame/value.h"
#include "src/common/resources/mgr_pinyin.h"
#include "src/game/dict/dict_db.h"
#include "src/game/dict/dict_text.h"
#include "src/game/dict/mgr_game_questions.h"

namespace {

using bm::dict::Db;
using bm::mgr_game::IdiomRow;
using Clock = std::chrono::steady_clock;

// The same rules, written the plain way: each random row is one ORDER BY RANDOM() query over the
// filter, the blanked character is looked up on every pass, the near rows are found by LIKE.
struct Straightforward {
    Db& db;
    // main passes the generator it also gave to Dictionary::open and reseeds it before each timed
    // run.
    bm::Random& random;

    // Fills the options in three stages: the blanked characters themselves, one near character for
    // each, then random dictionary rows until there are enough. The answers come first,
    // unshuffled, and the list may stay short when the passes run dry. blanks must be at least 1
    // and at most the number of characters, or the marking loop cannot finish and the cursor has
    // nothing to cycle over.
    std::vector<std::string> question(const IdiomRow& idiom, int blanks, int options) {
        auto chars = bm::TinyUtils::utf8_str2Tab(idiom.word);
        auto syllables = bm::dict::splitSpaces(idiom.pinyin);
        std::vector<bool> blank(chars.size(), false);
        std::vector<std::string> letters;
        // Refuses blanks, duplicates and anything past the wanted count. The result says whether
        // the list grew, which the pass loop uses to widen or reset its filter.
        auto add = [&](const std::string& c) {
            if (c.empty() || c == " " || int(letters.size()) >= options ||
                std::find(letters.begin(), letters.end(), c) != letters.end())
                return false;
            letters.push_back(c);
            return true;
        };
        // Counts distinct positions only: drawing a marked one again costs a turn but not a blank.
        // A character occurring twice can be blanked twice yet gives one option.
        for (int marked = 0; marked < blanks;) {
            auto p = std::size_t(random.integer(0, long(chars.size()) - 1));
            if (blank[p]) continue;
            blank[p] = true;
            ++marked;
            add(chars[p]);
        }
        // Walks a copy, since add appends to letters: that could invalidate the iterators and
        // would also look up the near characters just added.
        for (const auto& c : std::vector<std::string>(letters)) {
            auto& st =
                db.cached("SELECT near FROM near WHERE word LIKE '%' || ? || '%' ORDER BY RANDOM() LIMIT 1")
                    .with(c);
            // Without a matching row this character gets no near option; the passes below make up
            // the number.
            if (st.step() != bm::dict::kRow) continue;
            auto list = bm::TinyUtils::utf8_str2Tab(st.text(0));
            bm::Table t;
            for (auto& s : list)
                t.push(bm::Value(s));
            // After the shuffle the first character add accepts is a random one. The row may
            // contain c itself, which add turns down as a duplicate.
            bm::TinyUtils::randTable(t, random);
            for (const auto& v : t.list)
                if (add(v.asString())) break;
        }
        std::vector<std::size_t> positions;
        for (std::size_t i = 0; i < chars.size(); ++i)
            if (blank[i]) positions.push_back(i);
        // Starts on the last blank so that the first step wraps to positions[0]: with two blanks
        // the cursor goes 1, 0, 1, 0.
        std::size_t cursor = positions.size() - 1;
        int w = 0;
        // w counts passes in a row that added nothing; it also sets how loose the filter is.
        while (int(letters.size()) < options && w <= bm::mgr_game::kMaxFruitlessPasses) {
            cursor = (cursor + 1) % positions.size();
            auto p = positions[cursor];
            auto& look = db.cached("SELECT strokes, radicals FROM word WHERE word = ?").with(chars[p]);
            // A character missing from the table keeps 0 strokes and an empty radical, and the
            // filter then centres on those.
            std::int64_t s = 0;
            std::string r;
            if (look.step() == bm::dict::kRow) s = look.integer(0), r = look.text(1);
            auto tunes = p < syllables.size() ? bm::mgr_pinyin::getPinYinAllTune(syllables[p]) : std::nullopt;
            // Bars on both sides make instr match whole entries: options 一 and 马 give "|一|马|", and
            // a candidate 马 is looked for as "|马|".
            std::string used = "|";
            for (const auto& l : letters)
                used += l + "|";
            // The filter of the pass as one query over the same indexes; ?1 lists the options.
            const bool byReading = w < 30 && tunes, byRadical = w < 10;
            static const std::string reading =
                "(pinyin IN (?4, ?5, ?6, ?7) OR pinyin2 IN (?4, ?5, ?6, ?7) OR pinyin3 IN (?4, ?5, ?6, ?7) "
                "OR pinyin4 IN (?4, ?5, ?6, ?7))";
            // The filter loosens as w grows: same radical and reading up to 9, any non-empty
            // radical with the same reading from 10 to 29, strokes alone from 30. Without a
            // reading for the position that clause is left out from the start. The stroke window
            // is w either way, so 8 strokes at w = 3 allows 5 to 11.
            const std::string sql =
                std::string("SELECT word FROM word WHERE ") +
                (byRadical ? "radicals = ?9 " : "radicals <> '' ") +
                (byReading ? "AND " + reading : std::string()) +
                " AND strokes BETWEEN ?8 - ?2 AND ?8 + ?2 AND instr(?1, '|' || word || '|') = 0 "
                "ORDER BY RANDOM() LIMIT 1";
            // Only the two flags change the text, so at most four different statements arise; the
            // values are bound.
            auto& st = db.cached(sql);
            st.bind(1, used).bind(2, w).bind(8, s).bind(9, r);
            if (byReading)
                for (int t = 0; t < 4; ++t)
                    st.bind(4 + t, (*tunes)[std::size_t(t)]);
            bool added = st.step() == bm::dict::kRow && add(st.text(0));
            // A hit returns to the tightest filter for the next blank; a miss widens it by one
            // stroke each way.
            w = added ? 0 : w + 1;
        }
        return letters;
    }
};

struct Stats {
    double p50, p99, max;
};

// Takes a copy because it sorts. The index is the fraction times the size, capped at the last
// element: of 2000 samples p50 is us[1000] and p99 is us[1980]. The input must not be empty.
Stats percentiles(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    auto at = [&](double f) { return us[std::min(us.size() - 1, std::size_t(f * double(us.size())))]; };
    return {at(0.50), at(0.99), us.back()};
}

// Microseconds used by the calling thread alone; work done on other threads would not show.
double threadCpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

// Calls one exactly count times and keeps a time for each; the callback must track for itself
// which question is next.
template <class F> std::vector<double> timeEach(int count, F&& one) {
    std::vector<double> us;
    us.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        double t0 = threadCpuUs();
        one();
        us.push_back(threadCpuUs() - t0);
    }
    return us;
}

} // namespace

int main(int argc, char** argv) {
    std::string path = std::string(BM_BINARY_DIR) + "/res/db/db.db";
    int count = 2000;
    // Options are read in pairs: a trailing word without a value is ignored, and an unknown name
    // is skipped with its value. A count that is not a number reads as 0 and is raised to 1, which
    // keeps percentiles from getting an empty list.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i];
        if (k == "--db")
            path = argv[i + 1];
        else if (k == "--count")
            count = std::max(1, std::atoi(argv[i + 1]));
    }
    std::string why;
    auto opened = Clock::now();
    bm::Random random;
    auto dict = bm::mgr_game::Dictionary::open(path, random, &why);
    // Wall time, unlike the question figures, and taken before the plain version's connection is
    // opened so that is not counted.
    const double openMs = std::chrono::duration<double, std::milli>(Clock::now() - opened).count();
    auto plainDb = Db::open(path, Db::Mode::ReadOnly, &why);
    if (!dict || !plainDb) {
        std::fprintf(stderr, "cannot open %s: %s\n", path.c_str(), why.c_str());
        return 1;
    }
    Straightforward plain{*plainDb, random};

    struct Case {
        const char* name;
        bool xhy;
        int blanks, options;
    };
    const Case cases[] = {
        {"B=1 N=8", false, 1, 8}, {"B=2 N=12", false, 2, 12}, {"sayings B=1 N=8", true, 1, 8}};
    std::printf("%s (opened with its askable rows and near index in %.1f ms)\n%-16s %10s %10s %10s | %12s "
                "%12s %12s | %8s %8s\n",
                path.c_str(), openMs, "case", "p50 us", "p99 us", "max us", "plain p50", "plain p99",
                "plain max", "x p50", "x p99");
    for (const auto& c : cases) {
        // The same idioms for both, drawn up front so only question building is timed.
        random.seed(12345);
        std::vector<IdiomRow> idioms;
        for (int i = 0; i < count; ++i)
            idioms.push_back(*(c.xhy ? dict->getRandomIdiomWithXieHouYu() : dict->getRandomIdiom()));
        // Both lambdas advance this one index, so it has to go back to 0 before the second run.
        int i = 0;
        random.seed(54321);
        auto fast = percentiles(
            timeEach(count, [&] { dict->getLetterQuestion(idioms[std::size_t(i++)], c.blanks, c.options); }));
        i = 0;
        random.seed(54321);
        auto slow = percentiles(
            timeEach(count, [&] { plain.question(idioms[std::size_t(i++)], c.blanks, c.options); }));
        // The last two columns divide plain by shipped, so 4.0 means the plain version took four
        // times as long.
        std::printf("%-16s %10.1f %10.1f %10.1f | %12.1f %12.1f %12.1f | %8.1f %8.1f\n", c.name, fast.p50,
                    fast.p99, fast.max, slow.p50, slow.p99, slow.max, slow.p50 / fast.p50,
                    slow.p99 / fast.p99);
    }
    std::printf("(%d questions per case for each, CPU time)\n", count);
    return 0;
}
