#include "hosts/common/replay.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "platform/keyscript.h"

namespace vx {
namespace {

// A recording of hours of play is a few megabytes; anything far beyond is
// not one.
constexpr size_t kLargestReplay = 256u * 1024 * 1024;

void Fnv(uint64_t& h, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
}
template <class T>
void FnvValue(uint64_t& h, T value) {
  Fnv(h, &value, sizeof value);
}
void FnvText(uint64_t& h, const std::string& text) {
  // Of a fixed width: the page's size_t is 32 bits, the native one 64.
  FnvValue(h, static_cast<uint64_t>(text.size()));
  Fnv(h, text.data(), text.size());
}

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
    i += 3;
  }
  return !out.empty() && out.size() <= 2;
}

template <class T>
bool Number(std::string_view text, T& out, int base = 10) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

Replay ReadReplay(const std::string& path) {
  Parsed<std::string> read = ReadInputFile(path, kLargestReplay, "replay", [] { return false; });
  if (!read) throw UsageError(read.Error());
  return ParseReplay(*read, path);
}

Replay ParseReplay(const std::string& text, const std::string& path) {
  Replay replay;
  size_t lineNo = 0, pos = 0;
  auto fail = [&](const std::string& what) -> void {
    throw UsageError("replay " + path + ", line " + std::to_string(lineNo) + ": " + what);
  };
  uint64_t step = 0;
  int64_t clock = 0;
  bool ended = false;
  const char* headers[] = {"vexaroon replay ", "program ", "tail", "repeat ", "rate "};
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string_view line(text.data() + pos, eol - pos);
    pos = eol + 1;
    ++lineNo;
    if (ended) fail("there is more after the end line");
    if (lineNo <= 5) {
      const std::string_view want = headers[lineNo - 1];
      if (!line.starts_with(want)) fail("expected \"" + std::string(want) + "...\"");
      std::string_view value = line.substr(want.size());
      switch (lineNo) {
        case 1: {
          int version = 0;
          if (!Number(value, version)) fail("not a vexaroon replay");
          if (version > kReplayVersion)
            fail("format version " + std::to_string(version) +
                 " is newer than this program reads (" + std::to_string(kReplayVersion) + ")");
          if (version < 1) fail("not a vexaroon replay");
          replay.version = version;
          break;
        }
        case 2:
          replay.program = std::string(value);
          break;
        case 3:
          if (!value.empty() && value[0] != ' ') fail("expected \"tail ...\"");
          replay.tail = std::string(value.empty() ? value : value.substr(1));
          break;
        case 4: {
          const size_t comma = value.find(',');
          char* end = nullptr;
          const std::string delay(value.substr(0, comma));
          replay.repeatDelayMs = std::strtod(delay.c_str(), &end);
          if (comma == std::string_view::npos || *end) fail("malformed repeat");
          const std::string rate(value.substr(comma + 1));
          replay.repeatPerSecond = std::strtod(rate.c_str(), &end);
          if (*end || rate.empty()) fail("malformed repeat");
          break;
        }
        case 5:
          if (!Number(value, replay.rate) || replay.rate < 8000 || replay.rate > 192000)
            fail("malformed rate");
          break;
      }
      continue;
    }
    if (line.starts_with("cpu ")) {
      replay.cpu = std::string(line.substr(4));
      continue;
    }
    // N KIND VALUE
    const size_t a = line.find(' ');
    const size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
    if (b == std::string_view::npos) fail("expected \"STEPS KIND VALUE\"");
    uint64_t steps = 0;
    if (!Number(line.substr(0, a), steps)) fail("malformed step count");
    step += steps;
    const std::string_view kind = line.substr(a + 1, b - a - 1), value = line.substr(b + 1);
    ReplayEvent e;
    e.step = step;
    if (kind == "t" || kind == "end") {
      int64_t delta = 0;
      if (!Number(value, delta) || delta < 0) fail("malformed clock");
      clock += delta;
      e.kind = kind == "t" ? ReplayEvent::Kind::kClock : ReplayEvent::Kind::kEnd;
      e.clock = clock;
      ended = kind == "end";
    } else if (kind == "k") {
      e.kind = ReplayEvent::Kind::kKey;
      if (!UnescapeKey(value, e.key)) fail("malformed keystroke");
    } else if (kind == "s") {
      e.kind = ReplayEvent::Kind::kShift;
      if (!Number(value, e.value) || e.value > 255) fail("malformed shift state");
    } else if (kind == "p") {
      // A pause: silence in the WAV, the clock standing still. Older readers
      // refuse the line as an unknown event, so the format keeps its number.
      e.kind = ReplayEvent::Kind::kPause;
      if (!Number(value, e.value) || e.value > (uint64_t{1} << 40)) fail("malformed pause");
    } else if (kind == "d") {
      e.kind = ReplayEvent::Kind::kDigest;
      if (!Number(value, e.value, 16) || value.size() != 16) fail("malformed digest");
    } else {
      fail("unknown event \"" + std::string(kind) + "\"");
    }
    replay.events.push_back(std::move(e));
  }
  if (lineNo < 5) {
    lineNo = lineNo + 1;
    fail("the recording ends before its header does");
  }
  if (!ended) {
    ++lineNo;
    fail("the recording ends without its end line (cut short?)");
  }
  return replay;
}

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

