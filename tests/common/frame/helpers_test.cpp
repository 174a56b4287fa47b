/*
 * Pins down the edge cases of the value type, string splitting, file and platform checks, the
 * key:value text format, and the helpers for characters, numerals, durations, lists and colours.
 * Many cases are rows of a table run through one loop, so a new edge case is usually one more row.
 * The tests build their own inputs and share no state, and only the file test needs a TempTree and
 * a configuration. Expected texts are exact, down to trailing blanks.
 */
#include <gtest/gtest.h>

#include "platform/core/console.h"
#include "platform/core/random.h"
#include "src/common/frame/tinyutils.h"
#include "src/common/frame/value.h"
#include "src/common/sprites/sptools.h"
#include "tests/common/frame/frame_fixture.h"

namespace bm {
namespace {

using V = std::vector<std::string>;

TEST(Value, NumberTextAndReading) {
    struct Case {
        double n;
        const char* text;
    };
    // Numbers are written with 14 significant digits. That hides the rounding error of 0.1 + 0.2,
    // and turns the 15-digit 123456789012345 into exponent form with its last digit lost.
    for (auto [n, text] : {Case{3, "3"},
                           {2.5, "2.5"},
                           {-0.125, "-0.125"},
                           {1e15, "1e+15"},
                           {0.1 + 0.2, "0.3"},
                           {123456789012345.0, "1.2345678901234e+14"},
                           {1e100, "1e+100"}})
        EXPECT_EQ(numberToText(n), text);
    struct Read {
        const char* text;
        std::optional<double> n;
    };
    // The whole text has to be a number, though blanks around it are allowed. A leading zero does
    // not mean octal, so "007" is 7, while 0x with an optional sign is hexadecimal: "-0X1f" is
    // -31. The words inf and nan are refused, although strtod would take them.
    for (const auto& [text, n] : {Read{"007", 7.0},
                                  {"0x10", 16.0},
                                  {"-0X1f", -31.0},
                                  {"1e3", 1000.0},
                                  {" 12 ", 12.0},
                                  {"1.5", 1.5},
                                  {".5", 0.5},
                                  {"5.", 5.0},
                                  {"+2", 2.0},
                                  {"abc", {}},
                                  {"", {}},
                                  {"0x", {}},
                                  {"1e", {}},
                                  {"1 2", {}},
                                  {"inf", {}},
                                  {"nan", {}},
                                  {"12abc", {}}})
        EXPECT_EQ(readNumber(text), n) << text;
}

TEST(Value, TableKeepsListWithoutHoles) {
    Table t;
    // Position 1 is still empty, so this entry cannot be part of the list yet.
    t.set(2, "b");
    t.set(1, "a"); // fills position 1 and pulls 2 into the list
    t.set("k", true);
    EXPECT_EQ(t.length(), 2u);
    EXPECT_EQ(t.get(2), Value("b"));
    // Storing nil removes the entry. The list then has no position 1, so its length drops to 0,
    // yet key 2 stays readable and size() still counts it together with "k".
    t.set(1, Value());
    EXPECT_EQ(t.length(), 0u);
    EXPECT_EQ(t.get(2), Value("b"));
    EXPECT_TRUE(t.get(1).isNil());
    EXPECT_EQ(t.size(), 2u);
    // Values of different types are unequal even when their text is the same, and two tables are
    // equal only if they are the same object.
    EXPECT_NE(Value(1), Value("1"));
    EXPECT_NE(Value(Table::make()), Value(Table::make()));
}

TEST(SplitString, Fields) {
    struct Case {
        const char* text;
        const char* sep;
        int max;
        V out;
    };
    // A max of zero or less means no limit. A positive max drops the remainder instead of joining
    // it to the last field: "a|b|c" with 2 gives a and b. An empty separator splits into
    // characters, neighbouring or trailing separators give empty fields, and blanks inside fields
    // are kept. Blank or empty text gives no fields at all.
    for (const auto& c :
         {Case{" ", ",", 0, {}}, Case{"", "|", 0, {}}, Case{"a b", " ", 0, {"a", "b"}},
          Case{"abc", "", 0, {"a", "b", "c"}}, Case{"abc", "", 2, {"a", "b"}}, Case{"abc", "|", 0, {"abc"}},
          Case{"a||b", "|", 0, {"a", "", "b"}}, Case{"a|b|", "|", 0, {"a", "b", ""}},
          Case{"|a", "|", 0, {"", "a"}}, Case{"a|b|c", "|", 2, {"a", "b"}}, Case{"a|b", "|", 2, {"a", "b"}},
          Case{"a|b|c", "|", 0, {"a", "b", "c"}}, Case{"a|b|c", "|", -1, {"a", "b", "c"}},
          Case{"x<>y<>", "<>", 0, {"x", "y", ""}}, Case{" a : b ", ":", 0, {" a ", " b "}}})
        EXPECT_EQ(SpTools::splitString(c.text, c.sep, c.max), c.out)
            << c.text << " / " << c.sep << " / " << c.max;
}

TEST(SpTools, PrefixesAndFileNames) {
    EXPECT_EQ(SpTools::getSuffix("u_a", "u_"), "a");
    EXPECT_EQ(SpTools::getSuffix("btn_ok", "btn_"), "ok");
    // A prefix that does not match gives an empty text, not the unchanged input.
    EXPECT_EQ(SpTools::getSuffix("ab", "xyz"), "");
    EXPECT_TRUE(SpTools::beginWith("x", ""));
    using P = std::optional<std::pair<std::string, std::string>>;
    // A trailing slash is ignored, so the last directory counts as the name. A name without a
    // slash gives no pair, which differs from "/a", where the directory part is empty.
    EXPECT_EQ(SpTools::splitFileName("res/ui/"), (P{{"res", "ui"}}));
    EXPECT_EQ(SpTools::splitFileName("res/ui/a.tui"), (P{{"res/ui", "a.tui"}}));
    EXPECT_EQ(SpTools::splitFileName("/a"), (P{{"", "a"}}));
    EXPECT_EQ(SpTools::splitFileName("a.tui"), P{});
}

TEST(SpTools, FilesAndPlatformTests) {
    testing::TempTree t;
    // Starts with a UTF-8 byte order mark, which the loader has to skip before parsing.
    t.putResource("res/a.jsn", "\xEF\xBB\xBF{\"x\":1}");
    auto cfg = testing::makeCfg({{"simulatorpretendios", "true"}});
    SpTools sp(t.fs(), *cfg, "Linux", true);
    EXPECT_TRUE(sp.fileExists("res/a.jsn"));
    EXPECT_FALSE(sp.fileExists("res/none.jsn"));
    EXPECT_FALSE(sp.fileExists("res"));
    EXPECT_THROW(sp.fileExists(""), std::invalid_argument);
    EXPECT_EQ(sp.loadJsnfromFile("res/a.jsn")->at("x"), 1);
    t.putResource("res/bad.jsn", "{\"x\":");
    {
        // Capture is scoped to this block so that its text holds only the messages of this one
        // call.
        console::Capture cap;
        EXPECT_FALSE(sp.loadJsnfromFile("res/bad.jsn"));
        EXPECT_TRUE(cap.contains("res/bad.jsn: not valid JSON")) << cap.text();
    }
    {
        console::Capture cap;
        EXPECT_FALSE(sp.loadStringfromFile("res/none.jsn"));
        EXPECT_TRUE(cap.contains("No such file")) << cap.text();
    }
    EXPECT_TRUE(sp.copyFile("res/a.jsn", files::Dir::Resource, "copy.jsn", files::Dir::Caches));
    EXPECT_EQ(t.fs().read("copy.jsn", files::Dir::Caches), t.fs().read("res/a.jsn", files::Dir::Resource));
    // The target gets content beforehand to show that a copy with a missing source fails without
    // emptying or replacing it.
    t.fs().write("keep.jsn", files::Dir::Caches, "old");
    EXPECT_FALSE(sp.copyFile("res/none.jsn", files::Dir::Resource, "keep.jsn", files::Dir::Caches));
    EXPECT_EQ(t.fs().read("keep.jsn", files::Dir::Caches), "old");

    EXPECT_TRUE(sp.isiOS()); // pretending in the desktop environment
    // The setting alone is not enough: with the last constructor argument false, the same
    // configuration no longer pretends.
    EXPECT_FALSE(SpTools(t.fs(), *cfg, "Linux", false).isiOS());
    EXPECT_TRUE(SpTools(t.fs(), *cfg, "iOS", false).isiOS());
    // The two checks look for different platform names: "iOS" satisfies isiOS() but not isApple(),
    // which accepts "iPhone OS".
    EXPECT_FALSE(SpTools(t.fs(), *cfg, "iOS", false).isApple());
    EXPECT_TRUE(SpTools(t.fs(), *cfg, "iPhone OS", false).isApple());
    EXPECT_TRUE(SpTools(t.fs(), *cfg, "Android", false).isAndroid());
}

TEST(TableString, ParseTypesAndShapes) {
    // Covers one pair of each type, a field without a colon, which goes to the list part, and a
    // trailing separator, which adds nothing. The blanks around true are trimmed before its type
    // is decided.
    auto t = TinyUtils::parseTable("a:1|b: true |c:x y|solo|");
    EXPECT_EQ(t->get("a"), Value(1));
    EXPECT_EQ(t->get("b"), Value(true));
    EXPECT_EQ(t->get("c"), Value("x y"));
    EXPECT_EQ(t->list, std::vector<Value>{Value("solo")});

    struct Case {
        const char* text;
        Value key;
        Value value;
    };
    // Text after a second colon is dropped, so "a:b:c" gives a = b, and a repeated key keeps its
    // last value. Number and boolean texts become typed values, the latter in either case. The
    // "3:x" row looks up the absent key 7 and expects nil.
    for (const auto& c :
         {Case{":", "", ""}, Case{"a:", "a", ""}, Case{"a:b:c", "a", "b"}, Case{"x:007", "x", 7},
          Case{"x:0x10", "x", 16}, Case{"x:1e3", "x", 1000}, Case{"x:TRUE", "x", true},
          Case{"x:False", "x", false}, Case{"3:x", 7, Value()}, Case{"x:1|x:2", "x", 2}}) {
        auto p = TinyUtils::parseTable(c.text);
        EXPECT_EQ(p->get(c.key), c.value) << c.text;
    }
    // A numeric key is stored as a number, so it is found with 3.
    EXPECT_EQ(TinyUtils::parseTable("3:x")->get(3), Value("x"));
    EXPECT_EQ(TinyUtils::parseTable("TRUE")->list, std::vector<Value>{Value(true)});
    EXPECT_TRUE(TinyUtils::parseTable("")->empty());
    EXPECT_TRUE(TinyUtils::parseTable("|| | |")->empty());
}

TEST(TableString, EncodeRoundTrips) {
    EXPECT_EQ(TinyUtils::table2Str(Table::make()), "");
    EXPECT_EQ(TinyUtils::table2Str("not a table"), "");
    auto t = Table::make();
    t->set("a", 1);
    t->set("b", true);
    t->set("c", 2.5);
    t->set("d", "txt");
    std::string s = TinyUtils::table2Str(t);
    auto back = TinyUtils::parseTable(s);
    // Comparing values also compares types, so 1, true and 2.5 must not come back as texts.
    for (const char* k : {"a", "b", "c", "d"})
        EXPECT_EQ(back->get(k), t->get(k)) << s;
    EXPECT_EQ(back->size(), 4u);
}

TEST(TinyUtils, Truth) {
    struct Case {
        Value v;
        bool truth;
    };
    auto full = Table::make();
    full->push(0);
    // Numbers are true only above zero, so -1 is false. A text is true unless empty, which makes
    // "0" true, and a table is true once it holds something, even a 0.
    for (const auto& [v, truth] : {Case{1, true}, Case{0, false}, Case{-1, false}, Case{true, true},
                                   Case{false, false}, Case{"", false}, Case{"0", true},
                                   Case{Table::make(), false}, Case{full, true}, Case{Value(), false}})
        EXPECT_EQ(TinyUtils::test(v), truth) << v.toText();
}

TEST(TinyUtils, Utf8Characters) {
    EXPECT_EQ(TinyUtils::utf8_str2Tab("一尘不染"), (V{"一", "尘", "不", "染"}));
    // The byte FF cannot occur in UTF-8. It is dropped and the characters on both sides survive.
    EXPECT_EQ(TinyUtils::utf8_str2Tab("一\xFF尘"), (V{"一", "尘"}));
    // A stray continuation byte and three bytes that cannot start a character are all skipped. The
    // literal is split because the hex escape \xF5 would otherwise swallow the following letter a.
    EXPECT_EQ(TinyUtils::utf8_str2Tab("\x80\xC0\xC1\xF5"
                                      "a\xC3\xA9"),
              (V{"a", "\xC3\xA9"}));
    EXPECT_EQ(TinyUtils::utf8_str2Tab(""), V{});
    EXPECT_TRUE(TinyUtils::utf8_compare("冰清玉洁", "冰清玉洁"));
    EXPECT_FALSE(TinyUtils::utf8_compare("冰清玉洁", "玉洁冰清"));
    EXPECT_FALSE(TinyUtils::utf8_compare("冰清", "冰清玉"));
}

TEST(TinyUtils, ChineseNumerals) {
    struct Case {
        long long n;
        const char* text;
    };
    // Ten keeps its leading one (一十). Zeros between digits are read as a single 零, however many
    // there are, as in 1000001, while trailing zeros are silent, as in 110. Digits are grouped by
    // four, so 100000 is ten 万.
    for (auto [n, text] : {Case{1, "一"},
                           {10, "一十"},
                           {11, "一十一"},
                           {20, "二十"},
                           {101, "一百零一"},
                           {110, "一百一十"},
                           {1010, "一千零一十"},
                           {10000, "一万"},
                           {10001, "一万零一"},
                           {100000, "一十万"},
                           {1000001, "一百万零一"},
                           {12345, "一万二千三百四十五"},
                           {100010000, "一亿零一万"}})
        EXPECT_EQ(TinyUtils::convert_arab_to_chinese(n), text) << n;
    EXPECT_EQ(TinyUtils::convert_arab_to_chinese("12"), "一十二");
    // sixteen digits given as text stay exact, beyond what a double holds
    EXPECT_EQ(TinyUtils::convert_arab_to_chinese("9999999999999999"),
              "九千九百九十九兆九千九百九十九亿九千九百九十九万九千九百九十九");
    // This is 2^53 + 1, the first whole number a double cannot represent. Converting the text to a
    // double on the way would end in 992.
    EXPECT_EQ(TinyUtils::convert_arab_to_chinese("9007199254740993"),
              "九千零七兆一千九百九十二亿五千四百七十四万零九百九十三");
    for (const Value& bad : {Value("x"), Value(), Value(true)}) {
        try {
            TinyUtils::convert_arab_to_chinese(bad);
            // Reached only when the call did not throw.
            ADD_FAILURE() << bad.toText();
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "传入参数非正确number类型！");
        }
    }
}

TEST(TinyUtils, TimeText) {
    struct Case {
        double s;
        const char* text;
    };
    // 90061 is 86400 + 3600 + 60 + 1, one of each unit. Units that are zero are left out, so 3600
    // is just "1h" and 0 is empty. The blank belongs to the day unit "d ", which is why a full day
    // ends in one. Fractions are cut, not rounded: 59.5 gives "59s".
    for (auto [s, text] : {Case{1799, "29m59s"},
                           {3600, "1h"},
                           {90061, "1d 1h1m1s"},
                           {59.5, "59s"},
                           {0, ""},
                           {86400, "1d "},
                           {-5, ""}})
        EXPECT_EQ(TinyUtils::getTimeStringBySec(s), text) << s;
    EXPECT_EQ(TinyUtils::getTimeStringBySec(90061, "d ", "h", "m", "秒"), "1d 1h1m1秒");
    // Replacing only the day unit also removes its blank; the other units keep their defaults.
    EXPECT_EQ(TinyUtils::getTimeStringBySec(90061, "天"), "1天1h1m1s");
    // Days past the 64-bit range are clamped, not cast.
    EXPECT_TRUE(TinyUtils::getTimeStringBySec(1e300).starts_with("9223372036854775807d "));
}

TEST(TinyUtils, ListsAndCopies) {
    auto list = Table::make();
    for (int i = 1; i <= 20; ++i)
        list->push(i);
    EXPECT_TRUE(TinyUtils::isExistsInTable(*list, 5));
    EXPECT_FALSE(TinyUtils::isExistsInTable(*list, "5"));
    // A fixed seed makes the shuffle repeatable, so the check that something moved cannot fail by
    // chance from run to run.
    Random random(42);
    TinyUtils::randTable(*list, random);
    // Sorting a copy shows that the shuffle lost and doubled nothing, and leaves the shuffled
    // order in place for the check below.
    std::vector<Value> sorted = list->list;
    std::sort(sorted.begin(), sorted.end(),
              [](const Value& a, const Value& b) { return a.asNumber() < b.asNumber(); });
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ(sorted[i - 1], Value(i));
    bool moved = false;
    for (int i = 1; i <= 20; ++i)
        moved |= !(list->list[i - 1] == Value(i));
    EXPECT_TRUE(moved);

    auto inner = Table::make();
    inner->set("c", 1);
    auto outer = Table::make();
    outer->set("a", inner);
    // The table contains itself, so a copy that did not remember the tables it had already visited
    // would recurse without end.
    outer->set("self", outer);
    Value copy = TinyUtils::tableCopy(outer);
    // Changed after copying: the copy still reads 1, so nested tables are copied too and not
    // shared.
    inner->set("c", 2);
    const auto& c = copy.asTable();
    EXPECT_NE(c.get(), outer.get());
    EXPECT_EQ(c->get("a").asTable()->get("c"), Value(1));
    // The cycle is rebuilt inside the copy and does not point back to the original.
    EXPECT_EQ(c->get("self").asTable().get(), c.get());
    outer->set("self", Value()); // break the cycles so both are freed
    c->set("self", Value());
    EXPECT_TRUE(TinyUtils::tableCopy(Value()).isNil());

    auto rgba = TinyUtils::convColor(255, 0, 51);
    EXPECT_DOUBLE_EQ(*rgba[0], 1.0);
    // Channels are scaled from 0..255 to 0..1, and 51 / 255 is 0.2. An alpha that was not given
    // stays unset.
    EXPECT_DOUBLE_EQ(*rgba[2], 0.2);
    EXPECT_FALSE(rgba[3].has_value());
}

} // namespace
} // namespace bm
