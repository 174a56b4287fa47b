/*
 * Turns table strings into Table values and back, and provides the stateless helpers for truth
 * tests, Chinese numerals, remaining-time text, shuffling, copying and colours. Parsing runs from
 * parseTable, which splits the text, through typedField, which gives each field its type, into the
 * list or keyed part of a new Table. table2Str walks those two parts in the same order to write
 * the items out again. Nothing is kept between calls; tableCopy's record of finished tables lives
 * for one call only.
 */
#include "src/common/frame/tinyutils.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <unordered_map>

#include "platform/core/numbers.h"
#include "platform/core/random.h"
#include "platform/core/utf8.h"
#include "src/common/sprites/sptools.h"

namespace bm {
namespace {

// Strips the space character only, not tabs or line ends. The result is a view into the caller's
// text, so that text must outlive it.
std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts matter: std::tolower is undefined for negative values, which a plain char can hold
    // for bytes above 127.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Booleans are matched in any letter case, then numbers, and what is left stays text. So " TRUE "
// gives true, "0x10" gives 16, "007" gives 7 and an empty field gives "".
Value typedField(std::string_view raw) {
    std::string_view f = trimSpaces(raw);
    if (equalsNoCase(f, "true")) return true;
    if (equalsNoCase(f, "false")) return false;
    if (auto n = readNumber(f)) return *n;
    return std::string(f);
}

Value copyOf(const Value& v, std::unordered_map<const Table*, TablePtr>& done) {
    if (!v.isTable()) return v;
    const Table* src = v.asTable().get();
    if (auto it = done.find(src); it != done.end()) return it->second;
    auto t = Table::make();
    // The copy is recorded before its entries are filled in. A table that holds itself then finds
    // its own unfinished copy here instead of recursing without end.
    done[src] = t;
    for (const auto& e : src->list)
        t->list.push_back(copyOf(e, done));
    for (const auto& [k, e] : src->keyed)
        t->keyed.emplace_back(copyOf(k, done), copyOf(e, done));
    return t;
}

} // namespace

// For example "7|x:1|true" gives the list {7, true} and the keyed entry x → 1. Fields after the
// second are ignored, and a whole-number key may land in the list part, as Table::set decides.
TablePtr TinyUtils::parseTable(std::string_view text, std::string_view itemSep, std::string_view fieldSep) {
    auto t = Table::make();
    for (const auto& item : SpTools::splitString(text, itemSep)) {
        if (trimSpaces(item).empty()) continue;
        auto fields = SpTools::splitString(item, fieldSep);
        if (fields.empty()) continue; // an item of exactly one space
        if (fields.size() == 1)
            t->push(typedField(fields[0]));
        else
            t->set(typedField(fields[0]), typedField(fields[1]));
    }
    return t;
}

std::string TinyUtils::table2Str(const Value& table) {
    if (!table.isTable()) return "";
    const Table& t = *table.asTable();
    std::string out;
    // Each item contains a colon, so out is non-empty after the first one and the separator test
    // holds even for an empty key and value. A nested table is written as its identity text, not
    // its contents.
    auto item = [&](const Value& k, const Value& v) {
        if (!out.empty()) out += '|';
        out += k.toText() + ":" + v.toText();
    };
    for (std::size_t i = 0; i < t.list.size(); ++i)
        item(Value(i + 1), t.list[i]);
    for (const auto& [k, v] : t.keyed)
        item(k, v);
    return out;
}

// Text counts by length alone, so "0" and "false" are true. A table with only keyed entries is
// true as well.
bool TinyUtils::test(const Value& v) {
    switch (v.type()) {
    case Value::Type::Number:
        return v.asNumber() > 0;
    case Value::Type::Bool:
        return v.asBool();
    case Value::Type::String:
        return !v.asString().empty();
    case Value::Type::Table:
        return !v.asTable()->empty();
    default:
        return false;
    }
}

std::vector<std::string> TinyUtils::utf8_str2Tab(std::string_view text) {
    return utf8::chars(text);
}

bool TinyUtils::utf8_compare(std::string_view a, std::string_view b) {
    return utf8_str2Tab(a) == utf8_str2Tab(b);
}

std::string TinyUtils::convert_arab_to_chinese(const Value& number) {
    std::optional<double> n;
    if (number.isNumber())
        n = number.asNumber();
    else if (number.isString())
        n = readNumber(number.asString());
    // readNumber turns an overflowing text such as "1e999" into infinity, so the finite check is
    // needed for text as well as for numbers.
    if (!n || !std::isfinite(*n)) throw std::invalid_argument("传入参数非正确number类型！");

    static const char* const kDigit[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
    // Indexed by decimal place counted from the right, starting at 1: place 5 is 万, place 9 亿,
    // place 13 兆. Index 0 is a filler, and the last index is 16, which is why longer numbers are
    // cut below.
    static const char* const kUnit[] = {"",   "",   "十", "百", "千", "万", "十", "百", "千",
                                        "亿", "十", "百", "千", "兆", "十", "百", "千"};
    // The fraction is dropped before the sign is looked at, so -0.5 gives "零" without a minus
    // sign.
    double whole = std::trunc(*n);
    std::string out;
    if (whole < 0) {
        out = "负";
        whole = -whole;
    }
    if (whole == 0) return out + "零";
    std::string digits;
    // Text of plain digits is taken digit by digit: a double holds 16-digit numbers only up to
    // 2^53, and "9999999999999999" would otherwise round to 10^16.
    if (number.isString()) {
        std::string_view t = trimSpaces(number.asString());
        if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
        // Text like "1e3" or "12.5" fails this test and goes through the double instead, giving 一千
        // and 一十二.
        if (!t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos) {
            t.remove_prefix(std::min(t.find_first_not_of('0'), t.size()));
            digits = std::string(t);
        }
    }
    if (digits.empty()) {
        // The largest finite double has 309 digits before the point, so the buffer holds any value
        // that gets here.
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.0f", whole);
        digits = buf;
    }
    // Beyond 16 digits the places have no unit: keep the lowest 16 (and their leading zeros go).
    if (digits.size() > 16) {
        digits.erase(0, digits.size() - 16);
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
        if (digits.empty()) return out + "零";
    }

    // zeroPending delays 零 until a non-zero digit follows, so a run of zeros gives one 零 and
    // trailing zeros give none. sectionUnitWanted tells whether 万, 亿 or 兆 is still owed when its
    // own place holds a zero. 10500 becomes 一万零五百. In 100000 the 1 writes 一十 and the zero at place
    // 5 adds 万, giving 一十万. In 100000000 the 亿 is already written, so place 5 adds nothing.
    bool zeroPending = false, sectionUnitWanted = true;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        int d = digits[i] - '0';
        std::size_t p = digits.size() - i;
        bool sectionPlace = p == 5 || p == 9 || p == 13;
        if (d == 0) {
            if (sectionUnitWanted && sectionPlace) {
                out += kUnit[p];
                sectionUnitWanted = false;
            }
            zeroPending = true;
        } else {
            if (zeroPending) {
                out += "零";
                zeroPending = false;
            }
            out += kDigit[d];
            out += kUnit[p];
            sectionUnitWanted = !sectionPlace;
        }
    }
    return out;
}

std::string TinyUtils::getTimeStringBySec(double seconds, std::string_view dayUnit, std::string_view hourUnit,
                                          std::string_view minuteUnit, std::string_view secondUnit) {
    // Written as a negated comparison so that NaN also gives "".
    if (!(seconds > 0)) return "";
    auto days = clampToInt64(std::floor(seconds / 86400));
    // Each part is taken from the remainder of the next larger unit: 90061 s leaves 3661 s after
    // the day, 61 s after the hour and 1 s after the minute, giving "1d 1h1m1s".
    auto hours = clampToInt64(std::floor(std::fmod(seconds, 86400) / 3600));
    auto minutes = clampToInt64(std::floor(std::fmod(seconds, 3600) / 60));
    auto secs = clampToInt64(std::fmod(seconds, 60));
    std::string out;
    auto part = [&out](long long v, std::string_view unit) {
        if (v >= 1) out += std::to_string(v) + std::string(unit);
    };
    part(days, dayUnit);
    part(hours, hourUnit);
    part(minutes, minuteUnit);
    part(secs, secondUnit);
    return out;
}

bool TinyUtils::isExistsInTable(const Table& list, const Value& value) {
    // Comparison is Value's own, so the number 1 does not match the text "1", and a table matches
    // only itself.
    for (const auto& e : list.list)
        if (e == value) return true;
    return false;
}

void TinyUtils::randTable(Table& list, Random& random) {
    auto n = static_cast<long long>(list.list.size());
    for (long long i = 0; i < n; ++i) {
        // Draws a position from 1 to n and makes it an index. One draw is made per entry, even for
        // a single-entry list, so the generator advances by the list's length; an empty list draws
        // nothing.
        long long r = random.integer(1, n) - 1;
        std::swap(list.list[static_cast<std::size_t>(i)], list.list[static_cast<std::size_t>(r)]);
    }
}

Value TinyUtils::tableCopy(const Value& table) {
    // A fresh record for each call: sharing is kept within one copy, while two calls give separate
    // tables.
    std::unordered_map<const Table*, TablePtr> done;
    return copyOf(table, done);
}

std::array<std::optional<double>, 4> TinyUtils::convColor(std::optional<double> r, std::optional<double> g,
                                                          std::optional<double> b, std::optional<double> a) {
    std::array<std::optional<double>, 4> out{r, g, b, a};
    // No range check is made: 51 becomes 0.2 and 510 becomes 2.
    for (auto& c : out)
        if (c) *c /= 255.0;
    return out;
}

} // namespace bm
