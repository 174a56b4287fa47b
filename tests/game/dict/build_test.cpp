// The build sub-commands on real SQLite files: what each writes, its console lines, bad input.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "src/common/resources/enc.h"
#include "src/common/tasks/taskengine.h"
#include "src/game/dict/dict_frames.h"
#include "tests/game/dict/dict_fixture.h"

namespace {

using namespace dict_test;
using bm::dict::Builder;

// Gives each test its own temporary directory with a copy of the sources, and a dictionary file
// inside it that does not exist until a build or execSql creates it.
struct BuildTest : ::testing::Test {
    TempDir dir;
    RecordingSink sink;
    std::vector<std::string> stdoutLines;
    // Initialised from dir, so it has to stay declared after it.
    std::string db = dir / "db.db";

    void SetUp() override { copySources(dir); }
    // Returns a new Builder over the same dictionary file, so a second build starts from what the
    // first left on disk. The line callback captures the fixture, not the Builder.
    std::unique_ptr<Builder> builder() {
        return std::make_unique<Builder>(
            bm::dict::BuildSettings{db, dir.path.string(),
                                    [this](std::string_view l) { stdoutLines.emplace_back(l); }},
            sink);
    }
    std::string q(const std::string& sql) { return scalar(db, sql); }
};

TEST_F(BuildTest, WordKeepsFurtherReadingsThatPassThePinyinTest) {
    ASSERT_TRUE(builder()->transitNow("word").ok);
    // Main reading and three further slots joined by |, so mā||| has no further reading. Free
    // slots must hold empty strings: in SQL a NULL in any of them would turn the whole joined
    // value into NULL.
    const std::pair<const char*, const char*> rows[] = {
        {"一", "yī|yí|yì|"},   {"妈", "mā|||"}, // hǎo and hào have two vowels, 1 none, mā is the main reading
        {"功", "gōng|gòng||"},                  // the script-g line equals the main reading
        {"个", "gè|gě||"},                      // the main reading is stored normalised
        {"乐", "lè|là||"},                      // U+FEFF is dropped; yuè has two vowels; là counts once
        {"的", "de|dí||"},                      // a second entry of the same character adds its reading
        {"想", "xiǎng|||"},                     // ... unless it is the same reading
    };
    for (auto [ch, want] : rows)
        EXPECT_EQ(
            q(std::string("SELECT pinyin || '|' || pinyin2 || '|' || pinyin3 || '|' || pinyin4 FROM word "
                          "WHERE word = '") +
              ch + "'"),
            want)
            << ch;
    // Repeated characters such as 的 and 想 extend their row instead of adding another.
    EXPECT_EQ(q("SELECT count(*) FROM word"), "33");
    EXPECT_TRUE(sink.logged("Word 的 has more pinyin to append."));
    EXPECT_TRUE(sink.logged("的 added pinyin2 dí"));
    EXPECT_TRUE(sink.logged("Word 想 has more pinyin to append."));
    EXPECT_EQ(sink.screen.back(), "Words are transiting ... 想 -100%");
}

TEST_F(BuildTest, RepeatedEntriesFillTheFreeSlotsOnceEachThenStop) {
    writeFile(dir / "word.json", R"([
        {"word":"的","oldword":"的","strokes":8,"pinyin":"de","more":"","radicals":"白"},
        {"word":"的","oldword":"的","strokes":8,"pinyin":"dí","more":"","radicals":"白"},
        {"word":"的","oldword":"的","strokes":8,"pinyin":"dí","more":"","radicals":"白"},
        {"word":"的","oldword":"的","strokes":8,"pinyin":"dì","more":"","radicals":"白"},
        {"word":"的","oldword":"的","strokes":8,"pinyin":"dī","more":"","radicals":"白"},
        {"word":"的","oldword":"的","strokes":8,"pinyin":"dǐ","more":"","radicals":"白"}])");
    ASSERT_TRUE(builder()->transitNow("word").ok);
    // de is the main reading and dí takes slot 2; the second dí is already there; dì and dī take
    // slots 3 and 4; dǐ finds no slot left and is dropped.
    EXPECT_EQ(q("SELECT pinyin || pinyin2 || pinyin3 || pinyin4 FROM word"), "dedídìdī");
    // The notice is logged for all five repeats, though just three of them add a reading.
    EXPECT_EQ(std::count(sink.log.begin(), sink.log.end(), "Word 的 has more pinyin to append."), 5);
    EXPECT_FALSE(sink.logged("的 added pinyin4 dǐ"));
}

