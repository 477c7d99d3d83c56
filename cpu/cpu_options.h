// The computer seats as the command line (and a settings file) choose them:
// which sides the computer plays, at which levels, with which seed, and how
// many matches a headless run plays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/parsed.h"

namespace vx {

// The levels run from 1 (slow and clumsy) to this (a skilled player).
constexpr int kCpuLevels = 5;

// The command line's choice (--cpu, --cpu-level, --cpu-seed, --matches).
struct CpuConfig {
  bool left = false, right = false;
  int leftLevel = 3, rightLevel = 3;
  std::optional<uint64_t> seed;  // none: the host draws one for the run
  int matches = 0;               // headless: end after this many knockouts (0: see CpuSeats)

  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("left", self.left);
    v("right", self.right);
    v("leftLevel", self.leftLevel);
    v("rightLevel", self.rightLevel);
    v("seed", self.seed);
    v("matches", self.matches);
  }
};

// Whether `name` (with its dashes) is one of the options above.
bool IsCpuOption(std::string_view name);
// `config` with the option `name` set to `value`, or the one line that says
// why the value cannot be.
Parsed<CpuConfig> ParseCpuOption(std::string_view name, std::string_view value, CpuConfig config);
// The settings as command-line options, enough to play the run again (--stats
// prints them).
std::string DescribeCpu(const CpuConfig& config, uint64_t seed);

}  // namespace vx
