// Drawing the 640-pixel-wide screen into a window's own pixels, for hosts
// without a GPU: the picture is scaled by the largest whole factor that fits
// and centred (black bars around it), and after the first frame only the
// rows that changed are drawn again. A 400-row text screen fills the same
// 4:3 picture as a 480-row one, its rows stretched by 1.2.
//
// No SDL here: the window host hands in the surface's memory and format.
#pragma once

#include <cstdint>

namespace vx {

// Rows [begin, end).
struct RowSpan {
  int begin = 0;
  int end = 0;
  bool Empty() const { return begin >= end; }
};

// The smallest span holding every row that differs between two frames of
// `height` rows of `width` pixels; empty when they are the same.
RowSpan ChangedRows(const uint8_t* now, const uint8_t* shown, int width, int height);

// Where the picture (640x480 times `scale`) sits in a target: offsets may be
// negative when the target is smaller than the picture at scale 1.
struct Placement {
  int scale = 1;
  int x = 0, y = 0;
};
Placement PlacePicture(int targetWidth, int targetHeight);

// The frame row shown on picture row `pictureRow` (0 to 480 * scale - 1):
// each picture row takes the frame row under its middle.
int FrameRow(int pictureRow, int frameHeight, int scale);

// A window's pixels: `bytesPerPixel` 1 to 4, each pixel the value the
// target's format gives a colour (stored in the machine's byte order).
struct PixelTarget {
  uint8_t* pixels = nullptr;
  int pitch = 0;
  int width = 0, height = 0;
  int bytesPerPixel = 4;
};

// Fills the whole target with one pixel value.
void FillTarget(const PixelTarget& target, uint32_t value);

// Draws the picture rows that show frame rows `rows` of `frame` (640 pixels
// a row, `frameHeight` rows, colour indices 0-15 mapped through `colours`),
// clipped to the target. Returns the target rows written; the columns are
// those of the picture, clipped to the target.
RowSpan DrawRows(const uint8_t* frame, int frameHeight, RowSpan rows, const uint32_t colours[16],
                 const Placement& placement, const PixelTarget& target);

}  // namespace vx
