// GLTest: a GoogleTest fixture for tests that draw with real OpenGL.
//
// One display (a kWidth x kHeight window with back, depth and accumulation
// buffers, compatibility-profile context) is opened by the first GLTest of a
// test binary and kept for every later one; it closes at program exit. Each
// test starts with the window at kWidth x kHeight (a test that opened another
// size gets it back), the stacks of a previous test popped and the state the
// engine changes put back to OpenGL's defaults, the viewport covering the
// window and the back buffer cleared to black with depth 1.
//
// Pixel helpers read the back buffer; coordinates are OpenGL's (x right, y up
// from the bottom-left corner). A failing pixel check saves the whole frame
// as a PNG under gl_failures/ in the directory the test binary started in and
// names the file in the failure message.
//
// Runs under Xvfb with Mesa; if no display can be opened every GLTest fails
// with the reason (it does not skip).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display.h"

namespace kestrel::test {

struct Rgba {
  int r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgba& c);

class GLTest : public ::testing::Test {
 public:
  static constexpr int kWidth = 256;
  static constexpr int kHeight = 192;
  // Back buffer, depth buffer and accumulation buffer: what the engine asks for by default.
  static constexpr int kFlags = GRAPHICS_BACKBUFFER | GRAPHICS_DEPTHBUFFER | GRAPHICS_ACCUMBUFFER;

 protected:
  void SetUp() override;

  // One pixel of the back buffer.
  static Rgba ReadPixel(int x, int y);
  // w * h RGBA pixels, rows bottom to top.
  static std::vector<std::uint8_t> ReadPixels(int x, int y, int w, int h);

  // Every channel within tolerance of expected; on failure the frame is saved.
  ::testing::AssertionResult PixelNear(int x, int y, Rgba expected, int tolerance = 1);
  // Every pixel of the rectangle within tolerance; the message names the first
  // pixel that is not and how many are not.
  ::testing::AssertionResult RegionNear(int x, int y, int w, int h, Rgba expected,
                                        int tolerance = 1);

  // Saves the back buffer as <failure dir>/<suite>.<test>-<tag>.png; returns the path.
  static std::string SaveFrame(std::string_view tag);
  // Directory that failure frames go to.
  static const std::string& FailureDir();

  // Back to the state described above; SetUp calls it, a test may call it again.
  static void ResetGLState();
};

}  // namespace kestrel::test
