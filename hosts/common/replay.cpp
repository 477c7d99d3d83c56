/*
 * Reads and writes recordings of a run as text: a fixed header, then one line per event with its
 * steps and clock stored as distances from the event before. A reader is opened on a file or a
 * text, takes the header at once, and Next then hands out events until the end line or the place
 * where the recording was cut off; Tell and Seek save and restore its place. The writer gathers
 * lines in memory and passes them to its file in batches, keeping back lines that may still be
 * taken back, until Finish closes the recording. StateDigest condenses the state of a run into one
 * number.
 */
#include "hosts/common/replay.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "platform/errors.h"
#include "platform/keyscript.h"
#include "platform/numbers.h"

namespace vx {
namespace {

// Each byte is mixed in before the multiplication (the FNV-1a order), so the result depends on the
// order of the bytes as well as their values. `h` carries the hash from call to call.
void Fnv(uint64_t& h, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
}
// Hashes the bytes of the value as they lie in memory, so the width of T counts: the same number
// as an int16_t and as an int gives different hashes.
template <class T>
void FnvValue(uint64_t& h, T value) {
  Fnv(h, &value, sizeof value);
}
// The length goes in first, so that neighbouring texts cannot run together: "ab" then "c" hashes
// differently from "a" then "bc".
void FnvText(uint64_t& h, const std::string& text) {
  // Of a fixed width: the page's size_t is 32 bits, the native one 64.
  FnvValue(h, static_cast<uint64_t>(text.size()));
  Fnv(h, text.data(), text.size());
}

// Blanks, control bytes, the backslash and bytes from 127 up become \x and two hex digits, so a
// keystroke stays one printable word on its line. The bytes 0x00 0x48 are written as \x00H.
std::string EscapeKey(const std::string& keystroke) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : keystroke) {
    if (c > ' ' && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The reverse of EscapeKey. A backslash must begin a whole \xNN, and the result must be one or two
// bytes long; an empty keystroke is refused. `out` may hold part of the text when this returns
// false.
bool UnescapeKey(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (text.substr(i, 2) != "\\x" || i + 4 > text.size()) return false;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data() + i + 2, text.data() + i + 4, value, 16);
    if (ec != std::errc() || end != text.data() + i + 4) return false;
    out += static_cast<char>(value);
    // With the loop's own ++i this passes the four characters of the escape: in \x00H the next
    // character looked at is the H, at index 4.
    i += 3;
  }
  return !out.empty() && out.size() <= 2;
}

// Accepts the whole range of T, so narrower limits are up to the caller. `out` keeps its old value
// when the text is refused.
template <class T>
bool Number(std::string_view text, T& out, int base = 10) {
  const std::optional<T> n =
      WholeNumber<T>(text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), base);
  if (n) out = *n;
  return n.has_value();
}

bool Decimal(std::string_view text, double lo, double hi, double& out) {
  const std::optional<double> n = DecimalNumber(text, lo, hi);
  if (n) out = *n;
  return n.has_value();
}

}  // namespace

// Takes over `fd`. Without one (-1) the buffer is already the whole recording, so eof_ starts true
// and NextLine never tries to read more. The name is escaped here once, for use in the messages.
ReplayReader::ReplayReader(int fd, std::string buffer, std::string name, std::function<bool()> stop)
    : fd_(fd),
      buffer_(std::move(buffer)),
      eof_(fd < 0),
      name_(EscapeBytes(name)),
      stop_(std::move(stop)) {}

ReplayReader::~ReplayReader() {
  if (fd_ >= 0) close(fd_);
}

Parsed<std::unique_ptr<ReplayReader>> ReplayReader::Open(const std::string& path,
                                                         std::function<bool()> stop) {
  Parsed<int> fd = OpenInputFile(path, "replay", stop);
  if (!fd) return Failure{fd.Error()};
  // The reader owns the descriptor from here on, so a bad header below also closes it.
  std::unique_ptr<ReplayReader> reader(new ReplayReader(*fd, "", path, std::move(stop)));
  if (Parsed<> header = reader->ReadHeader(); !header) return Failure{header.Error()};
  return reader;
}

Parsed<std::unique_ptr<ReplayReader>> ReplayReader::FromText(std::string text, std::string name) {
  std::unique_ptr<ReplayReader> reader(
      new ReplayReader(-1, std::move(text), std::move(name), nullptr));
  if (Parsed<> header = reader->ReadHeader(); !header) return Failure{header.Error()};
  return reader;
}

