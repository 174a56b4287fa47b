// The brindlemoor-dict tool end to end: build, question and stats on fixture sources.
#include <sys/wait.h>

#include <cstdio>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/game/dict/dict_text.h"
#include "tests/game/dict/dict_fixture.h"

namespace {

using namespace dict_test;

// Drives the command-line tool as a separate process and judges it by its exit code, its printed
// lines and the files it leaves. Before each test the fixture copies the sources into a fresh
// folder and builds a dictionary there, so a test may damage its own sources without affecting the
// others. The tests then call one shell helper that returns the exit code together with the output
// split into lines.
const std::string kTool = std::string(BM_TEST_BINARY_DIR) + "/brindlemoor-dict";

struct Run {
    int code;
    std::vector<std::string> lines;
};

// Reads the output to its end before pclose collects the exit status. Stderr is merged into
// stdout, so error messages land in `lines` too. A code of -1 means that the pipe could not be
// opened or the process did not exit normally, for example when a signal ended it. Text after the
// last newline is not kept.
Run run(const std::string& args) {
    Run r;
    FILE* p = ::popen((kTool + " " + args + " 2>&1").c_str(), "r");
    if (!p) return {-1, {}};
    std::string line;
    // An int keeps EOF distinct from the byte 0xFF.
    for (int c; (c = std::fgetc(p)) != EOF;) {
        if (c == '\n') {
            r.lines.push_back(line);
            line.clear();
        } else {
            line += char(c);
        }
    }
    int status = ::pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

struct CliTest : ::testing::Test {
    TempDir dir;
    // Must stay declared after `dir`, which its initializer uses.
    std::string db = dir / "out.db";
    void SetUp() override {
        copySources(dir);
        auto b = run("build --src " + dir.path.string() + " --out " + db);
        ASSERT_EQ(b.code, 0) << (b.lines.empty() ? "" : b.lines.back());
    }
};

TEST_F(CliTest, StatsCountEveryTableAndTheAskableIdioms) {
    auto s = run("stats --db " + db);
    ASSERT_EQ(s.code, 0);
    EXPECT_EQ(s.lines, (std::vector<std::string>{"word\t33", "ci\t5", "xiehouyu\t5", "idiom\t8", "near\t7",
                                                 "askable idioms\t4", "askable sayings\t3"}));
}

TEST_F(CliTest, QuestionsPrintOneJsonObjectPerLine) {
    auto q = run("question --db " + db + " --blanks 2 --options 6 --count 5 --seed 9");
    ASSERT_EQ(q.code, 0);
    ASSERT_EQ(q.lines.size(), 5u);
    for (const auto& line : q.lines) {
        auto j = nlohmann::json::parse(line);
        auto chars = bm::dict::utf8Chars(j["word"].get<std::string>());
        auto letters = j["letters"].get<std::vector<std::string>>();
        auto blank = j["blank"].get<std::vector<bool>>();
        EXPECT_EQ(letters.size(), 6u);
        // Fatal on a mismatch, because the loop below indexes `chars` by positions of `blank`.
        ASSERT_EQ(blank.size(), chars.size());
        EXPECT_EQ(std::count(blank.begin(), blank.end(), true), 2);
        for (std::size_t i = 0; i < blank.size(); ++i)
            if (blank[i]) {
                EXPECT_NE(std::find(letters.begin(), letters.end(), chars[i]), letters.end()) << line;
            }
        EXPECT_FALSE(j.contains("riddle"));
    }
    // The same seed and arguments must reproduce the same lines in a new process.
    EXPECT_EQ(run("question --db " + db + " --blanks 2 --options 6 --count 5 --seed 9").lines, q.lines);

    auto x = run("question --db " + db + " --xhy --count 3");
    ASSERT_EQ(x.code, 0);
    for (const auto& line : x.lines)
        EXPECT_FALSE(nlohmann::json::parse(line)["riddle"].get<std::string>().empty());
}

TEST_F(CliTest, FailuresExitNonZeroAndKeepTheOldDictionary) {
    const std::string before = readFile(db);
    writeFile(dir / "nearwords.json", R"({"name":"x"})");
    auto b = run("build --src " + dir.path.string() + " --out " + db);
    EXPECT_EQ(b.code, 1);
    EXPECT_NE(std::find(b.lines.begin(), b.lines.end(), "NearWord database load failed."), b.lines.end());
    EXPECT_EQ(readFile(db), before);
    // Five JSON sources, idiom.db and out.db make 7; overwriting nearwords.json adds no entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 7); // no leftovers

    const std::pair<const char*, int> bad[] = {
        {"question --blanks 5", 2}, {"question --options 0", 2}, {"question --blanks 3 --options 2", 2},
        {"question --count x", 2},  {"frobnicate", 2},           {"stats --db /nonexistent/db.db", 1},
    };
    // The cases expecting 2 get the valid database appended, so only the arguments can be at
    // fault.
    for (auto [args, code] : bad)
        EXPECT_EQ(run(std::string(args) + (code == 2 ? " --db " + db : "")).code, code) << args;
    TempDir empty;
    // The tables exist but hold no rows, so there is no idiom to ask.
    execSql(empty / "db.db", "CREATE TABLE word(word, strokes, radicals, pinyin, pinyin2, pinyin3, pinyin4);"
                             "CREATE TABLE idiom(word, pinyin, well); CREATE TABLE near(word, near);"
                             "CREATE TABLE xiehouyu(riddle, answer); CREATE TABLE ci(ci, explanation);");
    EXPECT_EQ(run("question --db " + (empty / "db.db")).code, 1);
}

} // namespace
