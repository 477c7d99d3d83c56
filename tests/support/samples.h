// Sound-queue time in the tests' terms: the output rate they play at, and
// how many whole samples a number of 1/32 clock ticks lasts, worked out
// independently of the queue (a tick is 10/182 s, so a 1/32 tick is
// 10 / (182 * 32) = 10/5824 s; the queue rounds down to whole samples).
#pragma once

#include <cstdint>

namespace vx {

constexpr int kRate = 48000;

// Samples in `subticks` 1/32 ticks from the start of a run, whole samples.
inline int64_t Samples(uint64_t subticks, int rate = kRate) {
  return static_cast<int64_t>(subticks * static_cast<uint64_t>(rate) * 10 / 5824);
}

}  // namespace vx
