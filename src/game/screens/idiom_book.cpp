#include "src/game/screens/idiom_book.h"

#include <algorithm>
#include <array>
#include <utility>

#include "src/common/frame/tinyutils.h"

namespace bm::game {

namespace {

struct Marked {
    const char* utf8;
    char base;
    int tone;
};

// Vowels with tone marks (and ü), as the dictionary writes readings.
constexpr std::array<Marked, 25> kMarked{{
    {"ā", 'a', 1}, {"á", 'a', 2}, {"ǎ", 'a', 3}, {"à", 'a', 4}, {"ē", 'e', 1}, {"é", 'e', 2}, {"ě", 'e', 3},
    {"è", 'e', 4}, {"ī", 'i', 1}, {"í", 'i', 2}, {"ǐ", 'i', 3}, {"ì", 'i', 4}, {"ō", 'o', 1}, {"ó", 'o', 2},
    {"ǒ", 'o', 3}, {"ò", 'o', 4}, {"ū", 'u', 1}, {"ú", 'u', 2}, {"ǔ", 'u', 3}, {"ù", 'u', 4}, {"ǖ", 'v', 1},
    {"ǘ", 'v', 2}, {"ǚ", 'v', 3}, {"ǜ", 'v', 4}, {"ü", 'v', 0},
}};

// The letter a character of a reading stands for, and its tone (0 for none); 0 for a non-letter.
std::pair<char, int> letterOf(const std::string& ch) {
    if (ch.size() == 1) {
        char c = ch[0];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return {c >= 'a' && c <= 'z' ? c : 0, 0};
    }
    for (const auto& m : kMarked)
        if (ch == m.utf8) return {m.base, m.tone};
    return {0, 0};
}

std::vector<std::string> splitSpaces(std::string_view s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == ' ') {
            if (!cur.empty()) out.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

} // namespace

std::string syllableName(std::string_view syllable) {
    std::string out;
    int tone = 5;
    for (const auto& ch : TinyUtils::utf8_str2Tab(syllable)) {
        auto [c, t] = letterOf(ch);
        if (!c) continue;
        out += c;
        if (t) tone = t;
    }
    return out.empty() ? out : out + char('0' + tone);
}

std::vector<std::string> voiceSyllables(std::string_view reading) {
    std::vector<std::string> out;
    for (const auto& s : splitSpaces(reading))
        if (auto n = syllableName(s); !n.empty()) out.push_back(std::move(n));
    return out;
}

std::string readingInitials(std::string_view reading) {
    std::string out;
    for (const auto& s : voiceSyllables(reading))
        out += s[0];
    return out;
}

bool matchesQuery(const BookEntry& entry, std::string_view query) {
    std::vector<std::string> q;
    for (auto& ch : TinyUtils::utf8_str2Tab(query))
        if (ch != " ") q.push_back(ch);
    if (q.empty()) return true;
    const auto chars = TinyUtils::utf8_str2Tab(entry.stat.word);
    auto fits = [&](std::size_t at, const std::string& want) {
        const char letter = letterOf(want).first;
        if (letter && want.size() == 1) return at < entry.initials.size() && entry.initials[at] == letter;
        return chars[at] == want;
    };
    for (std::size_t start = 0; start + q.size() <= chars.size(); ++start) {
        std::size_t k = 0;
        while (k < q.size() && fits(start + k, q[k]))
            ++k;
        if (k == q.size()) return true;
    }
    return false;
}

std::vector<const BookEntry*> bookView(const std::vector<BookEntry>& entries, std::string_view query,
                                       BookSort sort) {
    std::vector<const BookEntry*> out;
    for (const auto& e : entries)
        if (matchesQuery(e, query)) out.push_back(&e);
    auto recent = [](const BookEntry* a, const BookEntry* b) {
        if (a->stat.lastSeen != b->stat.lastSeen) return a->stat.lastSeen > b->stat.lastSeen;
        return a->stat.word < b->stat.word;
    };
    if (sort == BookSort::Recent) {
        std::sort(out.begin(), out.end(), recent);
    } else {
        std::sort(out.begin(), out.end(), [&](const BookEntry* a, const BookEntry* b) {
            if (a->stat.wrong != b->stat.wrong) return a->stat.wrong > b->stat.wrong;
            return recent(a, b);
        });
    }
    return out;
}

const char* masteryText(Mastery mark) {
    switch (mark) {
    case Mastery::Learning:
        return "学习中";
    case Mastery::Known:
        return "已认识";
    case Mastery::Mastered:
        return "已掌握";
    }
    return "";
}

} // namespace bm::game
