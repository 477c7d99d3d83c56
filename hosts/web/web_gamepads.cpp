/*
 * Polls the browser's controllers and compares the result with the previous poll to find
 * connections and removals. A new controller is connected before its first update, and one missing
 * from the list is disconnected afterwards.
 */
#include "hosts/web/web_gamepads.h"

#include <cstdlib>

extern "C" {
// library_vx.js
int vx_gamepads(double* out, int max);
char* vx_gamepad_name(int index);
void vx_log(const char* text);
}

namespace vx {

namespace {
constexpr double kPollEveryMs = 4;
}

void WebGamepads::Poll(double nowMs, Typematic& typematic, const TypeFn& type) {
  // After a poll at 100 ms, a call at 103 returns at once and one at 104 polls.
  if (nowMs - lastPollMs_ < kPollEveryMs) return;
  lastPollMs_ = nowMs;
  // Four numbers for each connected controller: its index, the mask of its
  // pressed buttons, the left stick's x and y.
  double state[kMax * 4];
  const int count = vx_gamepads(state, kMax);
  bool now[kMax] = {};
  for (int n = 0; n < count; ++n) {
    const int index = static_cast<int>(state[n * 4]);
    // The index addresses seen_ and now, so anything outside 0 to 7 is skipped.
    if (index < 0 || index >= kMax) continue;
    now[index] = true;
    if (!seen_[index]) {
      char* name = vx_gamepad_name(index);
      const std::string said = pads_.Connect(index, name ? name : "");
      // The name is owned here; freeing null is harmless.
      std::free(name);
      if (!said.empty()) vx_log(said.c_str());
    }
    const auto buttons = static_cast<uint32_t>(state[n * 4 + 1]);
    pads_.Update(index, StandardGamepadBits(buttons, state[n * 4 + 2], state[n * 4 + 3]), nowMs,
                 typematic, type);
  }
  for (int index = 0; index < kMax; ++index) {
    if (seen_[index] && !now[index]) {
      const std::string said = pads_.Disconnect(index, typematic);
      if (!said.empty()) vx_log(said.c_str());
    }
    // Updated last, since the test above needs the previous poll's value.
    seen_[index] = now[index];
  }
}

bool WebGamepads::Connected() const {
  for (bool seen : seen_) {
    if (seen) return true;
  }
  return false;
}

}  // namespace vx