TEST_F(BuildTest, IdiomTakesTheLastMeanOfIdiomDbAndDropsCurlyQuotes) {
    ASSERT_TRUE(builder()->transitNow("idiom").ok);
    EXPECT_EQ(q("SELECT explanation FROM idiom WHERE word = '马到成功'"), "succeed at once");
    EXPECT_EQ(q("SELECT explanation FROM idiom WHERE word = '一心一意'"), "with one heart and one mind");
    EXPECT_EQ(q("SELECT explanation FROM idiom WHERE word = '画蛇添足'"),
              "to draw legs on a snake: ruin it by adding");
    EXPECT_EQ(q("SELECT explanation FROM idiom WHERE word = '自身难保'"),
              "cannot even protect oneself: \"helpless\"");
    // The abbreviation is the first letter of each syllable without tone marks: xīn xiǎng shì
    // chéng gives xxsc, here followed directly by the pinyin.
    EXPECT_EQ(q("SELECT abbreviation || pinyin FROM idiom WHERE word = '心想事成'"),
              "xxscxīn xiǎng shì chéng");
    // The repeated 马到成功 is refused by the unique word and reported; the next progress line covers it.
    EXPECT_TRUE(sink.logged("马到成功 has not appended."));
    EXPECT_EQ(q("SELECT count(*) FROM idiom"), "7");
    // The English gloss keeps a column of its own; an entry without one leaves it empty.
    EXPECT_EQ(q("SELECT explanation_en FROM idiom WHERE word = '马到成功'"), "to win instant success");
    // A missing gloss is stored as NULL, not as an empty string; SQLite answers 1 for true.
    EXPECT_EQ(q("SELECT explanation_en IS NULL FROM idiom WHERE word = '心想事成'"), "1");
}

TEST_F(BuildTest, ADictionaryWithoutTheEnglishColumnGetsIt) {
    // A table that lacks explanation_en. The build has to add the column to it, since creating
    // tables that are absent would leave this one as it is.
    execSql(db, "CREATE TABLE idiom(word TEXT UNIQUE, pinyin TEXT, well INTEGER NOT NULL DEFAULT 0,"
                " explanation TEXT, abbreviation TEXT);");
    ASSERT_TRUE(builder()->transitNow("idiom").ok);
    EXPECT_EQ(q("SELECT explanation_en FROM idiom WHERE word = '马到成功'"), "to win instant success");
    ASSERT_TRUE(builder()->transitNow("idiom").ok); // a second build finds the column there
}

TEST_F(BuildTest, Idiom2MarksKnownIdiomsAndAddsTheOthers) {
    auto b = builder();
    ASSERT_TRUE(b->transitNow("idiom").ok);
    // Needs the rows the idiom build wrote: an idiom found there is marked, one that is not gets
    // inserted.
    ASSERT_TRUE(b->transitNow("idiom2").ok);
    // The inner query sorts before group_concat joins, which makes the text comparable. The order
    // is that of the characters' codes, not of their pinyin.
    EXPECT_EQ(q("SELECT group_concat(word, ' ') FROM (SELECT word FROM idiom WHERE well = 1 ORDER BY word)"),
              "一心一意 守株待兔 心想事成 马到成功");
    EXPECT_EQ(q("SELECT pinyin || '|' || explanation FROM idiom WHERE word = '守株待兔'"),
              "shǒu zhū dài tù|to wait for gains without pains");
    // Written by the idiom build and not marked by idiom2, so it keeps well = 0.
    EXPECT_EQ(q("SELECT well FROM idiom WHERE word = '画蛇添足'"), "0");
    // These lines arrive through the callback in BuildSettings, apart from the sink that takes log
    // and progress lines.
    EXPECT_EQ(stdoutLines, (std::vector<std::string>{"update\t0", "update\t0", "update\t0", "update\t0",
                                                     "insert\t0", "update\t0"}));
}

