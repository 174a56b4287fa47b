#include "platform/core/numbers.h"

#include <limits>

namespace bm {

namespace {
// A double past T's range makes the plain cast undefined: clamp first. T's bounds are powers of
// two (or one less), so comparing against them as doubles is exact at the edges that matter.
template <class T> T clampTo(double v) {
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
    if (v != v) return 0;
    if (v <= lo) return std::numeric_limits<T>::min();
    if (v >= hi) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}
} // namespace

int clampToInt(double v) {
    return clampTo<int>(v);
}

long long clampToInt64(double v) {
    return clampTo<long long>(v);
}

} // namespace bm
