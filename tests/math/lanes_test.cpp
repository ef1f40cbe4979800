// The lane variant the build asked for (KESTREL_LANES) is the one compiled,
// in the library and in code built against it; and the four-float lanes give
// the scalar expression's bits lane by lane in that variant, NaN, infinities,
// signed zeros and subnormals included. Every variant is built and runs
// these (scripts/test).
#include "math/lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "math/float4.h"

namespace kestrel {
namespace {

TEST(LanesTest, TheVariantBuiltIsTheOneTheBuildAskedFor) {
  const std::string setting = KESTREL_LANES_SETTING;
  std::string want;
  if (setting == "scalar") {
    want = "scalar";
  } else if (setting == "sse2") {
    want = "sse2";
  } else if (setting == "auto") {
#if defined(__x86_64__) && defined(__GNUC__)
    want = "sse2+avx";
#elif defined(__SSE2__)
    want = "sse2";
#else
    want = "scalar";
#endif
  } else {
    FAIL() << "KESTREL_LANES=" << setting << " is none of auto, sse2, scalar";
  }
  EXPECT_EQ(kLanes, want) << "as this test was compiled";
  EXPECT_EQ(LibraryLanes(), want) << "as the library was compiled";
  // The four-float lanes follow it: SSE2 keeps them in a register type
  // aligned to 16 bytes, the plain form in an array of floats.
  EXPECT_EQ(alignof(F4), want == "scalar" ? alignof(float) : 16u);
}

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kValues[] = {0.0f, -0.0f, 1.0f, -1.5f, 0.1f, 3.0f, -7.25e-3f, 1e-40f, -1e-41f, 3.4e38f, -2.5e30f,
                         kInf, -kInf, kNaN, 1.0f, -0.0f, 16777217.0f, 0.3f};
constexpr int kCount = sizeof(kValues) / sizeof(kValues[0]);

// The lanes of a window of four values starting at `start`, wrapping round.
F4 Window(int start, float (&out)[4]) {
  for (int k = 0; k < 4; ++k) out[k] = kValues[(start + k) % kCount];
  return F4(out[0], out[1], out[2], out[3]);
}

::testing::AssertionResult SameFloat(float got, float want) {
  if (std::isnan(want) ? std::isnan(got) : std::bit_cast<std::uint32_t>(got) == std::bit_cast<std::uint32_t>(want))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " where the scalar expression gives " << want;
}

int MaskOf(const bool (&b)[4]) { return int(b[0]) | int(b[1]) << 1 | int(b[2]) << 2 | int(b[3]) << 3; }

// Every window against every window: each lane compared with the scalar
// expression on its own two values.
TEST(LanesTest, LaneOperationsGiveTheScalarResults) {
  for (int i = 0; i < kCount; ++i)
    for (int j = 0; j < kCount; ++j) {
      float a[4], b[4];
      const F4 fa = Window(i, a), fb = Window(j, b);
      SCOPED_TRACE(::testing::Message() << "windows " << i << " and " << j);
      const F4 sum = fa + fb, diff = fa - fb, prod = fa * fb, quot = fa / fb, neg = -fa, root = Sqrt(fa);
      const F4 lo = Min(fa, fb), hi = Max(fa, fb);
      bool lt[4], gt[4], le[4], ge[4], eq[4], ne[4];
      for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(::testing::Message() << "lane " << k << ": " << a[k] << ", " << b[k]);
        EXPECT_TRUE(SameFloat(sum.Lane(k), a[k] + b[k])) << "+";
        EXPECT_TRUE(SameFloat(diff.Lane(k), a[k] - b[k])) << "-";
        EXPECT_TRUE(SameFloat(prod.Lane(k), a[k] * b[k])) << "*";
        EXPECT_TRUE(SameFloat(quot.Lane(k), a[k] / b[k])) << "/";
        EXPECT_TRUE(SameFloat(neg.Lane(k), -a[k])) << "unary -";
        EXPECT_TRUE(SameFloat(root.Lane(k), std::sqrt(a[k]))) << "Sqrt";
        // std::min and std::max pick a lane exactly: NaN and zero signs too.
        const float want_lo = std::min(a[k], b[k]), want_hi = std::max(a[k], b[k]);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(lo.Lane(k)), std::bit_cast<std::uint32_t>(want_lo)) << "Min";
        EXPECT_EQ(std::bit_cast<std::uint32_t>(hi.Lane(k)), std::bit_cast<std::uint32_t>(want_hi)) << "Max";
        lt[k] = a[k] < b[k], gt[k] = a[k] > b[k], le[k] = a[k] <= b[k];
        ge[k] = a[k] >= b[k], eq[k] = a[k] == b[k], ne[k] = a[k] != b[k];
      }
      EXPECT_EQ((fa < fb).Bits(), MaskOf(lt)) << "<";
      EXPECT_EQ((fa > fb).Bits(), MaskOf(gt)) << ">";
      EXPECT_EQ((fa <= fb).Bits(), MaskOf(le)) << "<=";
      EXPECT_EQ((fa >= fb).Bits(), MaskOf(ge)) << ">=";
      EXPECT_EQ((fa == fb).Bits(), MaskOf(eq)) << "==";
      EXPECT_EQ((fa != fb).Bits(), MaskOf(ne)) << "!=";
      EXPECT_EQ(((fa < fb) & (fa == fb)).Bits(), 0) << "&";
      EXPECT_EQ(((fa < fb) | (fa == fb)).Bits(), MaskOf(le)) << "|";
      EXPECT_EQ((~(fa != fb)).Bits(), MaskOf(eq)) << "~";
      const F4 picked = Select(fa < fb, fa, fb);
      for (int k = 0; k < 4; ++k) EXPECT_TRUE(SameFloat(picked.Lane(k), lt[k] ? a[k] : b[k])) << "Select lane " << k;
    }
}

