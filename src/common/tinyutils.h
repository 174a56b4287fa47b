#pragma once
// `tinyutils`: the table-string codec, UTF-8 characters, Chinese numerals, remaining-time text and
// small list and table operations. Stateless; randTable draws from the generator it is given.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/common/value.h"

namespace bm {

class Random;

class TinyUtils {
  public:
    /// Decodes a table string: items split at itemSep, fields at fieldSep, every field trimmed of
    /// spaces and typed (boolean, number, text). One field: a list entry; two or more: key → value.
    /// Empty items are skipped. "" gives an empty table.
    static TablePtr parseTable(std::string_view text, std::string_view itemSep = "|",
                               std::string_view fieldSep = ":");
    /// Encodes a table as "key:value" items joined by "|"; anything but a table gives "".
    static std::string table2Str(const Value& table);
    /// Loose truth: number > 0, a boolean itself, non-empty text, a table with an entry; nil false.
    static bool test(const Value& v);

    /// The UTF-8 characters of text, each its own byte string; bytes that start no character are dropped.
    static std::vector<std::string> utf8_str2Tab(std::string_view text);
    /// Same number of characters, equal one by one.
    static bool utf8_compare(std::string_view a, std::string_view b);

    /// Chinese numeral of a whole number (1 to 16 digits; 0 gives "零", a minus sign "负").
    /// Throws std::invalid_argument when the value is neither a number nor text that reads as one.
    static std::string convert_arab_to_chinese(const Value& number);
    /// Remaining-time text: "1d 1h1m1s"; parts below 1 are left out; 0 (or less) gives "".
    static std::string getTimeStringBySec(double seconds, std::string_view dayUnit = "d ",
                                          std::string_view hourUnit = "h", std::string_view minuteUnit = "m",
                                          std::string_view secondUnit = "s");

    /// True when an element of the list part equals value (same type and value).
    static bool isExistsInTable(const Table& list, const Value& value);
    /// Shuffles the list part in place: every position swaps with a partner drawn from the whole list.
    static void randTable(Table& list, Random& random);
    /// Deep copy; nested tables are copied (a table reached twice is copied once); nil stays nil.
    static Value tableCopy(const Value& table);
    /// Each given 0–255 component divided by 255; absent components stay absent.
    static std::array<std::optional<double>, 4> convColor(std::optional<double> r,
                                                          std::optional<double> g = {},
                                                          std::optional<double> b = {},
                                                          std::optional<double> a = {});
};

} // namespace bm
