// TMatrix: storage layout, composition order, the elementary rotations and the
// rigid inverse. Expected values are hand-derived or come from a plain 4x4
// product written here, never from TMatrix itself.
#include "math/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace kestrel {
namespace {

constexpr double kPi = 3.14159265358979323846;
double Rad(double deg) { return deg * kPi / 180.0; }

struct M4 {
  double g[4][4] = {};
};

M4 Identity4() {
  M4 m;
  for (int i = 0; i < 4; ++i) m.g[i][i] = 1;
  return m;
}

// Ordinary matrix product a x b, all 16 entries.
M4 Product(const M4& a, const M4& b) {
  M4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.g[i][j] += a.g[i][k] * b.g[k][j];
  return r;
}

M4 FromMatrix(const TMatrix& m) {
  M4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.g[i][j] = m.grid[i][j];
  return r;
}

TMatrix ToMatrix(const M4& m) {
  TMatrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.grid[i][j] = static_cast<float>(m.g[i][j]);
  return r;
}

// The elementary rotations written out from their rows.
M4 Rx(double a) {
  M4 m = Identity4();
  double c = std::cos(Rad(a)), s = std::sin(Rad(a));
  m.g[1][1] = c, m.g[1][2] = s, m.g[2][1] = -s, m.g[2][2] = c;
  return m;
}
M4 Ry(double a) {
  M4 m = Identity4();
  double c = std::cos(Rad(a)), s = std::sin(Rad(a));
  m.g[0][0] = c, m.g[0][2] = -s, m.g[2][0] = s, m.g[2][2] = c;
  return m;
}
M4 Rz(double a) {
  M4 m = Identity4();
  double c = std::cos(Rad(a)), s = std::sin(Rad(a));
  m.g[0][0] = c, m.g[0][1] = s, m.g[1][0] = -s, m.g[1][1] = c;
  return m;
}

TMatrix IdentityMatrix() {
  TMatrix m;
  m.LoadIdentity();
  return m;
}

// A random affine matrix: columns 0 to 2 anything, column 3 = (0, 0, 0, 1).
M4 RandomAffine(std::mt19937& rng) {
  std::uniform_real_distribution<float> d(-3.0f, 3.0f);
  M4 m;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) m.g[i][j] = d(rng);
  m.g[3][3] = 1;
  return m;
}

void ExpectGridNear(const TMatrix& got, const M4& want, double tol, const char* what) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(got.grid[i][j], want.g[i][j], tol) << what << " entry [" << i << "][" << j << "]";
}

TEST(MatrixTest, NewMatrixIsAllZerosNotIdentity) {
  TMatrix m;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(m.grid[i][j], 0.0f) << i << "," << j;
}

TEST(MatrixTest, LoadIdentityWritesAllSixteenEntries) {
  TMatrix m;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m.grid[i][j] = 7.5f;
  EXPECT_EQ(m.LoadIdentity(), 0);
  ExpectGridNear(m, Identity4(), 0.0, "identity");
}

TEST(MatrixTest, StorageIsRowMajorWithTranslationAtTwelveToFourteen) {
  TMatrix m = IdentityMatrix();
  m.Translate(2, 3, 4);
  m.grid[1][2] = 9;
  const float* f = m.Data();
  EXPECT_EQ(f[12], 2.0f);
  EXPECT_EQ(f[13], 3.0f);
  EXPECT_EQ(f[14], 4.0f);
  EXPECT_EQ(f[15], 1.0f);
  EXPECT_EQ(f[1 * 4 + 2], 9.0f);
}

TEST(MatrixTest, CopyAndOverwriteTakeAllSixteenEntries) {
  TMatrix a;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) a.grid[i][j] = static_cast<float>(i * 4 + j + 1);
  TMatrix b = a.Copy();
  TMatrix c;
  EXPECT_EQ(c.Overwrite(a), 0);
  a.grid[0][0] = -1;  // the copies are independent arrays
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(b.grid[i][j], static_cast<float>(i * 4 + j + 1));
      EXPECT_EQ(c.grid[i][j], static_cast<float>(i * 4 + j + 1));
    }
}

TEST(MatrixTest, MultiplyPutsTheArgumentFirst) {
  // A.Multiply(B) makes A = B x A. Checked against an ordinary product of
  // random affine matrices, so a swapped order or a missed row-3 term shows.
  std::mt19937 rng(1234);
  for (int trial = 0; trial < 50; ++trial) {
    M4 a = RandomAffine(rng), b = RandomAffine(rng);
    TMatrix ma = ToMatrix(a), mb = ToMatrix(b);
    EXPECT_EQ(ma.Multiply(mb), 0);
    ExpectGridNear(ma, Product(b, a), 1e-4, "B x A");
    ExpectGridNear(mb, b, 0.0, "argument unchanged");
  }
}

