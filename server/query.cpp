/*
 * Turns a request target into decoded key and value pairs and refuses the whole query at the first
 * fault, so callers never see a partial result. parseQuery takes the query from queryOf, cuts it
 * into entries and passes each piece to decode.
 */
#include "server/query.h"

namespace bm::server {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            c = ' ';
        } else if (c == '%') {
            // Both digits must be present: "%4" is refused, while "%41" gives 4 * 16 + 1 = 65, the
            // letter A.
            if (i + 2 >= s.size()) return std::nullopt;
            int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        auto u = static_cast<unsigned char>(c);
        // Checked after decoding, so "%0A" is caught as well as a raw control byte.
        if (u < 0x20 || u == 0x7f) return std::nullopt;
        out.push_back(c);
    }
    return out;
}

} // namespace

std::string_view queryOf(std::string_view target) {
    auto q = target.find('?');
    if (q == std::string_view::npos) return {};
    auto rest = target.substr(q + 1);
    return rest.substr(0, rest.find('#'));
}

std::optional<Query> parseQuery(std::string_view target) {
    Query out;
    std::string_view rest = queryOf(target);
    while (!rest.empty()) {
        auto amp = rest.find('&');
        std::string_view entry = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        auto eq = entry.find('=');
        if (eq == std::string_view::npos) {
            if (!decode(entry)) return std::nullopt;
            continue;
        }
        // Splitting comes before decoding, so an escaped "%26" or "%3D" can stand inside a key or
        // value.
        auto key = decode(entry.substr(0, eq));
        auto value = decode(entry.substr(eq + 1));
        if (!key || !value || key->empty()) return std::nullopt;
        if (!out.emplace(std::move(*key), std::move(*value)).second) return std::nullopt;
    }
    return out;
}

} // namespace bm::server