TEST_F(BuildTest, UpdMakesTheNearRelationSymmetricAroundThePivot) {
    auto b = builder();
    ASSERT_TRUE(b->transitNow("near").ok);
    // Works on the rows already in the near table, so the near build has to come first.
    ASSERT_TRUE(b->transitNow("upd").ok);
    EXPECT_EQ(q("SELECT near FROM near WHERE word = '沆瀣一气'"), "同流合污 狐群狗党");
    EXPECT_EQ(q("SELECT near FROM near WHERE word = '一丘之貉'"), "狐群狗党 蛇鼠一窝");
    EXPECT_EQ(q("SELECT near FROM near WHERE word = '狼狈为奸'"), "蛇鼠一窝");
    EXPECT_EQ(q("SELECT near FROM near WHERE word = '一心一意'"), "专心致志 全心全意");
    // An existing row gets the word appended after a space and logs update; a word without a row
    // gets a new one and logs new. That is why 狼狈为奸 ends with 蛇鼠一窝 alone.
    EXPECT_TRUE(sink.logged("update word 沆瀣一气 near word 狐群狗党"));
    EXPECT_TRUE(sink.logged("new word 狼狈为奸 near word 蛇鼠一窝"));
    EXPECT_FALSE(sink.logged("update word 一丘之貉 near word 狐群狗党")); // already listed
}