// The offset counts from the start of the recording: the bytes already dropped from the buffer
// plus the place within it. With 65536 dropped and pos_ at 100 it is 65636. A line read ahead but
// not yet handed out is part of the position, since the offset is already past it.
ReplayReader::Position ReplayReader::Tell() const {
  return {dropped_ + pos_, lineNo_,      step_,     clock_,  done_,
          partial_,        havePending_, anyEvent_, pending_};
}

// Takes a position that Tell gave for the same recording. Returns false with the reader unchanged
// when the file cannot seek (a pipe, say) or the offset lies beyond the text.
bool ReplayReader::Seek(const Position& at) {
  if (fd_ >= 0) {
    if (lseek(fd_, static_cast<off_t>(at.offset), SEEK_SET) < 0) return false;
    buffer_.clear();
    dropped_ = at.offset;
    pos_ = 0;
    // The reader may have met the end of the file before going back, and NextLine reads no further
    // while this is set.
    eof_ = false;
  } else {
    // A text's buffer is never shortened, so the offset is an index into it.
    if (at.offset > buffer_.size()) return false;
    pos_ = static_cast<size_t>(at.offset);
  }
  lineNo_ = at.lineNo;
  step_ = at.step;
  clock_ = at.clock;
  done_ = at.done;
  partial_ = at.partial;
  havePending_ = at.havePending;
  anyEvent_ = at.anyEvent;
  pending_ = at.pending;
  return true;
}

Failure ReplayReader::At(const std::string& what) const {
  return Failure{"replay " + name_ + ", line " + std::to_string(lineNo_) + ": " + what};
}

Failure ReplayReader::TooLong() const {
  return At("the line is longer than " + std::to_string(kLongestReplayLine >> 20) + " MiB");
}

// Returns the next line without its newline, or an empty optional at the end; a blank line is an
// empty string instead. From "a\nb" come "a", then "b" with partial_ set, then nothing.
Parsed<std::optional<std::string>> ReplayReader::NextLine() {
  constexpr size_t kBlock = size_t{64} << 10;
  size_t scanned = pos_;
  for (;;) {
    const size_t eol = buffer_.find('\n', scanned);
    if (eol != std::string::npos || eof_) {
      const size_t end = eol == std::string::npos ? buffer_.size() : eol;
      if (end == pos_ && eol == std::string::npos) return std::optional<std::string>();
      ++lineNo_;
      if (end - pos_ > kLongestReplayLine) return TooLong();
      std::string line = buffer_.substr(pos_, end - pos_);
      partial_ = eol == std::string::npos;
      pos_ = partial_ ? end : end + 1;
      return std::optional<std::string>(std::move(line));
    }
    // Checked before reading on, so that a file without newlines cannot fill the memory. The line
    // is counted first, so that the message names the one being read.
    if (buffer_.size() - pos_ > kLongestReplayLine) {
      ++lineNo_;
      return TooLong();
    }
    // What is left of the block goes to the front, and the next one after it.
    buffer_.erase(0, pos_);
    dropped_ += pos_;
    // What is left over holds no newline, so the search goes on with the new bytes only.
    scanned = buffer_.size();
    pos_ = 0;
    Parsed<size_t> got = ReadSome(fd_, buffer_, kBlock, stop_);
    if (!got) return Failure{"cannot read replay " + name_ + ": " + got.Error()};
    if (*got == 0) eof_ = true;
  }
}

