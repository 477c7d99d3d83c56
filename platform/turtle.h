// The turtle language: a string of pen commands, read once into a
// `TurtleProgram` and then run any number of times on a pen. The language:
//
//   U D L R n      up, down, left, right n pixels (n may be left out: 1)
//   E F G H n      diagonally: up-right, down-right, down-left, up-left
//   M x,y          to the point (x, y); with a sign before x, by (x, y)
//   C n            pen colour n, modulo 16
//   B              prefix: the next move does not draw
//   N              prefix: the pen comes back after the next move
//
// Letters in either case; blanks and semicolons between anything; numbers of
// a move may carry a sign. `Screen` (platform/screen.h) keeps the pen and the
// raster, and draws each stroke a program yields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Where the next stroke starts, and its colour. Starts at the centre of the
// 640x480 screen in white.
struct TurtlePen {
  int x = 320, y = 240;
  int colour = 15;

  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("x", self.x);
    v("y", self.y);
    v("colour", self.colour);
  }
};

// One command of a string, with the B and N that came before it folded in.
struct TurtleStep {
  enum class Kind : uint8_t { kColour, kMoveBy, kMoveTo };
  Kind kind = Kind::kMoveBy;
  bool draws = true;     // false after B
  bool returns = false;  // true after N
  uint8_t colour = 0;    // kColour: 0-15
  int32_t x = 0, y = 0;  // kMoveBy: the offset; kMoveTo: the point
  size_t at = 0;         // where the command's letter is, for error messages
};

class TurtleProgram {
 public:
  // Numbers beyond this are refused, and the pen may not wander further off
  // the screen than kPenLimit, so no arithmetic of a run can overflow.
  static constexpr int64_t kNumberLimit = 1'000'000;
  static constexpr int64_t kPenLimit = 1'000'000'000;

  TurtleProgram() = default;  // the empty string
  explicit TurtleProgram(std::string_view commands) { Read(commands); }

  // Reads `commands` in place of what was read before, keeping a copy of
  // the text for error messages. Never throws: the commands up to the first
  // one that cannot be read are kept, and that one becomes Error().
  void Read(std::string_view commands);

  struct ReadError {
    size_t at;         // 0-based position in the text
    const char* what;  // "Illegal function call (missing comma)"
  };
  const std::string& Text() const { return text_; }
  const std::vector<TurtleStep>& Steps() const { return steps_; }
  const std::optional<ReadError>& Error() const { return error_; }

  // Moves `pen` through the steps, calling `line(x1, y1, x2, y2, colour)`
  // (int64_t coordinates, colour 0-15) for each stroke drawn, then throws
  // the reading error, if any. Each step takes effect before the next
  // begins, so a string that fails part-way has drawn its first part. A
  // move that would take the pen beyond kPenLimit throws instead. Errors
  // are RuntimeError quoting the text and the position.
  template <class Line>
  void Run(TurtlePen& pen, Line&& line) const;

 private:
  [[noreturn]] void Fail(size_t at, const char* what) const;

  std::string text_;
  std::vector<TurtleStep> steps_;
  std::optional<ReadError> error_;
};

// The programs of the strings drawn last, each string read once. The game
// draws a few dozen constant strings over and over, and builds a few at run
// time with numbers in them (the fighter's position), which come and go.
// Holds at most kEntries programs, the least recently used replaced first;
// strings longer than kMaxLength are read afresh on every call, so the cache
// never keeps more than kEntries x kMaxLength characters of text.
class TurtleCache {
 public:
  static constexpr size_t kEntries = 32;
  static constexpr size_t kMaxLength = 128;

  // The program of `commands`, valid until the next call.
  const TurtleProgram& Get(std::string_view commands);

  // How many times a string has been read, for tests.
  uint64_t Reads() const { return reads_; }

 private:
  std::array<size_t, kEntries> hashes_{};
  std::array<uint64_t, kEntries> lastUse_{};
  std::array<TurtleProgram, kEntries> programs_;
  size_t used_ = 0;  // entries 0..used_-1 hold programs
  TurtleProgram long_;
  uint64_t clock_ = 0;
  uint64_t reads_ = 0;
};

template <class Line>
void TurtleProgram::Run(TurtlePen& pen, Line&& line) const {
  for (const TurtleStep& step : steps_) {
    if (step.kind == TurtleStep::Kind::kColour) {
      pen.colour = step.colour;
      continue;
    }
    const bool to = step.kind == TurtleStep::Kind::kMoveTo;
    const int64_t tx = to ? step.x : int64_t{pen.x} + step.x;
    const int64_t ty = to ? step.y : int64_t{pen.y} + step.y;
    if (std::llabs(tx) > kPenLimit || std::llabs(ty) > kPenLimit)
      Fail(step.at, "Overflow (pen too far off the screen)");
    if (step.draws) line(int64_t{pen.x}, int64_t{pen.y}, tx, ty, pen.colour & 15);
    if (!step.returns) {
      pen.x = static_cast<int>(tx);
      pen.y = static_cast<int>(ty);
    }
  }
  if (error_) Fail(error_->at, error_->what);
}

}  // namespace vx
