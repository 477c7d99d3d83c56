// The screen, text and drawing services: graphics mode 12 (640x480, 16
// colours, 80x30 text grid of 8x16 cells) and the 80x25 text screen of mode 0.
//
// `ScreenServices` is the seam the game draws through: the real `Screen`
// below implements it on a plain framebuffer, and tests can put a recorder in
// between to check the exact sequence of calls a routine makes. No host or
// display is involved; hosts only present `Screen::Pixels()`.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fields.h"
#include "platform/turtle.h"

namespace vx {

enum class LineStyle { kLine, kBox, kFilledBox };

class ScreenServices {
 public:
  virtual ~ScreenServices() = default;

  // Mode 12 or 0; clears the screen and homes the cursor.
  virtual void SetMode(int mode) = 0;
  // Only 80 columns exist; accepted for the goodbye screen.
  virtual void SetWidth(int columns) = 0;
  // Colour 0 everywhere, cursor to row 1, column 1.
  virtual void ClearScreen() = 0;
  // Rows and columns count from 1; an empty optional leaves that coordinate.
  virtual void Locate(std::optional<int> row, std::optional<int> column,
                      bool cursorOff = false) = 0;
  // Colours of later text. A background applies in mode 0 only.
  virtual void SetColor(int foreground, std::optional<int> background = std::nullopt) = 0;
  // Code-page-437 bytes at the cursor, opaque cells, wrapping and scrolling.
  virtual void PrintText(std::string_view text) = 0;
  virtual void NewLine() = 0;
  // A line, a box outline or a filled box, corners included.
  virtual void DrawLine(int x1, int y1, int x2, int y2, int colour,
                        LineStyle style = LineStyle::kLine) = 0;
  // An outline ellipse; see Screen::DrawCircle for the aspect rule.
  virtual void DrawCircle(int x, int y, int radius, int colour, double aspect = 1.0) = 0;
  // Flood fill bounded by pixels of `colour`.
  virtual void Paint(int x, int y, int colour) = 0;
  virtual int PointColour(int x, int y) = 0;
  // The turtle language (platform/turtle.h) from the pen left by the last
  // string; throws RuntimeError on a string it cannot read.
  virtual void DrawTurtle(std::string_view commands) = 0;
};

// The screen's pixels as a snapshot holds them: 60 blocks of 8 pixel rows,
// shared by every snapshot and the screen that have not changed them since.
// Copying is 60 shared pointers; the screen copies only the blocks drawing
// changed since it last saved or restored. A snapshot kept long (a
// replay's seek snapshots) packs its blocks: runs of one colour and
// stretches of others, as the 16-colour pictures of the game are, in place,
// so every holder of a block shares the packed one.
class PixelBlocks {
 public:
  static constexpr int kBlockRows = 8;  // 60 blocks: one bit each in a uint64_t
  static constexpr int kRowBytes = 640;
  static constexpr int kBlocks = 480 / kBlockRows;
  static constexpr size_t kBlockBytes = size_t{kBlockRows} * kRowBytes;

  // Every block black, as a cleared screen is.
  void Clear() { blocks_.fill(nullptr); }
  // Block `b` as `pixels` (kBlockBytes) hold it; keeps the one it has
  // where that holds the same.
  void Keep(int b, const uint8_t* pixels);
  // Writes block `b` into `pixels` (kBlockBytes).
  void Unpack(int b, uint8_t* pixels) const;
  // Whether block `b` is the very one `other` holds (so the same pixels).
  bool Shares(int b, const PixelBlocks& other) const { return blocks_[b] == other.blocks_[b]; }
  // Packs the blocks not packed yet, for whoever holds them (const: the
  // pixels stay the same).
  void Pack() const;
  // The memory of the blocks, each counted once in `seen`: what a set of
  // snapshots holds together.
  template <class Set>
  size_t Bytes(Set& seen) const {
    size_t n = 0;
    for (const auto& block : blocks_)
      if (block && seen.insert(block.get()).second) n += block->bytes.capacity() + sizeof *block;
    return n;
  }

