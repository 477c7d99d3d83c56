/*
 * Draws a screen on the canvas with as little work as possible. Present first compares revisions,
 * then narrows to the changed rows, converts those from palette indexes to RGBA and passes them to
 * the page. The tracker is told what was taken only after the conversion, and the next call
 * compares against that.
 */
#include "hosts/web/video.h"

#include <emscripten.h>

extern "C" {
// library_vx.js
void vx_present(const uint8_t* rgba, int first, int count, int height, int keep);
}

namespace vx {

void WebVideo::Present(Screen& screen, bool keep) {
  const bool blinkOn = Screen::CursorBlinkOn(emscripten_get_now());
  // The blink phase goes into the revision, so a cursor turning on or off can count as a new
  // picture.
  const uint64_t revision = DisplayTracker::Revision(screen, blinkOn);
  const bool shown = display_.Shows(revision);
  if (shown && !keep) return;
  const int height = screen.Height();
  const uint8_t* pixels = screen.DisplayPixels(blinkOn);
  // Menus repaint the same picture on every pass: only rows that differ,
  // among those drawn since the last look.
  const RowSpan rows = shown
                           ? RowSpan{}
                           : display_.Changed(pixels, height, revision,
                                              DisplayTracker::DrawnRows(screen, presentedCursor_));
  if (rows.Empty() && !keep) return;
  const size_t first = static_cast<size_t>(rows.begin) * Screen::kWidth;
  const size_t end = static_cast<size_t>(rows.end) * Screen::kWidth;
  for (size_t i = first; i < end; ++i) {
    const uint32_t rgb = Screen::kPalette[pixels[i] & 15];
    // RGBA bytes in memory order, little-endian.
    rgba_[i] = 0xff000000u | ((rgb & 0xff) << 16) | (rgb & 0xff00) | ((rgb >> 16) & 0xff);
  }
  if (!rows.Empty()) {
    display_.Took(pixels, height, rows, revision);
    presentedCursor_ = screen.LineCursor();
    drew_ = true;
    TellTests();
  }
  // With keep set this runs even when no row changed, so the page can still keep the picture.
  vx_present(reinterpret_cast<const uint8_t*>(rgba_.data() + first), rows.begin,
             rows.end - rows.begin, height, keep ? 1 : 0);
}

void WebVideo::TellTests() {
  // Asked once and cached: the page must create the array before the first picture is drawn.
  if (tellTests_ < 0) tellTests_ = EM_ASM_INT({ return window.vxFrameDigests ? 1 : 0; });
  if (tellTests_ == 0) return;
  const uint64_t digest = FrameDigest(display_.Pixels(), display_.Height());
  // The 64-bit digest crosses as two 32-bit halves; >>> 0 makes each unsigned, and the padding
  // gives 16 hex digits.
  EM_ASM({ window.vxFrameDigests.push(($0 >>> 0).toString(16).padStart(8, '0') +
                                      ($1 >>> 0).toString(16).padStart(8, '0')); },
         static_cast<uint32_t>(digest >> 32), static_cast<uint32_t>(digest));
}

}  // namespace vx
