// Random idiom queries and the question generator on small hand-made dictionaries.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "platform/core/random.h"
#include "src/common/resources/mgr_pinyin.h"
#include "src/game/dict/dict_text.h"
#include "src/game/dict/mgr_game_questions.h"
#include "tests/game/dict/dict_fixture.h"

namespace {

using namespace dict_test;
using bm::mgr_game::Dictionary;
using bm::mgr_game::IdiomRow;

// The draws of every dictionary in this file; each test seeds it.
bm::Random rng;

struct Char {
    const char* word;
    int strokes;
    const char* pinyin;
    const char* radicals;
};

// A dictionary of the given characters and askable idioms, plus any extra SQL.
std::unique_ptr<Dictionary> makeDictionary(const TempDir& dir, const std::vector<Char>& chars,
                                           const std::vector<std::pair<const char*, const char*>>& idioms,
                                           const std::string& extraSql = "") {
    const std::string path = dir / "db.db";
    {
        auto db = bm::dict::Db::open(path, bm::dict::Db::Mode::Create);
        EXPECT_EQ(bm::dict::ensureSchema(*db), bm::dict::kOk);
        bm::dict::Transaction t(*db);
        for (const auto& c : chars)
            EXPECT_EQ(
                db->prepare("INSERT INTO word(word, strokes, pinyin, pinyin2, pinyin3, pinyin4, radicals) "
                            "VALUES (?, ?, ?, '', '', '', ?)")
                    .with(c.word, c.strokes, c.pinyin, c.radicals)
                    .run(),
                bm::dict::kOk);
        for (auto [word, pinyin] : idioms)
            EXPECT_EQ(db->prepare("INSERT INTO idiom(word, pinyin, well) VALUES (?, ?, 1)")
                          .with(word, pinyin)
                          .run(),
                      bm::dict::kOk);
        EXPECT_EQ(db->exec(extraSql), bm::dict::kOk) << db->errorMessage();
        EXPECT_EQ(t.commit(), bm::dict::kOk);
    }
    std::string why;
    auto d = Dictionary::open(path, rng, &why);
    EXPECT_TRUE(d) << why;
    return d;
}

bool has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

std::set<std::string> asSet(const std::vector<std::string>& v) {
    return {v.begin(), v.end()};
}

IdiomRow row(const char* word, const char* pinyin) {
    IdiomRow r;
    r.word = word;
    r.pinyin = pinyin;
    return r;
}

// 妈 (6 strokes, 女) is blanked wherever the blank falls. Each further character needs one more
// loosening: 她 the first pass; 奶 a stroke window of 1; 姥 a window of 9, still on the radical;
// 码 any radical (a window of 2 only from the tenth pass); 骂 a window of 29, still on the sound;
// 好 any reading; 无 (no radical) only the fallback after the fruitless passes.
const std::vector<Char> kLadder = {{"妈", 6, "mā", "女"},  {"她", 6, "mà", "女"}, {"奶", 7, "mǎ", "女"},
                                   {"姥", 15, "má", "女"}, {"码", 8, "mǎ", "石"}, {"骂", 35, "mà", "马"},
                                   {"好", 6, "hǎo", "女"}, {"无", 6, "mā", ""}};

TEST(Questions, DistractorsFollowTheLooseningOrder) {
    TempDir dir;
    auto d = makeDictionary(dir, kLadder, {});
    const std::vector<std::string> order = {"妈", "她", "奶", "姥", "码", "骂", "好", "无"};
    for (int n = 1; n <= 9; ++n) {
        for (std::uint64_t seed = 1; seed <= 5; ++seed) {
            rng.seed(seed);
            auto q = d->getLetterQuestion(row("妈妈妈妈", "mā mā mā mā"), 1, n);
            ASSERT_TRUE(q);
            const std::size_t want = std::min<std::size_t>(std::size_t(n), order.size());
            EXPECT_EQ(asSet(q->letters), asSet({order.begin(), order.begin() + long(want)})) << "N=" << n;
            EXPECT_EQ(q->letters.size(), want); // a dictionary without more characters ends short
            EXPECT_EQ(std::count(q->blank.begin(), q->blank.end(), true), 1);
        }
    }
}

TEST(Questions, TheAnswerTakesEveryPositionAmongTheOptions) {
    // The options are built answer first; only the shuffle moves it, so a skipped shuffle shows.
    TempDir dir;
    auto d = makeDictionary(dir, kLadder, {});
    std::set<long> positions;
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        rng.seed(seed);
        auto q = d->getLetterQuestion(row("妈妈妈妈", "mā mā mā mā"), 1, 8);
        ASSERT_TRUE(q);
        auto it = std::find(q->letters.begin(), q->letters.end(), "妈");
        ASSERT_NE(it, q->letters.end());
        positions.insert(long(it - q->letters.begin()));
    }
    EXPECT_EQ(positions.size(), 8u);
}

