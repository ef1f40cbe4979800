// Test image writers: small PNG, JPEG and BMP files made by the tests
// themselves, encoded with libpng's and libjpeg's own encoders (and a BMP
// writer by hand), never through the engine's decoders.
//
// An Image is 8-bit RGB or RGBA, rows top first. Encoders return the file's
// bytes; write them with TempDir::Write. Broken files for failure tests are
// made by cutting or overwriting these bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace kestrel::test {

struct Image {
  int width = 0;
  int height = 0;
  int channels = 3;  // 3 RGB or 4 RGBA
  std::vector<std::uint8_t> pixels;

  Image() = default;
  Image(int w, int h, int ch) : width(w), height(h), channels(ch), pixels(std::size_t(w) * h * ch) {}

  std::uint8_t* At(int x, int y) { return &pixels[(std::size_t(y) * width + x) * channels]; }
  const std::uint8_t* At(int x, int y) const { return &pixels[(std::size_t(y) * width + x) * channels]; }
  // Sets a pixel; alpha is ignored for RGB images.
  void Set(int x, int y, int r, int g, int b, int a = 255);
  // Fills the w x h rectangle at (x, y) with one colour.
  void Fill(int x, int y, int w, int h, int r, int g, int b, int a = 255);
};

// Every pixel from f(x, y, rgba_out).
Image MakeImage(int w, int h, int channels,
                const std::function<void(int x, int y, std::uint8_t* px)>& f);

// 8-bit RGB or RGBA PNG. gray: write a grey-level PNG from the red channel.
std::vector<unsigned char> EncodePng(const Image& image, bool gray = false);
// Baseline JPEG of an RGB image (an RGBA image's alpha is dropped).
std::vector<unsigned char> EncodeJpeg(const Image& image, int quality = 100);
// Uncompressed bottom-up BMP: 24-bit for RGB; for RGBA, 32-bit with a
// BITMAPV4 header whose masks include alpha.
std::vector<unsigned char> EncodeBmp(const Image& image);

}  // namespace kestrel::test
