// TQuaternion: matrix and Euler conversion and interpolation. The quaternion of
// a Rotate(pitch, yaw, roll) is built here from axis quaternions with a Hamilton
// product, independently of the conversion under test.
#include "math/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "math/matrix.h"

namespace kestrel {
namespace {

constexpr double kPi = 3.14159265358979323846;
double Rad(double deg) { return deg * kPi / 180.0; }

struct Q {
  double w, x, y, z;
};

Q Mul(const Q& a, const Q& b) {
  return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
          a.w * b.x + b.w * a.x + a.y * b.z - a.z * b.y,
          a.w * b.y + b.w * a.y + a.z * b.x - a.x * b.z,
          a.w * b.z + b.w * a.z + a.x * b.y - a.y * b.x};
}

// A row-vector rotation about one axis by a degrees, as the matrix table has
// them, corresponds to the axis quaternion with a negated sine.
Q AboutX(double a) { return {std::cos(Rad(a) / 2), -std::sin(Rad(a) / 2), 0, 0}; }
Q AboutY(double a) { return {std::cos(Rad(a) / 2), 0, -std::sin(Rad(a) / 2), 0}; }
Q AboutZ(double a) { return {std::cos(Rad(a) / 2), 0, 0, -std::sin(Rad(a) / 2)}; }

// Rotate(p, y, r) = Rz(r) x Rx(p) x Ry(y) on row vectors: roll first, so the
// quaternions compose in the same written order.
Q OfRotate(double pitch, double yaw, double roll) { return Mul(AboutZ(roll), Mul(AboutX(pitch), AboutY(yaw))); }

TEST(QuaternionTest, QuatToMatMatchesRotateForTheSameRotation) {
  const double angles[][3] = {{20, 30, 40}, {0, 90, 0}, {-45, 0, 0}, {0, 0, 75}, {10, -120, 33}, {80, 170, -60}};
  for (const auto& a : angles) {
    Q q = OfRotate(a[0], a[1], a[2]);
    TMatrix from_quat;
    EXPECT_EQ(TQuaternion::QuatToMat(float(q.w), float(q.x), float(q.y), float(q.z), from_quat), 0);
    TMatrix rotated;
    rotated.LoadIdentity();
    rotated.Rotate(float(a[0]), float(a[1]), float(a[2]));
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(from_quat.grid[r][c], rotated.grid[r][c], 1e-4)
            << "(" << a[0] << ", " << a[1] << ", " << a[2] << ") entry " << r << "," << c;
  }
}

TEST(QuaternionTest, QuatToMatSnapsTinyEntriesAndKeepsTheTranslationRow) {
  TMatrix m;
  m.grid[3][0] = 5;
  m.grid[3][1] = -2;
  m.grid[3][2] = 7;
  m.grid[0][3] = 0.5f;  // left as it was, not being tiny
  TQuaternion::QuatToMat(1, 0.00001f, 0, 0, m);
  const float want[4][4] = {{1, 0, 0, 0.5f}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, -2, 7, 1}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m.grid[r][c], want[r][c]) << r << "," << c;

  // The snap covers all sixteen entries, the kept translation included.
  TMatrix t;
  t.grid[3][0] = 3;
  t.grid[3][1] = 0.00005f;
  t.grid[3][2] = -0.00009f;
  TQuaternion::QuatToMat(1, 0, 0, 0, t);
  EXPECT_EQ(t.grid[3][0], 3.0f);
  EXPECT_EQ(t.grid[3][1], 0.0f);
  EXPECT_EQ(t.grid[3][2], 0.0f);
}

TEST(QuaternionTest, QuatToMatDoesNotNormalise) {
  // (2, 0, 0, 0): the diagonal is 1 - 0 = 1 whatever w is, the off-diagonal 0;
  // (0, 2, 0, 0): [1][1] = 1 - 2*4 = -7.
  TMatrix m;
  TQuaternion::QuatToMat(0, 2, 0, 0, m);
  EXPECT_EQ(m.grid[0][0], 1.0f);
  EXPECT_EQ(m.grid[1][1], -7.0f);
  EXPECT_EQ(m.grid[2][2], -7.0f);
}

TEST(QuaternionTest, QuatToEulerGivesRotateEntityAngles) {
  struct Case {
    double p, y, r;
  };
  const Case cases[] = {{20, 30, 40}, {0, 0, 0}, {-35, 100, -10}, {60, -150, 120}};
  for (const Case& c : cases) {
    Q q = OfRotate(c.p, c.y, c.r);
    float pitch = 99, yaw = 99, roll = 99;
    EXPECT_EQ(TQuaternion::QuatToEuler(float(q.w), float(q.x), float(q.y), float(q.z), pitch, yaw, roll), 0);
    EXPECT_NEAR(pitch, -c.p, 1e-3) << c.p << "," << c.y << "," << c.r;
    EXPECT_NEAR(yaw, c.y, 1e-3) << c.p << "," << c.y << "," << c.r;
    EXPECT_NEAR(roll, c.r, 1e-3) << c.p << "," << c.y << "," << c.r;
  }
}