TEST(Questions, ACharacterWithoutRadicalOrEntryTakesSoundAlikesFromTheTenthPass) {
    // 她 shares the sound of neither; 码 shares it but is 8 strokes away (outside the window).
    const std::vector<Char> chars = {
        {"无", 4, "mā", ""}, {"吗", 5, "má", "口"}, {"她", 4, "tā", "女"}, {"码", 20, "mǎ", "石"}};
    for (const char* idiom : {"无无无无", "丢丢丢丢"}) { // 丢 is not in the dictionary at all
        TempDir dir;
        auto d = makeDictionary(dir, chars, {});
        for (std::uint64_t seed = 1; seed <= 5; ++seed) {
            rng.seed(seed);
            auto q = d->getLetterQuestion(row(idiom, "mā mā mā mā"), 1, 2);
            std::string blanked = bm::dict::utf8Chars(idiom)[0];
            EXPECT_EQ(asSet(q->letters), asSet({blanked, "吗"})) << idiom;
        }
    }
}

TEST(Questions, EachBlankedCharacterBringsAtMostOneRelatedMeaningDistractor) {
    TempDir dir;
    auto d = makeDictionary(dir, kLadder, {}, "INSERT INTO near(word, near) VALUES ('妈祖', '甲 乙');");
    std::set<std::string> seenNear;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        rng.seed(seed);
        auto q = d->getLetterQuestion(row("妈妈妈妈", "mā mā mā mā"), 1, 3);
        auto s = asSet(q->letters);
        EXPECT_EQ(s.count("甲") + s.count("乙"), 1u);
        EXPECT_TRUE(s.count("妈") && s.count("她"));
        seenNear.insert(s.count("甲") ? "甲" : "乙");
    }
    EXPECT_EQ(seenNear.size(), 2u); // the near list is shuffled

    TempDir dir2; // a near list holding only what is already an option adds nothing
    auto d2 = makeDictionary(dir2, kLadder, {}, "INSERT INTO near(word, near) VALUES ('妈祖', '妈 妈');");
    EXPECT_EQ(asSet(d2->getLetterQuestion(row("妈妈妈妈", "mā mā mā mā"), 1, 3)->letters),
              asSet({"妈", "她", "奶"}));
}

