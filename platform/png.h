// Screenshots: the screen as a 16-colour palette PNG, one pixel per pixel,
// and the reverse for tests that compare a picture with a stored one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen.h"

namespace vx {

// Writes the screen (640 x Height()) to `path` as an 8-bit palette image whose
// 16 entries are Screen::kPalette. The file appears complete or not at all
// (written beside the target, then renamed). Throws std::runtime_error with
// "cannot write screenshot PATH: reason" on failure.
void WritePng(const Screen& screen, const std::string& path);

// Writes `rgba` (width * height pixels of R, G, B, A bytes, row-major) as an
// 8-bit RGBA image, atomically like WritePng. Throws std::runtime_error with
// "cannot write PATH: reason" on failure.
void WriteRgbaPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);

// Reads a palette PNG back as palette indices, row-major. Returns false if
// the file cannot be read or is not a palette image.
bool ReadPng(const std::string& path, std::vector<uint8_t>& indices, int& width, int& height);

}  // namespace vx