TEST(QuaternionTest, SlerpOfNearlyEqualInputsReturnsTheFirstAndOne) {
  float w, x, y, z;
  EXPECT_EQ(TQuaternion::Slerp(0.5f, 0.5f, 0.5f, 0.5f, 0.5009f, 0.4991f, 0.5005f, 0.4995f, w, x, y, z, 0.7f), 1);
  EXPECT_EQ(w, 0.5f);
  EXPECT_EQ(x, 0.5f);
  EXPECT_EQ(y, 0.5f);
  EXPECT_EQ(z, 0.5f);
  // One component 0.002 apart is no longer "equal".
  EXPECT_EQ(TQuaternion::Slerp(1, 0, 0, 0, 0.999998f, 0.002f, 0, 0, w, x, y, z, 0.5f), 0);
}

TEST(QuaternionTest, SlerpHalfwayIsTheHalfAngleRotation) {
  Q a = AboutY(0), b = AboutY(90), half = AboutY(45);
  float w, x, y, z;
  EXPECT_EQ(TQuaternion::Slerp(float(a.w), float(a.x), float(a.y), float(a.z), float(b.w), float(b.x), float(b.y),
                               float(b.z), w, x, y, z, 0.5f),
            0);
  EXPECT_NEAR(w, half.w, 1e-5);
  EXPECT_NEAR(x, half.x, 1e-5);
  EXPECT_NEAR(y, half.y, 1e-5);
  EXPECT_NEAR(z, half.z, 1e-5);

  // A quarter of the way from yaw 10 to yaw 70 is yaw 25.
  Q p = OfRotate(0, 10, 0), r = OfRotate(0, 70, 0), quarter = OfRotate(0, 25, 0);
  TQuaternion::Slerp(float(p.w), float(p.x), float(p.y), float(p.z), float(r.w), float(r.x), float(r.y), float(r.z), w,
                     x, y, z, 0.25f);
  EXPECT_NEAR(w, quarter.w, 1e-5);
  EXPECT_NEAR(y, quarter.y, 1e-5);
}

TEST(QuaternionTest, SlerpTakesTheShortWayByNegatingTheSecond) {
  // -q' is the same rotation as q'; the result must be the same half-angle
  // quaternion, on q's side.
  Q a = AboutY(0), b = AboutY(90), half = AboutY(45);
  float w, x, y, z;
  TQuaternion::Slerp(float(a.w), float(a.x), float(a.y), float(a.z), float(-b.w), float(-b.x), float(-b.y),
                     float(-b.z), w, x, y, z, 0.5f);
  EXPECT_NEAR(w, half.w, 1e-5);
  EXPECT_NEAR(x, half.x, 1e-5);
  EXPECT_NEAR(y, half.y, 1e-5);
  EXPECT_NEAR(z, half.z, 1e-5);
}

TEST(QuaternionTest, SlerpWithZeroDotNegatesAndDoesNotRenormalise) {
  // d = 0 counts as "not greater than 0": q2 becomes (0, -2, 0, 0). omega = 90,
  // k1 = k2 = sin 45, so the result has length 2 like the inputs.
  float w, x, y, z;
  TQuaternion::Slerp(2, 0, 0, 0, 0, 2, 0, 0, w, x, y, z, 0.5f);
  const double k = std::sin(Rad(45));
  EXPECT_NEAR(w, 2 * k, 1e-5);
  EXPECT_NEAR(x, -2 * k, 1e-5);
  EXPECT_EQ(y, 0.0f);
  EXPECT_EQ(z, 0.0f);
}

TEST(QuaternionTest, SlerpOfNearlyParallelInputsIsLinear) {
  // 0.01 rad apart: components differ by 0.01 (not "equal") but 1 - d = 5e-5.
  const float c = float(std::cos(0.01)), s = float(std::sin(0.01));
  float w, x, y, z;
  EXPECT_EQ(TQuaternion::Slerp(1, 0, 0, 0, c, s, 0, 0, w, x, y, z, 0.25f), 0);
  EXPECT_NEAR(w, 0.75f + 0.25f * c, 1e-7);
  EXPECT_NEAR(x, 0.25f * s, 1e-7);
}

}  // namespace
}  // namespace kestrel
