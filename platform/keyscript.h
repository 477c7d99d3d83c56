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

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_source.h"
#include "platform/keyboard.h"
#include "platform/parsed.h"

namespace vx {

class Runtime;

// The largest script read or parsed: some two million keys more than any run
// needs, and a bound on the memory a mistaken file (/dev/zero) can take.
constexpr size_t kMaxKeyScriptBytes = size_t{16} << 20;

// One step of a script, as the feeder sees it.
struct ScriptItem {
  enum class Kind : uint8_t { kKey, kWait, kShot, kBurstBegin, kBurstEnd } kind = Kind::kKey;
  PcKey key = PcKey::kNone;
  char ch = 0;         // for kChar keys: the character typed
  bool shift = false;  // typed with Shift held (upper-case letters)
  int waitMs = 0;
  std::string_view path;  // for kShot; lives as long as the script
};

// A parsed script in its compact form: four bytes a step, the screenshot
// names side by side in one block, so a script costs at most some five times
// its text. Copies share the steps.
class KeyScript {
 public:
  KeyScript() = default;  // no steps
  size_t size() const { return steps_ ? steps_->codes.size() : 0; }
  bool empty() const { return size() == 0; }
  ScriptItem operator[](size_t i) const;
  // The memory the steps take, for the tests of their cost.
  size_t Bytes() const;

 private:
  struct Steps {
    std::vector<uint32_t> codes;
    std::string paths;  // each name ends with a NUL
  };
  friend Parsed<KeyScript> ParseKeyScript(std::string_view text);
  std::shared_ptr<const Steps> steps_;
};

// The script, or the line that names the position of an unknown name, a bad
// wait, an unclosed burst, or a script over kMaxKeyScriptBytes.
Parsed<KeyScript> ParseKeyScript(std::string_view text);

// The key script as a source of keys: it types at the game's looks for a
// key, one key a look (a burst at once), once the key before has been read.
class ScriptFeeder final : public KeySource {
 public:
  explicit ScriptFeeder(KeyScript script) : script_(std::move(script)) {}
  void Type(Runtime& rt, uint64_t step, Look look) override;
  // The game looks for a key at game time `now` (samples of the queue's
  // clock): types what is due into the runtime's keyboard buffer and writes
  // the screenshots that fall due.
  void OnLook(Runtime& rt, int64_t now);
  // Nothing is left to type or to write.
  bool Finished() const { return at_.next >= script_.size() && !at_.pendingDue; }
  // Game time at which the next key falls due after a <wait>, if one is pending.
  std::optional<int64_t> NextDue() const { return at_.pendingDue; }
  // How a script's key reaches the keyboard: Runtime::TypeKey unless a host
  // sends it through a key map of its own.
  using Typist = std::function<void(Runtime&, PcKey key, char ch, bool shift)>;
  void SetTypist(Typist typist) { typist_ = std::move(typist); }

  // Where the script stands, for a snapshot of the run: all that changes
  // as it types.
  struct Position {
    size_t next = 0;  // the next step of the script
    std::optional<int64_t> pendingDue;

    template <class S, class V>
    static void Fields(S& self, V&& v) {
      v("next", self.next);
      v("pendingDue", self.pendingDue);
    }
  };
  const Position& At() const { return at_; }
  void MoveTo(const Position& at) { at_ = at; }

 private:
  KeyScript script_;
  Position at_;
  Typist typist_;
};

}  // namespace vx
