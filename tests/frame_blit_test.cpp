/*
 * Checks the code that turns a frame of palette indices into window pixels: which rows changed,
 * which frame row each picture row shows, and what a whole or partial draw leaves in memory.
 * Pattern makes the frames and Window owns the pixel memory they are drawn into, so a test can
 * read back both pixels and row padding. The draw tests work out each expected pixel from
 * PlacePicture and FrameRow, so those two are taken as given there. FrameRow has a test of its
 * own, while the partial redraw is judged against a whole one.
 */
#include "hosts/common/frame_blit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vx {
namespace {

constexpr int kW = 640;
// Indexed directly by the frame's bytes, so every byte of a test frame must stay below 16.
constexpr uint32_t kColours[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                   0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                   0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
// Differs from each palette colour even when cut to its low one, two or three bytes, so a bar
// pixel is never mistaken for picture at the narrower pixel sizes.
constexpr uint32_t kBar = 0x123456;
// Not a byte of the bar or of any palette colour, so a stray pixel byte in the padding shows up.
constexpr uint8_t kPadding = 0xEE;

std::vector<uint8_t> Pattern(int height, int seed) {
  std::vector<uint8_t> frame(static_cast<size_t>(kW) * height);
  // The row term is needed because 640 * 7 is a multiple of 16: without it all rows would be equal
  // and a wrongly chosen row would go unseen. With seed 5, row 0 starts at 5 and row 1 at 8.
  for (size_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<uint8_t>((i * 7 + i / kW * 3 + static_cast<size_t>(seed)) % 16);
  return frame;
}

// A window's pixels with a few bytes of padding at the end of each row, which
// nothing may touch.
struct Window {
  Window(int w, int h, int bytesPerPixel)
      : pitch(w * bytesPerPixel + 8),
        memory(static_cast<size_t>(pitch) * h, kPadding),
        target{memory.data(), pitch, w, h, bytesPerPixel} {}
  // Copies only the pixel's own bytes; the others stay zero, which is why callers mask the
  // expected colour to the same width.
  uint32_t At(int x, int y) const {
    uint32_t v = 0;
    std::memcpy(&v, memory.data() + static_cast<size_t>(y) * pitch + x * target.bytesPerPixel,
                target.bytesPerPixel);
    return v;
  }
  // The fill comes first because the picture is drawn over it; the other way round the bars would
  // cover the picture.
  void DrawWhole(const std::vector<uint8_t>& frame, int height) {
    FillTarget(target, kBar);
    DrawRows(frame.data(), height, {0, height}, kColours, PlacePicture(target.width, target.height),
             target);
  }
  // These three must stay in this order: memory is sized from pitch, and target takes the address
  // of memory, and members are initialised as declared.
  int pitch;
  std::vector<uint8_t> memory;
  PixelTarget target;
};

TEST(FrameBlitTest, ChangedRowsSpanFromFirstToLastDifference) {
  const std::vector<uint8_t> shown = Pattern(480, 0);
  struct Case {
    std::vector<int> touched;
    int begin, end;
  };
  // The end is one past the last changed row, and unchanged rows between two changes are included:
  // touching 0 and 479 gives 0 to 480. No change gives 0 to 0.
  const Case cases[] = {{{}, 0, 0},         {{0}, 0, 1},        {{479}, 479, 480},
                        {{64, 79}, 64, 80}, {{0, 479}, 0, 480}, {{200}, 200, 201}};
  for (const Case& c : cases) {
    std::vector<uint8_t> now = shown;
    for (int row : c.touched) now[static_cast<size_t>(row) * kW + kW - 1] ^= 1;  // last pixel only
    const RowSpan span = ChangedRows(now.data(), shown.data(), kW, 480);
    EXPECT_EQ(span.begin, c.begin) << c.touched.size();
    EXPECT_EQ(span.end, c.end) << c.touched.size();
  }
}

TEST(FrameBlitTest, TextScreenRowsAreStretchedEvenlyAndReadBackAtTheirMiddles) {
  for (int scale = 1; scale <= 4; ++scale) {
    std::vector<int> count(400);
    for (int row = 0; row < 480 * scale; ++row) ++count[FrameRow(row, 400, scale)];
    // 1.2 picture rows per text-screen row, never more than one apart.
    for (int y = 0; y < 400; ++y) {
      // Multiplying by 5 keeps the 1.2 ratio in whole numbers. At scale 1 the bounds are 1 and 11,
      // so a row appears once or twice; at scale 4 they are 19 and 29, so four or five times.
      EXPECT_GE(count[y] * 5, 6 * scale - 5) << "scale " << scale << " row " << y;
      EXPECT_LE(count[y] * 5, 6 * scale + 5) << "scale " << scale << " row " << y;
    }
    // The middle of each stretched row shows that row (how the window test reads it).
    for (int y = 0; y < 400; ++y)
      EXPECT_EQ(FrameRow(static_cast<int>((y + 0.5) * 1.2 * scale), 400, scale), y);
    for (int row = 0; row < 480 * scale; ++row) EXPECT_EQ(FrameRow(row, 480, scale), row / scale);
  }
}

TEST(FrameBlitTest, WholeDrawIsCentredWithBarsAndClipped) {
  struct Case {
    int w, h, bytesPerPixel;
    int frameHeight;
  };
  const Case cases[] = {{640, 480, 4, 480},  {1280, 960, 4, 480},  {1000, 700, 4, 480},
                        {1280, 990, 2, 400}, {1931, 1450, 3, 400}, {600, 450, 4, 480},
                        {1280, 960, 1, 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.bytesPerPixel << " bytes, "
                                    << c.frameHeight << " rows");
    const std::vector<uint8_t> frame = Pattern(c.frameHeight, 5);
    Window window(c.w, c.h, c.bytesPerPixel);
    window.DrawWhole(frame, c.frameHeight);
    const Placement p = PlacePicture(c.w, c.h);
    // Four bytes are a case apart because shifting a 32-bit value by 32 is undefined. Two bytes
    // give 0xFFFF.
    const uint32_t mask = c.bytesPerPixel == 4 ? ~0u : (1u << (8 * c.bytesPerPixel)) - 1;
    // Mismatches are counted and checked once per case; the largest window has about 2.8 million
    // pixels, too many for a check each.
    int bad = 0;
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        // Position within the picture. It is negative left of or above it, so the range test must
        // come before the frame is indexed.
        const int px = x - p.x, py = y - p.y;
        uint32_t want = kBar;
        if (px >= 0 && py >= 0 && px < kW * p.scale && py < 480 * p.scale)
          want = kColours[frame[static_cast<size_t>(FrameRow(py, c.frameHeight, p.scale)) * kW +
                                px / p.scale]];
        bad += window.At(x, y) != (want & mask);
      }
      for (int i = c.w * c.bytesPerPixel; i < window.pitch; ++i)
        bad += window.memory[static_cast<size_t>(y) * window.pitch + i] != kPadding;
    }
    EXPECT_EQ(bad, 0);
  }
}

// What the window shows after a band is redrawn is what a whole redraw of the
// new frame shows, and only the band's rows were written.
TEST(FrameBlitTest, RedrawingTheChangedBandMatchesAWholeRedraw) {
  struct Case {
    int w, h, frameHeight, first, last;
  };
  const Case cases[] = {{1280, 960, 480, 64, 79}, {1280, 960, 400, 64, 79},
                        {1000, 700, 400, 0, 0},   {1280, 990, 400, 399, 399},
                        {600, 450, 480, 0, 20},   {1931, 1450, 400, 123, 321}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << ", " << c.frameHeight << " rows, "
                                    << c.first << "-" << c.last);
    const std::vector<uint8_t> before = Pattern(c.frameHeight, 1);
    std::vector<uint8_t> after = before;
    for (int y = c.first; y <= c.last; ++y)
      for (int x = 0; x < kW; x += 3) after[static_cast<size_t>(y) * kW + x] ^= 0x9;
    Window partial(c.w, c.h, 4), whole(c.w, c.h, 4);
    partial.DrawWhole(before, c.frameHeight);
    // Taken before the band is drawn, to prove afterwards that the other rows kept their bytes.
    const std::vector<uint8_t> untouched = partial.memory;
    const RowSpan rows = ChangedRows(after.data(), before.data(), kW, c.frameHeight);
    ASSERT_EQ(rows.begin, c.first);
    ASSERT_EQ(rows.end, c.last + 1);
    const RowSpan written = DrawRows(after.data(), c.frameHeight, rows, kColours,
                                     PlacePicture(c.w, c.h), partial.target);
    whole.DrawWhole(after, c.frameHeight);
    EXPECT_TRUE(partial.memory == whole.memory);
    // An empty span would let the loop below pass without checking a row.
    ASSERT_FALSE(written.Empty());
    const Placement p = PlacePicture(c.w, c.h);
    // The returned span counts window rows, not frame rows, so each is moved by p.y and mapped
    // back through FrameRow.
    for (int y = written.begin; y < written.end; ++y) {
      const int row = FrameRow(y - p.y, c.frameHeight, p.scale);
      EXPECT_TRUE(row >= c.first && row <= c.last) << "row " << y << " shows frame row " << row;
    }
    for (int y = 0; y < c.h; ++y) {
      if (y >= written.begin && y < written.end) continue;
      const size_t at = static_cast<size_t>(y) * partial.pitch;
      EXPECT_EQ(std::memcmp(partial.memory.data() + at, untouched.data() + at, partial.pitch), 0)
          << "row " << y << " outside the band was rewritten";
    }
  }
}

}  // namespace
}  // namespace vx
