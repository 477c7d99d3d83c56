#include "hosts/common/display_tracker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace vx {
namespace {

// A display as the window and the page keep one: at each look it compares
// the rows drawn since the last look and takes those that differ.
struct Display {
  RowSpan Look(Screen& screen) {
    const uint64_t revision = DisplayTracker::Revision(screen, /*blinkOn=*/true);
    if (tracker.Shows(revision)) return {};
    const uint8_t* pixels = screen.DisplayPixels(true);
    const RowSpan rows = tracker.Changed(pixels, screen.Height(), revision,
                                         DisplayTracker::DrawnRows(screen, cursorPresented));
    if (!rows.Empty()) {
      tracker.Took(pixels, screen.Height(), rows, revision);
      cursorPresented = screen.LineCursor();
    }
    return rows;
  }
  bool Shows(const Screen& screen) const {
    return tracker.Height() == screen.Height() &&
           std::memcmp(tracker.Pixels(), screen.DisplayPixels(true),
                       static_cast<size_t>(Screen::kWidth) * screen.Height()) == 0;
  }
  DisplayTracker tracker;
  bool cursorPresented = false;
};

// After each step the display shows the screen as the display should, with
// the line cursor or without it, having taken rows only where the step
// changed the picture (`within`; none where it is empty).
TEST(DisplayTrackerTest, EveryLookShowsTheScreenTakingOnlyTheChangedRows) {
  const int textRow = (5 - 1) * Screen::kCellHeight;
  struct Step {
    std::string what;
    std::function<void(Screen&)> act;
    RowSpan within;
  };
  const Step steps[] = {
      {"the first picture", [](Screen&) {}, {0, 480}},
      {"text on row 5",
       [](Screen& s) {
         s.Locate(5, 1);
         s.PrintText("FIGHT");
       },
       {textRow, textRow + Screen::kCellHeight}},
      {"the same text again",
       [](Screen& s) {
         s.Locate(5, 1);
         s.PrintText("FIGHT");
       },
       {}},
      {"nothing drawn", [](Screen&) {}, {}},
      // The cursor sits in the cell after the text.
      {"the line cursor on",
       [](Screen& s) { s.SetLineCursor(true); },
       {textRow, textRow + Screen::kCellHeight}},
      // No pixel of the screen is drawn, yet the cursor must go.
      {"the line cursor off",
       [](Screen& s) { s.SetLineCursor(false); },
       {textRow, textRow + Screen::kCellHeight}},
      {"a pixel at the foot", [](Screen& s) { s.DrawLine(0, 479, 0, 479, 14); }, {479, 480}},
      {"the text screen", [](Screen& s) { s.SetMode(0); }, {0, 400}},
  };
  Screen screen;
  Display display;
  for (const Step& step : steps) {
    step.act(screen);
    const RowSpan taken = display.Look(screen);
    EXPECT_EQ(taken.Empty(), step.within.Empty()) << step.what;
    if (!taken.Empty()) {
      EXPECT_GE(taken.begin, step.within.begin) << step.what;
      EXPECT_LE(taken.end, step.within.end) << step.what;
    }
    EXPECT_TRUE(display.Shows(screen)) << step.what;
  }
}

}  // namespace
}  // namespace vx