 private:
  // The pixels as they are, or packed: the same pixels either way, so a
  // block is packed under the feet of all that share it.
  struct Block {
    mutable std::vector<uint8_t> bytes;
    mutable bool packed = false;
    bool Holds(const uint8_t* pixels) const;
  };
  // Null: a black block.
  std::array<std::shared_ptr<const Block>, kBlocks> blocks_;
};

// What the screen holds that decides what it shows and what the game reads
// back: plain data, which a snapshot of the machine copies (Screen keeps it
// as a base, so a field added here joins every snapshot).
struct ScreenData {
  static constexpr int kWidth = 640;
  static constexpr int kMaxHeight = 480;
  static constexpr int kColumns = 80;
  static_assert(PixelBlocks::kRowBytes == kWidth &&
                PixelBlocks::kBlocks * PixelBlocks::kBlockRows == kMaxHeight);

  int mode_ = 12;
  // The pixels as of the screen's last save or restore: Screen draws into
  // its frame and keeps what it touched when it is saved (Screen::Data,
  // which is const as a save changes nothing the game sees: hence mutable).
  mutable PixelBlocks pixels_;
  std::array<uint8_t, 30 * kColumns> chars_{};
  uint64_t revision_ = 0;
  uint64_t changes_ = 0;  // counts drawing that may have changed a pixel
  int row_ = 1, column_ = 1;
  int foreground_ = 15, background_ = 0;
  bool lineCursor_ = false;
  TurtlePen pen_;
  // Every pixel row is either known to be one colour from edge to edge (the
  // colour), or mixed (Screen::kMixedRow).
  std::array<uint8_t, kMaxHeight> rowColour_{};

  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("mode_", self.mode_);
    v("pixels_", self.pixels_);
    v("chars_", self.chars_);
    v("revision_", self.revision_, FieldUse::kCache);
    v("changes_", self.changes_, FieldUse::kCache);
    v("row_", self.row_);
    v("column_", self.column_);
    v("foreground_", self.foreground_);
    v("background_", self.background_);
    v("lineCursor_", self.lineCursor_);
    v("pen_", self.pen_);
    v("rowColour_", self.rowColour_, FieldUse::kCache);
  }
};

class Screen final : public ScreenServices, private ScreenData {
 public:
  using ScreenData::kColumns;
  using ScreenData::kMaxHeight;
  using ScreenData::kWidth;
  static constexpr int kCellWidth = 8;
  static constexpr int kCellHeight = 16;

  Screen();  // mode 12, cleared

  void SetMode(int mode) override;
  void SetWidth(int columns) override;
  void ClearScreen() override;
  void Locate(std::optional<int> row, std::optional<int> column, bool cursorOff = false) override;
  void SetColor(int foreground, std::optional<int> background = std::nullopt) override;
  void PrintText(std::string_view text) override;
  void NewLine() override;
  void DrawLine(int x1, int y1, int x2, int y2, int colour,
                LineStyle style = LineStyle::kLine) override;
  // Aspect >= 1: vertical radius = radius, horizontal = radius / aspect;
  // aspect < 1: horizontal = radius, vertical = radius * aspect; both rounded
  // to whole pixels. A radius of 0 in one axis draws a line, both a pixel.
  void DrawCircle(int x, int y, int radius, int colour, double aspect = 1.0) override;
  void Paint(int x, int y, int colour) override;
  int PointColour(int x, int y) override;
  void DrawTurtle(std::string_view commands) override;

  // --- for hosts and tests ---
  int Mode() const { return mode_; }
  int Height() const { return mode_ == 0 ? 400 : 480; }  // width is always 640
  int Rows() const { return mode_ == 0 ? 25 : 30; }
  // Colour indices 0-15, row-major, Height() rows of kWidth.
  const uint8_t* Pixels() const { return frame_.data(); }
  uint8_t At(int x, int y) const { return frame_[y * kWidth + x]; }
  // Bumped by every call that may change a pixel; hosts present on change.
  uint64_t Revision() const { return revision_; }
  // Bumped only by drawing that may have changed a pixel: text printed over
  // the same text in the same colours does not count.
  uint64_t Changes() const { return changes_; }
  int CursorRow() const { return row_; }
  // 81 after a character went into column 80: the wrap to the next row waits
  // for the next character, so a full row and NewLine() leave no empty row.
  int CursorColumn() const { return column_; }
  int Foreground() const { return foreground_; }
  int PenX() const { return pen_.x; }
  int PenY() const { return pen_.y; }
  int PenColour() const { return pen_.colour; }
  // The character last printed in a cell (0 for none), for tests reading text back.
  uint8_t CharAt(int row, int column) const;
  // The text of one row, trailing blanks removed.
  std::string RowText(int row) const;

  // --- snapshots ---
  // The screen as data, its pixels kept anew where drawing changed them.
  const ScreenData& Data() const;
  // Puts the screen back as saved, copying back only the blocks that differ
  // from what it shows; every row counts as drawn.
  void Restore(const ScreenData& data);