TEST_F(BuildTest, RefusedRowsAreReportedAndTheJobGoesOn) {
    // The tables are made beforehand so that triggers can be attached; the build keeps them.
    // RAISE(ABORT) reports a constraint violation, which refuses one row and lets the job
    // continue, unlike the run-time error in the fault tests below.
    execSql(db, "CREATE TABLE near(word TEXT, near TEXT);"
                "CREATE TRIGGER refuse BEFORE INSERT ON near WHEN NEW.word = '马到成功' "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                "CREATE TABLE ci(ci TEXT, explanation TEXT);"
                "CREATE TRIGGER refuse_ci BEFORE INSERT ON ci WHEN NEW.ci = '成功' "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    ManualFrames frames;
    auto b = builder();
    b->transit("near", frames);
    while (!frames.idle())
        frames.frame();
    // The failure line stays on screen above the progress line that replaced the blank one.
    auto at = std::find(sink.screen.begin(), sink.screen.end(), "马到成功 has not appended.");
    ASSERT_NE(at, sink.screen.end());
    // The failure line is followed directly by the last progress line, so the refused entry did
    // not hide the job's progress.
    EXPECT_EQ(*(at + 1), "NearWord are transiting ... 蛇鼠一窝 -100%");
    EXPECT_EQ(q("SELECT count(*) FROM near"), "5");

    // Cleared so that the count below sees nothing but the ci job's lines.
    sink.screen.clear();
    auto r = b->transitNow("ci");
    EXPECT_TRUE(r.ok);
    // A refused row is counted but does not make the job fail: of the five ci entries four are
    // stored, and ok stays true.
    EXPECT_EQ(r.refused, 1u);
    EXPECT_TRUE(sink.logged("成功 has not appended.")); // in the log, covered on screen
    EXPECT_EQ(std::count(sink.screen.begin(), sink.screen.end(), "成功 has not appended."), 0);
    EXPECT_EQ(q("SELECT count(*) FROM ci"), "4");
}

TEST_F(BuildTest, PacedJobsHandleOneEntryPerFrameSideBySide) {
    bm::TaskEngine te;
    bm::dict::TaskEngineFrames frames(te);
    auto b = builder();
    std::vector<bool> done;
    b->transit("ci", frames, [&](bm::dict::TransitResult r) { done.push_back(r.ok); });
    b->transit("xhy", frames, [&](bm::dict::TransitResult r) { done.push_back(r.ok); });
    // transit() itself writes no row; the first entry is handled in the first frame.
    EXPECT_EQ(q("SELECT count(*) FROM ci"), "0");
    double now = 0;
    for (int frame = 1; frame <= 3; ++frame) {
        // The time is in milliseconds, advanced by one frame at 60 per second. One update moves
        // both jobs on by one entry.
        te.update(now += 1000.0 / 60);
        EXPECT_EQ(q("SELECT count(*) FROM ci"), std::to_string(frame));
        EXPECT_EQ(q("SELECT count(*) FROM xiehouyu"), std::to_string(frame));
    }
    // Three of five entries make 60%. The xhy job was scheduled second, so its line is the last
    // one in a frame.
    EXPECT_EQ(sink.screen.back(), "XieHouYu are transiting ... 老汉拾粪 -60%");
    // Both jobs have two entries left; the extra frames show that they stop by themselves and
    // report done once.
    for (int frame = 0; frame < 10; ++frame)
        te.update(now += 1000.0 / 60);
    EXPECT_EQ(done, (std::vector<bool>{true, true}));
    // The two counts are strings, so 5 and 5 join to 55; this is not a sum.
    EXPECT_EQ(q("SELECT count(*) FROM ci") + q("SELECT count(*) FROM xiehouyu"), "55");
    EXPECT_EQ(te.size(), 0); // finished jobs leave the table
}

TEST_F(BuildTest, AWordFaultAbortsAndTheUnpacedJobRollsBack) {
    // abs() of the smallest integer is a run-time error that is no constraint violation.
    execSql(db, "CREATE TABLE word(word TEXT NOT NULL UNIQUE, oldword TEXT, strokes INTEGER, pinyin TEXT,"
                " pinyin2 TEXT, pinyin3 TEXT, pinyin4 TEXT, radicals TEXT);"
                "CREATE TRIGGER fault BEFORE INSERT ON word WHEN NEW.word = '马' "
                "BEGIN SELECT abs(-9223372036854775807 - 1); END;");
    auto r = builder()->transitNow("word");
    EXPECT_FALSE(r.ok);
    // The last two log lines name SQLite's error code, 1 being its general error, and the entry
    // that caused it.
    EXPECT_EQ(sink.log.end()[-2], "Word transition abort. errorcode is 1");
    EXPECT_EQ(sink.log.end()[-1], "Error word is 马");
    // The table existed before the build, so 0 means that the rows written ahead of 马 were rolled
    // back.
    EXPECT_EQ(q("SELECT count(*) FROM word"), "0");

    ManualFrames frames;
    std::optional<bool> ok;
    // The Builder is a temporary and is gone before the first frame runs, so the scheduled job has
    // to keep alive whatever it uses.
    builder()->transit("word", frames, [&](bm::dict::TransitResult res) { ok = res.ok; });
    int steps = 0;
    while (!frames.idle())
        frames.frame(), ++steps;
    EXPECT_EQ(ok, false);
    EXPECT_EQ(steps, 7);                            // the seventh entry is 马; nothing after it is handled
    EXPECT_EQ(q("SELECT count(*) FROM word"), "0"); // the six before it are taken back
}

TEST_F(BuildTest, APacedAbortTakesBackOnlyItsOwnWrites) {
    // 的 is already known with a free slot; the job adds a reading to it, then meets the fault.
    writeFile(dir / "word.json", R"([
        {"word":"心","oldword":"心","strokes":4,"pinyin":"xīn","more":"","radicals":"心"},
        {"word":"的","oldword":"的","strokes":8,"pinyin":"dí","more":"","radicals":"白"},
        {"word":"马","oldword":"马","strokes":3,"pinyin":"mǎ","more":"","radicals":"马"}])");
    // This build also creates the word table that the INSERT below needs, and leaves five ci rows
    // that the abort must not touch.
    ASSERT_TRUE(builder()->transitNow("ci").ok);
    // One free slot is an empty string and another is NULL, so the test can tell whether the row
    // comes back exactly as it was.
    execSql(db, "INSERT INTO word(word, pinyin, pinyin2, pinyin3, pinyin4) VALUES ('的', 'de', '', NULL, '');"
                "CREATE TRIGGER fault BEFORE INSERT ON word WHEN NEW.word = '马' "
                "BEGIN SELECT abs(-9223372036854775807 - 1); END;");
    ManualFrames frames;
    builder()->transit("word", frames);
    while (!frames.idle())
        frames.frame();
    // Proves that the reading really was written before the fault, so the unchanged row below is
    // the result of undoing it.
    EXPECT_TRUE(sink.logged("的 added pinyin2 dí"));
    // 心, inserted by the job, is gone, while 的 stays because it was there before. Its pinyin2 is
    // empty again and its pinyin3 is still NULL.
    EXPECT_EQ(q("SELECT group_concat(word || ':' || pinyin || '|' || pinyin2 || '|' || ifnull(pinyin3, "
                "'null'), ' ') "
                "FROM word"),
              "的:de||null");
    EXPECT_EQ(q("SELECT count(*) FROM ci"), "5");
}