// Must run on a fresh reader: the switch below goes by lineNo_, which has to match the order of
// `headers`, 1 for the first. The version is judged before the later lines are read, so a newer
// format is refused as newer and not for a line that looks wrong.
Parsed<> ReplayReader::ReadHeader() {
  const char* headers[] = {"vexaroon replay ", "program ", "tail", "repeat ", "rate "};
  for (const std::string_view want : headers) {
    Parsed<std::optional<std::string>> read = NextLine();
    if (!read) return Failure{read.Error()};
    if (!*read) {
      ++lineNo_;
      return At("the recording ends before its header does");
    }
    const std::string& line = **read;
    if (!line.starts_with(want)) return At("expected \"" + std::string(want) + "...\"");
    std::string_view value = std::string_view(line).substr(want.size());
    switch (lineNo_) {
      case 1: {
        int version = 0;
        if (!Number(value, version)) return At("not a vexaroon replay");
        if (version > kReplayVersion)
          return At("format version " + std::to_string(version) +
                    " is newer than this program reads (" + std::to_string(kReplayVersion) + ")");
        if (version < 1) return At("not a vexaroon replay");
        header_.version = version;
        break;
      }
      case 2:
        header_.program = std::string(value);
        break;
      case 3:
        // The word is matched without a blank because an empty tail is written as "tail" alone;
        // anything else directly after it, as in "tailor", is refused here.
        if (!value.empty() && value[0] != ' ') return At("expected \"tail ...\"");
        header_.tail = std::string(value.empty() ? value : value.substr(1));
        break;
      case 4: {
        // The bounds of --repeat: a recording gives the run nothing the
        // command line could not.
        const size_t comma = value.find(',');
        if (comma == std::string_view::npos ||
            !Decimal(value.substr(0, comma), 0, 10000, header_.repeatDelayMs) ||
            !Decimal(value.substr(comma + 1), 0.1, 1000, header_.repeatPerSecond))
          return At("malformed repeat");
        break;
      }
      case 5:
        if (!Number(value, header_.rate) || header_.rate < 8000 || header_.rate > 192000)
          return At("malformed rate");
        break;
    }
  }
  // The computer's seats, after the header when it played.
  Parsed<std::optional<std::string>> read = NextLine();
  if (!read) return Failure{read.Error()};
  if (*read && (*read)->starts_with("cpu ")) {
    header_.cpu = (*read)->substr(4);
  } else {
    // This line is already the first event, or the end of the recording. Next takes it from here
    // before reading on; partial_ still describes it, as no other line is read in between.
    pending_ = std::move(*read);
    havePending_ = true;
  }
  return Done{};
}

// Gives the next event, the last one being kEnd or kCutShort; a call after that is an error. A
// recording that stops without an end line is still usable if it held at least one event.
Parsed<ReplayEvent> ReplayReader::Next() {
  if (done_) return At("there is nothing after the end of the recording");
  std::optional<std::string> line;
  if (havePending_) {
    havePending_ = false;
    line = std::move(pending_);
  } else {
    Parsed<std::optional<std::string>> read = NextLine();
    if (!read) return Failure{read.Error()};
    line = std::move(*read);
  }
  const auto noGame = [&] {
    return Failure{"replay " + name_ + " holds no game: nothing was recorded after its header"};
  };
  // Stands in for the missing end line, at the step and clock of the last event that was read
  // whole.
  auto cutShort = [&]() -> Parsed<ReplayEvent> {
    if (!anyEvent_) return noGame();
    done_ = true;
    ReplayEvent e;
    e.kind = ReplayEvent::Kind::kCutShort;
    e.step = step_;
    e.clock = clock_;
    return e;
  };
  if (!line) return cutShort();
  Parsed<ReplayEvent> event = ParseEvent(*line);
  // A last line without its newline that cannot be read was cut off as it
  // was written.
  if (!event && partial_) return cutShort();
  if (event && event->kind == ReplayEvent::Kind::kEnd) {
    // An end at step 0 with no event before it means that the game never ran.
    if (!anyEvent_ && event->step == 0) return noGame();
    done_ = true;
    Parsed<std::optional<std::string>> after = NextLine();
    if (!after) return Failure{after.Error()};
    // Even a blank line counts as more.
    if (*after) return At("there is more after the end line");
  }
  if (event) anyEvent_ = true;
  return event;
}

