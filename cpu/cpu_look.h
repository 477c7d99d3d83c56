// The seam between the computer seats and a host: one call at every look
// the game makes for a key, after the host has taken in its own input.
#pragma once

#include <random>

#include "cpu/cpu_player.h"
#include "platform/runtime.h"

namespace vx {

// Types what the seats answer through the keyboard path a person's keys take.
inline void CpuLook(CpuSeats& seats, Runtime& rt, const GameState& state) {
  for (const CpuKey& key :
       seats.Look(rt.screen(), state, rt.queue().Now(), rt.keys().Size() == 0, rt.keyLooks()))
    rt.TypeKey(key.key, key.ch, key.shifted);
}

// The run's seed for the computer's generator: the one asked for, or a fresh
// one (shown by --stats and in recordings, so the run can be played again).
inline uint64_t CpuSeedFor(const CpuConfig& config) {
  if (config.seed) return *config.seed;
  std::random_device device;
  return (uint64_t{device()} << 32) ^ device();
}

}  // namespace vx
