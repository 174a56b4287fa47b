#pragma once
// A seedable random-number generator. The engine (64-bit Mersenne Twister) is fixed by the C++
// standard and the distributions below are our own code, so one seed gives one sequence with every
// compiler and standard library. There is no process-wide instance: the App owns one and hands it
// to whatever draws.
#include <cstdint>
#include <random>

namespace bm {

class Random {
  public:
    explicit Random(std::uint64_t seed = 0x5eed) : engine_(seed) {}

    /// Starts the sequence over; the same seed gives the same sequence.
    void seed(std::uint64_t s) { engine_.seed(s); }
    /// 64 uniform random bits.
    std::uint64_t bits() { return engine_(); }
    /// Uniform real in [0, 1): the top 53 bits as a binary fraction.
    double real();
    /// Uniform integer in [lo, hi], both inclusive, without modulo bias; lo >= hi gives lo.
    long long integer(long long lo, long long hi);
    /// Whether both are at the same point of the same sequence.
    bool operator==(const Random& o) const { return engine_ == o.engine_; }

  private:
    std::mt19937_64 engine_;
};

} // namespace bm
