#include "cpu/cpu_options.h"

#include <charconv>

namespace vx {
namespace {

bool ParseLevel(std::string_view text, int& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= 1 && out <= kCpuLevels;
}

}  // namespace

bool IsCpuOption(std::string_view name) {
  return name == "--cpu" || name == "--cpu-level" || name == "--cpu-seed" || name == "--matches";
}

bool ParseCpuOption(std::string_view name, std::string_view value, CpuConfig& config,
                    std::string& error) {
  const std::string quoted = "\"" + std::string(value) + "\"";
  if (name == "--cpu") {
    if (value == "left" || value == "right" || value == "both" || value == "none") {
      config.left = value == "left" || value == "both";
      config.right = value == "right" || value == "both";
      return true;
    }
    error = "--cpu needs left, right, both or none, not " + quoted;
    return false;
  }
  if (name == "--cpu-level") {
    const size_t comma = value.find(',');
    int left = 0, right = 0;
    bool ok = comma == std::string_view::npos ? ParseLevel(value, left) && ParseLevel(value, right)
                                              : ParseLevel(value.substr(0, comma), left) &&
                                                    ParseLevel(value.substr(comma + 1), right);
    if (!ok) {
      error = "--cpu-level needs a level from 1 to 5, or LEFT,RIGHT (such as 5,1), not " + quoted;
      return false;
    }
    config.leftLevel = left;
    config.rightLevel = right;
    return true;
  }
  if (name == "--cpu-seed") {
    uint64_t seed = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seed);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size()) {
      error = "--cpu-seed needs a whole number from 0 to 18446744073709551615, not " + quoted;
      return false;
    }
    config.seed = seed;
    return true;
  }
  if (name == "--matches") {
    int n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size() || n < 1 || n > 1000000) {
      error = "--matches needs a whole number from 1 to 1000000, not " + quoted;
      return false;
    }
    config.matches = n;
    return true;
  }
  error = "unknown option " + std::string(name);
  return false;
}

std::string DescribeCpu(const CpuConfig& config, uint64_t seed) {
  if (!config.left && !config.right) return "--cpu none";
  std::string text = "--cpu ";
  text += config.left && config.right ? "both" : config.left ? "left" : "right";
  text += " --cpu-level " + std::to_string(config.leftLevel) + "," +
          std::to_string(config.rightLevel) + " --cpu-seed " + std::to_string(seed);
  return text;
}

}  // namespace vx