// The game picks from pools held in memory; the plain way is one query per pass, a uniform pick
// among the rows its filter gives (ORDER BY RANDOM() LIMIT 1). Over many questions on one seed
// both must choose alike: a chi-square test of homogeneity at p = 0.001 over the chosen options.
TEST(Questions, ChoicesMatchTheQueryWayStatistically) {
    struct Case {
        const char* name;
        std::vector<Char> chars;
        const char* deleted; // rows removed after insertion, leaving rowid gaps
        std::pair<const char*, const char*> asked;
        int options;
        std::string filter; // ?1 radical, ?2..?5 readings, ?6 strokes, ?7 stroke window
        int window;
        std::size_t choices; // distinct outcomes the filter allows
    };
    const std::string reading = "(pinyin IN (?2, ?3, ?4, ?5) OR pinyin2 IN (?2, ?3, ?4, ?5) OR "
                                "pinyin3 IN (?2, ?3, ?4, ?5) OR pinyin4 IN (?2, ?3, ?4, ?5))";
    const Case cases[] = {
        // Two distractors of the first pass (radical, sound, same strokes): a pair out of five.
        {"first pass",
         {{"妈", 6, "mā", "女"},
          {"甲", 6, "mà", "女"},
          {"乙", 6, "má", "女"},
          {"丙", 6, "mǎ", "女"},
          {"丁", 6, "mǎ", "女"},
          {"戊", 6, "mā", "女"},
          {"己", 7, "mā", "女"},
          {"码", 6, "mǎ", "石"},
          {"庚", 6, "hǎo", "女"}},
         "",
         {"妈妈妈妈", "mā mā mā mā"},
         3,
         "radicals = ?1 AND " + reading + " AND strokes BETWEEN ?6 - ?7 AND ?6 + ?7",
         0,
         10},
        // A character without radical or sound-alike falls through to any row in a wide stroke
        // window, drawn by random rowid probes over a table with gaps.
        {"any character",
         {{"无", 4, "wú", ""},
          {"甲", 1, "jiǎ", "田"},
          {"乙", 1, "yǐ", "乙"},
          {"丙", 5, "bǐng", "一"},
          {"丁", 2, "dīng", "一"},
          {"戊", 5, "xū", "戈"},
          {"己", 3, "jǐ", "己"},
          {"庚", 8, "gēng", "广"},
          {"辛", 7, "xīn", "辛"},
          {"壬", 4, "rén", "士"},
          {"癸", 9, "guǐ", "癶"},
          {"龘", 48, "dá", "龍"},
          {"空", 8, "kōng", ""}},
         "'丙', '己', '辛'",
         {"无无无无", "wú wú wú wú"},
         2,
         "radicals <> '' AND strokes BETWEEN ?6 - ?7 AND ?6 + ?7",
         30, // the first pass that ignores the reading
         7},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string extra =
            *c.deleted ? std::string("DELETE FROM word WHERE word IN (") + c.deleted + ");" : "";
        auto d = makeDictionary(dir, c.chars, {}, extra);
        ASSERT_TRUE(d);
        auto db = bm::dict::Db::open(dir / "db.db", bm::dict::Db::Mode::ReadOnly);
        ASSERT_TRUE(db);
        const std::string blanked = bm::dict::utf8Chars(c.asked.first)[0];
        const auto tunes = bm::mgr_pinyin::getPinYinAllTune(bm::dict::splitSpaces(c.asked.second)[0]);
        ASSERT_TRUE(tunes);
        const auto& info =
            *std::find_if(c.chars.begin(), c.chars.end(), [&](const Char& ch) { return ch.word == blanked; });
        auto& st =
            db->cached("SELECT word FROM word WHERE " + c.filter + " AND instr(?8, '|' || word || '|') = 0");
        // The plain way: the pass's rows, one of them uniformly (what ORDER BY RANDOM() LIMIT 1 gives).
        auto plainQuestion = [&] {
            std::vector<std::string> letters = {blanked};
            while (int(letters.size()) < c.options) {
                std::string used = "|";
                for (const auto& l : letters)
                    used += l + "|";
                st.reset();
                st.bind(1, info.radicals).bind(6, info.strokes).bind(7, c.window).bind(8, used);
                for (int t = 0; t < 4; ++t)
                    st.bind(2 + t, (*tunes)[std::size_t(t)]);
                std::vector<std::string> rows;
                while (st.step() == bm::dict::kRow)
                    rows.push_back(st.text(0));
                st.reset();
                if (rows.empty()) break;
                letters.push_back(rows[std::size_t(rng.integer(0, long(rows.size()) - 1))]);
            }
            return letters;
        };
        // Options other than the answer, as one sorted key per question.
        auto key = [&](std::vector<std::string> letters) {
            letters.erase(std::remove(letters.begin(), letters.end(), blanked), letters.end());
            std::sort(letters.begin(), letters.end());
            std::string k;
            for (const auto& l : letters)
                k += l;
            return k;
        };
        constexpr int kQuestions = 4000;
        std::map<std::string, std::array<double, 2>> counts;
        rng.seed(2024);
        for (int i = 0; i < kQuestions; ++i) {
            auto q = d->getLetterQuestion(row(c.asked.first, c.asked.second), 1, c.options);
            ASSERT_TRUE(q);
            counts[key(q->letters)][0] += 1;
            counts[key(plainQuestion())][1] += 1;
        }
        double chi2 = 0;
        for (const auto& [k, n] : counts)
            for (int side = 0; side < 2; ++side) {
                const double expected = (n[0] + n[1]) / 2;
                chi2 += (n[side] - expected) * (n[side] - expected) / expected;
            }
        // The 0.999 quantile of chi-square with df degrees of freedom (Wilson-Hilferty).
        const double df = double(counts.size()) - 1, z = 3.09;
        const double critical = df * std::pow(1 - 2 / (9 * df) + z * std::sqrt(2 / (9 * df)), 3);
        std::string seen;
        for (const auto& [k, n] : counts)
            seen += " " + k + ":" + std::to_string(int(n[0])) + "/" + std::to_string(int(n[1]));
        EXPECT_LT(chi2, critical) << c.name << seen;
        EXPECT_EQ(counts.size(), c.choices) << c.name << seen; // every choice is reached, no other
    }
}

