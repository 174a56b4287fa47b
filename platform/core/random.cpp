#include "platform/core/random.h"

#include <random>

namespace bm::random {
namespace {
std::mt19937_64& engine() {
    static std::mt19937_64 e{0x5eed};
    return e;
}
} // namespace

void seed(std::uint64_t s) {
    engine().seed(s);
}

double real() {
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine());
}

long long integer(long long lo, long long hi) {
    if (lo >= hi) return lo;
    return std::uniform_int_distribution<long long>(lo, hi)(engine());
}

} // namespace bm::random