TEST(MatrixTest, MultiplyOntoIdentityTakesArgumentsColumnsAndKeepsOwnColumnThree) {
  TMatrix a = IdentityMatrix();
  TMatrix b;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) b.grid[i][j] = static_cast<float>(1 + i * 4 + j);
  // b's column 3 is not (0, 0, 0, 1); it still enters through m[r][3]*old[3][c],
  // but the receiver's column 3 must stay its own.
  a.Multiply(b);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) {
      // identity old: new[r][c] = b[r][c] + b[r][3]*old[3][c] = b[r][c] (old row 3 is (0,0,0,1)).
      EXPECT_EQ(a.grid[i][j], b.grid[i][j]) << i << "," << j;
    }
    EXPECT_EQ(a.grid[i][3], i == 3 ? 1.0f : 0.0f) << "column 3 row " << i;
  }
}

TEST(MatrixTest, MultiplyUsesOldValuesOnlyEvenWhenMultipliedByItself) {
  std::mt19937 rng(99);
  M4 a = RandomAffine(rng);
  TMatrix m = ToMatrix(a);
  m.Multiply(m);
  ExpectGridNear(m, Product(a, a), 1e-4, "A x A");
}

TEST(MatrixTest, ComposedTransformActsArgumentFirstOnAPoint) {
  // A = translate by (1, 0, 0); B = yaw 90. A.Multiply(B): B first, then A.
  // The point (0, 0, 1) yawed 90 becomes (1, 0, 0) (row 2 of Ry(90) is (1, 0, 0)),
  // then translated: (2, 0, 0). Translating first and yawing after would give
  // (1, 0, -1).
  TMatrix a = IdentityMatrix();
  a.Translate(1, 0, 0);
  TMatrix b = IdentityMatrix();
  b.RotateYaw(90);
  a.Multiply(b);
  const double p[4] = {0, 0, 1, 1};
  double out[3] = {};
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 4; ++k) out[c] += p[k] * a.grid[k][c];
  EXPECT_NEAR(out[0], 2, 1e-6);
  EXPECT_NEAR(out[1], 0, 1e-6);
  EXPECT_NEAR(out[2], 0, 1e-6);
}

