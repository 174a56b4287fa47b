#pragma once
// The idiom book's model: every idiom the player has met with what the dictionary says of it,
// ordered by recency or by mistakes and filtered by a search of characters and pinyin initials;
// and the syllable names an idiom is read aloud with.
//
// The history itself is the learning store's; the scene hands the model one entry per idiom met.
#include <string>
#include <string_view>
#include <vector>

#include "src/game/data/learn_store.h"

namespace bm::game {

/// One line of the book: the history and the dictionary's reading, initials and meaning.
struct BookEntry {
    IdiomHistory stat;
    Mastery mark = Mastery::Learning;
    std::string reading;  ///< with tone marks, syllables split by spaces; "" when unknown
    std::string initials; ///< one lower-case letter per character; "" when unknown
    std::string meaning;
};

enum class BookSort {
    Recent,  ///< most recently seen first
    Mistakes ///< most times wrong first, then the most recent
};

/// The initial letters of a reading, one per syllable: "yī fān fēng shùn" -> "yffs" (ü as "v").
std::string readingInitials(std::string_view reading);

/// A syllable with its tone mark as the recordings name it: "shùn" -> "shun4", "lǘ" -> "lv2",
/// "de" -> "de5". Letters other than a-z and ü are dropped.
std::string syllableName(std::string_view syllable);
/// syllableName of every syllable of a reading.
std::vector<std::string> voiceSyllables(std::string_view reading);

/// Whether an entry answers the search: the query's characters, a Chinese character matching
/// that character of the idiom and a Latin letter (any case) its pinyin initial, must match a
/// run of consecutive characters anywhere in the idiom. Spaces are ignored; an empty query
/// matches everything.
bool matchesQuery(const BookEntry& entry, std::string_view query);

/// The entries that match the query, in the chosen order (ties by word, so the order is stable).
std::vector<const BookEntry*> bookView(const std::vector<BookEntry>& entries, std::string_view query,
                                       BookSort sort);

/// "学习中", "已认识" or "已掌握".
const char* masteryText(Mastery mark);

} // namespace bm::game
