// The turtle language, read into steps; see platform/turtle.h.

#include "platform/turtle.h"

#include <algorithm>
#include <functional>

#include "platform/command_text.h"
#include "platform/errors.h"

namespace vx {

namespace {

// What ends the reading of a string: the command that cannot be read.
struct Stop {
  size_t at;
  const char* what;
};

constexpr const char* kIllegal = "Illegal function call";
constexpr const char* kMissingNumber = "Illegal function call (missing number)";
constexpr const char* kMissingComma = "Illegal function call (missing comma)";
constexpr const char* kTooLarge = "Illegal function call (number too large)";

bool IsBlank(char c) {
  return c == ' ' || c == ';';
}

// Reads one string into steps, command by command, until its end or the
// first command it cannot read (thrown as Stop).
class Reader {
 public:
  Reader(std::string_view text, std::vector<TurtleStep>& out) : text_(text), out_(out) {}

  void Run() {
    // The B and N prefixes wait for the move they apply to.
    bool draws = true, returns = false;
    while (true) {
      SkipBlanks();
      if (AtEnd()) return;
      const size_t at = pos_;
      const char letter = Upper(text_[pos_++]);
      TurtleStep step;
      step.at = at;
      switch (letter) {
        case 'B':
          draws = false;
          continue;
        case 'N':
          returns = true;
          continue;
        case 'C': {
          bool sign;
          step.kind = TurtleStep::Kind::kColour;
          step.colour = static_cast<uint8_t>(Required(sign) & 15);
          out_.push_back(step);
          continue;
        }
        case 'U':
        case 'D':
        case 'L':
        case 'R':
        case 'E':
        case 'F':
        case 'G':
        case 'H': {
          int64_t n = 1;
          bool sign;
          Number(n, sign);
          const int32_t v = static_cast<int32_t>(n);
          step.x = (letter == 'R' || letter == 'E' || letter == 'F')   ? v
                   : (letter == 'L' || letter == 'G' || letter == 'H') ? -v
                                                                       : 0;
          step.y = (letter == 'D' || letter == 'F' || letter == 'G')   ? v
                   : (letter == 'U' || letter == 'E' || letter == 'H') ? -v
                                                                       : 0;
          break;
        }
        case 'M': {
          // A sign before x makes the move relative; y's sign is its own.
          bool xSign, ySign;
          step.x = static_cast<int32_t>(Required(xSign));
          step.kind = xSign ? TurtleStep::Kind::kMoveBy : TurtleStep::Kind::kMoveTo;
          SkipBlanks();
          if (AtEnd() || text_[pos_] != ',') throw Stop{pos_, kMissingComma};
          ++pos_;
          step.y = static_cast<int32_t>(Required(ySign));
          break;
        }
        default:
          throw Stop{at, kIllegal};
      }
      step.draws = draws;
      step.returns = returns;
      out_.push_back(step);
      draws = true;
      returns = false;
    }
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  void SkipBlanks() {
    while (!AtEnd() && IsBlank(text_[pos_])) ++pos_;
  }

  // An optionally signed number, blanks allowed before and after the sign.
  // False, with `value` untouched, when there is neither a sign nor a digit
  // (the caller decides whether the number may be left out); `sign` tells
  // whether a sign was written.
  bool Number(int64_t& value, bool& sign) {
    SkipBlanks();
    sign = false;
    bool negative = false;
    if (!AtEnd() && (text_[pos_] == '+' || text_[pos_] == '-')) {
      sign = true;
      negative = text_[pos_] == '-';
      ++pos_;
      SkipBlanks();
    }
    if (AtEnd() || !IsDigit(text_[pos_])) {
      if (sign) throw Stop{pos_, kMissingNumber};
      return false;
    }
    const size_t start = pos_;
    const int64_t v = ReadDigits(text_, pos_, TurtleProgram::kNumberLimit);
    if (v > TurtleProgram::kNumberLimit) throw Stop{start, kTooLarge};
    value = negative ? -v : v;
    return true;
  }

  int64_t Required(bool& sign) {
    int64_t value = 0;
    if (!Number(value, sign)) throw Stop{pos_, kMissingNumber};
    return value;
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::vector<TurtleStep>& out_;
};

}  // namespace

void TurtleProgram::Read(std::string_view commands) {
  text_.assign(commands);
  steps_.clear();
  error_.reset();
  try {
    Reader(text_, steps_).Run();
  } catch (const Stop& stop) {
    error_ = ReadError{stop.at, stop.what};
  }
}

void TurtleProgram::Fail(size_t at, const char* what) const {
  throw RuntimeError(std::string(what) + " in turtle string " + QuoteAt(text_, at));
}

const TurtleProgram& TurtleCache::Get(std::string_view commands) {
  if (commands.size() > kMaxLength) {
    ++reads_;
    long_.Read(commands);
    return long_;
  }
  ++clock_;
  const size_t hash = std::hash<std::string_view>{}(commands);
  for (size_t i = 0; i < used_; ++i) {
    if (hashes_[i] == hash && programs_[i].Text() == commands) {
      lastUse_[i] = clock_;
      return programs_[i];
    }
  }
  // A new string: into a free entry, else in place of the least recently used.
  const size_t i = used_ < kEntries
                       ? used_++
                       : static_cast<size_t>(std::min_element(lastUse_.begin(), lastUse_.end()) -
                                             lastUse_.begin());
  ++reads_;
  hashes_[i] = hash;
  lastUse_[i] = clock_;
  programs_[i].Read(commands);
  return programs_[i];
}

}  // namespace vx
