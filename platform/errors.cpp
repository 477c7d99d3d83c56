/*
 * Builds printable text for error messages: one routine decodes bytes from left to right, copying
 * or escaping as it goes, and the other puts quotes around text exactly as given, without escaping
 * it.
 */
#include "platform/errors.h"

#include <cstdint>

namespace vx {

std::string EscapeBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  auto escape = [&](unsigned char c) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  };
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\\') {
      out += "\\\\";
      ++i;
      continue;
    }
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7f) {
        escape(c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // A whole UTF-8 sequence of a character from U+00A0 on shows as it is.
    const size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
    bool whole = length > 0 && c < 0xf5 && i + length <= bytes.size();
    // The shift leaves the lead byte's payload bits: e2 82 ac starts as 2, then grows to 0x82 and
    // 0x20ac.
    uint32_t code = c & (0x7f >> length);
    for (size_t k = 1; whole && k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      whole = (next & 0xc0) == 0x80;
      code = (code << 6) | (next & 0x3f);
    }
    // Smallest code each length may carry, which refuses overlong forms: e0 80 af decodes to 0x2f,
    // below 0x800.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    whole = whole && code >= least[length] && code <= 0x10ffff &&
            (code < 0xd800 || code > 0xdfff) && code >= 0xa0;
    if (whole) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      // Only this byte is consumed, so the scan resumes right after it: e2 followed by "A" gives
      // \xe2A.
      escape(c);
      ++i;
    }
  }
  return out;
}

std::string QuoteAt(std::string_view text, size_t pos) {
  std::string s = "\"";
  s.append(text);
  s += "\" at position ";
  s += std::to_string(pos + 1);
  return s;
}

}  // namespace vx
