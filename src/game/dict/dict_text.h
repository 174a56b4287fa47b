#pragma once
// Text rules of the dictionary: UTF-8 characters, pinyin normalisation and test, progress figure.
#include <string>
#include <string_view>
#include <vector>

namespace bm::dict {

/// The UTF-8 characters of text in order (utf8::chars: malformed bytes dropped).
std::vector<std::string> utf8Chars(std::string_view text);
/// Text split at every single space (empty pieces kept, as a plain split gives them).
std::vector<std::string> splitSpaces(std::string_view text);

/// Removes U+FEFF and turns the script g (U+0261) into an ASCII g.
std::string normalizePinyin(std::string_view text);
/// True when every character of the normalised text is a pinyin letter and exactly one is a vowel.
bool isPinyin(std::string_view text);
/// The 56-entry pinyin letter table, in its fixed order.
const std::vector<std::string>& pinyinLetters();

/// i of n as a percentage with at most two decimals, in its shortest form ("50", "12.5", "0.01").
std::string progressFigure(std::size_t i, std::size_t n);

/// Removes “ and ” (each with a U+FEFF right before it).
std::string stripCurlyQuotes(std::string_view text);

} // namespace bm::dict
