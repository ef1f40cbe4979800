// Which float colours may travel as bytes: k / 255 for the values of k
// that a driver widens back to exactly that float.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "geometry/colour_bytes.h"

namespace kestrel::test {
namespace {

TEST(ColourBytes, OnlyValuesThatWidenBackExactly) {
  for (int k = 0; k < 256; ++k) {
    SCOPED_TRACE(k);
    const float c = static_cast<float>(k) / 255.0f;
    // Widened as drivers do it, at run time.
    volatile float scale = 1.0f / 255.0f, stretch = 256.0f / 255.0f;
    const bool widens_exactly =
        static_cast<float>(k) * scale == c && static_cast<float>(k) / 256.0f * stretch == c;
    std::uint8_t b = 0;
    ASSERT_EQ(colour_bytes::ToByte(c, b), widens_exactly);
    if (!widens_exactly) continue;
    EXPECT_EQ(b, k);
    // The neighbours one float step away are other colours.
    EXPECT_FALSE(colour_bytes::ToByte(std::nextafter(c, 2.0f), b));
    if (k > 0) { EXPECT_FALSE(colour_bytes::ToByte(std::nextafter(c, -1.0f), b)); }
  }
  // Black, white, opaque and the middle grey at least.
  for (const int k : {0, 128, 255}) {
    std::uint8_t b = 0;
    EXPECT_TRUE(colour_bytes::ToByte(static_cast<float>(k) / 255.0f, b)) << k;
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const float c : {0.5f, 127.5f / 255.0f, -1e-30f, -1.0f, 2.0f, nan, inf, -inf}) {
    std::uint8_t b = 0;
    EXPECT_FALSE(colour_bytes::ToByte(c, b)) << c;
  }
  std::uint8_t b = 9;
  EXPECT_TRUE(colour_bytes::ToByte(-0.0f, b));
  EXPECT_EQ(b, 0);
}

TEST(ColourBytes, AColourGoesAsBytesOnlyWhenAllFourParts) {
  std::uint8_t out[4] = {};
  const float whole[4] = {1.0f, 0.0f, 130.0f / 255.0f, 1.0f};
  ASSERT_TRUE(colour_bytes::ToBytes4(whole, out));
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[2], 130);
  const float half_alpha[4] = {1.0f, 0.0f, 0.0f, 0.5f};
  EXPECT_FALSE(colour_bytes::ToBytes4(half_alpha, out));
}

}  // namespace
}  // namespace kestrel::test