  // The standard 16-colour palette as 0xRRGGBB.
  static const std::array<uint32_t, 16> kPalette;

  // --- the cursor of line input ---
  // Shown while the game waits for a line, under the cell the next
  // character goes into, as the PC's line input showed its blinking cursor.
  // It is the display's, not a pixel of the screen: nothing the game reads
  // back (PointColour, Paint) ever sees it.
  void SetLineCursor(bool on);
  bool LineCursor() const { return lineCursor_; }
  // The VGA blinks its cursor every 16 refreshes: 16/60 s on, 16/60 s off.
  static constexpr double kCursorBlinkMs = 16 * 1000.0 / 60;
  static bool CursorBlinkOn(double ms) {
    return static_cast<int64_t>(ms / kCursorBlinkMs) % 2 == 0;
  }
  // The pixel rows [begin, end) drawing may have changed since the last call
  // (empty: none), for a display that compares only those with what it
  // shows. The line cursor is not counted: it is no pixel of the screen.
  struct RowRange {
    int begin = 0, end = 0;
  };
  RowRange TakeTouchedRows() {
    const RowRange rows{touchedBegin_, touchedEnd_};
    touchedBegin_ = kMaxHeight;
    touchedEnd_ = 0;
    return rows;
  }

  // The picture as the display shows it: Pixels(), with the line cursor
  // drawn when it is shown and `blinkOn` (its visible phase).
  const uint8_t* DisplayPixels(bool blinkOn = true) const;

 private:
  // Prints `n` characters into consecutive cells of the cursor row, which
  // must have room for them; the cursor does not move.
  void PutGlyphs(const char* text, size_t n);
  void ScrollUp();

  // One quadrant of an ellipse outline as (dx, dy) offsets from the centre,
  // each offset once. The game draws only a handful of distinct sizes, over
  // and over, so the last few are kept rather than worked out again.
  struct EllipseQuadrant {
    int64_t rx = -1, ry = -1;
    std::vector<std::array<int16_t, 2>> offsets;
  };
  static constexpr int64_t kMaxCachedRadius = 1024;
  const EllipseQuadrant& Quadrant(int64_t rx, int64_t ry);

  // Every pixel row is either known to be one colour from edge to edge, or
  // mixed. Whatever draws marks the rows it may touch as mixed first; a
  // filled box across the whole width then leaves alone the rows that hold
  // its colour already (the arena's ground, repainted on every keystroke).
  static constexpr uint8_t kMixedRow = 0xFF;
  void MarkRowsMixed(int64_t y1, int64_t y2);        // either order, clipped
  void FillRows(int64_t y1, int64_t y2, uint8_t c);  // y1 <= y2, on the screen
  // Rows [y1, y2] (on the screen) were written: for TakeTouchedRows and the
  // blocks the next save looks at.
  void Touch(int64_t y1, int64_t y2) {
    ++changes_;
    touchedBegin_ = static_cast<int>(std::min<int64_t>(touchedBegin_, y1));
    touchedEnd_ = static_cast<int>(std::max<int64_t>(touchedEnd_, y2 + 1));
    const int64_t first = y1 / PixelBlocks::kBlockRows, last = y2 / PixelBlocks::kBlockRows;
    unsaved_ |= (~uint64_t{0} >> (63 - last)) & (~uint64_t{0} << first);
  }

  // What the game drew, row-major. pixels_ holds the same, but for the
  // blocks drawing touched since the last save or restore (unsaved_, bit b
  // for block b), which the next save keeps anew where they changed.
  std::array<uint8_t, kWidth * kMaxHeight> frame_{};
  mutable uint64_t unsaved_ = 0;
  mutable std::vector<uint8_t> display_;  // Pixels() with the line cursor, made on demand
  TurtleCache turtles_;                   // the fighter's strings are read once, not on every pass
  std::vector<int> fillStack_;            // reused by Paint, no allocation per fill
  std::array<EllipseQuadrant, 8> ellipses_;
  size_t nextEllipse_ = 0;                          // the entry the next new size replaces
  int touchedBegin_ = 0, touchedEnd_ = kMaxHeight;  // all of it, at first
};

// The 8x16 glyphs of code page 437 (256 x 16 bytes, MSB = leftmost pixel),
// converted from the console font at build time.
extern const uint8_t kFont8x16[256 * 16];

}  // namespace vx
