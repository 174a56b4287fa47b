#include "src/common/enc.h"

namespace bm::enc {

std::string encode(std::string_view bytes, bool reverse) {
    constexpr std::size_t L = kKeyPhrase.size();
    std::string out(bytes.size(), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Byte n (1-based) uses key byte ((n + floor(n / L)) - 1) mod L + 1: the key position
        // advances by one per byte and skips one more every L bytes.
        std::size_t n = i + 1;
        unsigned k = static_cast<unsigned char>(kKeyPhrase[(n + n / L - 1) % L]);
        unsigned in = static_cast<unsigned char>(bytes[i]);
        unsigned v = reverse ? (in + 512 - k - 88) % 256 : (in + k + 88) % 256;
        out[i] = static_cast<char>(v);
    }
    return out;
}

std::string decode(std::string_view bytes) { return encode(bytes, true); }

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