TEST(LanesTest, LaneMovesKeepEveryBit) {
  const float in[8] = {1.5f, -0.0f, kNaN, -kInf, 1e-40f, 2.0f, -3.0f, 0.25f};
  const F4 r0 = F4::Load(in), r1 = F4::Load(in + 1), r2 = F4::Load(in + 3), r3 = F4::Load(in + 4);
  auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
  float out[5] = {9, 9, 9, 9, 9};
  r1.Store(out);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(bits(out[k]), bits(in[1 + k])) << "Load and Store lane " << k;
  EXPECT_EQ(out[4], 9.0f) << "Store writes four floats";
  EXPECT_EQ(bits(r0.First()), bits(1.5f));
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(bits(r0.Splat<1>().Lane(k)), bits(-0.0f)) << "Splat lane " << k;
    EXPECT_EQ(bits(r2.Xyz().Lane(k)), k == 3 ? bits(0.0f) : bits(in[3 + k])) << "Xyz lane " << k;
  }
  const F4 picked = r3.Pick<3, 0, 0, 2>();
  const int order[4] = {3, 0, 0, 2};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(bits(picked.Lane(k)), bits(in[4 + order[k]])) << "Pick lane " << k;
  F4 a = r0, b = r1, c = r2, d = r3;
  Transpose(a, b, c, d);
  const F4* rows[4] = {&r0, &r1, &r2, &r3};
  const F4* cols[4] = {&a, &b, &c, &d};
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(bits(cols[k]->Lane(r)), bits(rows[r]->Lane(k))) << "Transpose " << r << "," << k;
  EXPECT_EQ(bits(F4().Lane(2)), bits(0.0f));
  EXPECT_EQ(bits(F4(-0.0f).Lane(3)), bits(-0.0f));
}

// HMax and HMin are defined for lanes without NaN: the largest and smallest
// value, whichever lane holds it.
TEST(LanesTest, HorizontalMaxAndMinFindTheExtremeLane) {
  for (int i = 0; i < kCount; ++i) {
    float a[4];
    const F4 v = Window(i, a);
    if (std::isnan(a[0]) || std::isnan(a[1]) || std::isnan(a[2]) || std::isnan(a[3])) continue;
    const float want_hi = std::max({a[0], a[1], a[2], a[3]}), want_lo = std::min({a[0], a[1], a[2], a[3]});
    EXPECT_EQ(v.HMax(), want_hi) << "window " << i;
    EXPECT_EQ(v.HMin(), want_lo) << "window " << i;
  }
}

}  // namespace
}  // namespace kestrel
