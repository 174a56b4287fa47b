// Syllable tables, tone variants and the text rules of the dictionary build.
#include <gtest/gtest.h>

#include "src/common/resources/mgr_pinyin.h"
#include "src/game/dict/dict_text.h"

namespace {

using namespace bm::mgr_pinyin;

// Pins down the syllable tables, the conversions between marked and plain pinyin, and the small
// text helpers of the dictionary build. The first test checks that the two tables, syllables by
// first letter and tone positions by the same letter, run in parallel; the lookups tested after it
// return a syllable with its tone position, or its four marked variants. The remaining tests feed
// literal text, some of it as raw UTF-8 bytes, to the helpers and compare exact results.
TEST(Pinyin, TablesHoldEverySyllableWithItsToneVowel) {
    std::size_t count = 0;
    for (const auto& [letter, list] : PINYIN()) {
        ASSERT_EQ(list.size(), PINYIN_TUNE().at(letter).size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i][0], letter);
            // Tone positions count from 1, so "bian" with position 3 has its tone vowel at index
            // 2, the 'a'.
            const char tone = list[i][std::size_t(PINYIN_TUNE().at(letter)[i] - 1)];
            EXPECT_NE(std::string("aeiouv").find(tone), std::string::npos) << list[i];
        }
        count += list.size();
    }
    EXPECT_EQ(count, 408u);
    for (char none : {'i', 'u', 'v'})
        EXPECT_EQ(PINYIN().count(none), 0u);
}

// An a or e takes the mark wherever it stands ("shuang" 4, "jue" 3), and "ou" marks its o;
// otherwise the last vowel does, as in "gui" and "liu", both 3. The letter v stands for ü and
// counts as one position, so "lv" gives 2.
TEST(Pinyin, TonePositionFollowsThePlacementRule) {
    const std::pair<const char*, int> cases[] = {
        {"bian", 3}, {"gui", 3}, {"liu", 3},  {"jue", 3},    {"xue", 3}, {"lve", 3}, {"lv", 2},
        {"er", 1},   {"ou", 1},  {"zhou", 3}, {"shuang", 4}, {"yo", 2},  {"a", 1}};
    for (auto [syllable, pos] : cases) {
        auto py = getPinYin(syllable);
        ASSERT_TRUE(py) << syllable;
        EXPECT_EQ(py->tunePosition, pos) << syllable;
    }
}

TEST(Pinyin, ToneMarksAreRemovedAndUnknownSyllablesGiveNothing) {
    EXPECT_EQ(getPinYinNoSymbol("xuě"), "xue");
    // The letter ǜ carries a tone as well as the dots, so it becomes v, the spelling the lookup
    // knows.
    EXPECT_EQ(getPinYinNoSymbol("lǜ"), "lv");
    EXPECT_EQ(getPinYinNoSymbol("nü"), "nü"); // a plain ü is no tone mark
    EXPECT_EQ(getPinYinNoSymbol("āáǎà"), "aaaa");
    EXPECT_EQ(getPinYin("zhōng")->pinyin, "zhong");
    // Lookup is exact after the marks are removed: a capital, a trailing space or a plain ü is
    // enough to find nothing.
    for (const char* unknown : {"", "nü", "lüè", "Ma", "ing", "uang", "vv", "xyz", "mā "})
        EXPECT_FALSE(getPinYin(unknown)) << unknown;
}

TEST(Pinyin, AllTunesGiveTheFourToneVariants) {
    using V = std::array<std::string, 4>;
    const std::pair<const char*, V> cases[] = {
        {"mǎ", {"mā", "má", "mǎ", "mà"}},
        {"xué", {"xuē", "xué", "xuě", "xuè"}},
        {"lǜ", {"lǖ", "lǘ", "lǚ", "lǜ"}},
        {"de", {"dē", "dé", "dě", "dè"}},
        {"guǐ", {"guī", "guí", "guǐ", "guì"}},
        // The ü that carries no tone stays ü, as the dictionary spells these syllables.
        {"lüè", {}},
        {"lve", {"lüē", "lüé", "lüě", "lüè"}},
        {"nüè", {}},
    };
    for (const auto& [syllable, want] : cases) {
        auto got = getPinYinAllTune(syllable);
        // An array left empty in the table stands for a syllable that must give no result.
        if (want[0].empty()) {
            EXPECT_FALSE(got) << syllable;
        } else {
            ASSERT_TRUE(got) << syllable;
            EXPECT_EQ(*got, want) << syllable;
        }
    }
    EXPECT_FALSE(getPinYinAllTune("ü"));
}

// "hǎo" fails for its second vowel and "mn" for having none, while a leading byte order mark and
// the script ɡ are accepted.
TEST(DictText, PinyinTestNeedsLettersOnlyAndExactlyOneVowel) {
    const std::pair<const char*, bool> cases[] = {{"mā", true},
                                                  {"de", true},
                                                  {"lǜ", true},
                                                  {"\xC9\xA1\xC4\x81", true} /* ɡā */,
                                                  {"\xEF\xBB\xBFzhòng", true},
                                                  {"hǎo", false},
                                                  {"ma1", false},
                                                  {"zhong guo", false},
                                                  {"", false},
                                                  {"mn", false},
                                                  {"Ma", false}};
    for (auto [text, ok] : cases)
        EXPECT_EQ(bm::dict::isPinyin(text), ok) << text;
    EXPECT_EQ(bm::dict::pinyinLetters().size(), 56u);
    // The byte order mark goes and ɡ becomes a plain g, but the tone mark on è stays.
    EXPECT_EQ(bm::dict::normalizePinyin("\xEF\xBB\xBF\xC9\xA1\xC3\xA8"), "gè");
}

// Figures are percentages cut off, not rounded: 2 of 3 gives 66.66, and 1 of 20000, which is
// 0.005, gives 0. Trailing zeros are dropped, so 1 of 8 reads 12.5.
TEST(DictText, ProgressFigureIsShortestWithTwoDecimalsRoundedDown) {
    const std::tuple<std::size_t, std::size_t, const char*> cases[] = {
        {1, 2, "50"},    {1, 8, "12.5"}, {1, 10000, "0.01"}, {1, 3, "33.33"},
        {2, 3, "66.66"}, {3, 3, "100"},  {1, 20000, "0"}};
    for (auto [i, n, want] : cases)
        EXPECT_EQ(bm::dict::progressFigure(i, n), want) << i << "/" << n;
}

TEST(DictText, CharactersSpacesAndQuotes) {
    // A byte that cannot start a character is skipped and reading resumes at the next one.
    EXPECT_EQ(bm::dict::utf8Chars("一\xFF心"), (std::vector<std::string>{"一", "心"}));
    EXPECT_EQ(bm::dict::utf8Chars("\xE4\xB8"), std::vector<std::string>{}); // cut-off character
    // Two spaces in a row leave an empty piece between them, so pieces keep their positions.
    EXPECT_EQ(bm::dict::splitSpaces("a  b"), (std::vector<std::string>{"a", "", "b"}));
    // Curly quotes and the byte order mark are removed; straight quotes stay.
    EXPECT_EQ(bm::dict::stripCurlyQuotes("\xE2\x80\x9Csay\xEF\xBB\xBF\xE2\x80\x9D \"so\""), "say \"so\"");
}

} // namespace
