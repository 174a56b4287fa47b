// The one UTF-8 rule: well-formed characters are kept whole, each malformed byte is dropped alone.
#include "platform/core/utf8.h"

#include <gtest/gtest.h>

namespace {

using Chars = std::vector<std::string>;

// Runs each input through chars(), count(), clean(), codePoints() and lastCodePoint(), which have
// to agree on what counts as a character.
TEST(Utf8, MalformedBytesAreDroppedOneByOneAndNeverSwallowTheNextCharacter) {
    struct Case {
        const char* label;
        std::string in;
        Chars out;
    };
    // Literals are split after an escape because a hex escape takes in every hex digit that
    // follows: "\xAFa" would be read as one escape. Overlong forms, surrogates and values past
    // U+10FFFF have plausible lead bytes, yet each of their bytes is dropped.
    const Case cases[] = {
        {"ascii and CJK", "a一丘", {"a", "一", "丘"}},
        {"four-byte character", "\xF0\x9F\x98\x80x", {"\xF0\x9F\x98\x80", "x"}},
        {"stray continuation byte",
         "\x80"
         "一",
         {"一"}},
        {"lead cut short by the next character",
         "\xE4\xB8"
         "丘",
         {"丘"}},
        {"lead cut short at the end", "丘\xE4\xB8", {"丘"}},
        {"overlong form of '/'",
         "\xC0\xAF"
         "a",
         {"a"}},
        {"encoded surrogate",
         "\xED\xA0\x80"
         "b",
         {"b"}},
        {"past U+10FFFF",
         "\xF4\x90\x80\x80"
         "c",
         {"c"}},
        {"invalid lead bytes",
         "\xFF\xFE"
         "d",
         {"d"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(bm::utf8::chars(c.in), c.out);
        EXPECT_EQ(bm::utf8::count(c.in), c.out.size());
        std::string joined;
        for (const auto& ch : c.out)
            joined += ch;
        EXPECT_EQ(bm::utf8::clean(c.in), joined);
        const auto cps = bm::utf8::codePoints(c.in);
        // Text without any character has 0 as its last code point.
        EXPECT_EQ(bm::utf8::lastCodePoint(c.in), cps.empty() ? 0 : cps.back());
    }
    EXPECT_EQ(bm::utf8::codePoints("a一"), (std::vector<char32_t>{U'a', U'一'}));
}

TEST(Utf8, OffsetsCountCharactersNotBytes) {
    // The layout is a at 0, the stray byte at 1, 一 at 2 to 4 and 丘 at 5 to 7, eight bytes in all.
    // Character 1 therefore starts at byte 2, and an index past the end gives the size.
    const std::string s = "a\x80一丘"; // the stray byte is not a character
    EXPECT_EQ(bm::utf8::offsetOf(s, 0), 0u);
    EXPECT_EQ(bm::utf8::offsetOf(s, 1), 2u);
    EXPECT_EQ(bm::utf8::offsetOf(s, 2), 5u);
    EXPECT_EQ(bm::utf8::offsetOf(s, 3), s.size());
    EXPECT_EQ(bm::utf8::offsetOf(s, 99), s.size());
    // A code point is read only where a character begins.
    EXPECT_EQ(bm::utf8::codePointAt(s, 0), U'a');
    EXPECT_EQ(bm::utf8::codePointAt(s, 1), 0u);
    EXPECT_EQ(bm::utf8::codePointAt(s, 2), U'一');
    // Byte 3 lies inside 一, so it yields 0 just like the stray byte and the end of the string.
    EXPECT_EQ(bm::utf8::codePointAt(s, 3), 0u);
    EXPECT_EQ(bm::utf8::codePointAt(s, s.size()), 0u);
}

} // namespace