TEST_F(BuildTest, BadSourcesFailBeforeAnythingIsWritten) {
    // Names the sub-command, the source file to replace or remove, the expected last log line, and
    // the table that must stay empty.
    struct Case {
        const char* what;
        const char* file;
        const char* content; // nullptr: the file is removed
        const char* failure;
        const char* table;
    };
    // The second ci case and the xhy case begin with a valid entry, so a source has to be checked
    // to its end before the first row is written. The others cover a wrong outer type, a number
    // given as text, a wrong field name, JSON that breaks off, and removed files.
    const Case cases[] = {
        {"ci", "ci.json", R"({"ci":"一心","explanation":"x"})", "Ci database load failed.", "ci"},
        {"ci", "ci.json", R"([{"ci":"一心","explanation":"x"}, {"ci":"马上"}])", "Ci database load failed.",
         "ci"},
        {"xhy", "xiehouyu.json", R"([{"riddle":"a","answer":"b"}, 7])", "XieHouYu database load failed.",
         "xiehouyu"},
        {"word", "word.json",
         R"([{"word":"一","oldword":"一","strokes":"1","pinyin":"yī","more":"","radicals":"一"}])",
         "Word database load failed.", "word"},
        {"near", "nearwords.json", R"([{"name":"一心一意","nearWords":"专心致志"}])",
         "NearWord database load failed.", "near"},
        {"near", "nearwords.json", "[{\"name\":", "NearWord database load failed.", "near"},
        {"idiom", "idiom.json", nullptr, "Idiom database load failed.", "idiom"},
        {"idiom", "idiom.db", nullptr, "Idiom database load failed.", "idiom"},
        {"idiom2", "idiom.db", nullptr, "Idiom2 database load failed.", "idiom"},
    };
    for (const auto& c : cases) {
        // A directory of its own per case, so neither a damaged source nor written rows reach the
        // next one.
        TempDir d;
        copySources(d);
        if (c.content)
            writeFile(d / c.file, c.content);
        else
            fs::remove(d.path / c.file);
        RecordingSink s;
        Builder b({d / "db.db", d.path.string(), [](std::string_view) {}}, s);
        ManualFrames frames;
        std::optional<bool> ok;
        b.transit(c.what, frames, [&](bm::dict::TransitResult r) { ok = r.ok; });
        EXPECT_EQ(s.log.back(), c.failure) << c.what << " " << c.file;
        // The result is reported before transit() returns: no frame has run, and none is
        // scheduled.
        EXPECT_EQ(ok, false);
        EXPECT_TRUE(frames.jobs.empty());
        EXPECT_FALSE(b.transitNow(c.what).ok);
        // The query needs the table to exist, so the tables are created even when the source turns
        // out to be bad.
        EXPECT_EQ(scalar(d / "db.db", std::string("SELECT count(*) FROM ") + c.table), "0") << c.what;
    }
}

