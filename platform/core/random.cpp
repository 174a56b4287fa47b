#include "platform/core/random.h"

namespace bm {

double Random::real() {
    return static_cast<double>(bits() >> 11) * 0x1.0p-53;
}

long long Random::integer(long long lo, long long hi) {
    if (lo >= hi) return lo;
    // The span as unsigned (hi - lo may overflow long long); draws in the incomplete top block of
    // 2^64 are rejected so that every value is equally likely.
    const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
    std::uint64_t r = bits();
    if (span != UINT64_MAX) {
        const std::uint64_t n = span + 1;
        const std::uint64_t limit = UINT64_MAX - UINT64_MAX % n;
        while (r >= limit)
            r = bits();
        r %= n;
    }
    return static_cast<long long>(static_cast<std::uint64_t>(lo) + r);
}

} // namespace bm