// Turns the distances in a line into totals. After step 100 and clock 2000, "20 t 300" is step 120
// and clock 2300.
Parsed<ReplayEvent> ReplayReader::ParseEvent(std::string_view line) {
  // N KIND VALUE
  const size_t a = line.find(' ');
  // When the first blank is missing, b is npos too, so one test covers both.
  const size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
  if (b == std::string_view::npos) return At("expected \"STEPS KIND VALUE\"");
  uint64_t steps = 0;
  if (!Number(line.substr(0, a), steps)) return At("malformed step count");
  if (steps > kMaxStepsBetweenEvents)
    return At(std::to_string(steps) + " steps are more than a run makes between two events (" +
              std::to_string(kMaxStepsBetweenEvents) + ")");
  const std::string_view kind = line.substr(a + 1, b - a - 1), value = line.substr(b + 1);
  ReplayEvent e;
  if (__builtin_add_overflow(step_, steps, &e.step))
    return At("the step count goes beyond what a run can make");
  if (kind == "t" || kind == "end") {
    int64_t delta = 0;
    if (!Number(value, delta) || delta < 0) return At("malformed clock");
    if (delta > kMaxClockDelta)
      return At("the clock moves on by " + std::to_string(delta) +
                " samples, more than a run can between two events (" +
                std::to_string(kMaxClockDelta) + ")");
    int64_t clock = 0;
    if (__builtin_add_overflow(clock_, delta, &clock))
      return At("the clock goes beyond what a run can reach");
    e.kind = kind == "t" ? ReplayEvent::Kind::kClock : ReplayEvent::Kind::kEnd;
    e.clock = clock;
  } else if (kind == "k") {
    e.kind = ReplayEvent::Kind::kKey;
    if (!UnescapeKey(value, e.key)) return At("malformed keystroke");
  } else if (kind == "s") {
    e.kind = ReplayEvent::Kind::kShift;
    if (!Number(value, e.value) || e.value > 255) return At("malformed shift state");
  } else if (kind == "p") {
    // A pause: silence in the WAV, the clock standing still. Older readers
    // refuse the line as an unknown event, so the format keeps its number.
    e.kind = ReplayEvent::Kind::kPause;
    if (!Number(value, e.value)) return At("malformed pause");
    if (e.value > static_cast<uint64_t>(kMaxPauseSamples))
      return At("a pause of " + std::to_string(e.value) +
                " samples is longer than a WAV can hold (" + std::to_string(kMaxPauseSamples) +
                ")");
  } else if (kind == "d") {
    e.kind = ReplayEvent::Kind::kDigest;
    // The writer pads a digest to 16 digits, so a shorter one has lost some.
    if (!Number(value, e.value, 16) || value.size() != 16) return At("malformed digest");
  } else {
    return At("unknown event \"" + EscapeBytes(kind) + "\"");
  }
  // The totals move only once the whole line has proved good, so a broken last line leaves Next
  // the place of the event before it.
  step_ = e.step;
  // The other kinds do not fill in e.clock; copying it from them would lose the running clock.
  if (e.kind == ReplayEvent::Kind::kClock || e.kind == ReplayEvent::Kind::kEnd) clock_ = e.clock;
  return e;
}

namespace {

// Collects all events, so a Replay returned without an error ends with exactly one kEnd or
// kCutShort event. An error anywhere drops what was read before it.
Parsed<Replay> Whole(Parsed<std::unique_ptr<ReplayReader>> reader) {
  if (!reader) return Failure{reader.Error()};
  Replay replay;
  static_cast<ReplayHeader&>(replay) = (*reader)->header();
  for (;;) {
    Parsed<ReplayEvent> e = (*reader)->Next();
    if (!e) return Failure{e.Error()};
    replay.events.push_back(std::move(*e));
    if (replay.events.back().kind == ReplayEvent::Kind::kEnd ||
        replay.events.back().kind == ReplayEvent::Kind::kCutShort)
      return replay;
  }
}

}  // namespace

Parsed<Replay> ReadReplay(const std::string& path) {
  return Whole(ReplayReader::Open(path, nullptr));
}

Parsed<Replay> ParseReplay(const std::string& text, const std::string& name) {
  return Whole(ReplayReader::FromText(text, name));
}

// Digests can be compared only when both were made from the same values in the same order and
// widths, so a change to this list makes earlier ones useless. `queued` and `now` come from the
// caller and count like the rest.
uint64_t StateDigest(const Runtime& rt, const GameState& s, int queued, int64_t now) {
  uint64_t h = 1469598103934665603ull;
  const Screen& screen = rt.screen();
  FnvValue(h, screen.Mode());
  Fnv(h, screen.Pixels(), static_cast<size_t>(Screen::kWidth) * screen.Height());
  for (int v : {screen.CursorRow(), screen.CursorColumn(), screen.Foreground(), screen.PenX(),
                screen.PenY(), screen.PenColour()})
    FnvValue(h, v);
  for (int16_t v : {s.leftX, s.rightX, s.leftHealth, s.rightHealth, s.comboFlag, s.arena,
                    s.laneColor, s.mainChoice, s.arenaChoice})
    FnvValue(h, v);
  FnvText(h, s.leftName);
  FnvText(h, s.rightName);
  FnvText(h, s.comboKeys);
  FnvValue(h, rt.RandomState());
  FnvValue(h, rt.ShiftStateValue());
  FnvValue(h, rt.keys().Size());
  FnvValue(h, queued);
  FnvValue(h, now);
  return h;
}

ReplayWriter::ReplayWriter(const std::string& path, const ReplayHeader& header)
    : file_(std::make_unique<OutputFile>(path, "replay ", OutputFile::Temporary::kUnfinished)),
      flushEvery_(header.rate / kFlushesPerSecond) {
  Header(header);
}

// With no file_, Flush does nothing and text_ keeps the whole recording.
ReplayWriter::ReplayWriter(const ReplayHeader& header) {
  Header(header);
}

