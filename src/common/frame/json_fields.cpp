/*
 * Reads optional fields from JSON objects: the typed readers look keys up through member, and a
 * missing, null or unsuitable value becomes nullopt or the caller's fallback.
 */
#include "src/common/frame/json_fields.h"

#include "src/common/frame/value.h"

namespace bm::jsonf {

// The result points into o, so it must not outlive o or a change to that field.
const json* member(const json& o, std::string_view key) {
    if (!o.is_object()) return nullptr;
    auto it = o.find(key);
    return it == o.end() || it->is_null() ? nullptr : &*it;
}

std::optional<double> number(const json& o, std::string_view key) {
    const json* v = member(o, key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

std::optional<double> numberOrText(const json& o, std::string_view key) {
    const json* v = member(o, key);
    if (!v) return std::nullopt;
    if (v->is_number()) return v->get<double>();
    if (v->is_string()) return readNumber(v->get_ref<const std::string&>());
    return std::nullopt;
}

double num(const json& o, std::string_view key, double fallback) {
    return number(o, key).value_or(fallback);
}

// Numbers pass through double before becoming text, so integers are exact only up to 2^53.
std::optional<std::string> optText(const json& o, std::string_view key) {
    const json* v = member(o, key);
    if (!v) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    if (v->is_number()) return numberToText(v->get<double>());
    return std::nullopt;
}

std::string text(const json& o, std::string_view key, const std::string& fallback) {
    return optText(o, key).value_or(fallback);
}

// Only a JSON boolean counts: 1 or "true" gives the fallback.
bool flag(const json& o, std::string_view key, bool fallback) {
    const json* v = member(o, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

} // namespace bm::jsonf
