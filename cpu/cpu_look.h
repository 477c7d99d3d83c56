// The seam between the computer seats and the session: the seats as one of
// the run's sources of keys, and the run's seed for them.
#pragma once

#include <random>

#include "cpu/cpu_player.h"
#include "platform/key_source.h"
#include "platform/runtime.h"

namespace vx {

// The seats as a source of keys: at each look the game makes for a key they
// see the screen and the fight (`state`, the running game's) and type their
// answer through the keyboard path a person's keys take. What they have
// seen and planned is the seats' own (CpuSeats).
class CpuKeys final : public KeySource {
 public:
  explicit CpuKeys(CpuSeats& seats) : seats_(seats) {}
  // The fight the seats see: the running game's.
  void Watch(const GameState& state) { state_ = &state; }
  void Type(Runtime& rt, uint64_t step, Look look) override {
    (void)step;
    if (look != Look::kKey || !state_) return;
    for (const CpuKey& key :
         seats_.Look(rt.screen(), *state_, rt.queue().Now(), rt.keys().Size() == 0, rt.keyLooks()))
      rt.TypeKey(key.key, key.ch, key.shifted);
  }

 private:
  CpuSeats& seats_;
  const GameState* state_ = nullptr;
};

// The run's seed for the computer's generator: the one asked for, or a fresh
// one (shown by --stats and in recordings, so the run can be played again).
inline uint64_t CpuSeedFor(const CpuConfig& config) {
  if (config.seed) return *config.seed;
  std::random_device device;
  return (uint64_t{device()} << 32) ^ device();
}

}  // namespace vx
