/*
 * Turns controller inputs into keystrokes and decides which controller plays which fighter.
 * Connect gives a newcomer the lowest free slot or leaves it waiting, and Disconnect hands a freed
 * slot to the first waiting entry of pads_, whose order is therefore part of the rule. A held
 * input repeats under its PadKeyId, which depends on the slot and not on the controller, so those
 * ids must be released before the slot changes hands.
 */
#include "hosts/common/gamepad.h"

#include <algorithm>

namespace vx {

// Expects a single input bit; a combination matches no case and types nothing.
std::string PadKeystroke(PadSlot slot, uint32_t input) {
  const bool left = slot == PadSlot::kLeft;
  switch (input) {
    case pad::kLeft:
      return left ? "a" : "4";
    case pad::kRight:
      return left ? "d" : "6";
    case pad::kSouth:  // punch
      return left ? "x" : ".";
    case pad::kEast:  // kick
      return left ? "z" : "0";
    case pad::kUp:
      return Keystroke(PcKey::kUp, 0, 0);
    case pad::kDown:
      return Keystroke(PcKey::kDown, 0, 0);
    case pad::kStart:
      return Keystroke(PcKey::kEnter, 0, 0);
    case pad::kBack:
      return Keystroke(PcKey::kEsc, 0, 0);
    default:
      return "";
  }
}

int PadKeyId(PadSlot slot, uint32_t input) {
  int bit = 0;
  while (bit < 31 && !(input & (1u << bit))) ++bit;
  // The right slot's kSouth, bit 4, becomes -1 - (32 + 4) = -37, while the left slot's ids run
  // from -1 to -32, so the two never meet.
  return -1 - (static_cast<int>(slot) * 32 + bit);
}

uint32_t StickBits(double x, double y) {
  uint32_t bits = 0;
  // Exactly half the travel counts as centred, and a diagonal sets one bit for each axis.
  if (x < -0.5) bits |= pad::kLeft;
  if (x > 0.5) bits |= pad::kRight;
  if (y < -0.5) bits |= pad::kUp;
  if (y > 0.5) bits |= pad::kDown;
  return bits;
}

uint32_t StandardGamepadBits(uint32_t buttons, double x, double y) {
  // Button indexes of the standard layout.
  struct Button {
    int index;
    uint32_t input;
  };
  constexpr Button kButtons[] = {
      {0, pad::kSouth}, {1, pad::kEast},  {8, pad::kBack},  {9, pad::kStart},
      {12, pad::kUp},   {13, pad::kDown}, {14, pad::kLeft}, {15, pad::kRight},
  };
  uint32_t bits = StickBits(x, y);
  for (const Button& b : kButtons)
    if (buttons & (1u << b.index)) bits |= b.input;
  return bits;
}

std::string Gamepads::Announce(const Pad& p) {
  const std::string who = "vexaroon: controller '" + p.name + "'";
  if (!p.slot) return who + " waits: both fighters have a controller\n";
  return who +
         (*p.slot == PadSlot::kLeft ? " plays the left fighter\n" : " plays the right fighter\n");
}

std::string Gamepads::Connect(int id, std::string_view name) {
  if (Known(id)) return "";
  // FreeSlot runs before the pad joins the list, so it sees only the others.
  Pad p{id, std::string(name.empty() ? "unnamed" : name), FreeSlot(), 0};
  pads_.push_back(p);
  return Announce(p);
}

std::string Gamepads::Disconnect(int id, Typematic& typematic) {
  auto it = std::find_if(pads_.begin(), pads_.end(), [id](const Pad& p) { return p.id == id; });
  if (it == pads_.end()) return "";
  std::string text = "vexaroon: controller '" + it->name + "' disconnected";
  // Copied out because the erase below ends the entry's life, and the slot is still needed for its
  // successor.
  const std::optional<PadSlot> freed = it->slot;
  if (freed) {
    // Every input is released, held or not, so no repeat is left typing for the slot's next
    // controller.
    for (int i = 0; i < pad::kInputs; ++i) typematic.Release(PadKeyId(*freed, 1u << i));
    text += *freed == PadSlot::kLeft ? " (it played the left fighter)\n"
                                     : " (it played the right fighter)\n";
  } else {
    text += "\n";
  }
  pads_.erase(it);
  if (freed) {
    // The one waiting longest takes over. What it holds now types nothing
    // until it is pressed again.
    for (Pad& p : pads_) {
      if (p.slot) continue;
      p.slot = freed;
      text += Announce(p);
      break;
    }
  }
  return text;
}

std::optional<PadSlot> Gamepads::SlotOf(int id) const {
  const Pad* p = Find(id);
  // An unknown controller and a waiting one both give nullopt; Known tells them apart.
  return p ? p->slot : std::nullopt;
}

bool Gamepads::Known(int id) const {
  return Find(id) != nullptr;
}

Gamepads::Pad* Gamepads::Find(int id) {
  for (Pad& p : pads_)
    if (p.id == id) return &p;
  return nullptr;
}

const Gamepads::Pad* Gamepads::Find(int id) const {
  for (const Pad& p : pads_)
    if (p.id == id) return &p;
  return nullptr;
}

std::optional<PadSlot> Gamepads::FreeSlot() const {
  // Counting from 0 offers the left fighter first when both are free.
  for (int s = 0; s < kPadSlots; ++s) {
    const auto slot = static_cast<PadSlot>(s);
    if (std::none_of(pads_.begin(), pads_.end(), [slot](const Pad& p) { return p.slot == slot; }))
      return slot;
  }
  return std::nullopt;
}

}  // namespace vx
