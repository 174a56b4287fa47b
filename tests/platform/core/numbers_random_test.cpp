// The clamped number-to-whole-number conversions and the seedable generator's own distributions.
#include "platform/core/numbers.h"
#include "platform/core/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace {

// A plain cast of an out-of-range double or a NaN is undefined behaviour in C++, so the conversion
// has to sort these out first: too large or infinite values go to the nearer bound and NaN becomes
// 0.
TEST(ClampToInt, TruncatesTowardZeroAndClampsWhatDoesNotFit) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        int out;
    };
    for (const Case c :
         {Case{0, 0}, Case{2.9, 2}, Case{-2.9, -2}, Case{2147483646.5, 2147483646},
          Case{2147483647.0, INT_MAX}, Case{3e9, INT_MAX}, Case{1e300, INT_MAX}, Case{inf, INT_MAX},
          Case{-2147483648.0, INT_MIN}, Case{-3e9, INT_MIN}, Case{-inf, INT_MIN}, Case{std::nan(""), 0}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(bm::clampToInt(c.in), c.out);
    }
    // The 64-bit range: its top bound is 2^63 as a double, one past the largest value.
    struct Case64 {
        double in;
        long long out;
    };
    // 9223372036854774784 is 2^63 - 1024, the largest double below the bound. It must come through
    // exactly, while the next double, 2^63 itself, must already clamp.
    for (const Case64 c :
         {Case64{-2.9, -2}, Case64{9223372036854774784.0, 9223372036854774784LL},
          Case64{9223372036854775808.0, LLONG_MAX}, Case64{1e300, LLONG_MAX},
          Case64{-9223372036854775808.0, LLONG_MIN}, Case64{-inf, LLONG_MIN}, Case64{std::nan(""), 0}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(bm::clampToInt64(c.in), c.out);
    }
}

TEST(Random, OneSeedGivesOneSequenceAndReseedingStartsItOver) {
    bm::Random a(99), b(99), c(100);
    std::vector<long long> first;
    bool differs = false;
    for (int i = 0; i < 50; ++i) {
        first.push_back(a.integer(0, 1000000));
        EXPECT_EQ(first.back(), b.integer(0, 1000000));
        // One differing draw in 50 is enough, since two seeds may agree on a single value by
        // chance.
        differs |= first.back() != c.integer(0, 1000000);
    }
    EXPECT_TRUE(differs);
    a.seed(99);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(a.integer(0, 1000000), first[std::size_t(i)]);
}

TEST(Random, IntegersCoverTheirWholeRangeIncludingTheExtremes) {
    bm::Random r(7);
    std::set<long long> dice;
    // The seed is fixed, so the 600 rolls are the same on each run and the check for all six faces
    // cannot fail at random.
    for (int i = 0; i < 600; ++i) {
        long long v = r.integer(1, 6);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 6);
        dice.insert(v);
    }
    EXPECT_EQ(dice.size(), 6u);
    // Spans that overflow a signed difference still stay inside the bounds.
    for (int i = 0; i < 100; ++i) {
        // Any value is valid here; the call only has to cope with a span of 2^64 values, which no
        // 64-bit count can hold.
        long long v = r.integer(LLONG_MIN, LLONG_MAX);
        (void)v;
        long long w = r.integer(-5, LLONG_MAX);
        EXPECT_GE(w, -5);
        long long x = r.integer(LLONG_MIN, LLONG_MIN + 1);
        EXPECT_TRUE(x == LLONG_MIN || x == LLONG_MIN + 1);
    }
    EXPECT_EQ(r.integer(4, 4), 4);
    // Reversed bounds yield the first argument.
    EXPECT_EQ(r.integer(9, 2), 9);
}

TEST(Random, RealsStayInTheHalfOpenUnitInterval) {
    bm::Random r(3);
    // Start at the opposite ends so that the first draw replaces both.
    double lo = 1, hi = 0;
    for (int i = 0; i < 10000; ++i) {
        double v = r.real();
        ASSERT_GE(v, 0.0);
        ASSERT_LT(v, 1.0);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_LT(lo, 0.01);
    EXPECT_GT(hi, 0.99);
}

} // namespace
