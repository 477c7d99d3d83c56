/*
 * Turns the computer-seat options into a CpuConfig one at a time, and a config back into option
 * text. ParseCpuOption changes its own copy, so settings add up only when each result is passed to
 * the next call. A new option has to go into both IsCpuOption and ParseCpuOption.
 */
#include "cpu/cpu_options.h"

#include "platform/numbers.h"

namespace vx {
namespace {

std::optional<int> Level(std::string_view text) {
  return WholeNumber<int>(text, 1, kCpuLevels);
}

}  // namespace

bool IsCpuOption(std::string_view name) {
  return name == "--cpu" || name == "--cpu-level" || name == "--cpu-seed" || name == "--matches";
}

Parsed<CpuConfig> ParseCpuOption(std::string_view name, std::string_view value, CpuConfig config) {
  const std::string quoted = "\"" + std::string(value) + "\"";
  if (name == "--cpu") {
    if (value != "left" && value != "right" && value != "both" && value != "none")
      return Failure{"--cpu needs left, right, both or none, not " + quoted};
    // Both flags are set each time, so "left" after an earlier "right" leaves only the left seat.
    config.left = value == "left" || value == "both";
    config.right = value == "right" || value == "both";
    return config;
  }
  if (name == "--cpu-level") {
    const size_t comma = value.find(',');
    // Without a comma substr takes the whole value, so "4" sets both sides to 4, while "5,1"
    // splits.
    const std::optional<int> left = Level(value.substr(0, comma));
    const std::optional<int> right =
        comma == std::string_view::npos ? left : Level(value.substr(comma + 1));
    if (!left || !right)
      return Failure{"--cpu-level needs a level from 1 to 5, or LEFT,RIGHT (such as 5,1), not " +
                     quoted};
    config.leftLevel = *left;
    config.rightLevel = *right;
    return config;
  }
  if (name == "--cpu-seed") {
    const std::optional<uint64_t> seed = WholeNumber<uint64_t>(value);
    if (!seed)
      return Failure{"--cpu-seed needs a whole number from 0 to 18446744073709551615, not " +
                     quoted};
    // A seed of 0 counts as chosen: CpuSeedFor draws one only when the optional is empty.
    config.seed = *seed;
    return config;
  }
  if (name == "--matches") {
    const std::optional<int> n = WholeNumber<int>(value, 1, 1000000);
    if (!n) return Failure{"--matches needs a whole number from 1 to 1000000, not " + quoted};
    config.matches = *n;
    return config;
  }
  return Failure{"unknown option " + std::string(name)};
}

std::string DescribeCpu(const CpuConfig& config, uint64_t seed) {
  if (!config.left && !config.right) return "--cpu none";
  std::string text = "--cpu ";
  text += config.left && config.right ? "both" : config.left ? "left" : "right";
  // The seed comes from the argument, since config.seed is empty when the run drew its own.
  text += " --cpu-level " + std::to_string(config.leftLevel) + "," +
          std::to_string(config.rightLevel) + " --cpu-seed " + std::to_string(seed);
  return text;
}

}  // namespace vx
