#pragma once
// The one UTF-8 splitter (on Debian's utfcpp). One rule for malformed input everywhere: a byte
// that does not begin a complete, well-formed sequence (a stray continuation byte, an invalid or
// overlong lead, a surrogate, a code point past U+10FFFF, a sequence cut short) is dropped on its
// own, and reading resumes at the next byte. So bad bytes never become characters, never swallow
// the good characters after them, and every function here agrees on what a character is.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bm::utf8 {

/// The characters of text in order, each its own byte string.
std::vector<std::string> chars(std::string_view text);
/// The code points of text in order.
std::vector<char32_t> codePoints(std::string_view text);
/// Number of characters.
std::size_t count(std::string_view text);
/// Byte offset where character `index` (0-based) begins; text.size() at or past the end.
std::size_t offsetOf(std::string_view text, std::size_t index);
/// Text with the malformed bytes dropped.
std::string clean(std::string_view text);
/// The code point of the character beginning at byte i; 0 when none well-formed begins there.
char32_t codePointAt(std::string_view text, std::size_t i);
/// The code point of the last character of text; 0 when it has none.
char32_t lastCodePoint(std::string_view text);

/// Calls fn(codePoint, bytes) for each character.
template <class Fn> void forEach(std::string_view text, Fn&& fn);

namespace detail {
/// Length of the well-formed sequence at text[i] (its code point in *cp), or 0 when malformed.
std::size_t sequenceAt(std::string_view text, std::size_t i, char32_t* cp);
} // namespace detail

template <class Fn> void forEach(std::string_view text, Fn&& fn) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        std::size_t n = detail::sequenceAt(text, i, &cp);
        if (n == 0) {
            ++i;
            continue;
        }
        fn(cp, text.substr(i, n));
        i += n;
    }
}

} // namespace bm::utf8
