#pragma once
// Pinyin syllable tables and tone variants, used by the question generator to find
// characters that sound alike (the same syllable in any tone).
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bm::mgr_pinyin {

/// The toneless syllables known to the module, grouped by first letter, ü written as v (408 in all).
const std::map<char, std::vector<std::string>>& PINYIN();
/// For each syllable of PINYIN (same grouping and order), the 1-based letter position of the tone vowel.
const std::map<char, std::vector<int>>& PINYIN_TUNE();
/// For each of the vowels a, e, i, o, u, v: its four tone-marked forms, tones 1 to 4.
const std::map<char, std::array<std::string, 4>>& TUNES();

/// A known syllable without tone marks, with the position of the letter that carries the tone.
struct PinYin {
    std::string pinyin;
    int tunePosition = 0;
};

/// The syllable with every tone-marked vowel replaced by its plain letter (ǖ ǘ ǚ ǜ by v).
std::string getPinYinNoSymbol(std::string_view syllable);
/// The toneless syllable and its tone position, or nothing when the syllable is not in PINYIN.
std::optional<PinYin> getPinYin(std::string_view syllable);
/// The four tone variants (tones 1 to 4) of the syllable, or nothing for an unknown syllable.
/// A ü that does not carry the tone is written ü in the variants, as the dictionary writes it.
std::optional<std::array<std::string, 4>> getPinYinAllTune(std::string_view syllable);

} // namespace bm::mgr_pinyin
