/*
 * Encodes and decodes PNG pictures through libpng. The two writers differ in their pixels, palette
 * indices or RGBA, and share one encoder that streams rows into an `OutputFile`, which is
 * committed after the last row. The reader goes the other way and hands back one index per byte
 * whatever bit depth the file used. A libpng error jumps back into the encoder or decoder, which
 * frees its structs and returns a plain result, so the public functions deal with ordinary return
 * values.
 */
#include "platform/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "platform/files.h"

namespace vx {

namespace {

// libpng reports errors by longjmp. The two functions that call setjmp below
// hold no object with a destructor, so the jump skips nothing; the error text
// is copied into a plain buffer for the caller.
struct PngError {
  // Longer libpng texts are cut to 199 characters and the terminator.
  char message[200];
};

void OnError(png_structp png, png_const_charp text) {
  auto* err = static_cast<PngError*>(png_get_error_ptr(png));
  std::snprintf(err->message, sizeof err->message, "%s", text);
  // Does not return: control resumes in the setjmp branch of the running encoder or decoder.
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Returns nullptr on success, else the reason. A null palette writes 8-bit
// RGBA rows of width * 4 bytes.
const char* EncodePng(FILE* file, const uint8_t* pixels, int width, int height,
                      const png_color* palette, PngError* err) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, err, OnError, OnWarning);
  if (!png) return "out of memory";
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return "out of memory";
  }
  // Set up after both structs exist, because the branch destroys both. Neither pointer changes
  // afterwards, so their values still hold after a jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return err->message;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette) png_set_PLTE(png, info, palette, 16);
  png_write_info(png, info);
  // Bytes per row: 640 pixels take 640 bytes as indices, 2560 as RGBA.
  const size_t stride = static_cast<size_t>(width) * (palette ? 1 : 4);
  for (int y = 0; y < height; ++y) png_write_row(png, pixels + static_cast<size_t>(y) * stride);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return nullptr;
}

// Reads a non-interlaced palette image into `out`, one index per byte.
bool DecodePng(FILE* file, std::vector<uint8_t>* out, int* width, int* height, PngError* err) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, err, OnError, OnWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  // The size limit caps the buffer below at 16384 * 16384 bytes, 256 MiB.
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || w == 0 || h == 0 || w > 16384 ||
      h > 16384 || png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // Unpacks 1, 2 and 4-bit indices to a byte each, so that a row is exactly `w` bytes, as the
  // buffer expects.
  if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
  png_read_update_info(png, info);
  // Caught here because an exception leaving this function would leak the libpng structs and the
  // caller's open file.
  try {
    out->assign(static_cast<size_t>(w) * h, 0);
  } catch (const std::bad_alloc&) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // A damaged row jumps out with `out` already resized and partly filled; width and height are set
  // only on success.
  for (png_uint_32 y = 0; y < h; ++y)
    png_read_row(png, out->data() + static_cast<size_t>(y) * w, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

}  // namespace

void WritePng(const Screen& screen, const std::string& path) {
  png_color palette[16];
  for (int i = 0; i < 16; ++i) {
    const uint32_t rgb = Screen::kPalette[i];
    // The casts keep the low byte: 0x55FFAA gives 55, FF, AA.
    palette[i] = {static_cast<png_byte>(rgb >> 16), static_cast<png_byte>(rgb >> 8),
                  static_cast<png_byte>(rgb)};
  }
  OutputFile out(path, "screenshot ");
  // `reason` may point into `err`, so `err` has to outlive the call to Fail.
  PngError err{};
  if (const char* reason = EncodePng(out.stream(), screen.DisplayPixels(), Screen::kWidth,
                                     screen.Height(), palette, &err))
    out.Fail(reason);
  out.Commit();
}

void WriteRgbaPng(const std::string& path, int width, int height,
                  const std::vector<uint8_t>& rgba) {
  // Checked before the output is opened. A 2 x 3 picture needs 24 bytes; the product is taken in
  // size_t, not int.
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4)
    throw std::invalid_argument("WriteRgbaPng: the pixels do not match the size");
  OutputFile out(path);
  PngError err{};
  if (const char* reason = EncodePng(out.stream(), rgba.data(), width, height, nullptr, &err))
    out.Fail(reason);
  out.Commit();
}

bool ReadPng(const std::string& path, std::vector<uint8_t>& indices, int& width, int& height) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  PngError err{};
  const bool ok = DecodePng(file, &indices, &width, &height, &err);
  std::fclose(file);
  return ok;
}

}  // namespace vx
