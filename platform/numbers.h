// Numbers as a person or a file writes them, read whole: the one reader of
// the options, the settings file, the computer's options, key scripts and
// recordings. A number is all of its text: no blank around it, no "+", no
// hexadecimal unless asked for, nothing after it.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vx {

// A whole number from `lo` to `hi`, digits of `base` after an optional "-".
template <class T>
std::optional<T> WholeNumber(std::string_view text, T lo = std::numeric_limits<T>::min(),
                             T hi = std::numeric_limits<T>::max(), int base = 10) {
  T out{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || out < lo || out > hi)
    return std::nullopt;
  return out;
}

// A decimal from `lo` to `hi` ("10.9", "-1", "5e2"; never "inf" or "nan").
// Read with strtod over the digits alone: std::from_chars for a double is
// missing from the browser build's C++ library.
inline std::optional<double> DecimalNumber(std::string_view text, double lo, double hi) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E'))
      return std::nullopt;
  if (text[0] == 'e' || text[0] == 'E') return std::nullopt;
  const std::string copy(text);
  char* end = nullptr;
  const double out = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || !std::isfinite(out) || out < lo || out > hi)
    return std::nullopt;
  return out;
}

}  // namespace vx
