/*
 * Scales a frame of colour indices by a whole factor into a target of 1 to 4 bytes per pixel, and
 * finds which frame rows need it. ChangedRows gives a span of frame rows, PlacePicture the scale
 * and offsets, and DrawRows combines both: it walks the picture's rows, asks FrameRow which frame
 * row each one shows, and writes those inside the span. DrawRows leaves the area around the
 * picture alone, so that has to be filled separately with FillTarget.
 */
#include "hosts/common/frame_blit.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace vx {
namespace {

constexpr int kPictureWidth = 640, kPictureHeight = 480;

template <int kBytes>
inline void Store(uint8_t* out, uint32_t value) {
  if constexpr (kBytes == 4) {
    // A copy instead of a cast pointer, since a pixel's address need not be aligned for its type.
    std::memcpy(out, &value, 4);
  } else if constexpr (kBytes == 2) {
    const auto half = static_cast<uint16_t>(value);
    std::memcpy(out, &half, 2);
  } else if constexpr (kBytes == 1) {
    *out = static_cast<uint8_t>(value);
  } else if constexpr (std::endian::native == std::endian::little) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
  } else {
    // A big-endian machine keeps the low byte last, so the three low bytes go out in the opposite
    // order.
    out[0] = static_cast<uint8_t>(value >> 16);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value);
  }
}

// Target pixels [x0, x1) of one picture row from one frame row.
template <int kBytes>
void WriteRow(const uint8_t* source, const uint32_t colours[16], int scale, int pictureX, int x0,
              int x1, uint8_t* out) {
  // The first column may be cut. With pictureX -5, x0 0 and scale 2 the offset is 5, so drawing
  // starts in column 2 with one of its two repeats already spent.
  const int offset = x0 - pictureX;
  int column = offset / scale, repeat = offset % scale;
  uint32_t colour = colours[source[column] & 15];
  for (int x = x0; x < x1; ++x) {
    Store<kBytes>(out, colour);
    out += kBytes;
    if (++repeat == scale) {
      repeat = 0;
      // After the last column the loop is about to end, and the check keeps it from reading past
      // the frame row.
      if (++column < kPictureWidth) colour = colours[source[column] & 15];
    }
  }
}

void WriteRow(int bytesPerPixel, const uint8_t* source, const uint32_t colours[16], int scale,
              int pictureX, int x0, int x1, uint8_t* out) {
  switch (bytesPerPixel) {
    case 1:
      return WriteRow<1>(source, colours, scale, pictureX, x0, x1, out);
    case 2:
      return WriteRow<2>(source, colours, scale, pictureX, x0, x1, out);
    case 3:
      return WriteRow<3>(source, colours, scale, pictureX, x0, x1, out);
    default:
      return WriteRow<4>(source, colours, scale, pictureX, x0, x1, out);
  }
}

}  // namespace

RowSpan ChangedRows(const uint8_t* now, const uint8_t* shown, int width, int height) {
  const auto rowDiffers = [&](int y) {
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width);
    return std::memcmp(now + at, shown + at, static_cast<size_t>(width)) != 0;
  };
  int first = 0;
  while (first < height && !rowDiffers(first)) ++first;
  if (first == height) return {};
  int last = height - 1;
  while (last > first && !rowDiffers(last)) --last;
  return {first, last + 1};
}

Placement PlacePicture(int targetWidth, int targetHeight) {
  Placement p;
  // A 1920x1080 target gives min(3, 2) = 2, a picture of 1280x960 at x 320, y 60. A target smaller
  // than the picture still gets scale 1 and negative offsets.
  p.scale = std::max(1, std::min(targetWidth / kPictureWidth, targetHeight / kPictureHeight));
  p.x = (targetWidth - kPictureWidth * p.scale) / 2;
  p.y = (targetHeight - kPictureHeight * p.scale) / 2;
  return p;
}

int FrameRow(int pictureRow, int frameHeight, int scale) {
  // The middle of picture row r is r + 1/2, doubled here to stay in whole numbers. With 400 frame
  // rows at scale 1, picture rows 2 and 3 give 2000 / 960 and 2800 / 960, both frame row 2.
  const int64_t row =
      (2 * int64_t{pictureRow} + 1) * frameHeight / (2 * int64_t{kPictureHeight} * scale);
  return static_cast<int>(std::min<int64_t>(row, frameHeight - 1));
}

void FillTarget(const PixelTarget& target, uint32_t value) {
  if (target.width <= 0 || target.height <= 0) return;
  // One row written pixel by pixel, the others copied from it.
  uint8_t* first = target.pixels;
  for (int x = 0; x < target.width; ++x) {
    switch (target.bytesPerPixel) {
      case 1:
        Store<1>(first + x, value);
        break;
      case 2:
        Store<2>(first + 2 * x, value);
        break;
      case 3:
        Store<3>(first + 3 * x, value);
        break;
      default:
        Store<4>(first + 4 * x, value);
        break;
    }
  }
  // Only the pixels are copied; a pitch wider than the row leaves its padding bytes untouched.
  const size_t bytes = static_cast<size_t>(target.width) * target.bytesPerPixel;
  for (int y = 1; y < target.height; ++y)
    std::memcpy(target.pixels + static_cast<std::ptrdiff_t>(y) * target.pitch, first, bytes);
}

RowSpan DrawRows(const uint8_t* frame, int frameHeight, RowSpan rows, const uint32_t colours[16],
                 const Placement& placement, const PixelTarget& target) {
  const int scale = placement.scale;
  const int x0 = std::max(0, placement.x);
  const int x1 = std::min(target.width, placement.x + kPictureWidth * scale);
  if (x0 >= x1 || rows.Empty()) return {};
  const size_t bytes = static_cast<size_t>(x1 - x0) * target.bytesPerPixel;
  RowSpan written{-1, -1};
  int previousRow = -1;
  // The picture's first row at or below the target's top.
  for (int row = std::max(0, -placement.y); row < kPictureHeight * scale; ++row) {
    const int y = placement.y + row;
    if (y >= target.height) break;
    const int source = FrameRow(row, frameHeight, scale);
    if (source < rows.begin) continue;
    // Frame rows never decrease down the picture, so the first one past the span ends the work.
    if (source >= rows.end) break;
    uint8_t* out = target.pixels + static_cast<std::ptrdiff_t>(y) * target.pitch +
                   static_cast<std::ptrdiff_t>(x0) * target.bytesPerPixel;
    // previousRow is set only after a row has been written, so the row above was drawn in this
    // same call and can be copied.
    if (source == previousRow) {
      std::memcpy(out, out - target.pitch, bytes);  // the row above shows the same frame row
    } else {
      WriteRow(target.bytesPerPixel, frame + static_cast<size_t>(source) * kPictureWidth, colours,
               scale, placement.x, x0, x1, out);
    }
    previousRow = source;
    if (written.begin < 0) written.begin = y;
    written.end = y + 1;
  }
  if (written.begin < 0) return {};
  return written;
}

}  // namespace vx
