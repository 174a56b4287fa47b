// Strict reading of a request's query string.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace bm::server {

/// The longest query string accepted, in bytes; longer ones answer 414.
inline constexpr std::size_t kMaxQueryBytes = 4096;

using Query = std::map<std::string, std::string, std::less<>>;

/// Decodes the query part of a request target ("/path?a=1&b=2"). Pairs are split at "&" and
/// "=", "%XX" and "+" are decoded. Entries without "=" (the game appends a bare random number)
/// and empty entries are skipped. Nothing when an escape is broken, a key is empty or repeated,
/// or a decoded key or value holds a control character.
std::optional<Query> parseQuery(std::string_view target);

/// The query part of a request target, without the "?" (empty when there is none).
std::string_view queryOf(std::string_view target);

} // namespace bm::server
