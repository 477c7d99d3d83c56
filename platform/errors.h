// Errors that end the program, thrown from deep inside a blocking routine and
// caught by the host's entry point.
#pragma once

#include <stdexcept>
#include <string>

namespace vx {

// A run-time error of the game's own language services (a turtle or music
// string that cannot be read, a value out of range). The host prints the
// message as one line on stderr and exits with code 1.
class RuntimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The program ends normally (the goodbye screen's key, the window closed, a
// headless script used up, SIGTERM). Unwinds the game's blocking call stack.
struct ProgramExit {
  int code = 0;
};

// Quotes `text` for an error message and marks position `pos` (0-based).
std::string QuoteAt(std::string_view text, size_t pos);

}  // namespace vx
