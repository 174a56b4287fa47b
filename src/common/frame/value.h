#pragma once
// Loosely typed values for table strings, plug-in events and log arguments: nothing, a boolean,
// a number, text or a table. A table has a list part (positions 1..n) and keyed entries whose keys
// may themselves be numbers, booleans or text. Tables are shared by reference, like the game's own
// tables, so two Values can name the same table (and a table can hold itself).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace bm {

class Table;
using TablePtr = std::shared_ptr<Table>;

/// Shortest decimal text of a number with up to 14 significant digits ("%.14g"): 3, 2.5, 1e+15.
std::string numberToText(double n);

/// Reads text that is entirely a number: optional sign, decimal with fraction and exponent, or
/// hexadecimal with "0x"; surrounding white space is allowed. Nothing for anything else.
std::optional<double> readNumber(std::string_view text);

class Value {
  public:
    enum class Type { Nil, Bool, Number, String, Table };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    template <class T>
    requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) Value(T n) : v_(static_cast<double>(n)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(TablePtr t);

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNil() const { return type() == Type::Nil; }
    bool isBool() const { return type() == Type::Bool; }
    bool isNumber() const { return type() == Type::Number; }
    bool isString() const { return type() == Type::String; }
    bool isTable() const { return type() == Type::Table; }

    /// Typed reads; each returns a neutral value (false, 0, "", null) when the type differs.
    bool asBool() const;
    double asNumber() const;
    const std::string& asString() const;
    const TablePtr& asTable() const;

    /// The default text form: "nil", "true"/"false", numberToText, the text itself, or the
    /// table's identity text.
    std::string toText() const;

    /// Same type and same value; tables compare by identity.
    bool operator==(const Value& o) const;

  private:
    std::variant<std::monostate, bool, double, std::string, TablePtr> v_;
};

class Table {
  public:
    static TablePtr make() { return std::make_shared<Table>(); }

    /// Positions 1..n; the list part.
    std::vector<Value> list;
    /// Every other entry, in insertion order.
    std::vector<std::pair<Value, Value>> keyed;

    /// The value under key (a whole-number key 1..n reads the list part); nil when absent.
    Value get(const Value& key) const;
    /// Stores value under key; nil removes the entry. A nil key does nothing.
    void set(const Value& key, Value value);
    /// Appends to the list part.
    void push(Value v) { list.push_back(std::move(v)); }

    std::size_t length() const { return list.size(); }
    /// Number of entries, list and keyed together.
    std::size_t size() const { return list.size() + keyed.size(); }
    bool empty() const { return list.empty() && keyed.empty(); }

    /// "table: 0x..." — stable for the table's lifetime.
    std::string identity() const;
};

} // namespace bm
