// Errors that end the program, thrown from deep inside a blocking routine and
// caught by the host's entry point.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vx {

// A run-time error of the game's own language services (a turtle or music
// string that cannot be read, a value out of range). The host prints the
// message as one line on stderr and exits with code 1.
class RuntimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Input that cannot be used, found where no parser's result can carry it
// back (see platform/parsed.h): a usage error, exit code 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Why a run ended without a failure.
enum class EndReason {
  kGoodbye,       // the goodbye screen's key: the game's own end
  kScriptUsedUp,  // a headless run's key script is used up and the game looks for a key
  kWindowClosed,  // the player (or another program) closed the window
  kSignal,        // SIGINT, SIGTERM or SIGHUP
  kDisplayLost,   // the connection to the display broke (a failure: exit code 1)
  kReplayDone,    // a headless replay reached the end of its recording
};

// Ends the run from inside a blocking routine, unwinding the game's call
// stack to the one place that finishes the run (the host's session).
struct ProgramExit {
  EndReason reason = EndReason::kGoodbye;
  std::string message;  // one line for stderr, or empty
};

// Bytes from a file as a message may show them: control characters, bytes
// that are not UTF-8 and the C1 controls as \xHH, so that no byte of an
// input can move the cursor or clear the terminal; a backslash is "\\" to
// tell it from those.
std::string EscapeBytes(std::string_view bytes);

// Quotes `text` for an error message and marks position `pos` (0-based).
std::string QuoteAt(std::string_view text, size_t pos);

}  // namespace vx