TEST_F(BuildTest, ScrambledSourcesAndAGivenReaderAreRead) {
    // The byte order mark is put inside the scrambled data, so it appears after unscrambling and
    // has to be dropped then, before the JSON is parsed.
    writeFile(dir / "ci.json", bm::enc::scrambleFile("\xEF\xBB\xBF" + readFile(dir / "ci.json")));
    EXPECT_TRUE(builder()->transitNow("ci").ok);
    EXPECT_EQ(q("SELECT count(*) FROM ci"), "5");

    // Collects the names the Builder asks for. The directory still holds a real xiehouyu.json, so
    // finding ra in the table shows that the given reader was used in place of the disk.
    std::vector<std::string> asked;
    Builder b({db,
               dir.path.string(),
               {},
               [&](std::string_view file) -> std::optional<std::string> {
                   asked.emplace_back(file);
                   return std::string(R"([{"riddle":"r","answer":"a"}])");
               }},
              sink);
    EXPECT_TRUE(b.transitNow("xhy").ok);
    EXPECT_EQ(asked, std::vector<std::string>{"xiehouyu.json"});
    EXPECT_EQ(q("SELECT riddle || answer FROM xiehouyu"), "ra");
}

TEST_F(BuildTest, AnUnusableDictionaryAbortsTheTransit) {
    const std::vector<std::string> failed = {"Connecting sqlite db...", "Sqlite DB connect failed.",
                                             "Transit abort."};
    // Returns the complete log, so the comparisons also prove that nothing is printed after the
    // abort.
    auto run = [&](const std::string& path) {
        RecordingSink s;
        Builder b({path, dir.path.string(), {}}, s);
        EXPECT_FALSE(b.transitNow("ci").ok) << path;
        return s.log;
    };
    writeFile(dir / "damaged.db", std::string(4096, 'x'));
    EXPECT_EQ(run(dir / "damaged.db"), failed);
    // The refused file must be left byte for byte as it was, not replaced by a new dictionary.
    EXPECT_EQ(readFile(dir / "damaged.db"), std::string(4096, 'x'));
    // The parent directory does not exist, so SQLite cannot create the file.
    EXPECT_EQ(run(dir / "missing/db.db"), failed);

    // Makes a good dictionary first, so the missing write permission is the one thing wrong with
    // it.
    ASSERT_TRUE(builder()->transitNow("ci").ok);
    ::chmod(db.c_str(), 0444);
    if (::access(db.c_str(), W_OK) != 0) { // root can write regardless
        EXPECT_EQ(run(db), failed);
    }
    ::chmod(db.c_str(), 0644);
}

TEST_F(BuildTest, AnEmptySourceSchedulesNoFrame) {
    writeFile(dir / "ci.json", "[]");
    ManualFrames frames;
    std::optional<bool> ok;
    builder()->transit("ci", frames, [&](bm::dict::TransitResult r) { ok = r.ok; });
    EXPECT_TRUE(frames.jobs.empty()); // a task of loop 0 would still run one period
    // With no frame to wait for, the callback has run by the time transit() returns, and an empty
    // source counts as success.
    EXPECT_EQ(ok, true);
    // The heading is the last line; without entries no percentage is worked out.
    EXPECT_EQ(sink.log.back(), "Ci are transiting ...");
}

TEST_F(BuildTest, AnotherWordPrintsOnlyTheConnectionLines) {
    ManualFrames frames;
    // words is not a sub-command, word is. The dictionary is still opened, but no job and no error
    // line follow.
    builder()->transit("words", frames);
    EXPECT_EQ(sink.log, (std::vector<std::string>{"Connecting sqlite db...", "Sqlite DB connected"}));
    EXPECT_TRUE(frames.jobs.empty());
}

} // namespace
