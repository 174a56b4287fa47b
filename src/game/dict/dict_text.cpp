/*
 * Cleans, splits and classifies UTF-8 dictionary text and formats progress percentages. isPinyin
 * normalizes its input, splits it into characters and looks each one up in two fixed tables. The
 * functions work on copies and share just those tables, built once on first use.
 */
#include "src/game/dict/dict_text.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/utf8.h"

namespace bm::dict {
namespace {

const std::string kBom = "\xEF\xBB\xBF"; // U+FEFF

// `from` must not be empty, or the loop never ends. The search resumes past the inserted text, so
// a replacement is not itself replaced.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    for (auto p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
}

const std::vector<std::string>& vowels() {
    static const std::vector<std::string> v = {"a", "e", "i", "o", "u", "ā", "á", "ǎ", "à", "ē",
                                               "é", "ě", "è", "ī", "í", "ǐ", "ì", "ō", "ó", "ǒ",
                                               "ò", "ū", "ú", "ǔ", "ù", "ü", "ǖ", "ǘ", "ǚ", "ǜ"};
    return v;
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

} // namespace

std::vector<std::string> utf8Chars(std::string_view text) {
    return utf8::chars(text);
}

std::vector<std::string> splitSpaces(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto p = text.find(' ', start);
        out.emplace_back(
            text.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
        if (p == std::string_view::npos) break;
        start = p + 1;
    }
    return out;
}

std::string normalizePinyin(std::string_view text) {
    std::string s(text);
    replaceAll(s, kBom, "");
    replaceAll(s, "\xC9\xA1", "g"); // U+0261
    return s;
}

const std::vector<std::string>& pinyinLetters() {
    static const std::vector<std::string> letters = [] {
        std::vector<std::string> l;
        for (char c = 'a'; c <= 'z'; ++c)
            l.emplace_back(1, c);
        // The plain vowels appear again after a to z: 26 + 5 + 25 = 56 entries.
        for (const char* v : {"a", "e", "i", "o", "u"})
            l.emplace_back(v);
        for (const char* v : {"ā", "á", "ǎ", "à", "ē", "é", "ě", "è", "ī", "í", "ǐ", "ì", "ō",
                              "ó", "ǒ", "ò", "ū", "ú", "ǔ", "ù", "ü", "ǖ", "ǘ", "ǚ", "ǜ"})
            l.emplace_back(v);
        return l;
    }();
    return letters;
}

bool isPinyin(std::string_view text) {
    int vowelCount = 0;
    for (const auto& ch : utf8Chars(normalizePinyin(text))) {
        if (!contains(pinyinLetters(), ch)) return false;
        if (contains(vowels(), ch)) ++vowelCount;
    }
    // "mǎ" passes with one vowel; "hǎo" fails because ǎ and o count as two, and empty text fails
    // with none.
    return vowelCount == 1;
}

std::string progressFigure(std::size_t i, std::size_t n) {
    if (n == 0) return "0";
    // Multiplying first keeps two decimals in integer math, rounding down: 2 of 3 gives 20000 / 3
    // = 6666, so "66.66".
    auto hundredths = static_cast<unsigned long long>(i) * 10000ULL / n;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llu.%02llu", hundredths / 100, hundredths % 100);
    std::string s(buf);
    // The point stops the loop, so "100.00" becomes "100." and then "100".
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

std::string stripCurlyQuotes(std::string_view text) {
    std::string s(text);
    for (const char* q : {"\xE2\x80\x9C", "\xE2\x80\x9D"}) { // “ ”
        // The marked pair goes first; removing the bare quote first would leave its U+FEFF behind.
        replaceAll(s, kBom + q, "");
        replaceAll(s, q, "");
    }
    return s;
}

} // namespace bm::dict
