/*
 * Checks what the logger prints and what it appends to its files, depending on the switches in the
 * configuration. Each Log gets a fixed clock, so timestamps can be compared as whole texts, and a
 * Capture collects the console output of the calls under test. Log files are looked up in the
 * Documents directory of a temporary tree. Several tests depend on the position of the calling
 * source line, so take care when inserting lines there.
 */
#include <gtest/gtest.h>

#include "platform/core/console.h"
#include "src/common/frame/log.h"
#include "tests/common/frame/frame_fixture.h"

namespace bm {
namespace {

using testing::TempTree;

// 2022-12-20 17:30:00 UTC
constexpr std::int64_t kNow = 1671557400;

class LogTest : public ::testing::Test {
  protected:
    // Log times are written as local time, so the zone must be fixed before a Log is created, or
    // the expected dates would vary by machine.
    void SetUp() override { setenv("TZ", "UTC", 1), tzset(); }
    TempTree tree;
};

TEST_F(LogTest, DebugLineHasSixTabSeparatedFields) {
    auto cfg = testing::makeCfg({});
    Log log(*cfg, tree.fs(), "Linux", [] { return kNow; });
    console::Capture cap;
    log.debug("x");
    log.debug(1.5, true, Value(), "t", 3);
    // Fields that were not passed are printed as nil, so the five arguments of the second call
    // leave one nil at the end.
    EXPECT_EQ(cap.text(), "*debug*\tx\tnil\tnil\tnil\tnil\tnil\n*debug*\t1.5\ttrue\tnil\tt\t3\tnil\n");
    EXPECT_FALSE(std::filesystem::exists(tree.docPath("debug.log")));
}

TEST_F(LogTest, StartupResetOnlyWithDebugAndAnOutput) {
    struct Case {
        const char* debug;
        const char* print;
        const char* file;
        bool reset;
    };
    // The old file is replaced only if debug is on together with printing or file output. Rows one
    // and two each miss one half of that condition and keep the old line.
    for (auto c : {Case{"true", "false", "false", false}, Case{"false", "true", "true", false},
                   Case{"true", "true", "false", true}, Case{"true", "false", "true", true}}) {
        TempTree t;
        TempTree::put(t.docPath("debug.log"), "old line\r\n");
        auto cfg = testing::makeCfg({{"debug", c.debug}, {"debugprint", c.print}, {"debuglog", c.file}});
        Log log(*cfg, t.fs(), "Linux", [] { return kNow; });
        auto content = files::readFile(t.docPath("debug.log"));
        EXPECT_EQ(*content, c.reset ? "logstart:Tue Dec 20 17:30:00 2022\r\n" : "old line\r\n")
            << c.debug << c.print << c.file;
    }
}

TEST_F(LogTest, ErrorMessageTextAndSwitches) {
    // Nils at the end are dropped, but one between values is written out to keep the columns in
    // place. Each field is followed by a tab.
    EXPECT_EQ(Log::errorMessage({"x", Value(), Value()}), "x\t");
    EXPECT_EQ(Log::errorMessage({"a", Value(), "c"}), "a\tnil\tc\t");
    EXPECT_EQ(Log::errorMessage({}), "");

    auto quiet = testing::makeCfg({{"errorprint", "false"}, {"errorlog", "false"}});
    Log silent(*quiet, tree.fs(), "Linux", [] { return kNow; });
    console::Capture cap;
    silent.error("nothing");
    EXPECT_EQ(cap.text(), "");
    EXPECT_FALSE(std::filesystem::exists(tree.docPath("error.log")));
}

TEST_F(LogTest, ErrorPrintsSourceNameOnceAndAppendsToFile) {
    auto cfg = testing::makeCfg({{"errorprint", "true"}, {"errorlog", "true"}});
    Log log(*cfg, tree.fs(), "Linux", [] { return kNow; });
    console::Capture cap;
    // __LINE__ + 1 must name the line of the error() call, so nothing may come between the two.
    int line1 = __LINE__ + 1;
    log.error("first", 2);
    int line2 = __LINE__ + 1;
    log.error("second");
    std::string l1 = std::to_string(line1), l2 = std::to_string(line2);
    // The console shows the source name once for both calls. The file lines below carry a time
    // instead of the name and end in CRLF.
    EXPECT_EQ(cap.text(), "\nlog_test.cpp\nLine" + l1 + ": first\t2\t\nLine" + l2 + ": second\t\n");
    auto content = files::readFile(tree.docPath("error.log"));
    ASSERT_TRUE(content);
    EXPECT_EQ(*content, "Tue Dec 20 17:30:00 2022 Line:" + l1 + ": first\t2\t\r\n" +
                            "Tue Dec 20 17:30:00 2022 Line:" + l2 + ": second\t\r\n");
}

TEST_F(LogTest, UnopenableErrorLogDropsTheLineQuietly) {
    // A directory with the log's own name makes opening it fail, even for a privileged user.
    std::filesystem::create_directories(tree.docPath("error.log") / "in-the-way");
    auto cfg = testing::makeCfg({{"errorprint", "false"}, {"errorlog", "true"}});
    Log log(*cfg, tree.fs(), "Linux", [] { return kNow; });
    console::Capture cap;
    log.error("lost");
    EXPECT_EQ(cap.text(), "");
    EXPECT_TRUE(std::filesystem::is_directory(tree.docPath("error.log")));
}

TEST_F(LogTest, TableArgumentIsRenderedThreeLevelsDeep) {
    auto cfg = testing::makeCfg({{"errorprint", "true"}});
    Log log(*cfg, tree.fs(), "Linux", [] { return kNow; });
    auto t = Table::make();
    t->set("k", "v");
    console::Capture cap;
    log.error("t", t);
    EXPECT_TRUE(cap.contains(": t\t" + Log::_table2str(t, 3) + "\t")) << cap.text();
}

// Defined at the end of the file after a #line directive. The call must stay on the fourth line
// after that directive, because the test below expects "Line4"; even an added comment there would
// break it.
void errorFromOtherFile(Log& log);

TEST_F(LogTest, SourceChangeIsAnnouncedAgain) {
    auto cfg = testing::makeCfg({{"errorprint", "true"}});
    Log log(*cfg, tree.fs(), "Linux", [] { return kNow; });
    console::Capture cap;
    log.error("a");
    errorFromOtherFile(log);
    log.error("b");
    std::string t = cap.text();
    // rfind with position 0 only matches at the start, so this is a prefix check.
    EXPECT_EQ(t.rfind("\nlog_test.cpp\nLine", 0), 0u) << t;
    EXPECT_NE(t.find("\n\nother.cpp\nLine4: other\t\n\nlog_test.cpp\nLine"), std::string::npos) << t;
    EXPECT_FALSE(std::filesystem::exists(tree.docPath("error.log")));
}

TEST(Table2Str, DepthLimitAndCycles) {
    auto c = Table::make();
    c->set("c", 1);
    auto b = Table::make();
    b->set("b", c);
    auto a = Table::make();
    a->set("a", b);
    std::string out = Log::_table2str(a, 3);
    // Each level is indented to line up under its parent's value. With a limit of 3 the innermost
    // table still shows its identity, but its content is replaced by a notice.
    std::string expected = a->identity() + " {\n" + "  [a] => " + b->identity() + " {\n" +
                           "           [b] => " + c->identity() + " {\n" + "           more than 3 level\n" +
                           "                  }\n" + "         }\n" + "}\n\n";
    EXPECT_EQ(out, expected);
    EXPECT_NE(Log::_table2str(a).find("[c] => 1\n"), std::string::npos); // no limit

    auto self = Table::make();
    // A table already being printed appears as an asterisk and its identity, which ends the
    // recursion.
    self->set("me", self);
    self->set("s", "text");
    std::string cyc = Log::_table2str(self, 3);
    EXPECT_NE(cyc.find("*" + self->identity() + "\n"), std::string::npos) << cyc;
    EXPECT_NE(cyc.find("[s] => \"text\""), std::string::npos) << cyc;
    // The table owns itself through this entry and would not be freed otherwise.
    self->set("me", Value());

    EXPECT_EQ(Log::_table2str(5), "  5\n\n");
}

TEST(LogSplit, KeepsEmptyFields) {
    // A separator at the end yields a last empty field.
    EXPECT_EQ(Log::Split("a//b/", "/"), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(Log::Split("c:\\x\\y.cpp", "\\").back(), "y.cpp");
}

} // namespace
} // namespace bm

// Attributed to another source file, line 4, as if a second module called error().
#line 1 "src/other.cpp"
namespace bm {
namespace {
void errorFromOtherFile(Log& log) {
    log.error("other");
}
} // namespace
} // namespace bm
