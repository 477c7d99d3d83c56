// Game controllers in the browser, through the Gamepad API's standard layout.
// The page has no controller events worth having (buttons are only ever
// polled), so each look at the page's input polls the controllers and hands
// what changed to hosts/common/gamepad.h, which types each fighter's keys.
#pragma once

#include <functional>
#include <string>

#include "hosts/common/gamepad.h"
#include "platform/keyboard.h"

namespace vx {

class WebGamepads {
 public:
  using TypeFn = std::function<void(const std::string&)>;
  // Connections, removals and every input that changed since the last poll
  // (at most one poll every few milliseconds; the state only changes between
  // the page's tasks anyway).
  void Poll(double nowMs, Typematic& typematic, const TypeFn& type);
  // A controller was connected at the last poll: its buttons are only ever
  // polled, so it needs a look at every refresh.
  bool Connected() const;

 private:
  static constexpr int kMax = 8;  // the Gamepad API's array is no longer in practice
  Gamepads pads_;
  bool seen_[kMax] = {};
  double lastPollMs_ = -1e9;
};

}  // namespace vx