struct BuiltDictionary : ::testing::Test {
    static inline TempDir* dir;
    static inline std::unique_ptr<Dictionary> dict;
    static void SetUpTestSuite() {
        dir = new TempDir;
        copySources(*dir);
        RecordingSink sink;
        bm::dict::Builder b({*dir / "db.db", dir->path.string(), [](std::string_view) {}}, sink);
        for (auto what : bm::dict::kSubCommands)
            ASSERT_TRUE(b.transitNow(what).ok) << what;
        dict = Dictionary::open(*dir / "db.db", rng);
    }
    static void TearDownTestSuite() {
        dict.reset();
        delete dir;
    }
};

TEST_F(BuiltDictionary, BlanksAndOptionsFollowTheCounts) {
    ASSERT_TRUE(dict);
    EXPECT_FALSE(dict->getLetterQuestion(std::nullopt));
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        rng.seed(seed);
        auto idiom = dict->getRandomIdiom();
        auto q = dict->getLetterQuestion(idiom); // one blank, eight options
        ASSERT_TRUE(q);
        EXPECT_EQ(q->idiom.word, idiom->word);
        EXPECT_EQ(q->letters.size(), 8u);
        EXPECT_EQ(asSet(q->letters).size(), 8u);
        auto chars = bm::dict::utf8Chars(idiom->word);
        ASSERT_EQ(q->blank.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i)
            if (q->blank[i]) {
                EXPECT_TRUE(asSet(q->letters).count(chars[i]));
            }
        EXPECT_EQ(std::count(q->blank.begin(), q->blank.end(), true), 1);

        auto all = dict->getLetterQuestion(row("马到成功", "mǎ dào chéng gōng"), 4, 4);
        EXPECT_EQ(all->blank, std::vector<bool>(4, true));
        EXPECT_EQ(asSet(all->letters), asSet({"马", "到", "成", "功"}));

        auto twice = dict->getLetterQuestion(row("一心一意", "yī xīn yī yì"), 4, 4);
        EXPECT_EQ(std::count(twice->letters.begin(), twice->letters.end(), "一"), 1);
        EXPECT_EQ(asSet(twice->letters).size(), 4u);

        // More blanks than characters can all be marked only up to the length.
        auto short3 = dict->getLetterQuestion(row("一心意", "yī xīn yì"), 4, 5);
        EXPECT_EQ(short3->blank, std::vector<bool>(3, true));
        EXPECT_EQ(short3->letters.size(), 5u);
    }
}

TEST_F(BuiltDictionary, AskingLeavesNoLockThatBlocksABuild) {
    rng.seed(3);
    auto q = dict->getLetterQuestion(dict->getRandomIdiomWithXieHouYu());
    ASSERT_TRUE(q);
    RecordingSink sink;
    bm::dict::Builder b({*dir / "db.db", dir->path.string(), [](std::string_view) {}}, sink);
    EXPECT_TRUE(b.transitNow("ci").ok) << sink.log.back();
    EXPECT_EQ(scalar(*dir / "db.db", "SELECT count(*) FROM ci"), "10");
}

