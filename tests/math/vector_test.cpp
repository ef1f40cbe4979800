// TVector arithmetic, ordering and the direction angles, plus the degree-based
// trigonometry every angle in the engine goes through.
#include "math/vector.h"

#include <gtest/gtest.h>

#include <cmath>

#include "math/degrees.h"

namespace kestrel {
namespace {

// Non-fatal checks report all three components of a wrong vector instead of stopping at the first.
// A failure points at this helper's own lines, so the label tells which caller's vector was wrong.
void ExpectVec(const TVector& v, float x, float y, float z, const char* what) {
  EXPECT_FLOAT_EQ(v.x, x) << what;
  EXPECT_FLOAT_EQ(v.y, y) << what;
  EXPECT_FLOAT_EQ(v.z, z) << what;
}

TEST(VectorTest, ArithmeticReturnsNewVectorsAndLeavesTheReceiver) {
  const TVector a = TVector::Create(1, 2, 3);
  const TVector b(4, -5, 6);
  ExpectVec(a.Add(b), 5, -3, 9, "Add");
  ExpectVec(a.Subtract(b), -3, 7, -3, "Subtract");
  ExpectVec(a.Multiply(2), 2, 4, 6, "Multiply");
  ExpectVec(a.Divide(4), 0.25f, 0.5f, 0.75f, "Divide");
  EXPECT_FLOAT_EQ(a.Dot(b), 4 - 10 + 18);
  ExpectVec(a.Copy(), 1, 2, 3, "Copy");
  // Read after every operation above, so a method that changed its receiver would show up here
  // even if its returned value was right.
  ExpectVec(a, 1, 2, 3, "receiver");
  ExpectVec(TVector(), 0, 0, 0, "default");
}

// The first two rows swap the operands and expect the opposite sign, which pins the operand order.
// The last row uses parallel vectors, whose product is zero.
TEST(VectorTest, CrossFollowsTheRightHandRuleOfTheFormula) {
  struct Case {
    TVector a, b;
    float x, y, z;
  };
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}, 0, 0, 1},
      {{0, 1, 0}, {1, 0, 0}, 0, 0, -1},
      {{0, 1, 0}, {0, 0, 1}, 1, 0, 0},
      {{0, 0, 1}, {1, 0, 0}, 0, 1, 0},
      // (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4)
      {{1, 2, 3}, {4, 5, 6}, -3, 6, -3},
      {{2, 2, 2}, {1, 1, 1}, 0, 0, 0},
  };
  for (const Case& c : cases) ExpectVec(c.a.Cross(c.b), c.x, c.y, c.z, "Cross");
}

TEST(VectorTest, LengthNormalizeAndSetLength) {
  // 9 + 16 + 144 = 169, so the length is exactly 13 and both expectations are whole numbers.
  TVector v(3, 4, 12);
  EXPECT_FLOAT_EQ(v.Length(), 13);
  EXPECT_FLOAT_EQ(v.SquaredLength(), 169);
  EXPECT_EQ(v.Normalize(), 0);
  ExpectVec(v, 3.0f / 13, 4.0f / 13, 12.0f / 13, "Normalize");
  TVector w(0, -2, 0);
  // The direction is kept, sign included: length 2 becomes 5, so y goes from -2 to -5.
  EXPECT_EQ(w.SetLength(5), 0.0f);
  ExpectVec(w, 0, -5, 0, "SetLength");
}

// A zero vector has no direction, and the result is not left at zero. Callers that may pass one
// have to test the length first. The isfinite check accepts NaN and infinity alike.
TEST(VectorTest, NormalizingZeroGivesNonFiniteComponents) {
  TVector z;
  z.Normalize();
  EXPECT_FALSE(std::isfinite(z.x));
  EXPECT_FALSE(std::isfinite(z.y));
  EXPECT_FALSE(std::isfinite(z.z));
}

