// ReadPngRgba: decodes a PNG file into 8-bit RGBA rows, top row first, with
// libpng directly, so tests can check files the engine wrote without going
// through the engine's own image code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::test {

struct PngImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4, top row first

  // The pixel at column x of row y, counted from the top.
  const std::uint8_t* At(int x, int y) const {
    return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
  }
};

// Throws std::runtime_error if the file cannot be read as a PNG.
PngImage ReadPngRgba(const std::string& path);

}  // namespace kestrel::test
