/*
 * Walks UTF-8 text by code point on top of utfcpp's checked decoder. sequenceAt decodes a single
 * sequence and reports malformed bytes as length 0. offsetOf and codePointAt call it directly,
 * while the other functions gather what forEach hands them.
 */
#include "platform/core/utf8.h"

#include <utf8cpp/utf8.h>

namespace bm::utf8 {

namespace detail {

std::size_t sequenceAt(std::string_view text, std::size_t i, char32_t* cp) {
    const char* it = text.data() + i;
    const char* end = text.data() + text.size();
    // utfcpp's checked decoder rejects every malformed form the rule names.
    try {
        *cp = static_cast<char32_t>(::utf8::next(it, end));
    } catch (const ::utf8::exception&) {
        // No valid sequence has length 0, so callers can take it as the mark of malformed input;
        // *cp keeps its earlier value.
        return 0;
    }
    return static_cast<std::size_t>(it - (text.data() + i));
}

} // namespace detail

std::vector<std::string> chars(std::string_view text) {
    std::vector<std::string> out;
    forEach(text, [&](char32_t, std::string_view bytes) { out.emplace_back(bytes); });
    return out;
}

std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> out;
    forEach(text, [&](char32_t cp, std::string_view) { out.push_back(cp); });
    return out;
}

std::size_t count(std::string_view text) {
    std::size_t n = 0;
    forEach(text, [&](char32_t, std::string_view) { ++n; });
    return n;
}

std::size_t offsetOf(std::string_view text, std::size_t index) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        std::size_t len = detail::sequenceAt(text, i, &cp);
        if (len == 0) {
            // A malformed byte is stepped over without being counted: for the bytes 'a', 0xFF,
            // 'b', index 1 gives offset 2.
            ++i;
            continue;
        }
        if (n++ == index) return i;
        i += len;
    }
    return text.size();
}

std::string clean(std::string_view text) {
    std::string out;
    forEach(text, [&](char32_t, std::string_view bytes) { out.append(bytes); });
    return out;
}

char32_t codePointAt(std::string_view text, std::size_t i) {
    char32_t cp = 0;
    // An offset past the end and a malformed sequence both give 0, the same result as a real
    // U+0000.
    return i < text.size() && detail::sequenceAt(text, i, &cp) ? cp : 0;
}

char32_t lastCodePoint(std::string_view text) {
    char32_t last = 0;
    forEach(text, [&](char32_t cp, std::string_view) { last = cp; });
    return last;
}

} // namespace bm::utf8
