// What the machine's two command languages, music strings (platform/music.cpp)
// and turtle strings (platform/turtle.cpp), read alike: command letters in
// either case and unsigned decimal numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vx {

inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

inline char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Reads the decimal digits of `text` from `pos` on (there may be none) and
// moves `pos` past all of them. Returns their value, or, once that passes
// `limit`, some value above `limit`: a run of any length is read without
// overflow, and the caller refuses it. `limit` is below INT64_MAX / 10.
inline int64_t ReadDigits(std::string_view text, size_t& pos, int64_t limit) {
  int64_t value = 0;
  for (; pos < text.size() && IsDigit(text[pos]); ++pos)
    if (value <= limit) value = value * 10 + (text[pos] - '0');
  return value;
}

}  // namespace vx
