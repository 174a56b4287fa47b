#pragma once
// The one reader of fields of JSON records (data files, layouts, sprite and particle data): what
// counts as a number, a text or a flag is decided here, so every module reads a field alike.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace bm::jsonf {

using json = nlohmann::json;

/// The member `key` of an object; null when `o` is not an object, the key is missing or its
/// value is null (a null member reads as a missing one).
const json* member(const json& o, std::string_view key);

/// A number member as it stands; nothing for a missing member or one of another kind.
std::optional<double> number(const json& o, std::string_view key);
/// A number member, or text that reads wholly as a number (" 12 ", "1e3"); nothing otherwise.
std::optional<double> numberOrText(const json& o, std::string_view key);
/// number(o, key), else `fallback`.
double num(const json& o, std::string_view key, double fallback = 0);

/// A text member: a string as it stands, a number in its shortest form (numberToText); nothing
/// for a missing member or one of another kind.
std::optional<std::string> optText(const json& o, std::string_view key);
/// optText(o, key), else `fallback`.
std::string text(const json& o, std::string_view key, const std::string& fallback = "");

/// A boolean member, else `fallback`.
bool flag(const json& o, std::string_view key, bool fallback);

} // namespace bm::jsonf
