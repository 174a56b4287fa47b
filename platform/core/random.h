#pragma once
// The platform's seedable random-number generator (one per process, like the game's math.random).
#include <cstdint>

namespace bm::random {

/// Seeds the generator; the same seed gives the same sequence.
void seed(std::uint64_t s);
/// Uniform real in [0, 1).
double real();
/// Uniform integer in [lo, hi], both inclusive; lo > hi gives lo.
long long integer(long long lo, long long hi);

} // namespace bm::random