ReplayWriter::ReplayWriter(const std::string& path, const Replay& header)
    : file_(std::make_unique<OutputFile>(path, "replay ")) {
  Header(header);
}

ReplayWriter::ReplayWriter(const Replay& header) {
  Header(header);
}

void ReplayWriter::Header(const Replay& header) {
  char repeat[64];
  std::snprintf(repeat, sizeof repeat, "%g,%g", header.repeatDelayMs, header.repeatPerSecond);
  text_ = "vexaroon replay " + std::to_string(kReplayVersion) + "\nprogram " + header.program +
          "\ntail" + (header.tail.empty() ? "" : " ") + header.tail + "\nrepeat " + repeat +
          "\nrate " + std::to_string(header.rate) + "\n";
  if (!header.cpu.empty()) text_ += "cpu " + header.cpu + "\n";
  Flush();
}

std::string ReplayWriter::Text(uint64_t step, int64_t clock) const {
  if (!open_ || file_) return text_;
  return text_ + std::to_string(step - step_) + " end " + std::to_string(clock - clock_) + "\n";
}

void ReplayWriter::Flush() {
  if (!file_) return;
  const uint64_t may = kept_ > written_ ? kept_ - written_ : 0;
  const size_t n = holding_ ? static_cast<size_t>(std::min<uint64_t>(may, text_.size()))
                            : text_.size();
  if (n == 0) return;
  if (std::fwrite(text_.data(), 1, n, file_->stream()) != n) failed_ = true;
  text_.erase(0, n);
  written_ += n;
}

void ReplayWriter::Back(const Mark& mark) {
  if (mark.at < written_) throw std::logic_error("a recording's agreed lines taken back");
  text_.resize(static_cast<size_t>(mark.at - written_));
  step_ = mark.step;
  clock_ = mark.clock;
}

void ReplayWriter::Line(uint64_t step, const std::string& text) {
  if (!open_) return;
  text_ += std::to_string(step - step_);
  text_ += ' ';
  text_ += text;
  text_ += '\n';
  step_ = step;
  if (file_ && text_.size() >= 4096) Flush();
}

void ReplayWriter::Clock(uint64_t step, int64_t clock) {
  if (clock == clock_) return;
  Line(step, "t " + std::to_string(clock - clock_));
  clock_ = clock;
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

void ReplayWriter::Pause(uint64_t step, int64_t samples) {
  Line(step, "p " + std::to_string(samples));
}

void ReplayWriter::Finish(uint64_t step, int64_t clock) {
  if (!open_) return;
  Line(step, "end " + std::to_string(clock - clock_));
  clock_ = clock;
  open_ = false;
  if (!file_) return;
  holding_ = false;  // the end: every line is the game's
  Flush();
  if (failed_) file_->Fail(std::strerror(EIO));
  file_->Commit();
}

}  // namespace vx
