// A small seeded random source whose sequence is the same on every compiler
// and standard library (the standard distributions are not), so that a seed
// reproduces the same body and the same piece sizes everywhere.
#pragma once

#include <cstdint>

namespace kalvenor::sim {

class SeededRandom {
 public:
  explicit SeededRandom(std::uint64_t seed) : state_(seed) {}

  // splitmix64: one 64-bit step.
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // A value in [0, bound); 0 when bound is 0. The modulo bias is far below
  // anything a test could notice for the small bounds used here.
  std::uint64_t Below(std::uint64_t bound) { return bound == 0 ? 0 : Next() % bound; }

  // A value in [low, high]; low when high < low.
  std::uint64_t Between(std::uint64_t low, std::uint64_t high) {
    return high <= low ? low : low + Below(high - low + 1);
  }

 private:
  std::uint64_t state_;
};

}  // namespace kalvenor::sim
