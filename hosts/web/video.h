// The page's picture: the rows of the screen that changed since the last
// present, converted to RGBA and drawn on the canvas by library_vx.js
// (vx_present), which scales it for the page's layout.
#pragma once

#include <array>
#include <cstdint>

#include "hosts/common/display_tracker.h"
#include "platform/screen.h"

namespace vx {

class WebVideo {
 public:
  // Draws the rows that differ from the picture on the canvas, if any; with
  // `keep`, the page also keeps the whole picture for its tests.
  void Present(Screen& screen, bool keep);
  // The canvas is drawn afresh at the next present (a jump in a replay,
  // whose screen may come back to a revision shown before).
  void Lost() { display_.Lost(); }
  // Whether a present drew since the last call.
  bool TakeDrew() {
    const bool drew = drew_;
    drew_ = false;
    return drew;
  }

 private:
  // A page whose tests asked for them (window.vxFrameDigests, an array)
  // gets the FrameDigest of every picture presented.
  void TellTests();

  int tellTests_ = -1;      // unknown yet, 0 or 1
  DisplayTracker display_;  // the picture on the canvas
  bool drew_ = false;
  bool presentedCursor_ = false;  // the line cursor was on when the canvas took a picture
  std::array<uint32_t, Screen::kWidth * Screen::kMaxHeight> rgba_{};
};

}  // namespace vx
