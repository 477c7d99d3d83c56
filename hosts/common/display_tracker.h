// What a display shows: the picture last presented on it (colour indices,
// the line cursor in the phase it was drawn in) and the rows of the screen
// as it stands that differ from it. The window, the page and the video
// recorder keep one each, so each hands on only the rows that changed, and
// only when they changed: a menu that repaints the same picture on every
// pass costs one comparison at most, and none when the screen's revision
// is the one on display.
#pragma once

#include <cstdint>
#include <vector>

#include "hosts/common/frame_blit.h"
#include "platform/screen.h"

namespace vx {

class DisplayTracker {
 public:
  DisplayTracker() : shown_(static_cast<size_t>(Screen::kWidth) * Screen::kMaxHeight, 0) {}

  // The revision of what `screen` shows with its line cursor in phase
  // `blinkOn`: the blink's phase is a change of its own.
  static uint64_t Revision(const Screen& screen, bool blinkOn) {
    return screen.Revision() * 2 + (screen.LineCursor() && !blinkOn ? 1 : 0);
  }

  // The rows of `screen` a look compares with the display: those drawn since
  // the last look (Screen::TakeTouchedRows, so one display a screen), or
  // every row while the line cursor, which is no pixel of the screen, is on
  // or was on in the picture presented (`cursorPresented`).
  static RowSpan DrawnRows(Screen& screen, bool cursorPresented) {
    const Screen::RowRange touched = screen.TakeTouchedRows();
    if (screen.LineCursor() || cursorPresented) return {0, screen.Height()};
    return {touched.begin, touched.end};
  }

  // Whether the display shows the picture of `revision`.
  bool Shows(uint64_t revision) const { return !lost_ && revision == shownRevision_; }

  // The smallest span of rows of `pixels` (`height` rows, the picture of
  // `revision`) that differ from the display; empty when none does. Only
  // rows in `drawn` (those drawn since the last call) and the rows found
  // changed before and not presented yet are compared; a new height or a
  // lost display is all rows.
  RowSpan Changed(const uint8_t* pixels, int height, uint64_t revision,
                  RowSpan drawn = {0, Screen::kMaxHeight});
  // The display took rows `rows` of `pixels`, and now shows the picture of
  // `revision` (`height` rows).
  void Took(const uint8_t* pixels, int height, RowSpan rows, uint64_t revision);
  // The display lost its picture (a window exposed or resized): every row
  // is a change.
  void Lost() { lost_ = true; }

  // The picture on the display, `Height()` rows of Screen::kWidth.
  const uint8_t* Pixels() const { return shown_.data(); }
  int Height() const { return height_; }
  uint64_t ShownRevision() const { return shownRevision_; }

 private:
  std::vector<uint8_t> shown_;
  int height_ = 0;
  bool lost_ = true;
  uint64_t shownRevision_ = ~uint64_t{0};
  // The rows found changed at `changedRevision_`, not presented yet.
  uint64_t changedRevision_ = ~uint64_t{0};
  RowSpan changed_;
};

// A digest of a picture (`height` rows of Screen::kWidth colour indices),
// FNV-1a over its height and pixels: the tests compare what two displays
// showed by it.
inline uint64_t FrameDigest(const uint8_t* pixels, int height) {
  uint64_t hash = 14695981039346656037u;
  auto add = [&hash](uint8_t byte) { hash = (hash ^ byte) * 1099511628211u; };
  add(static_cast<uint8_t>(height >> 8));
  add(static_cast<uint8_t>(height));
  for (size_t i = 0; i < static_cast<size_t>(height) * Screen::kWidth; ++i) add(pixels[i]);
  return hash;
}

}  // namespace vx
