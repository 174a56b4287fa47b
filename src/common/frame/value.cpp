/*
 * Holds the rules for loosely typed values: reading and printing numbers, typed access without
 * exceptions, and a Table's split between list and keyed entries. listIndex decides which keys can
 * be positions, and Table's get and set both rely on it. set moves entries between the two parts
 * so that a removal leaves no hole in the list and an append picks up keyed entries that continue
 * it.
 */
#include "src/common/frame/value.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace bm {
namespace {

// asString and asTable return references, so the neutral results need objects that outlive the
// call.
const std::string kEmpty;
const TablePtr kNoTable;

// A whole number usable as a list position, or 0.
std::size_t listIndex(const Value& key) {
    if (!key.isNumber()) return 0;
    double d = key.asNumber();
    // The negated comparison also rejects NaN. Up to 1e15 a double holds whole numbers exactly, so
    // the cast loses nothing; 2.5 and 0 give 0, which no position uses.
    if (!(d >= 1) || d > 1e15 || std::floor(d) != d) return 0;
    return static_cast<std::size_t>(d);
}

bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

std::string numberToText(double n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14g", n);
    return buf;
}

// Checks the whole text by hand before converting, because strtod alone would accept "inf", "nan"
// or a number followed by other text. "5." and ".5" pass; ".", "+" and "1e" do not.
std::optional<double> readNumber(std::string_view t) {
    while (!t.empty() && isSpace(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && isSpace(t.back()))
        t.remove_suffix(1);
    if (t.empty()) return std::nullopt;
    std::size_t i = 0;
    bool negative = false;
    if (t[i] == '+' || t[i] == '-') negative = t[i++] == '-';
    if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        i += 2;
        if (i == t.size()) return std::nullopt;
        double v = 0;
        for (; i < t.size(); ++i) {
            if (!std::isxdigit(static_cast<unsigned char>(t[i]))) return std::nullopt;
            char c = static_cast<char>(std::tolower(static_cast<unsigned char>(t[i])));
            // Hex digits accumulate from the left: "-0x1F" gives 1 * 16 + 15 = 31, then the sign
            // makes it -31.
            v = v * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
        }
        return negative ? -v : v;
    }
    std::size_t digits = 0;
    std::size_t start = i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
        ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
            ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
            ++i, ++expDigits;
        if (expDigits == 0) return std::nullopt;
    }
    if (i != t.size()) return std::nullopt;
    // strtod needs a terminated string, which a view does not promise. The copy starts after the
    // sign, which is applied on return.
    std::string s(t.substr(start));
    double v = std::strtod(s.c_str(), nullptr);
    return negative ? -v : v;
}

Value::Value(TablePtr t) {
    // A null pointer leaves the value nil, so a Value built from a pointer is a table only when
    // there is one to dereference.
    if (t) v_ = std::move(t);
}

bool Value::asBool() const {
    return isBool() && std::get<bool>(v_);
}
double Value::asNumber() const {
    return isNumber() ? std::get<double>(v_) : 0.0;
}
const std::string& Value::asString() const {
    return isString() ? std::get<std::string>(v_) : kEmpty;
}
const TablePtr& Value::asTable() const {
    return isTable() ? std::get<TablePtr>(v_) : kNoTable;
}

std::string Value::toText() const {
    switch (type()) {
    case Type::Nil:
        return "nil";
    case Type::Bool:
        return asBool() ? "true" : "false";
    case Type::Number:
        return numberToText(asNumber());
    case Type::String:
        return asString();
    case Type::Table:
        return asTable()->identity();
    }
    return "nil";
}

bool Value::operator==(const Value& o) const {
    // The variant compares the held type first, so 1 and true differ; NaN does not equal itself.
    return v_ == o.v_;
}

Value Table::get(const Value& key) const {
    if (std::size_t i = listIndex(key); i >= 1 && i <= list.size()) return list[i - 1];
    for (const auto& [k, v] : keyed)
        if (k == key) return v;
    return {};
}

// Tries in turn a position inside the list, an existing keyed entry, the position just past the
// list, and last a new keyed entry. Storing nil removes, and for an absent key does nothing.
void Table::set(const Value& key, Value value) {
    if (key.isNil()) return;
    std::size_t i = listIndex(key);
    if (i >= 1 && i <= list.size()) {
        if (!value.isNil()) {
            list[i - 1] = std::move(value);
            return;
        }
        // Removing from the list: the positions after it move to the keyed part, so the list
        // stays without holes.
        for (std::size_t j = list.size(); j > i; --j) {
            // With {a, b, c}, removing position 2 moves c to the keyed entry 3 → c and the resize
            // leaves {a}.
            std::pair<Value, Value> entry;
            entry.first = Value(static_cast<double>(j));
            entry.second = std::move(list[j - 1]);
            keyed.push_back(std::move(entry));
        }
        list.resize(i - 1);
        return;
    }
    for (auto it = keyed.begin(); it != keyed.end(); ++it) {
        if (it->first == key) {
            if (value.isNil())
                keyed.erase(it);
            else
                it->second = std::move(value);
            return;
        }
    }
    if (value.isNil()) return;
    // A key that is no position has i = 0 and cannot match, since the right side is at least 1.
    if (i == list.size() + 1) {
        list.push_back(std::move(value));
        // Pull in the keyed entries that now continue the list.
        for (bool moved = true; moved;) {
            moved = false;
            // The scan restarts after each move because erase invalidates the iterator. With {a,
            // b} and keyed 5 → e, 4 → d, setting 3 pulls in 4 and then 5.
            for (auto it = keyed.begin(); it != keyed.end(); ++it) {
                if (listIndex(it->first) == list.size() + 1) {
                    list.push_back(std::move(it->second));
                    keyed.erase(it);
                    moved = true;
                    break;
                }
            }
        }
        return;
    }
    keyed.emplace_back(key, std::move(value));
}

std::string Table::identity() const {
    char buf[48];
    std::snprintf(buf, sizeof buf, "table: %p", static_cast<const void*>(this));
    return buf;
}

} // namespace bm
