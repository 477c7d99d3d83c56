// The computer's generator, its own and never the game's.
#pragma once

#include <cstdint>

namespace vx {

// The computer's own generator (splitmix64): the same sequence on every
// compiler and in the browser.
class CpuRandom {
 public:
  explicit CpuRandom(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }  // [0, 1)
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }

  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("state_", self.state_);
  }

 private:
  uint64_t state_;
};

}  // namespace vx
