#include "platform/screen.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/errors.h"

namespace vx {

const std::array<uint32_t, 16> Screen::kPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

namespace {

constexpr int kW = Screen::kWidth;

// For each glyph byte, 0xFF in every pixel byte whose font bit is set, laid
// out so that a memcpy of the word writes pixel 0 at the lowest address.
constexpr std::array<uint64_t, 256> kGlyphMasks = [] {
  std::array<uint64_t, 256> masks{};
  for (int b = 0; b < 256; ++b) {
    uint64_t m = 0;
    for (int k = 0; k < 8; ++k) {
      if (b & (0x80 >> k)) {
        const int byte = std::endian::native == std::endian::little ? k : 7 - k;
        m |= uint64_t{0xFF} << (8 * byte);
      }
    }
    masks[b] = m;
  }
  return masks;
}();

constexpr uint64_t Replicate(uint8_t c) {
  return c * uint64_t{0x0101010101010101};
}

inline void Plot(uint8_t* px, int height, int64_t x, int64_t y, uint8_t c) {
  if (static_cast<uint64_t>(x) < uint64_t{kW} && static_cast<uint64_t>(y) < uint64_t(height))
    px[y * kW + x] = c;
}

void HorizontalRun(uint8_t* px, int height, int64_t x1, int64_t x2, int64_t y, uint8_t c) {
  if (y < 0 || y >= height) return;
  if (x1 > x2) std::swap(x1, x2);
  x1 = std::max<int64_t>(x1, 0);
  x2 = std::min<int64_t>(x2, kW - 1);
  if (x1 <= x2) std::memset(px + y * kW + x1, c, static_cast<size_t>(x2 - x1 + 1));
}

void FillRect(uint8_t* px, int height, int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint8_t c) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::max<int64_t>(x1, 0);
  x2 = std::min<int64_t>(x2, kW - 1);
  y1 = std::max<int64_t>(y1, 0);
  y2 = std::min<int64_t>(y2, height - 1);
  if (x1 > x2 || y1 > y2) return;
  const size_t n = static_cast<size_t>(x2 - x1 + 1);
  if (n == size_t{kW}) {  // full rows are one block
    std::memset(px + y1 * kW, c, n * static_cast<size_t>(y2 - y1 + 1));
    return;
  }
  for (int64_t y = y1; y <= y2; ++y) std::memset(px + y * kW + x1, c, n);
}

// Searches of one row for the flood fill, eight pixels per step: the first
// index in [from, to) whose pixel is (or is not) `c`, else `to`; and the last
// index in [0, before) whose pixel is `c`, else -1.
uint64_t Load8(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Nonzero when some byte of w is zero (the flag may also mark bytes above the
// first zero, so a flagged word is looked at byte by byte).
constexpr uint64_t HasZeroByte(uint64_t w) {
  return (w - 0x0101010101010101) & ~w & 0x8080808080808080;
}

int FindEqual(const uint8_t* row, int from, int to, uint8_t c) {
  if (from >= to) return to;
  const void* hit = std::memchr(row + from, c, static_cast<size_t>(to - from));
  return hit ? static_cast<int>(static_cast<const uint8_t*>(hit) - row) : to;
}

int FindOther(const uint8_t* row, int from, int to, uint8_t c) {
  const uint64_t rep = Replicate(c);
  int i = from;
  for (; i + 32 <= to; i += 32) {
    const uint64_t diff = (Load8(row + i) ^ rep) | (Load8(row + i + 8) ^ rep) |
                          (Load8(row + i + 16) ^ rep) | (Load8(row + i + 24) ^ rep);
    if (diff) break;
  }
  for (; i + 8 <= to && Load8(row + i) == rep; i += 8) {
  }
  for (; i < to && row[i] == c; ++i) {
  }
  return i;
}

int FindEqualBefore(const uint8_t* row, int before, uint8_t c) {
  const uint64_t rep = Replicate(c);
  int i = before;
  for (; i >= 8 && !HasZeroByte(Load8(row + i - 8) ^ rep); i -= 8) {
  }
  for (; i > 0 && row[i - 1] != c; --i) {
  }
  return i - 1;
}

void VerticalRun(uint8_t* px, int height, int64_t x, int64_t y1, int64_t y2, uint8_t c) {
  if (x < 0 || x >= kW) return;
  if (y1 > y2) std::swap(y1, y2);
  y1 = std::max<int64_t>(y1, 0);
  y2 = std::min<int64_t>(y2, height - 1);
  for (int64_t y = y1; y <= y2; ++y) px[y * kW + x] = c;
}

// A Bresenham line, both ends included. The endpoints are put in a fixed
// order first so that a line and its reverse cover the same pixels. Only the
// steps whose major coordinate is on the screen are walked, so a line with
// far-off ends costs no more than one that fits.
void PlotLine(uint8_t* px, int height, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t c) {
  // Straight lines, the most common kind by far, are runs clipped once.
  if (y0 == y1) return HorizontalRun(px, height, x0, x1, y0, c);
  if (x0 == x1) return VerticalRun(px, height, x0, y0, y1, c);
  const bool xMajor = std::llabs(x1 - x0) >= std::llabs(y1 - y0);
  // Work in (major, minor) coordinates.
  if (!xMajor) {
    std::swap(x0, y0);
    std::swap(x1, y1);
  }
  if (x1 < x0) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const int64_t majorLimit = xMajor ? kW : height;
  const int64_t minorLimit = xMajor ? height : kW;
  if (x1 < 0 || x0 >= majorLimit || std::max(y0, y1) < 0 || std::min(y0, y1) >= minorLimit) return;
  const int64_t majorStride = xMajor ? 1 : kW;
  const int64_t minorStride = xMajor ? kW : 1;
  const int64_t d = x1 - x0;  // > 0: the ends differ in both coordinates
  const int64_t step = y1 < y0 ? -1 : 1;
  const int64_t e = std::llabs(y1 - y0);
  // Minor offset at step i is floor((2*i*e + d) / (2*d)): the nearest pixel,
  // halves rounded away from the start.
  const int64_t i0 = std::max<int64_t>(0, -x0);
  const int64_t i1 = std::min<int64_t>(d, majorLimit - 1 - x0);
  const int64_t twoD = 2 * d;
  // At i0 == 0 the quotient is 0 and the remainder d, since d < 2d. A start
  // off the screen jumps straight to the first visible step.
  int64_t minor = y0, rem = d;
  if (i0 > 0) {
    const __int128 num = static_cast<__int128>(2) * i0 * e + d;
    minor = y0 + step * static_cast<int64_t>(num / twoD);
    rem = static_cast<int64_t>(num % twoD);
  }
  for (int64_t major = x0 + i0, last = x0 + i1; major <= last; ++major) {
    if (static_cast<uint64_t>(minor) < static_cast<uint64_t>(minorLimit))
      px[major * majorStride + minor * minorStride] = c;
    rem += 2 * e;
    if (rem >= twoD) {
      rem -= twoD;
      minor += step;
    }
  }
}

// Visible offsets t >= 0 (up to `extent`) for which centre + t or centre - t
// lies in [0, limit): at most two ranges; calls f(t) once per offset.
template <typename F>
void ForVisibleOffsets(int64_t centre, int64_t extent, int64_t limit, F&& f) {
  // centre + t in [0, limit)  <=>  t in [-centre, limit - 1 - centre]
  const int64_t a1 = std::max<int64_t>(0, -centre);
  const int64_t b1 = std::min<int64_t>(extent, limit - 1 - centre);
  // centre - t in [0, limit)  <=>  t in [centre - limit + 1, centre]
  const int64_t a2 = std::max<int64_t>(0, centre - limit + 1);
  const int64_t b2 = std::min<int64_t>(extent, centre);
  if (a1 <= b1 && a2 <= b2 && a2 <= b1 + 1 && a1 <= b2 + 1) {
    for (int64_t t = std::min(a1, a2); t <= std::max(b1, b2); ++t) f(t);
    return;
  }
  if (a1 <= b1)
    for (int64_t t = a1; t <= b1; ++t) f(t);
  if (a2 <= b2)
    for (int64_t t = a2; t <= b2; ++t) f(t);
}

// A block kept long is packed as PackBits packs: a byte n below 128 is
// followed by n + 1 bytes as they are, one of 128 or more by one byte that
// repeats n - kRunBias times. Runs shorter than kShortestRun go with the
// bytes around them.
constexpr int kLongestStretch = 128;
constexpr int kShortestRun = 3;
constexpr int kRunBias = 128 - kShortestRun;  // 128 repeats kShortestRun times
constexpr int kLongestRun = 255 - kRunBias;
// The most a block can take: every byte in stretches of the longest.
constexpr size_t kMostPacked =
    PixelBlocks::kBlockBytes + PixelBlocks::kBlockBytes / kLongestStretch + 1;

void PackBlock(const uint8_t* pixels, std::vector<uint8_t>& out) {
  constexpr int n = static_cast<int>(PixelBlocks::kBlockBytes);
  out.resize(kMostPacked);
  uint8_t* o = out.data();
  const auto stretch = [&o, pixels](int from, int to) {
    for (int k; (k = std::min(to - from, kLongestStretch)) > 0; from += k) {
      *o++ = static_cast<uint8_t>(k - 1);
      std::memcpy(o, pixels + from, static_cast<size_t>(k));
      o += k;
    }
  };
  int loose = 0;  // the first byte not yet packed
  for (int i = 0; i < n;) {
    const uint8_t c = pixels[i];
    const int end = FindOther(pixels, i + 1, n, c);
    if (end - i >= kShortestRun) {
      stretch(loose, i);
      int left = end - i;
      for (int k; left >= kShortestRun; left -= k) {
        k = std::min(left, kLongestRun);
        *o++ = static_cast<uint8_t>(k + kRunBias);
        *o++ = c;
      }
      loose = end - left;  // a remainder too short for a run joins the next stretch
    }
    i = end;
  }
  stretch(loose, n);
  out.resize(static_cast<size_t>(o - out.data()));
}

void UnpackBlock(const std::vector<uint8_t>& packed, uint8_t* pixels) {
  const uint8_t* in = packed.data();
  const uint8_t* const end = in + packed.size();
  while (in < end) {
    const int n = *in++;
    if (n < kLongestStretch) {
      std::memcpy(pixels, in, static_cast<size_t>(n + 1));
      pixels += n + 1;
      in += n + 1;
    } else {
      std::memset(pixels, *in++, static_cast<size_t>(n - kRunBias));
      pixels += n - kRunBias;
    }
  }
}

}  // namespace

void PixelBlocks::Keep(int b, const uint8_t* pixels) {
  static const std::array<uint8_t, kBlockBytes> kBlack{};
  if (blocks_[b] ? blocks_[b]->Holds(pixels) : std::memcmp(pixels, kBlack.data(), kBlockBytes) == 0)
    return;
  blocks_[b] = std::make_shared<const Block>(Block{{pixels, pixels + kBlockBytes}});
}

bool PixelBlocks::Block::Holds(const uint8_t* pixels) const {
  if (!packed) return std::memcmp(bytes.data(), pixels, kBlockBytes) == 0;
  thread_local std::array<uint8_t, kBlockBytes> unpacked;
  UnpackBlock(bytes, unpacked.data());
  return std::memcmp(unpacked.data(), pixels, kBlockBytes) == 0;
}

void PixelBlocks::Unpack(int b, uint8_t* pixels) const {
  const Block* block = blocks_[b].get();
  if (!block) {
    std::memset(pixels, 0, kBlockBytes);
  } else if (block->packed) {
    UnpackBlock(block->bytes, pixels);
  } else {
    std::memcpy(pixels, block->bytes.data(), kBlockBytes);
  }
}

void PixelBlocks::Pack() const {
  for (const auto& block : blocks_) {
    if (!block || block->packed) continue;
    std::vector<uint8_t> packed;
    PackBlock(block->bytes.data(), packed);
    packed.shrink_to_fit();
    block->bytes.swap(packed);
    block->packed = true;
  }
}

Screen::Screen() {
  ClearScreen();
}

const ScreenData& Screen::Data() const {
  for (uint64_t blocks = unsaved_; blocks != 0; blocks &= blocks - 1) {
    const int b = std::countr_zero(blocks);
    pixels_.Keep(b, frame_.data() + b * PixelBlocks::kBlockBytes);
  }
  unsaved_ = 0;
  return *this;
}

void Screen::Restore(const ScreenData& data) {
  for (int b = 0; b < PixelBlocks::kBlocks; ++b)
    if ((unsaved_ >> b & 1) != 0 || !pixels_.Shares(b, data.pixels_))
      data.pixels_.Unpack(b, frame_.data() + b * PixelBlocks::kBlockBytes);
  static_cast<ScreenData&>(*this) = data;
  unsaved_ = 0;
  touchedBegin_ = 0;
  touchedEnd_ = kMaxHeight;
}

void Screen::SetMode(int mode) {
  if (mode != 0 && mode != 12)
    throw RuntimeError("Illegal function call: screen mode " + std::to_string(mode) +
                       " (only 0 and 12 exist)");
  mode_ = mode;
  ClearScreen();
}

void Screen::SetWidth(int columns) {
  if (columns != kColumns)
    throw RuntimeError("Illegal function call: screen width " + std::to_string(columns) +
                       " (only 80 columns exist)");
  ++revision_;
}

void Screen::ClearScreen() {
  ++revision_;
  frame_.fill(0);
  rowColour_.fill(0);
  Touch(0, kMaxHeight - 1);
  pixels_.Clear();  // black, as the frame now is
  unsaved_ = 0;
  chars_.fill(0);
  row_ = 1;
  column_ = 1;
}

void Screen::Locate(std::optional<int> row, std::optional<int> column, bool cursorOff) {
  if (row && (*row < 1 || *row > Rows()))
    throw RuntimeError("Illegal function call: Locate row " + std::to_string(*row) +
                       " is outside 1-" + std::to_string(Rows()));
  if (column && (*column < 1 || *column > kColumns))
    throw RuntimeError("Illegal function call: Locate column " + std::to_string(*column) +
                       " is outside 1-80");
  ++revision_;
  if (row) row_ = *row;
  if (column) column_ = *column;
  // The game's screens never show the text cursor, so hiding it changes nothing.
  (void)cursorOff;
}

void Screen::SetColor(int foreground, std::optional<int> background) {
  ++revision_;
  foreground_ = foreground & 15;
  if (background) background_ = *background & 15;
}

void Screen::PrintText(std::string_view text) {
  ++revision_;
  size_t i = 0;
  while (i < text.size()) {
    // A full row leaves the cursor just past column 80; the wrap happens
    // only when something more is printed, so a line of exactly 80
    // characters followed by NewLine does not leave an empty row.
    if (column_ > kColumns) NewLine();
    const size_t n = std::min(text.size() - i, static_cast<size_t>(kColumns + 1 - column_));
    PutGlyphs(text.data() + i, n);
    column_ += static_cast<int>(n);
    i += n;
  }
}

void Screen::NewLine() {
  ++revision_;
  column_ = 1;
  if (row_ >= Rows()) {
    ScrollUp();
    row_ = Rows();
  } else {
    ++row_;
  }
}

void Screen::PutGlyphs(const char* text, size_t n) {
  std::memcpy(&chars_[(row_ - 1) * kColumns + (column_ - 1)], text, n);
  const uint64_t fg = Replicate(static_cast<uint8_t>(foreground_ & 15));
  const uint64_t bg = Replicate(mode_ == 0 ? static_cast<uint8_t>(background_ & 15) : 0);
  const uint64_t flip = fg ^ bg;  // a set font bit turns the background into the foreground
  uint8_t* dst = frame_.data() + (row_ - 1) * kCellHeight * kWidth + (column_ - 1) * kCellWidth;
  // Menus print the same text over itself on every pass: only a row whose
  // pixels change counts as drawn, so a present finds nothing to compare.
  uint64_t changed = 0;
  const auto put = [&changed](uint8_t* at, uint64_t cell) {
    uint64_t was;
    std::memcpy(&was, at, sizeof was);
    changed |= was ^ cell;
    std::memcpy(at, &cell, sizeof cell);
  };
  // A stretch of one repeated character (the bars of blocks, the blanks
  // after them) is drawn pixel row by pixel row across the whole stretch, so
  // each of its rows is one contiguous fill.
  for (size_t k = 0; k < n;) {
    size_t end = k + 1;
    while (end < n && text[end] == text[k]) ++end;
    const size_t count = end - k;
    const uint8_t* glyph = &kFont8x16[static_cast<uint8_t>(text[k]) * kCellHeight];
    uint8_t* cells = dst + k * kCellWidth;
    for (int line = 0; line < kCellHeight; ++line, cells += kWidth) {
      const uint64_t cell = bg ^ (flip & kGlyphMasks[glyph[line]]);
      for (size_t j = 0; j < count; ++j) put(cells + j * kCellWidth, cell);
    }
    k = end;
  }
  if (changed != 0) MarkRowsMixed((row_ - 1) * kCellHeight, row_ * kCellHeight - 1);
}

void Screen::ScrollUp() {
  const int rows = Rows();
  const size_t rowBytes = size_t{kCellHeight} * kWidth;
  std::memmove(frame_.data(), frame_.data() + rowBytes, rowBytes * (rows - 1));
  std::memset(frame_.data() + rowBytes * (rows - 1), 0, rowBytes);
  Touch(0, Height() - 1);
  std::memmove(rowColour_.data(), rowColour_.data() + kCellHeight,
               size_t{kCellHeight} * (rows - 1));
  std::memset(rowColour_.data() + size_t{kCellHeight} * (rows - 1), 0, kCellHeight);
  std::memmove(chars_.data(), chars_.data() + kColumns, size_t{kColumns} * (rows - 1));
  std::memset(chars_.data() + size_t{kColumns} * (rows - 1), 0, kColumns);
}

uint8_t Screen::CharAt(int row, int column) const {
  if (row < 1 || row > Rows() || column < 1 || column > kColumns) return 0;
  return chars_[(row - 1) * kColumns + (column - 1)];
}

std::string Screen::RowText(int row) const {
  if (row < 1 || row > Rows()) return {};
  // Read at every look by the computer's seats: one allocation, no growth.
  const uint8_t* cells = &chars_[(row - 1) * kColumns];
  std::string s(kColumns, ' ');
  for (int c = 0; c < kColumns; ++c)
    if (cells[c] != 0) s[c] = static_cast<char>(cells[c]);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

void Screen::DrawLine(int x1, int y1, int x2, int y2, int colour, LineStyle style) {
  ++revision_;
  const uint8_t c = static_cast<uint8_t>(colour & 15);
  uint8_t* px = frame_.data();
  const int h = Height();
  switch (style) {
    case LineStyle::kLine:
      MarkRowsMixed(y1, y2);
      PlotLine(px, h, x1, y1, x2, y2, c);
      break;
    case LineStyle::kFilledBox:
      if (std::min(x1, x2) <= 0 && std::max(x1, x2) >= kWidth - 1) {
        const int64_t top = std::max(std::min(y1, y2), 0),
                      bottom = std::min(std::max(y1, y2), h - 1);
        if (top <= bottom) FillRows(top, bottom, c);
        break;
      }
      MarkRowsMixed(y1, y2);
      FillRect(px, h, x1, y1, x2, y2, c);
      break;
    case LineStyle::kBox:
      MarkRowsMixed(y1, y2);
      HorizontalRun(px, h, x1, x2, y1, c);
      HorizontalRun(px, h, x1, x2, y2, c);
      FillRect(px, h, x1, y1, x1, y2, c);
      FillRect(px, h, x2, y1, x2, y2, c);
      break;
  }
}

void Screen::MarkRowsMixed(int64_t y1, int64_t y2) {
  if (y1 > y2) std::swap(y1, y2);
  y1 = std::max<int64_t>(y1, 0);
  y2 = std::min<int64_t>(y2, Height() - 1);
  if (y1 > y2) return;
  std::memset(rowColour_.data() + y1, kMixedRow, static_cast<size_t>(y2 - y1 + 1));
  Touch(y1, y2);
}

void Screen::FillRows(int64_t y1, int64_t y2, uint8_t c) {
  // Contiguous stretches of rows that need the colour are one fill each.
  for (int64_t y = y1; y <= y2;) {
    if (rowColour_[y] == c) {
      ++y;
      continue;
    }
    const int64_t start = y;
    for (; y <= y2 && rowColour_[y] != c; ++y) rowColour_[y] = c;
    std::memset(frame_.data() + start * kWidth, c, static_cast<size_t>(y - start) * kWidth);
    Touch(start, y - 1);
  }
}

void Screen::DrawCircle(int x, int y, int radius, int colour, double aspect) {
  ++revision_;
  if (radius < 0) return;
  if (std::isnan(aspect)) aspect = 1.0;
  aspect = std::fabs(aspect);
  // Radii in whole pixels. The quotient is limited before rounding so that an
  // extreme aspect cannot overflow the conversion.
  int64_t rx, ry;
  if (aspect >= 1.0) {
    ry = radius;
    rx = std::llround(radius / aspect);
  } else {
    rx = radius;
    ry = std::llround(radius * aspect);
  }
  const uint8_t c = static_cast<uint8_t>(colour & 15);
  uint8_t* px = frame_.data();
  const int h = Height();
  const int64_t cx = x, cy = y;
  MarkRowsMixed(cy - ry, cy + ry);
  auto put4 = [&](int64_t dx, int64_t dy) {
    Plot(px, h, cx + dx, cy + dy, c);
    Plot(px, h, cx - dx, cy + dy, c);
    Plot(px, h, cx + dx, cy - dy, c);
    Plot(px, h, cx - dx, cy - dy, c);
  };
  if (rx == 0 || ry == 0) {
    // Degenerate ellipse: a line through the centre (a point for radius 0).
    if (ry == 0)
      HorizontalRun(px, h, cx - rx, cx + rx, cy, c);
    else
      PlotLine(px, h, cx, cy - ry, cx, cy + ry, c);
    return;
  }
  if (rx <= kMaxCachedRadius && ry <= kMaxCachedRadius) {
    const std::vector<std::array<int16_t, 2>>& offsets = Quadrant(rx, ry).offsets;
    if (cx >= rx && cx + rx < kW && cy >= ry && cy + ry < h) {
      // Wholly on the screen, as every circle of the game is: no clipping.
      uint8_t* centre = px + cy * kW + cx;
      for (const auto& [dx, dy] : offsets) {
        const ptrdiff_t down = ptrdiff_t{dy} * kW;
        centre[down + dx] = c;
        centre[down - dx] = c;
        centre[dx - down] = c;
        centre[-down - dx] = c;
      }
    } else {
      for (const auto& [dx, dy] : offsets) put4(dx, dy);
    }
    return;
  }
  // A huge ellipse: only the samples that can show are worked out.
  const double frx = static_cast<double>(rx), fry = static_cast<double>(ry);
  ForVisibleOffsets(cx, rx, kW, [&](int64_t dx) {
    const double u = static_cast<double>(dx) / frx;
    put4(dx, std::llround(fry * std::sqrt(std::max(0.0, 1.0 - u * u))));
  });
  ForVisibleOffsets(cy, ry, h, [&](int64_t dy) {
    const double v = static_cast<double>(dy) / fry;
    put4(std::llround(frx * std::sqrt(std::max(0.0, 1.0 - v * v))), dy);
  });
}

// One sample per column (where the curve is flat) and one per row (where it
// is steep): together every step of the outline moves at most one pixel in
// each direction, so there is no gap at any size or aspect, and mirroring
// the quadrant makes it exactly symmetric. The samples where both meet are
// kept once.
const Screen::EllipseQuadrant& Screen::Quadrant(int64_t rx, int64_t ry) {
  for (const EllipseQuadrant& q : ellipses_)
    if (q.rx == rx && q.ry == ry) return q;
  EllipseQuadrant& q = ellipses_[nextEllipse_];
  nextEllipse_ = (nextEllipse_ + 1) % ellipses_.size();
  q.rx = rx;
  q.ry = ry;
  q.offsets.clear();
  const double frx = static_cast<double>(rx), fry = static_cast<double>(ry);
  for (int64_t dx = 0; dx <= rx; ++dx) {
    const double u = static_cast<double>(dx) / frx;
    const auto dy = std::llround(fry * std::sqrt(std::max(0.0, 1.0 - u * u)));
    q.offsets.push_back({static_cast<int16_t>(dx), static_cast<int16_t>(dy)});
  }
  for (int64_t dy = 0; dy <= ry; ++dy) {
    const double v = static_cast<double>(dy) / fry;
    const auto dx = std::llround(frx * std::sqrt(std::max(0.0, 1.0 - v * v)));
    q.offsets.push_back({static_cast<int16_t>(dx), static_cast<int16_t>(dy)});
  }
  std::sort(q.offsets.begin(), q.offsets.end());
  q.offsets.erase(std::unique(q.offsets.begin(), q.offsets.end()), q.offsets.end());
  return q;
}

void Screen::Paint(int x, int y, int colour) {
  ++revision_;
  const int h = Height();
  if (static_cast<unsigned>(x) >= unsigned{kWidth} || static_cast<unsigned>(y) >= unsigned(h))
    return;
  const uint8_t c = static_cast<uint8_t>(colour & 15);
  uint8_t* px = frame_.data();
  if (px[y * kWidth + x] == c) return;
  // Scanline fill: pop a seed, fill the whole run of non-border pixels through
  // it, then push one seed per such run in the rows above and below. A filled
  // pixel has the border colour, so it is never filled twice.
  std::vector<int>& stack = fillStack_;
  stack.clear();
  stack.push_back(x);
  stack.push_back(y);
  while (!stack.empty()) {
    const int sy = stack.back();
    stack.pop_back();
    const int sx = stack.back();
    stack.pop_back();
    uint8_t* row = px + sy * kWidth;
    if (row[sx] == c) continue;
    const int left = FindEqualBefore(row, sx, c) + 1;
    const int end = FindEqual(row, sx + 1, kWidth, c);  // one past the run
    std::memset(row + left, c, static_cast<size_t>(end - left));
    rowColour_[sy] = kMixedRow;
    Touch(sy, sy);
    for (int ny = sy - 1; ny <= sy + 1; ny += 2) {
      if (static_cast<unsigned>(ny) >= unsigned(h)) continue;
      const uint8_t* next = px + ny * kWidth;
      for (int nx = FindOther(next, left, end, c); nx < end;
           nx = FindOther(next, FindEqual(next, nx, end, c), end, c)) {
        stack.push_back(nx);
        stack.push_back(ny);
      }
    }
  }
}

int Screen::PointColour(int x, int y) {
  if (static_cast<unsigned>(x) >= unsigned{kWidth} ||
      static_cast<unsigned>(y) >= unsigned(Height()))
    return 0;
  return At(x, y);
}

void Screen::DrawTurtle(std::string_view commands) {
  ++revision_;
  uint8_t* px = frame_.data();
  const int h = Height();
  turtles_.Get(commands).Run(pen_, [&](int64_t x1, int64_t y1, int64_t x2, int64_t y2, int colour) {
    MarkRowsMixed(y1, y2);
    PlotLine(px, h, x1, y1, x2, y2, static_cast<uint8_t>(colour));
  });
}

void Screen::SetLineCursor(bool on) {
  if (lineCursor_ == on) return;
  lineCursor_ = on;
  ++revision_;  // what the display shows changed
}

const uint8_t* Screen::DisplayPixels(bool blinkOn) const {
  if (!lineCursor_ || !blinkOn) return frame_.data();
  // After a character in column 80 the next one goes to the next row.
  int row = row_, column = column_;
  if (column > kColumns) {
    column = 1;
    if (row < Rows()) ++row;
  }
  if (row < 1 || row > Rows()) return frame_.data();
  const size_t size = static_cast<size_t>(kWidth) * Height();
  display_.assign(frame_.begin(), frame_.begin() + static_cast<std::ptrdiff_t>(size));
  // The two scan lines near the foot of the cell, as a PC's default cursor.
  const int x0 = (column - 1) * kCellWidth;
  for (int line = 13; line <= 14; ++line) {
    uint8_t* p =
        display_.data() + static_cast<size_t>((row - 1) * kCellHeight + line) * kWidth + x0;
    std::fill(p, p + kCellWidth, static_cast<uint8_t>(foreground_ & 15));
  }
  return display_.data();
}

}  // namespace vx
