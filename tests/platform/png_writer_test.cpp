#include "platform/png_writer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/png_reader.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

using test::ReadPngRgba;
using test::TempDir;

// 3 x 2 pixels, every channel of every pixel different, alpha included, so a
// swapped channel, a lost alpha or a mirrored row shows.
const std::vector<std::uint8_t> kPixels = {
    // row 0 (first in memory)
    255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0,
    // row 1
    10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120,
};

TEST(PngWriter, TopDownRowsRoundTrip) {
  TempDir dir;
  const std::string path = dir.File("shot.png");
  SavePng(path, 3, 2, kPixels.data());
  const auto img = ReadPngRgba(path);
  ASSERT_EQ(img.width, 3);
  ASSERT_EQ(img.height, 2);
  EXPECT_EQ(img.rgba, kPixels);
}

// OpenGL hands rows bottom first; the file must come out upright, that is
// with the last row in memory at the top.
TEST(PngWriter, BottomUpRowsAreFlipped) {
  TempDir dir;
  const std::string path = dir.File("shot.png");
  SavePng(path, 3, 2, kPixels.data(), true);
  const auto img = ReadPngRgba(path);
  ASSERT_EQ(img.width, 3);
  ASSERT_EQ(img.height, 2);
  const std::vector<std::uint8_t> top(img.rgba.begin(), img.rgba.begin() + 12);
  const std::vector<std::uint8_t> bottom(img.rgba.begin() + 12, img.rgba.end());
  EXPECT_EQ(top, std::vector<std::uint8_t>(kPixels.begin() + 12, kPixels.end()));
  EXPECT_EQ(bottom, std::vector<std::uint8_t>(kPixels.begin(), kPixels.begin() + 12));
}

TEST(PngWriter, BadRequestsThrowNamingTheFile) {
  TempDir dir;
  const std::string unwritable = dir.File("no-such-dir/shot.png");
  const struct {
    const char* what;
    std::string path;
    int w, h;
    const std::uint8_t* pixels;
  } cases[] = {
      {"zero width", dir.File("a.png"), 0, 2, kPixels.data()},
      {"negative height", dir.File("a.png"), 3, -1, kPixels.data()},
      {"no pixels", dir.File("a.png"), 3, 2, nullptr},
      {"missing directory", unwritable, 3, 2, kPixels.data()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      SavePng(c.path, c.w, c.h, c.pixels);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace kestrel
