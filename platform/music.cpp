// The music macro language: notes, rests, octave, length, tempo, articulation
// and foreground/background mode, turned into queue entries.

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/command_text.h"
#include "platform/errors.h"
#include "platform/sound.h"

namespace vx {

namespace {

// Subticks in one whole note at tempo 1: 4 quarters x 60 s x 18.2 ticks x 32.
// Kept as an integer so every duration below is rounded exactly, the same way
// on every machine.
constexpr int64_t kWholeNoteSubticksAtTempo1 = 4 * 60 * 182 * 32 / 10;  // 139776
static_assert(4 * 60 * 182 * 32 % 10 == 0);

// More dots than this would make an entry longer than the queue can count.
constexpr int kMaxDots = 16;

// Nearest whole number of num / den (both positive), halves rounded up.
int64_t RoundedQuotient(int64_t num, int64_t den) {
  return (2 * num + den) / (2 * den);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Reads one string. Works on copies of the state so that a string with an
// error leaves both the state and the caller's entries untouched.
class Reader {
 public:
  Reader(std::string_view text, int octave, int length, int tempo, int articulation,
         bool foreground)
      : text_(text),
        octave_(octave),
        length_(length),
        tempo_(tempo),
        articulation_(articulation),
        foreground_(foreground) {}

  void Run(std::vector<SoundEntry>& out) {
    while (true) {
      SkipBlanks();
      if (AtEnd()) return;
      size_t at = pos_;
      char c = Upper(text_[pos_++]);
      switch (c) {
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'E':
        case 'F':
        case 'G':
          Note(c, out);
          break;
        case 'O':
          octave_ = Number(0, 6);
          break;
        case 'L':
          length_ = Number(1, 64);
          break;
        case 'T':
          tempo_ = Number(32, 255);
          break;
        case 'P': {
          int len = Number(1, 64);
          int dots = Dots();
          uint32_t n = Subticks(len, dots, 8, 8);
          out.push_back({0.0, n < 1 ? 1 : n});
          break;
        }
        case 'M':
          Mode();
          break;
        default:
          Fail(at);
      }
    }
  }

  int octave() const { return octave_; }
  int length() const { return length_; }
  int tempo() const { return tempo_; }
  int articulation() const { return articulation_; }
  bool foreground() const { return foreground_; }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  void SkipBlanks() {
    while (!AtEnd() && IsBlank(text_[pos_])) ++pos_;
  }
  // The next character after blanks, upper case, or 0 at the end (not consumed).
  char Peek() {
    SkipBlanks();
    return AtEnd() ? '\0' : Upper(text_[pos_]);
  }

  [[noreturn]] void Fail(size_t at) const {
    throw RuntimeError("Illegal function call in music string " + QuoteAt(text_, at));
  }

  // A required number in [lo, hi].
  int Number(int lo, int hi) {
    SkipBlanks();
    size_t at = pos_;
    if (AtEnd() || !IsDigit(text_[pos_])) Fail(at);
    return Digits(at, lo, hi);
  }
  // Reads the digits at pos_ (there is at least one) and checks the range.
  int Digits(size_t at, int lo, int hi) {
    const int64_t value = ReadDigits(text_, pos_, hi);
    if (value < lo || value > hi) Fail(at);
    return static_cast<int>(value);
  }

  int Dots() {
    int dots = 0;
    while (Peek() == '.') {
      if (dots == kMaxDots) Fail(pos_);
      ++dots;
      ++pos_;
    }
    return dots;
  }

  // The part `eighths`/8 of a note of length `len` with `dots`, in subticks,
  // rounded to nearest (may be 0).
  uint32_t Subticks(int len, int dots, int eighths, int of) const {
    int64_t num = kWholeNoteSubticksAtTempo1 * eighths;
    int64_t den = int64_t{of} * len * tempo_;
    for (int i = 0; i < dots; ++i) {
      num *= 3;
      den *= 2;
    }
    return static_cast<uint32_t>(RoundedQuotient(num, den));
  }

  void Note(char letter, std::vector<SoundEntry>& out) {
    static constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    int semitone = kSemitone[letter - 'A'];
    char next = Peek();
    if (next == '+' || next == '#') {
      ++semitone;
      ++pos_;
    } else if (next == '-') {
      --semitone;
      ++pos_;
    }
    int len = length_;
    if (IsDigit(Peek())) len = Digits(pos_, 1, 64);
    int dots = Dots();
    uint32_t sounding = Subticks(len, dots, articulation_, 8);
    uint32_t gap = Subticks(len, dots, 8 - articulation_, 8);
    out.push_back({NoteFrequency(octave_, semitone), sounding < 1 ? 1 : sounding});
    if (gap > 0) out.push_back({0.0, gap});
  }

  void Mode() {
    switch (Peek()) {
      case 'F':
        foreground_ = true;
        break;
      case 'B':
        foreground_ = false;
        break;
      case 'N':
        articulation_ = 7;
        break;
      case 'L':
        articulation_ = 8;
        break;
      case 'S':
        articulation_ = 6;
        break;
      default:
        Fail(pos_);
    }
    ++pos_;
  }

  std::string_view text_;
  size_t pos_ = 0;
  int octave_, length_, tempo_, articulation_;
  bool foreground_;
};

}  // namespace

uint32_t TicksToSubticks(double ticks) {
  double n = std::round(ticks * kSubticksPerTick);
  if (!(n >= 1)) return 1;  // also catches NaN
  if (n > 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(n);
}

double NoteFrequency(int octave, int semitone) {
  // A of octave 2 is 440 Hz; octave 2 starts at middle C.
  int fromA = (octave - 2) * 12 + semitone - 9;
  return 440.0 * std::exp2(fromA / 12.0);
}

void MusicInterpreter::Parse(std::string_view commands, std::vector<SoundEntry>& out) {
  std::vector<SoundEntry> entries;
  Reader reader(commands, octave_, length_, tempo_, articulation_, foreground_);
  reader.Run(entries);
  octave_ = reader.octave();
  length_ = reader.length();
  tempo_ = reader.tempo();
  articulation_ = reader.articulation();
  foreground_ = reader.foreground();
  out.insert(out.end(), entries.begin(), entries.end());
}

}  // namespace vx
