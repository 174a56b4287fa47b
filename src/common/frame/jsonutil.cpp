/*
 * Turns stored bytes into JSON documents and moves data between JSON and the program's Value type.
 * Bytes pass through enc::unscrambleFile first; safeJsnDecode then drops a byte-order mark,
 * measures the nesting and only after that runs the parser, so decoding errors come back as
 * nullopt instead of exceptions. Both conversions are recursive: valueFromJson has no depth check
 * of its own, while toJson carries a set of open tables to stop at cycles.
 */
#include "src/common/frame/jsonutil.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "src/common/resources/enc.h"

namespace bm {

std::optional<std::string> loadStringfromFile(const files::FileSystem& fs, std::string_view name,
                                              files::Dir dir) {
    if (name.empty()) return std::nullopt;
    auto bytes = fs.read(name, dir);
    if (!bytes) return std::nullopt;
    return enc::unscrambleFile(*bytes);
}

namespace {

// Deepest bracket nesting of a JSON text, brackets inside strings not counted; stops counting
// once past limit.
std::size_t nestingDepth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            // The character after a backslash is passed over whatever it is, so an escaped quote
            // does not end the string and brackets behind it stay uncounted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            // One level past the limit settles the caller's test, so with 256 the scan ends at the
            // 257th open bracket. For [[1],2] the depth runs 1, 2, 1, 0 and the result is 2.
            if (deepest > limit) break;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closing bracket at depth 0 never gets here, as the unsigned count would
            // wrap; rejecting such text is left to the parser.
            --depth;
        }
    }
    return deepest;
}

} // namespace

std::optional<nlohmann::json> safeJsnDecode(std::string_view text, std::string* error) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // The writer and every reader walk values recursively: a deeper text would decode, then
    // overflow the stack when saved or read.
    if (nestingDepth(text, kMaxJsonDepth) > kMaxJsonDepth) {
        if (error) *error = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return std::nullopt;
    }
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
}

bool isJsonObjectFile(std::string_view bytes) {
    auto doc = safeJsnDecode(enc::unscrambleFile(bytes));
    return doc && doc->is_object();
}

bool beginWith(std::string_view text, std::string_view prefix) {
    return text.starts_with(prefix);
}

bool isiOS(std::string_view p) {
    return p == "iOS" || p == "iPhoneOS" || p == "iPhone OS";
}
bool isAndroid(std::string_view p) {
    return p == "Android";
}

Value valueFromJson(const nlohmann::json& j) {
    switch (j.type()) {
    case nlohmann::json::value_t::boolean:
        return j.get<bool>();
    case nlohmann::json::value_t::number_integer:
        return j.get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned:
        return j.get<std::uint64_t>();
    case nlohmann::json::value_t::number_float:
        return j.get<double>();
    case nlohmann::json::value_t::string:
        return j.get_ref<const std::string&>();
    case nlohmann::json::value_t::array: {
        auto t = Table::make();
        for (const auto& e : j)
            t->push(valueFromJson(e));
        return t;
    }
    case nlohmann::json::value_t::object: {
        auto t = Table::make();
        for (const auto& [k, v] : j.items())
            t->set(Value(k), valueFromJson(v));
        return t;
    }
    default:
        // Null ends up here, as do the library's binary and discarded kinds.
        return {};
    }
}

namespace {

nlohmann::json toJson(const Value& v, std::unordered_set<const Table*>& open) {
    switch (v.type()) {
    case Value::Type::Nil:
        return nullptr;
    case Value::Type::Bool:
        return v.asBool();
    case Value::Type::Number: {
        double d = v.asNumber();
        // Below 2^53 a whole double converts to an integer exactly: 3.0 becomes 3, while 2.5, NaN
        // and the infinities stay doubles. The finite test must precede the cast, which is
        // undefined for values out of range.
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9007199254740992.0)
            return static_cast<std::int64_t>(d);
        return d;
    }
    case Value::Type::String:
        return v.asString();
    case Value::Type::Table: {
        const Table* t = v.asTable().get();
        if (!open.insert(t).second) return nullptr; // a cycle has no JSON form
        nlohmann::json out;
        // A table with both parts empty also counts as a list, so {} read from JSON is written
        // back as [].
        if (t->keyed.empty()) {
            out = nlohmann::json::array();
            for (const auto& e : t->list)
                out.push_back(toJson(e, open));
        } else {
            out = nlohmann::json::object();
            // List items are named by their one-based position: 10, 20 and x=1 give "1":10,
            // "2":20, "x":1. Keyed entries follow, so one whose key text is "1" replaces the first
            // item.
            for (std::size_t i = 0; i < t->list.size(); ++i)
                out[numberToText(static_cast<double>(i + 1))] = toJson(t->list[i], open);
            for (const auto& [k, e] : t->keyed)
                out[k.toText()] = toJson(e, open);
        }
        // The set holds only the tables on the current path; without this erase, a table shared by
        // two siblings would be null the second time.
        open.erase(t);
        return out;
    }
    }
    return nullptr;
}

} // namespace

nlohmann::json jsonFromValue(const Value& v) {
    std::unordered_set<const Table*> open;
    return toJson(v, open);
}

} // namespace bm
