// Key scripts: typed input for headless runs, tests, demos and the README's
// pictures, the same in every host. A key is typed when the game, having read
// the key before it, next looks for a key, so no script key is lost to a
// keyboard flush unless a <burst> puts several in the buffer at once.
//
//   a printable ASCII character other than "<" types that key ("A" is Shift+a)
//   <esc> <enter> <bs> <tab> <space> <up> <down> <left> <right> <home> <end>
//   <pgup> <pgdn> <ins> <del> <f1>..<f10> <kp0>..<kp9> <kp.> <numlock> <lt>
//   <burst> ... </burst>   keys typed at one instant
//   <wait MS>              the next key comes MS ms of game time later
//   <shot FILE.png>        a screenshot when the next key would be typed
// Newlines are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace vx {

class Runtime;

// A script that cannot be read: a usage error (exit code 2).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ScriptItem {
  enum class Kind { kKey, kWait, kShot, kBurstBegin, kBurstEnd } kind = Kind::kKey;
  PcKey key = PcKey::kNone;
  char ch = 0;         // for kChar keys: the character typed
  bool shift = false;  // typed with Shift held (upper-case letters)
  int waitMs = 0;
  std::string path;  // for kShot
};

// Throws UsageError naming the position of an unknown name or a bad wait.
std::vector<ScriptItem> ParseKeyScript(std::string_view text);

class ScriptFeeder {
 public:
  explicit ScriptFeeder(std::vector<ScriptItem> items) : items_(std::move(items)) {}
  // The game looks for a key at game time `now` (samples of the queue's
  // clock): types what is due into the runtime's keyboard buffer and writes
  // the screenshots that fall due.
  void OnLook(Runtime& rt, int64_t now);
  // Nothing is left to type or to write.
  bool Finished() const { return next_ >= items_.size() && !pendingDue_; }
  // Game time at which the next key falls due after a <wait>, if one is pending.
  std::optional<int64_t> NextDue() const { return pendingDue_; }

 private:
  std::vector<ScriptItem> items_;
  size_t next_ = 0;
  std::optional<int64_t> pendingDue_;
};

}  // namespace vx
