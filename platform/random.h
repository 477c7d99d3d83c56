// The game's random numbers: one linear congruential generator, the same in
// the runtime and in the test fakes, so a test that replays a run draws the
// very values the game drew.
#pragma once

#include <cstdint>

namespace vx {

class Lcg {
 public:
  // Every run starts from the same state; nothing reseeds it.
  static constexpr uint32_t kStart = 4294967295u;
  static constexpr uint32_t kMultiplier = 134775813u;  // 08088405h

  // Steps `state` (state * 134775813 + 1 mod 2^32, by unsigned wrap-around)
  // and returns (state >> 1) / 2^31: a value in [0, 1) with 31 bits.
  static constexpr double Draw(uint32_t& state) {
    state = state * kMultiplier + 1u;
    return static_cast<double>(state >> 1) / 2147483648.0;
  }

  explicit constexpr Lcg(uint32_t state = kStart) : state_(state) {}

  constexpr double Next() { return Draw(state_); }
  // What Next() will return, without drawing it.
  constexpr double Peek() const {
    uint32_t copy = state_;
    return Draw(copy);
  }
  constexpr uint32_t state() const { return state_; }
  constexpr void SetState(uint32_t state) { state_ = state; }

 private:
  uint32_t state_;
};

}  // namespace vx
