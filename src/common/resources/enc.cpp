#include "src/common/resources/enc.h"

namespace bm::enc {

std::string encode(std::string_view bytes, bool reverse) {
    constexpr std::size_t L = kKeyPhrase.size();
    // Byte n (1-based) uses key byte ((n + floor(n / L)) - 1) mod L + 1: the key position
    // advances by one per byte and skips one more every L bytes. That sequence repeats every
    // L * L bytes, so one period of addends is worked out first.
    constexpr std::size_t kPeriod = L * L;
    unsigned char add[kPeriod];
    for (std::size_t j = 0; j < kPeriod; ++j) {
        std::size_t n = j + 1;
        unsigned v = (static_cast<unsigned char>(kKeyPhrase[(n + n / L - 1) % L]) + 88u) % 256u;
        add[j] = static_cast<unsigned char>(reverse ? (256u - v) % 256u : v);
    }
    std::string out(bytes.size(), '\0');
    for (std::size_t i = 0, j = 0; i < bytes.size(); ++i) {
        out[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) + add[j]);
        if (++j == kPeriod) j = 0;
    }
    return out;
}

std::string decode(std::string_view bytes) {
    return encode(bytes, true);
}

std::string unscrambleFile(std::string_view content) {
    if (content.starts_with(kMarker)) return decode(content.substr(kMarker.size()));
    return std::string(content);
}

std::string scrambleFile(std::string_view plain) {
    std::string out(kMarker);
    out += encode(plain);
    return out;
}

} // namespace bm::enc