// Writes the lines in the order ReadHeader expects. The cpu line is left out when empty, and the
// reader then takes the next line as an event.
void ReplayWriter::Header(const ReplayHeader& header) {
  char repeat[64];
  std::snprintf(repeat, sizeof repeat, "%g,%g", header.repeatDelayMs, header.repeatPerSecond);
  text_ = "vexaroon replay " + std::to_string(kReplayVersion) + "\nprogram " + header.program +
          "\ntail" + (header.tail.empty() ? "" : " ") + header.tail + "\nrepeat " + repeat +
          "\nrate " + std::to_string(header.rate) + "\n";
  if (!header.cpu.empty()) text_ += "cpu " + header.cpu + "\n";
  Flush();
}

// While a recording in memory is still open, the copy returned gets an end line of its own and the
// recording goes on unchanged. With the last line at step 100 and clock 2000, Text(130, 2600) adds
// "30 end 600". With a file, this is only what has not been flushed yet.
std::string ReplayWriter::Text(uint64_t step, int64_t clock) const {
  if (!open_ || file_) return text_;
  return text_ + std::to_string(step - step_) + " end " + std::to_string(clock - clock_) + "\n";
}

// text_ begins at byte written_ of the recording. With written_ at 400, kept_ at 500 and 300 bytes
// waiting, 100 go out while holding_ is set, and all 300 otherwise. A failed write is only noted
// here; Finish reports it.
void ReplayWriter::Flush() {
  if (!file_) return;
  flushedClock_ = clock_;
  // Lines a correction may take back stay here (Keep).
  const uint64_t may = kept_ > written_ ? kept_ - written_ : 0;
  const size_t n =
      holding_ ? static_cast<size_t>(std::min<uint64_t>(may, text_.size())) : text_.size();
  if (n == 0) return;
  // Whole lines reach the file, so that what a crash leaves reads to its
  // last line.
  if (std::fwrite(text_.data(), 1, n, file_->stream()) != n || std::fflush(file_->stream()) != 0)
    failed_ = true;
  text_.erase(0, n);
  written_ += n;
}

// Drops the lines added after the mark. mark.at counts bytes from the start of the recording: with
// written_ at 400, a mark at 450 leaves the first 50 bytes of text_. Step and clock go back too,
// because the next line's distances count from them.
void ReplayWriter::Back(const Mark& mark) {
  if (mark.at < written_) throw std::logic_error("a recording's agreed lines taken back");
  text_.resize(static_cast<size_t>(mark.at - written_));
  step_ = mark.step;
  clock_ = mark.clock;
}

// `step` must not be below that of the line before: the difference is unsigned and would wrap
// round. After Finish, lines are dropped.
void ReplayWriter::Line(uint64_t step, const std::string& text) {
  if (!open_) return;
  text_ += std::to_string(step - step_);
  text_ += ' ';
  text_ += text;
  text_ += '\n';
  step_ = step;
  if (file_ && (text_.size() >= 4096 || clock_ - flushedClock_ >= flushEvery_)) Flush();
}

// An unchanged clock writes nothing and leaves step_ alone, so the next line's count includes
// these steps.
void ReplayWriter::Clock(uint64_t step, int64_t clock) {
  if (clock == clock_) return;
  const int64_t before = clock_;
  // Set before the line is added, because Line decides by clock_ whether a flush is due.
  clock_ = clock;
  Line(step, "t " + std::to_string(clock - before));
}

void ReplayWriter::Key(uint64_t step, const std::string& keystroke) {
  Line(step, "k " + EscapeKey(keystroke));
}

void ReplayWriter::Shift(uint64_t step, uint8_t value) {
  Line(step, "s " + std::to_string(value));
}

void ReplayWriter::Digest(uint64_t step, uint64_t digest) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
  Line(step, std::string("d ") + hex);
}

// The length of the pause is not added to clock_, so the next clock line still counts from the
// time before it.
void ReplayWriter::Pause(uint64_t step, int64_t samples) {
  Line(step, "p " + std::to_string(samples));
  Flush();  // the clock stood still, the player's time went on
}

// The end line has to be added while open_ is still true, or Line would drop it. A second call
// does nothing.
void ReplayWriter::Finish(uint64_t step, int64_t clock) {
  if (!open_) return;
  const int64_t before = clock_;
  clock_ = clock;
  Line(step, "end " + std::to_string(clock - before));
  open_ = false;
  if (!file_) return;
  holding_ = false;  // the end: every line is the game's
  Flush();
  // The errno of the failed write was not kept, so a general input/output error stands for it. The
  // file must hear of it before Commit.
  if (failed_) file_->Fail(std::strerror(EIO));
  file_->Commit();
}

}  // namespace vx