// Waits for a prefetch to finish (the prefetched data is taken only once it has).
bool prefetched(Dictionary& d) {
    for (int i = 0; i < 20000 && !d.questionDataReady(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return d.questionDataReady();
}

TEST_F(BuiltDictionary, QuestionDataReadAheadGivesTheQuestionsReadInPlaceGive) {
    // One dictionary takes what its reading thread read, the other reads in place; the same seed
    // must give the same questions, distractors and rules from both.
    bm::Random ra, rb;
    auto ahead = Dictionary::open(*dir / "db.db", ra), inPlace = Dictionary::open(*dir / "db.db", rb);
    ASSERT_TRUE(ahead && inPlace);
    EXPECT_FALSE(ahead->questionDataReady());
    ahead->prefetchQuestionData();
    ASSERT_TRUE(prefetched(*ahead));
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        ra.seed(seed);
        rb.seed(seed);
        const int blanks = int(seed % 4) + 1, options = 4 + int(seed % 6);
        auto qa = ahead->getLetterQuestion(ahead->getRandomIdiom(), blanks, options);
        auto qb = inPlace->getLetterQuestion(inPlace->getRandomIdiom(), blanks, options);
        ASSERT_TRUE(qa && qb);
        EXPECT_EQ(qa->idiom.word, qb->idiom.word) << seed;
        EXPECT_EQ(qa->blank, qb->blank) << seed;
        EXPECT_EQ(qa->letters, qb->letters) << seed;
        EXPECT_EQ(qa->rules, qb->rules) << seed;
        EXPECT_EQ(ra.bits(), rb.bits()) << seed; // and drew as many numbers
    }
    EXPECT_EQ(ahead->distractorPool("马", nullptr, 40), inPlace->distractorPool("马", nullptr, 40));
}

TEST(Questions, QuestionDataReadAheadIsDroppedByAWriteAndByClosing) {
    TempDir dir;
    auto d = makeDictionary(dir, kLadder, {{"一心一意", "yī xīn yī yì"}});
    d->prefetchQuestionData();
    ASSERT_TRUE(prefetched(*d));
    // Written after the reading thread read: the next question must see the new near row.
    execSql(dir / "db.db", "INSERT INTO near(word, near) VALUES ('妈祖', '甲');");
    rng.seed(1);
    EXPECT_TRUE(asSet(d->getLetterQuestion(row("妈妈妈妈", "mā mā mā mā"), 1, 3)->letters).count("甲"));
    // A dictionary closed while its thread reads stops it (and a second call starts nothing new).
    auto again = Dictionary::open(dir / "db.db", rng);
    ASSERT_TRUE(again);
    again->prefetchQuestionData();
    again->prefetchQuestionData();
    again.reset();
}

TEST_F(BuiltDictionary, DistractorPoolsHeldInMemoryMatchTheQueriesRowForRow) {
    // The search keeps `word` in memory; each pool must hold what the table's queries give, in
    // their order, so that one seed still draws the same distractors.
    auto db = bm::dict::Db::open(*dir / "db.db", bm::dict::Db::Mode::ReadOnly);
    ASSERT_TRUE(db);
    const std::string reading = "(pinyin IN (?2, ?3, ?4, ?5) OR pinyin2 IN (?2, ?3, ?4, ?5) OR "
                                "pinyin3 IN (?2, ?3, ?4, ?5) OR pinyin4 IN (?2, ?3, ?4, ?5))";
    auto& both = db->cached(
        "SELECT word, strokes FROM word WHERE radicals = ?1 AND strokes IS NOT NULL AND " + reading);
    auto& radical = db->cached("SELECT word, strokes FROM word WHERE radicals = ?1 AND strokes IS NOT NULL");
    std::string sound;
    for (const char* col : {"pinyin", "pinyin2", "pinyin3", "pinyin4"})
        sound += std::string(sound.empty() ? "" : " UNION ") + "SELECT word, strokes FROM word WHERE " + col +
                 " IN (?2, ?3, ?4, ?5) AND radicals <> '' AND strokes IS NOT NULL";
    auto& soundOnly = db->cached(sound);
    auto& any =
        db->cached("SELECT word, strokes FROM word WHERE radicals <> '' AND strokes BETWEEN ?6 AND ?7");
    auto rows = db->prepare("SELECT word, strokes, radicals, pinyin FROM word ORDER BY rowid");
    int compared = 0, nonEmpty = 0;
    while (rows.step() == bm::dict::kRow) {
        const std::string ch = rows.text(0), radicals = rows.text(2), syllable = rows.text(3);
        const auto strokes = rows.integer(1);
        const auto tunes = bm::mgr_pinyin::getPinYinAllTune(syllable);
        for (bool withSound : {true, false})
            for (int w : {0, 2, 9, 10, 14, 29, 30}) {
                const bool byReading = w < 30 && withSound && tunes, byRadical = w < 10;
                std::vector<std::string> want;
                if (!byRadical || !radicals.empty()) {
                    auto& st = byRadical ? (byReading ? both : radical) : byReading ? soundOnly : any;
                    st.reset();
                    st.bind(1, radicals).bind(6, strokes - w).bind(7, strokes + w);
                    if (byReading)
                        for (int t = 0; t < 4; ++t)
                            st.bind(2 + t, (*tunes)[std::size_t(t)]);
                    while (st.step() == bm::dict::kRow)
                        if (st.integer(1) >= strokes - w && st.integer(1) <= strokes + w)
                            want.push_back(st.text(0));
                    st.reset();
                }
                const auto got = dict->distractorPool(ch, withSound ? &syllable : nullptr, w);
                ASSERT_EQ(got, want) << ch << " " << syllable << " w " << w << " sound " << withSound;
                ++compared;
                nonEmpty += !want.empty();
            }
    }
    EXPECT_GT(compared, 400);
    EXPECT_GT(nonEmpty, compared / 4);
}

TEST(Questions, RandomQueriesChooseUniformlyAmongAskableRows) {
    TempDir dir;
    auto d = makeDictionary(
        dir, {}, {{"一心一意", "a"}, {"马到成功", "b"}, {"心想事成", "c"}, {"守株待兔", "d"}},
        "INSERT INTO idiom(word, well) VALUES ('画蛇添足', 0), ('一心意', 1), ('一心一意意', 1);"
        "INSERT INTO xiehouyu(riddle, answer) VALUES ('r1', '一心一意'), ('r2', '一心一意'),"
        " ('r3', '马到成功'), ('r4', '画蛇添足'), ('r5', '一心意'), ('r6', '没有');");
    EXPECT_EQ(d->askableCount(), 4u);
    std::map<std::string, int> idioms, sayings;
    rng.seed(7);
    for (int i = 0; i < 4000; ++i) {
        idioms[d->getRandomIdiom()->word]++;
        auto x = d->getRandomIdiomWithXieHouYu();
        EXPECT_EQ(x->answer, x->word);
        sayings[*x->riddle + x->word + x->pinyin]++;
    }
    EXPECT_EQ(idioms.size(), 4u);
    for (const auto& [w, n] : idioms)
        EXPECT_TRUE(n > 850 && n < 1150) << w << " " << n;
    EXPECT_EQ(sayings.size(), 3u);
    for (const char* k : {"r1一心一意a", "r2一心一意a", "r3马到成功b"})
        EXPECT_TRUE(sayings[k] > 1150 && sayings[k] < 1520) << k << " " << sayings[k];

    TempDir empty;
    auto e = makeDictionary(empty, {}, {});
    EXPECT_FALSE(e->getRandomIdiom());
    EXPECT_FALSE(e->getRandomIdiomWithXieHouYu());
}

TEST(Questions, WritesByAnotherConnectionAreSeenByTheNextQuery) {
    TempDir dir;
    auto d = makeDictionary(dir, kLadder, {{"一心一意", "yī xīn yī yì"}},
                            "INSERT INTO xiehouyu(riddle, answer) VALUES ('r1', '一心一意');");
    ASSERT_EQ(d->getRandomIdiom()->word, "一心一意");
    // A build replaces the askable idiom, its saying and the near rows while the game is open.
    execSql(dir / "db.db",
            "DELETE FROM idiom; DELETE FROM xiehouyu;"
            "INSERT INTO idiom(word, pinyin, well) VALUES ('马到成功', 'mǎ dào chéng gōng', 1);"
            "INSERT INTO xiehouyu(riddle, answer) VALUES ('r2', '马到成功');"
            "INSERT INTO near(word, near) VALUES ('妈祖', '甲');");
    for (std::uint64_t seed = 1; seed <= 5; ++seed) {
        rng.seed(seed);
        auto idiom = d->getRandomIdiom();
        ASSERT_TRUE(idiom);
        EXPECT_EQ(idiom->word, "马到成功");
        auto x = d->getRandomIdiomWithXieHouYu();
        ASSERT_TRUE(x);
        EXPECT_EQ(*x->riddle + x->word, "r2马到成功");
        EXPECT_TRUE(asSet(d->getLetterQuestion(row("妈妈妈妈", "mā mā mā mā"), 1, 3)->letters).count("甲"));
    }
}

// Every way the player could tap the options into the blanks that spells another idiom of `table`:
// a distractor's option goes once placed, a blanked character's serves every blank that holds it.
std::vector<std::string> secondAnswers(const bm::mgr_game::Question& q, const std::set<std::string>& table) {
    auto chars = bm::dict::utf8Chars(q.idiom.word);
    std::vector<std::size_t> blanks;
    std::vector<std::string> answers;
    for (std::size_t i = 0; i < chars.size(); ++i)
        if (q.blank[i]) {
            blanks.push_back(i);
            answers.push_back(chars[i]);
        }
    std::vector<std::string> found;
    std::function<void(std::size_t, std::vector<std::string>&)> fill = [&](std::size_t k,
                                                                           std::vector<std::string>& cur) {
        if (k == blanks.size()) {
            std::string w;
            for (const auto& c : cur)
                w += c;
            if (w != q.idiom.word && table.count(w)) found.push_back(w);
            return;
        }
        for (const auto& o : q.letters) {
            long placed = 0;
            for (std::size_t j = 0; j < k; ++j)
                placed += cur[blanks[j]] == o;
            if (placed >= std::max<long>(1, std::count(answers.begin(), answers.end(), o))) continue;
            auto saved = cur[blanks[k]];
            cur[blanks[k]] = o;
            fill(k + 1, cur);
            cur[blanks[k]] = saved;
        }
    };
    std::vector<std::string> cur = chars;
    fill(0, cur);
    return found;
}

// Each case tempts the generator: the first distractor its search would find spells another idiom of
// the table, or is the blanked character's other form. The same dictionary without those idioms and
// forms does offer the tempting characters, so the fixture really tempts.
TEST(Questions, NoDistractorGivesASecondRightAnswerOrTheSameCharacterInItsOtherForm) {
    struct Case {
        const char* name;
        std::vector<Char> chars;
        std::pair<const char*, const char*> asked;
        std::vector<const char*> others; // further idioms of the table, not askable
        std::vector<std::pair<const char*, const char*>> oldwords;
        int blanks, options;
        std::vector<const char*> tempting;
    };
    const Case cases[] = {
        {"one blank, one look-alike spells a variant",
         {{"厢", 11, "xiāng", "厂"},
          {"相", 11, "xiàng", "厂"},
          {"箱", 12, "xiāng", "厂"},
          {"厕", 8, "cè", "厂"}},
         {"一厢情愿", "yī xiāng qíng yuàn"},
         {"一相情愿"},
         {},
         1,
         3,
         {"相"}},
        {"one blank, the other tone of the same sound",
         {{"浑", 9, "hún", "氵"}, {"混", 9, "hùn", "氵"}, {"魂", 13, "hún", "鬼"}, {"滚", 13, "gǔn", "氵"}},
         {"浑水摸鱼", "hún shuǐ mō yú"},
         {"混水摸鱼"},
         {},
         1,
         3,
         {"混"}},
        {"two blanks: the blanks swapped, two distractors together, a distractor beside a right answer",
         {{"心", 4, "xīn", "心"},
          {"意", 13, "yì", "心"},
          {"生", 5, "shēng", "心"},
          {"世", 5, "shì", "心"},
          {"德", 15, "dé", "心"},
          {"忆", 4, "yì", "心"},
          {"忙", 6, "máng", "心"},
          {"快", 7, "kuài", "心"},
          {"怀", 7, "huái", "心"},
          {"性", 8, "xìng", "心"}},
         {"一心一意", "yī xīn yī yì"},
         {"一意一心", "一生一世", "一心一德", "一生一意"},
         {},
         2,
         6,
         {"德", "生"}},
        {"the blanked character's traditional form, and the character it is the traditional form of",
         {{"适", 9, "shì", "辶"},
          {"適", 9, "shì", "辶"},
          {"逝", 10, "shì", "辶"},
          {"进", 7, "jìn", "辶"},
          {"可", 5, "kě", "口"},
          {"呵", 5, "kē", "口"},
          {"叵", 5, "pǒ", "口"}},
         {"适可而止", "shì kě ér zhǐ"},
         {},
         {{"适", "適"}, {"叵", "可"}},
         1,
         4,
         {"適", "叵"}},
    };
    for (const auto& c : cases) {
        for (bool withRivals : {true, false}) {
            TempDir dir;
            std::string sql;
            if (withRivals) {
                for (const char* w : c.others)
                    sql += std::string("INSERT INTO idiom(word, well) VALUES ('") + w + "', 0);";
                for (auto [w, old] : c.oldwords)
                    sql += std::string("UPDATE word SET oldword = '") + old + "' WHERE word = '" + w + "';";
            }
            auto d = makeDictionary(dir, c.chars, {c.asked}, sql);
            std::set<std::string> table = {c.asked.first};
            for (const char* w : c.others)
                table.insert(w);
            std::set<std::string> offered;
            for (std::uint64_t seed = 1; seed <= 60; ++seed) {
                rng.seed(seed);
                auto q = d->getLetterQuestion(d->getRandomIdiom(), c.blanks, c.options);
                ASSERT_TRUE(q);
                auto chars = bm::dict::utf8Chars(q->idiom.word);
                for (std::size_t i = 0; i < chars.size(); ++i)
                    if (q->blank[i]) {
                        EXPECT_TRUE(has(q->letters, chars[i])) << c.name;
                    }
                EXPECT_EQ(q->letters.size(), std::size_t(c.options)) << c.name;
                for (const auto& l : q->letters)
                    offered.insert(l);
                if (!withRivals) continue;
                auto second = secondAnswers(*q, table);
                EXPECT_TRUE(second.empty()) << c.name << ": " << second.front();
                for (auto [w, old] : c.oldwords) {
                    const bool blanked = [&] {
                        for (std::size_t i = 0; i < chars.size(); ++i)
                            if (q->blank[i] && (chars[i] == w || chars[i] == old)) return true;
                        return false;
                    }();
                    if (blanked) {
                        EXPECT_FALSE(has(q->letters, w) && has(q->letters, old)) << c.name << " " << w;
                    }
                }
            }
            if (withRivals) continue;
            for (const char* t : c.tempting)
                EXPECT_TRUE(offered.count(t)) << c.name << ": the fixture does not tempt with " << t;
        }
    }
}

TEST(Questions, OpeningSomethingElseFails) {
    TempDir dir;
    writeFile(dir / "junk.db", std::string(2048, 'j'));
    execSql(dir / "other.db", "CREATE TABLE t(x)");
    for (const char* f : {"junk.db", "other.db", "missing.db"}) {
        std::string why;
        EXPECT_FALSE(Dictionary::open(dir / f, rng, &why)) << f;
        EXPECT_FALSE(why.empty());
    }
}

} // namespace
