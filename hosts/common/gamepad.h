// Game controllers as typists: each controller plays one fighter by typing
// that fighter's keys into the same keyboard buffer a player's keyboard
// feeds, so no rule of the game knows controllers exist. The first controller
// connected plays the left fighter, the second the right one; a third waits
// until a slot frees. Slots stay put: when the left fighter's controller
// leaves, the right one keeps playing the right fighter and the next
// controller (a waiting one first) takes the left.
//
// Host-independent: the window host feeds it SDL's controller events, the
// browser host the Gamepad API's polled state; both hand it the inputs as
// the bits below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace vx {

// What the game hears from a controller: one bit per input. Left, right, up
// and down come from the D-pad or the left stick alike.
namespace pad {
constexpr uint32_t kLeft = 1, kRight = 2, kUp = 4, kDown = 8, kSouth = 16, kEast = 32, kStart = 64,
                   kBack = 128;
constexpr int kInputs = 8;
}  // namespace pad

// The fighter a slot plays.
enum class PadSlot : int { kLeft = 0, kRight = 1 };
constexpr int kPadSlots = 2;

// The keystroke an input types for the fighter of `slot`: walks, punch and
// kick are the fighter's own keys, the rest (cursor keys, Enter, Esc) are the
// same on every controller.
std::string PadKeystroke(PadSlot slot, uint32_t input);

// The typematic id of an input of a slot: negative, so never one of the
// keyboard's (scan codes and key-code hashes are never negative).
int PadKeyId(PadSlot slot, uint32_t input);

// The stick's directions: `x` and `y` in -1..1 (down and right positive);
// a direction counts once the stick is past half its travel.
uint32_t StickBits(double x, double y);

// The Gamepad API's standard layout: `buttons` has bit i set while
// buttons[i] is pressed; `x`, `y` are axes[0] and axes[1].
uint32_t StandardGamepadBits(uint32_t buttons, double x, double y);

class Gamepads {
 public:
  // A controller came (`id` is the host's, unique while it is connected).
  // Returns the announcement for stderr: which fighter it plays, or that it
  // waits because both fighters are taken.
  std::string Connect(int id, std::string_view name);
  // A controller left: whatever it held stops repeating; a waiting controller
  // takes the freed slot. Returns the announcements ("" for an unknown id).
  std::string Disconnect(int id, Typematic& typematic);

  // The controller's inputs now. Each newly pressed input types its
  // keystroke through `type` and takes over the repeat at `nowMs`; each
  // released one stops repeating. Waiting controllers type nothing.
  template <class F>
  void Update(int id, uint32_t bits, double nowMs, Typematic& typematic, F&& type) {
    Pad* p = Find(id);
    if (!p) return;
    const uint32_t was = p->bits;
    p->bits = bits;
    if (!p->slot) return;
    for (int i = 0; i < pad::kInputs; ++i) {
      const uint32_t input = 1u << i;
      if ((was & input) && !(bits & input)) typematic.Release(PadKeyId(*p->slot, input));
    }
    for (int i = 0; i < pad::kInputs; ++i) {
      const uint32_t input = 1u << i;
      if ((was & input) || !(bits & input)) continue;
      std::string keystroke = PadKeystroke(*p->slot, input);
      type(keystroke);
      typematic.Press(PadKeyId(*p->slot, input), std::move(keystroke), nowMs);
    }
  }

  // The slot a controller plays, if it plays.
  std::optional<PadSlot> SlotOf(int id) const;
  bool Known(int id) const;

 private:
  struct Pad {
    int id;
    std::string name;
    std::optional<PadSlot> slot;
    uint32_t bits = 0;
  };
  Pad* Find(int id);
  const Pad* Find(int id) const;
  std::optional<PadSlot> FreeSlot() const;
  static std::string Announce(const Pad& p);

  std::vector<Pad> pads_;  // in order of connection
};

}  // namespace vx
