// Where the keys of a run come from. Every step of a run (each wait the
// runtime hands on and each look at the sound queue, counted from 1) is put
// to the run's sources in one fixed order (Session's `sources_`), and each
// types into the keyboard what falls due at it: a recording being played,
// the players' devices, a key script, the computer's seats. Given the
// sources, the steps and what each types at which step, a run is
// determined; a new source is one class more in that order.
//
// A source keeps what it has typed so far as plain data of its own, so that
// a snapshot of the run can hold it and put it back.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace vx {

class Runtime;

// What the game is doing at a step.
enum class Look : uint8_t {
  kQueue,     // pushes to the sound queue or asks how full it is
  kWait,      // waits for the sound queue, idles, or holds a picture
  kKey,       // looks for a key (ReadKey, and through it WaitKeys and ReadLine)
  kEmptying,  // empties the keyboard by reading it: only a player's keys go in
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Step `step` of the run is a look of kind `look`: type what this source
  // has for it into `rt`'s keyboard (or set the shift byte).
  virtual void Type(Runtime& rt, uint64_t step, Look look) = 0;
};

// A source that types only while `when` holds at the step (a key script
// online, where its player may type; the computer's seats while no one
// plays them from afar).
class KeysWhile final : public KeySource {
 public:
  KeysWhile(KeySource& source, std::function<bool(const Runtime&)> when)
      : source_(source), when_(std::move(when)) {}
  void Type(Runtime& rt, uint64_t step, Look look) override {
    if (when_(rt)) source_.Type(rt, step, look);
  }

 private:
  KeySource& source_;
  std::function<bool(const Runtime&)> when_;
};

}  // namespace vx
