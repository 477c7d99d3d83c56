/*
 * Turns a short note into a block of window pixels in three steps that share no state, only values
 * handed from one to the next. BadgeText makes one font byte of each character, so the length of
 * its result, not of the UTF-8, is the count PlaceBadge sizes the box by. BadgePixels then draws
 * that text at the scale PlaceBadge chose.
 */
#include "hosts/common/badge.h"

#include <algorithm>

#include "platform/colours.h"
#include "platform/screen.h"

namespace vx {
namespace {

constexpr int kPictureWidth = 640, kPictureHeight = 480;
// The box: half a letter cell of margin around the text.
constexpr int kGlyphWidth = 8, kGlyphHeight = 16, kMargin = 4;

// Six letters at scale 2 take (6 * 8 + 8) * 2 = 112 by 48 pixels; x and y stay 0 for the caller to
// set.
BadgePlace Box(int characters, int scale) {
  BadgePlace b;
  b.scale = scale;
  b.width = (characters * kGlyphWidth + 2 * kMargin) * scale;
  b.height = (kGlyphHeight + 2 * kMargin) * scale;
  return b;
}

}  // namespace

BadgePlace PlaceBadge(int targetWidth, int targetHeight, const Placement& picture, int characters) {
  const int right = picture.x + kPictureWidth * picture.scale;
  const int bottom = picture.y + kPictureHeight * picture.scale;
  // The largest scale comes first, and at each scale the border below is tried before the one at
  // the right.
  for (int scale = picture.scale; scale >= 1; --scale) {
    BadgePlace b = Box(characters, scale);
    if (targetHeight - bottom >= b.height && targetWidth >= b.width) {
      // Centred in the border below the picture.
      b.x = (targetWidth - b.width) / 2;
      // With a 1080-row target and the picture ending at row 1020, a 48-row box starts at 1020 + 6
      // = 1026.
      b.y = bottom + (targetHeight - bottom - b.height) / 2;
      return b;
    }
    if (targetWidth - right >= b.width && targetHeight >= b.height) {
      // In the border at its right, level with the picture's last rows.
      b.x = right + (targetWidth - right - b.width) / 2;
      b.y = std::max(0, bottom - b.height);
      return b;
    }
  }
  // A picture scale below 1 skips the loop, so the scale is raised to 1 here to keep the box from
  // being empty.
  BadgePlace b = Box(characters, std::max(1, picture.scale));
  b.overPicture = true;
  b.x = std::max(0, std::min(targetWidth, right) - b.width);
  b.y = std::max(0, std::min(targetHeight, bottom) - b.height);
  return b;
}

std::string BadgeText(std::string_view utf8) {
  // Code page 437's fractions; the multiplication sign it lacks.
  constexpr char kHalf = '\xAB', kQuarter = '\xAC';
  std::string text;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<uint8_t>(utf8[i]);
    if (byte < 0x80) {
      text += utf8[i];
      continue;
    }
    // A character of two or more bytes: its first byte and the ones after.
    size_t end = i + 1;
    while (end < utf8.size() && (static_cast<uint8_t>(utf8[end]) & 0xC0) == 0x80) ++end;
    const std::string_view c = utf8.substr(i, end - i);
    text += c == "\u00bd" ? kHalf : c == "\u00bc" ? kQuarter : c == "\u00d7" ? 'x' : '?';
    // The loop's own increment then lands on the next character's first byte.
    i = end - 1;
  }
  return text;
}

std::vector<uint32_t> BadgePixels(std::string_view text, const BadgePlace& place) {
  const uint32_t ink = 0xFF000000u | Screen::kPalette[kYellow];
  const uint32_t paper = 0xFF000000u | Screen::kPalette[kBlue];
  std::vector<uint32_t> pixels(static_cast<size_t>(place.width) * place.height, paper);
  const int s = place.scale;
  for (size_t i = 0; i < text.size(); ++i) {
    // Without the cast, a signed char such as 0xAB would index before the font.
    const uint8_t* glyph = kFont8x16 + static_cast<uint8_t>(text[i]) * kGlyphHeight;
    for (int gy = 0; gy < kGlyphHeight; ++gy) {
      for (int gx = 0; gx < kGlyphWidth; ++gx) {
        if (!(glyph[gy] & (0x80 >> gx))) continue;
        const int x0 = (kMargin + static_cast<int>(i) * kGlyphWidth + gx) * s;
        const int y0 = (kMargin + gy) * s;
        // Text longer than the box is cut off at its edge instead of wrapping into the next row.
        for (int y = y0; y < y0 + s && y < place.height; ++y)
          for (int x = x0; x < x0 + s && x < place.width; ++x)
            pixels[static_cast<size_t>(y) * place.width + x] = ink;
      }
    }
  }
  return pixels;
}

}  // namespace vx
