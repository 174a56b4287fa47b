#pragma once
// Readers of layout element data shared by the builders of mgr_tui (internal to the loader).
#include <algorithm>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/core/geometry.h"
#include "src/common/frame/json_fields.h"
#include "src/common/frame/value.h"
#include "src/common/tui/tui_element.h"

namespace bm::tuijson {

using json = nlohmann::json;

inline bool numArray(const json& v, std::size_t minN, std::size_t maxN) {
    if (!v.is_array() || v.size() < minN || v.size() > maxN) return false;
    return std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_number(); });
}

using jsonf::flag;
using jsonf::member;
using jsonf::num;
using jsonf::text;

inline std::optional<TuiSize> readSize(const json& d, const char* key) {
    const json* v = member(d, key);
    if (!v) return std::nullopt;
    TuiSize s;
    s.a = (*v)[0].get<double>();
    s.b = (*v)[1].get<double>();
    s.mode = v->size() > 2 ? tui::toInt((*v)[2].get<double>()) : 0;
    return s;
}

// The path of a [descriptor, path] pair; "" when it is not one.
inline std::string pairPath(const json& d, const char* key) {
    const json* v = member(d, key);
    if (v && v->is_array() && v->size() >= 2 && (*v)[1].is_string()) return (*v)[1].get<std::string>();
    return "";
}

// A file colour (0..255 per channel) for the platform; a missing alpha is opaque.
inline Color colourOf(const json& d, const char* key, Color dflt) {
    const json* v = member(d, key);
    if (!v || !numArray(*v, 3, 4)) return dflt;
    auto c = [&](std::size_t i) { return (*v)[i].get<double>() / 255.0; };
    return {c(0), c(1), c(2), v->size() > 3 ? c(3) : 1.0};
}

} // namespace bm::tuijson