// A component decides only when it differs by more than the epsilon; otherwise the next one is
// consulted. Equality of this kind is not transitive: x values 1, 1.00006 and 1.00012 match their
// neighbours, yet the first and last differ by 0.00012.
TEST(VectorTest, CompareOrdersByXThenYThenZWithinEpsilon) {
  struct Case {
    TVector a, b;
    int want;
  };
  const Case cases[] = {
      {{1, 0, 0}, {0, 5, 5}, 1},
      {{0, 5, 5}, {1, 0, 0}, -1},
      {{1, 2, 3}, {1, 2, 3}, 0},
      {{1, 2, 3}, {1.00005f, 2.00005f, 2.99995f}, 0},  // every component within 0.0001
      {{1, 2, 3}, {1, 2.0002f, 0}, -1},                 // x equal, y decides
      {{1, 2.0002f, 0}, {1, 2, 3}, 1},
      {{1, 2, 3.0002f}, {1, 2, 3}, 1},                  // x, y equal, z decides
      {{1, 2, 3}, {1, 2, 3.0002f}, -1},
      {{1.00005f, 9, 9}, {1, 0, 0}, 1},                 // x counts as equal, y decides
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.a.Compare(c.b), c.want) << "(" << c.a.x << ", " << c.a.y << ", " << c.a.z << ") vs ("
                                        << c.b.x << ", " << c.b.y << ", " << c.b.z << ")";
  // The offsets in the table, 0.00005 and 0.0002, lie on either side of this value, so changing it
  // means choosing new ones.
  EXPECT_FLOAT_EQ(TVector::EPSILON, 0.0001f);
}

// The expected values fit yaw = atan2(-x, z) and pitch = atan2(horizontal length, y) - 90, in
// degrees. For (1, 0, 1) yaw is atan2(-1, 1) = -45, and pitch is 90 - 90 = 0.
TEST(VectorTest, YawAndPitchOfDirections) {
  struct Case {
    float x, y, z;
    float yaw, pitch;
  };
  const Case cases[] = {
      {0, 0, 1, 0, 0},        // forward
      {1, 0, 0, -90, 0},      // right
      {-1, 0, 0, 90, 0},      // left
      {0, 1, 0, 0, -90},      // up (atan2(-0, 0) is 0)
      {0, -1, 0, 0, 90},      // down
      {0, 1, 1, 0, -45},
      {1, 0, 1, -45, 0},
      {3, 4, 0, -90, -53.130102f},  // pitch = atan2(3, 4) - 90
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(TVector::VectorYaw(c.x, c.y, c.z), c.yaw, 1e-4) << c.x << "," << c.y << "," << c.z;
    EXPECT_NEAR(TVector::VectorPitch(c.x, c.y, c.z), c.pitch, 1e-4) << c.x << "," << c.y << "," << c.z;
  }
  // Backward sits on the branch cut: -x is -0, so either sign of 180 is right.
  EXPECT_NEAR(std::fabs(TVector::VectorYaw(0, 0, -1)), 180, 1e-4);
  // Just off the cut the sign is definite: atan2(-0.5, -0.5) is -135.
  EXPECT_NEAR(TVector::VectorYaw(0.5f, 0, -0.5f), -135, 1e-4);
}

TEST(VectorTest, PitchWithinATenThousandthIsExactlyZero) {
  // A level direction can come out a hair off 0 through atan2 - 90; it must read 0 exactly.
  const float dirs[][3] = {{0, 0, 1}, {1, 0, 0}, {0.6f, 0, 0.8f}, {5, 0.00000001f, 5}, {-7, 0, 3}};
  for (const auto& d : dirs) EXPECT_EQ(TVector::VectorPitch(d[0], d[1], d[2]), 0.0f);
  // About 0.057 degrees of slope is far above the threshold, so it must survive the snap to zero.
  EXPECT_NE(TVector::VectorPitch(1, 0.001f, 0), 0.0f);
}

TEST(DegreesTest, TrigonometryTakesAndReturnsDegrees) {
  EXPECT_NEAR(SinDeg(30), 0.5, 1e-7);
  EXPECT_NEAR(CosDeg(60), 0.5, 1e-7);
  EXPECT_NEAR(TanDeg(45), 1.0, 1e-6);
  EXPECT_NEAR(ASinDeg(0.5), 30, 1e-5);
  EXPECT_NEAR(ACosDeg(0.5), 60, 1e-5);
  EXPECT_NEAR(ATanDeg(1), 45, 1e-5);
  struct Case {
    double y, x, want;
  };
  const Case quadrants[] = {
      {1, 1, 45}, {1, -1, 135}, {-1, -1, -135}, {-1, 1, -45}, {0, -1, 180}, {1, 0, 90}, {-1, 0, -90}, {0, 1, 0},
  };
  // The y argument comes first. Rows (1, -1) and (-1, 1) have the same quotient but expect 135 and
  // -45, so an arctangent of y / x alone would fail.
  for (const Case& c : quadrants) EXPECT_NEAR(ATan2Deg(c.y, c.x), c.want, 1e-5) << c.y << "," << c.x;
}

}  // namespace
}  // namespace kestrel
