#include "hosts/common/icon.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "frontend/monogram.h"
#include "platform/screen.h"

namespace vx {

namespace {

// The monogram is drawn this many times its splash size, so its pixels trace
// the strokes finely enough to be thickened smoothly at any icon size.
constexpr int kTraceScale = 8;
constexpr int kTraceX = 120, kTraceY = 240;  // 400x400 pixels, well on the screen

// The rounded square and the monogram on it, as fractions of the icon.
constexpr double kMargin = 1.0 / 16;
constexpr double kCorner = 3.0 / 16;
constexpr double kMonogramSpan = 0.62;  // the 50x50 monogram square
// Half the stroke width, in the splash's pixels, and at least in icon pixels.
constexpr double kHalfStroke = 3.2;
constexpr double kMinHalfStroke = 0.8;
constexpr int kSamples = 4;  // per icon pixel and axis

// The colours the splash starts with: its black screen and the monogram's
// first colour.
constexpr int kBackground = 0;
constexpr int kInk = 3;

// Every number of a turtle string multiplied by `factor`.
std::string Scaled(std::string_view commands, int factor) {
  std::string out;
  for (size_t i = 0; i < commands.size();) {
    if (commands[i] >= '0' && commands[i] <= '9') {
      size_t j = i;
      int value = 0;
      while (j < commands.size() && commands[j] >= '0' && commands[j] <= '9')
        value = value * 10 + (commands[j++] - '0');
      out += std::to_string(value * factor);
      i = j;
    } else {
      out += commands[i++];
    }
  }
  return out;
}

// The monogram's traced pixels, in the splash's units from the top-left
// corner of its 50x50 square.
std::vector<std::pair<double, double>> TracePoints() {
  auto screen = std::make_unique<Screen>();  // 300 kB: not on the stack
  screen->DrawTurtle("C15 BM" + std::to_string(kTraceX) + "," + std::to_string(kTraceY) +
                     Scaled(Monogram(), kTraceScale));
  std::vector<std::pair<double, double>> points;
  for (int y = 0; y < screen->Height(); ++y)
    for (int x = 0; x < Screen::kWidth; ++x)
      if (screen->At(x, y) == 15)
        points.emplace_back(static_cast<double>(x - kTraceX) / kTraceScale,
                            static_cast<double>(y - kTraceY) / kTraceScale + 25.0);
  return points;
}

bool InRoundedSquare(double x, double y, double lo, double hi, double r) {
  const double cx = std::clamp(x, lo + r, hi - r);
  const double cy = std::clamp(y, lo + r, hi - r);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

}  // namespace

std::vector<uint8_t> IconPixels(int size) {
  if (size < 1 || size > kMaxIconSize)
    throw std::invalid_argument("icon size " + std::to_string(size) + " out of range");
  const int grid = size * kSamples;
  // 0 outside, 1 background, 2 ink, one byte per sample.
  std::vector<uint8_t> mask(static_cast<size_t>(grid) * grid, 0);
  const double lo = kMargin * grid, hi = grid - kMargin * grid, corner = kCorner * grid;
  for (int y = 0; y < grid; ++y)
    for (int x = 0; x < grid; ++x)
      if (InRoundedSquare(x + 0.5, y + 0.5, lo, hi, corner)) mask[y * grid + x] = 1;

  // A disk of ink around every traced pixel thickens the strokes.
  const double unit = kMonogramSpan * grid / 50.0;  // grid samples per splash pixel
  const double origin = (grid - 50.0 * unit) / 2;
  const double radius = std::max(kHalfStroke * unit, kMinHalfStroke * kSamples);
  for (const auto& [u, v] : TracePoints()) {
    const double cx = origin + u * unit, cy = origin + v * unit;
    const int y0 = std::max(0, static_cast<int>(std::floor(cy - radius)));
    const int y1 = std::min(grid - 1, static_cast<int>(std::ceil(cy + radius)));
    for (int y = y0; y <= y1; ++y) {
      const double dy = y + 0.5 - cy;
      const double half = radius * radius - dy * dy;
      if (half < 0) continue;
      const double reach = std::sqrt(half);
      const int x0 = std::max(0, static_cast<int>(std::ceil(cx - reach - 0.5)));
      const int x1 = std::min(grid - 1, static_cast<int>(std::floor(cx + reach - 0.5)));
      for (int x = x0; x <= x1; ++x) mask[y * grid + x] = 2;
    }
  }

  const uint32_t background = Screen::kPalette[kBackground], ink = Screen::kPalette[kInk];
  std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4, 0);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      int counts[3] = {0, 0, 0};
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx)
          ++counts[mask[(py * kSamples + sy) * grid + px * kSamples + sx]];
      const int covered = counts[1] + counts[2];
      if (covered == 0) continue;
      uint8_t* out = &rgba[(static_cast<size_t>(py) * size + px) * 4];
      for (int c = 0; c < 3; ++c) {
        const int shift = 16 - 8 * c;
        const int b = (background >> shift) & 255, i = (ink >> shift) & 255;
        out[c] = static_cast<uint8_t>((b * counts[1] + i * counts[2] + covered / 2) / covered);
      }
      out[3] =
          static_cast<uint8_t>((255 * covered + kSamples * kSamples / 2) / (kSamples * kSamples));
    }
  }
  return rgba;
}

}  // namespace vx
