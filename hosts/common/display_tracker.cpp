/*
 * Narrows what a display must redraw by comparing each new picture with a copy of the one it last
 * took. Changed remembers its finding until Took copies the presented rows into shown_, so Took
 * belongs after the presenting. Asking again about the same revision returns the remembered rows
 * without another comparison.
 */
#include "hosts/common/display_tracker.h"

#include <algorithm>

namespace vx {

RowSpan DisplayTracker::Changed(const uint8_t* pixels, int height, uint64_t revision,
                                RowSpan drawn) {
  if (lost_ || height != height_) {
    changed_ = {0, height};
  } else if (revision != changedRevision_) {
    RowSpan span = changed_;
    // An empty span is {0, 0}: merged with {40, 42} it would drag the comparison's start to row 0.
    if (span.Empty()) span = drawn;
    span.begin = std::max(0, std::min(span.begin, drawn.begin));
    span.end = std::min(std::max(span.end, drawn.end), height);
    changed_ = {};
    if (!span.Empty()) {
      const size_t offset = static_cast<size_t>(span.begin) * Screen::kWidth;
      changed_ = ChangedRows(pixels + offset, shown_.data() + offset, Screen::kWidth,
                             span.end - span.begin);
      changed_.begin += span.begin;
      changed_.end += span.begin;
    }
  }
  changedRevision_ = revision;
  // Drawn again the same: the display shows this revision too.
  if (changed_.Empty()) shownRevision_ = revision;
  return changed_;
}

void DisplayTracker::Took(const uint8_t* pixels, int height, RowSpan rows, uint64_t revision) {
  const size_t first = static_cast<size_t>(rows.begin) * Screen::kWidth;
  const size_t end = static_cast<size_t>(rows.end) * Screen::kWidth;
  std::copy(pixels + first, pixels + end, shown_.begin() + static_cast<std::ptrdiff_t>(first));
  height_ = height;
  lost_ = false;
  shownRevision_ = revision;
  changedRevision_ = revision;
  changed_ = {};
}

}  // namespace vx