TEST(MatrixTest, TranslateUsesTheReceiversOwnAxes) {
  struct Case {
    const char* name;
    float sx, sy, sz;  // scale applied first
    float yaw;         // then yaw
    float want[3];     // row 3 after Translate(2, 3, 4)
  };
  const Case cases[] = {
      {"identity", 1, 1, 1, 0, {2, 3, 4}},
      {"scaled by 2", 2, 2, 2, 0, {4, 6, 8}},
      {"scaled (1, 2, 3)", 1, 2, 3, 0, {2, 6, 12}},
      // yaw 90: row 0 = (0, 0, -1), row 2 = (1, 0, 0): 2*(0,0,-1) + 3*(0,1,0) + 4*(1,0,0)
      {"yawed 90", 1, 1, 1, 90, {4, 3, -2}},
  };
  for (const Case& c : cases) {
    TMatrix m = IdentityMatrix();
    m.RotateYaw(c.yaw);
    m.Scale(c.sx, c.sy, c.sz);
    EXPECT_EQ(m.Translate(2, 3, 4), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(m.grid[3][i], c.want[i], 1e-5) << c.name << " [" << i << "]";
    EXPECT_EQ(m.grid[3][3], 1.0f) << c.name;
    if (c.yaw == 0) {
      EXPECT_EQ(m.grid[0][0], c.sx) << c.name << ": rows 0 to 2 untouched";
      EXPECT_EQ(m.grid[2][2], c.sz) << c.name;
    }
  }
  TMatrix twice = IdentityMatrix();
  twice.Translate(1, 2, 3);
  twice.Translate(1, 2, 3);
  EXPECT_EQ(twice.grid[3][0], 2.0f);
  EXPECT_EQ(twice.grid[3][2], 6.0f);
}

TEST(MatrixTest, ScaleMultipliesRowsAndLeavesTranslation) {
  TMatrix m = IdentityMatrix();
  m.Translate(5, 6, 7);
  m.RotateRoll(30);
  TMatrix before = m;
  EXPECT_EQ(m.Scale(2, 3, 4), 0);
  const float f[3] = {2, 3, 4};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(m.grid[r][c], before.grid[r][c] * f[r]) << r << "," << c;
  for (int c = 0; c < 3; ++c) EXPECT_EQ(m.grid[3][c], before.grid[3][c]);
}

TEST(MatrixTest, ElementaryRotationsPremultiplyTheTableMatrices) {
  // On a general matrix, RotatePitch(a) must equal Rx(a) x M with Rx built from
  // its table rows; likewise yaw and roll. Catches a sign slip or swapped rows.
  std::mt19937 rng(7);
  const double angles[] = {30, -45, 90, 137.5, -200};
  for (double a : angles) {
    M4 base = RandomAffine(rng);
    TMatrix p = ToMatrix(base), y = ToMatrix(base), r = ToMatrix(base);
    EXPECT_EQ(p.RotatePitch(static_cast<float>(a)), 0);
    EXPECT_EQ(y.RotateYaw(static_cast<float>(a)), 0);
    EXPECT_EQ(r.RotateRoll(static_cast<float>(a)), 0);
    ExpectGridNear(p, Product(Rx(a), FromMatrix(ToMatrix(base))), 2e-5, "pitch");
    ExpectGridNear(y, Product(Ry(a), FromMatrix(ToMatrix(base))), 2e-5, "yaw");
    ExpectGridNear(r, Product(Rz(a), FromMatrix(ToMatrix(base))), 2e-5, "roll");
  }
}

TEST(MatrixTest, RotateYaw30OnIdentity) {
  TMatrix m = IdentityMatrix();
  m.RotateYaw(30);
  const double c = std::sqrt(3.0) / 2;
  const double want[3][3] = {{c, 0, -0.5}, {0, 1, 0}, {0.5, 0, c}};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(m.grid[r][k], want[r][k], 1e-6) << r << "," << k;
}

TEST(MatrixTest, RotateIsYawThenPitchThenRoll) {
  TMatrix m = IdentityMatrix();
  EXPECT_EQ(m.Rotate(20, 30, 40), 0);
  TMatrix seq = IdentityMatrix();
  seq.RotateYaw(30);
  seq.RotatePitch(20);
  seq.RotateRoll(40);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(m.grid[r][c], seq.grid[r][c], 1e-6);
  // Roll acts first on a row vector: Rz(40) x Rx(20) x Ry(30).
  ExpectGridNear(m, Product(Rz(40), Product(Rx(20), Ry(30))), 1e-6, "Rz Rx Ry");
  EXPECT_NEAR(m.grid[0][1], std::sin(Rad(40)) * std::cos(Rad(20)), 1e-6);
  EXPECT_NEAR(m.grid[2][1], -std::sin(Rad(20)), 1e-6);
}

TEST(MatrixTest, OperationsOtherThanIdentityAndCopyLeaveColumnThree) {
  TMatrix m = IdentityMatrix();
  m.grid[0][3] = 0.25f;
  m.grid[1][3] = 0.5f;
  m.grid[2][3] = 0.75f;
  m.grid[3][3] = 2.0f;
  m.Translate(1, 2, 3);
  m.Scale(2, 2, 2);
  m.Rotate(10, 20, 30);
  m.RotatePitch(5);
  m.RotateYaw(5);
  m.RotateRoll(5);
  TMatrix other = IdentityMatrix();
  other.RotateYaw(45);
  m.Multiply(other);
  EXPECT_EQ(m.grid[0][3], 0.25f);
  EXPECT_EQ(m.grid[1][3], 0.5f);
  EXPECT_EQ(m.grid[2][3], 0.75f);
  EXPECT_EQ(m.grid[3][3], 2.0f);
}

TEST(MatrixTest, InverseUndoesRotationAndTranslation) {
  TMatrix m = IdentityMatrix();
  m.Translate(3, -2, 7);
  m.Rotate(20, -35, 70);
  TMatrix before = m;
  TMatrix inv = m.Inverse();
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m.grid[r][c], before.grid[r][c]) << "receiver unchanged";
  EXPECT_EQ(inv.grid[0][3], 0.0f);
  EXPECT_EQ(inv.grid[1][3], 0.0f);
  EXPECT_EQ(inv.grid[2][3], 0.0f);
  EXPECT_EQ(inv.grid[3][3], 1.0f);
  m.Multiply(inv);  // inv x m
  ExpectGridNear(m, Identity4(), 1e-5, "inv x m");
  TMatrix m2 = before;
  TMatrix inv2 = before.Inverse();
  inv2.Multiply(m2);  // m x inv
  ExpectGridNear(inv2, Identity4(), 1e-5, "m x inv");
}

TEST(MatrixTest, InverseIsNotExactWithScale) {
  TMatrix m = IdentityMatrix();
  m.Translate(1, 2, 3);
  m.RotateYaw(30);
  m.Scale(2, 2, 2);
  TMatrix inv = m.Inverse();
  m.Multiply(inv);
  // The transposed block of a matrix scaled by 2 undoes the rotation but squares the scale.
  EXPECT_NEAR(m.grid[0][0], 4.0f, 1e-5);
  EXPECT_NEAR(m.grid[1][1], 4.0f, 1e-5);
}

}  // namespace
}  // namespace kestrel
