#include "platform/errors.h"

namespace vx {

std::string QuoteAt(std::string_view text, size_t pos) {
  std::string s = "\"";
  s.append(text);
  s += "\" at position ";
  s += std::to_string(pos + 1);
  return s;
}

}  // namespace vx
