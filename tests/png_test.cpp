/*
 * Writes PNG files with WritePng and WriteRgbaPng and compares what is read back with what was
 * drawn. Some checks read through ReadPng, others through libpng directly, so the files are also
 * judged by a reader that is not the program's own. Each test has a fresh temporary directory,
 * which lets Files() show exactly what a write left behind, whether it succeeded or failed.
 */
#include "platform/png.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/colours.h"
#include "platform/screen.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

class PngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the string must be writable and holds
    // the real directory name afterwards.
    std::string pattern = (fs::temp_directory_path() / "vx-png-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Directory order is unspecified; the comparisons are stable because they expect one name at
  // most.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
      names.push_back(entry.path().filename().string());
    return names;
  }
  fs::path dir_;
};

// Every colour somewhere, in stripes and in text.
void Paint16(Screen& s) {
  // Sixteen stripes of 40 pixels fill the width of 640: colour 15 covers x 600 to 639.
  for (int c = 0; c < 16; ++c)
    s.DrawLine(c * 40, 0, c * 40 + 39, s.Height() - 1, c, LineStyle::kFilledBox);
  s.DrawCircle(320, 200, 150, 15, 0.5);
  s.SetColor(kYellow, kBlue);
  s.PrintText("Screenshot");
}

TEST_F(PngTest, ReadsBackTheSameIndicesAndSize) {
  for (int mode : {12, 0}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    Screen s;
    s.SetMode(mode);
    Paint16(s);
    const std::string path = (dir_ / "shot.png").string();
    WritePng(s, path);  // the second pass replaces the first file
    std::vector<uint8_t> indices;
    int width = 0, height = 0;
    ASSERT_TRUE(ReadPng(path, indices, width, height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, mode == 0 ? 400 : 480);
    // The indices are one byte per pixel in rows of 640 without padding, so mode 0 gives 640 * 400
    // = 256000 of them.
    EXPECT_EQ(indices, std::vector<uint8_t>(s.Pixels(), s.Pixels() + 640 * s.Height()));
    EXPECT_EQ(Files(), std::vector<std::string>{"shot.png"}) << "no temporary file left";
  }
}

TEST_F(PngTest, PaletteHoldsExactlyTheSixteenStandardColours) {
  Screen s;
  Paint16(s);
  const std::string path = (dir_ / "palette.png").string();
  WritePng(s, path);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  EXPECT_EQ(image.colormap_entries, 16u);
  // Has to be checked before the next line, which replaces the file's own format with the one
  // wanted for reading.
  EXPECT_TRUE(image.format & PNG_FORMAT_FLAG_COLORMAP);
  // Asks libpng to look the palette up and deliver three bytes per pixel.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
  // The steps only thin out the work; with stripes 40 pixels wide, a step of 3 still lands in each
  // of them.
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 640; x += 3) {
      const uint32_t want = Screen::kPalette[s.At(x, y)];
      const uint8_t* p = &rgb[(y * 640 + x) * 3];
      // Packs red, green and blue into one number with red on top, the layout of kPalette.
      ASSERT_EQ((uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2], want) << x << "," << y;
    }
}

TEST_F(PngTest, FailureNamesTheFileAndLeavesNothing) {
  Screen s;
  // The directory "missing" is never created, so the file cannot be opened for writing.
  const std::string path = (dir_ / "missing" / "shot.png").string();
  try {
    WritePng(s, path);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.rfind("cannot write screenshot " + path + ": ", 0), 0u) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos);
  }
  EXPECT_TRUE(Files().empty());
  std::vector<uint8_t> indices;
  int width = 0, height = 0;
  EXPECT_FALSE(ReadPng(path, indices, width, height));
  // A directory in place of a file is reported by the return value as well, not by an exception.
  EXPECT_FALSE(ReadPng((dir_ / "..").string(), indices, width, height));
}

TEST_F(PngTest, RgbaImageReadsBackByteForByte) {
  const int width = 5, height = 3;
  std::vector<uint8_t> rgba(width * height * 4);
  // The cast wraps at 256, so byte 7 is 259 - 256 = 3. As 37 is odd, all 60 bytes differ, and a
  // swapped channel or pixel would show; alpha varies too.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 37);
  const std::string path = (dir_ / "icon.png").string();
  WriteRgbaPng(path, width, height, rgba);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  EXPECT_EQ(image.width, 5u);
  EXPECT_EQ(image.height, 3u);
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr)) << image.message;
  EXPECT_EQ(back, rgba);
  EXPECT_EQ(Files(), std::vector<std::string>{"icon.png"});

  // 4 * 3 * 4 is 48 bytes, but the buffer holds 60.
  EXPECT_THROW(WriteRgbaPng(path, 4, 3, rgba), std::invalid_argument) << "size and pixels differ";
  const std::string bad = (dir_ / "missing" / "icon.png").string();
  try {
    WriteRgbaPng(bad, width, height, rgba);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("cannot write " + bad + ": ", 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace vx
