// Shared by the entity tests: a fixture that starts from an empty world and
// empties it again afterwards (ResetWorld), checking the registries are empty,
// and a reference transform model in double precision built from the
// elementary matrices, independent of TMatrix and TEntity.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "collision/collision_pair.h"
#include "collision/pick.h"
#include "entity/entity.h"
#include "support/world_reset.h"

namespace kestrel::test {

class EntityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Other suites of this binary may leave entities in the world; start clean.
    ResetWorld();
    ExpectRegistriesEmpty("at start");
  }
  void TearDown() override {
    ResetWorld();
    ExpectRegistriesEmpty("after freeing everything");
  }

  static void ExpectRegistriesEmpty(const char* when) {
    EXPECT_EQ(TEntity::entity_list.Count(), 0) << when;
    EXPECT_EQ(TPick::pick_list.Count(), 0) << when;
    for (int t = 0; t < TCollisionPair::kTypeCount; ++t) {
      if (TCollisionPair::type_lists[t]) { EXPECT_EQ(TCollisionPair::type_lists[t]->Count(), 0) << when << ", type " << t; }
    }
  }
};

// ---------------------------------------------------------------------------
// Reference model. Row vectors, the engine's storage; every helper works in
// command-set values (z forward, positive pitch down) and converts itself.

struct RefMat {
  double g[4][4] = {};

  static RefMat Identity() {
    RefMat m;
    for (int i = 0; i < 4; ++i) m.g[i][i] = 1;
    return m;
  }
  // a x b
  friend RefMat operator*(const RefMat& a, const RefMat& b) {
    RefMat r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) r.g[i][j] += a.g[i][k] * b.g[k][j];
    return r;
  }
};

inline double RefRad(double deg) { return deg * 3.14159265358979323846 / 180.0; }
inline double RefDeg(double rad) { return rad * 180.0 / 3.14159265358979323846; }

inline RefMat RefRx(double a) {
  RefMat m = RefMat::Identity();
  double c = std::cos(RefRad(a)), s = std::sin(RefRad(a));
  m.g[1][1] = c, m.g[1][2] = s, m.g[2][1] = -s, m.g[2][2] = c;
  return m;
}
inline RefMat RefRy(double a) {
  RefMat m = RefMat::Identity();
  double c = std::cos(RefRad(a)), s = std::sin(RefRad(a));
  m.g[0][0] = c, m.g[0][2] = -s, m.g[2][0] = s, m.g[2][2] = c;
  return m;
}
inline RefMat RefRz(double a) {
  RefMat m = RefMat::Identity();
  double c = std::cos(RefRad(a)), s = std::sin(RefRad(a));
  m.g[0][0] = c, m.g[0][1] = s, m.g[1][0] = -s, m.g[1][1] = c;
  return m;
}
inline RefMat RefT(double x, double y, double z) {
  RefMat m = RefMat::Identity();
  m.g[3][0] = x, m.g[3][1] = y, m.g[3][2] = z;
  return m;
}
inline RefMat RefS(double x, double y, double z) {
  RefMat m = RefMat::Identity();
  m.g[0][0] = x, m.g[1][1] = y, m.g[2][2] = z;
  return m;
}

// Local transform from command-set values: scale, then roll, pitch, yaw, then
// the move. Internally z and pitch are negated.
struct RefLocal {
  double x = 0, y = 0, z = 0;
  double pitch = 0, yaw = 0, roll = 0;
  double sx = 1, sy = 1, sz = 1;
  RefMat Matrix() const { return RefS(sx, sy, sz) * RefRz(roll) * RefRx(-pitch) * RefRy(yaw) * RefT(x, y, -z); }
};

struct RefVec {
  double x, y, z;
};

// A command-set point through a global matrix.
inline RefVec RefApplyPoint(const RefMat& m, RefVec p) {
  double in[4] = {p.x, p.y, -p.z, 1}, out[3] = {};
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 4; ++k) out[c] += in[k] * m.g[k][c];
  return {out[0], out[1], -out[2]};
}

inline RefVec RefApplyVector(const RefMat& m, RefVec v) {
  double in[3] = {v.x, v.y, -v.z}, out[3] = {};
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) out[c] += in[k] * m.g[k][c];
  return {out[0], out[1], -out[2]};
}

// General 4x4 inverse by Gauss-Jordan elimination with partial pivoting.
inline RefMat RefInverse(const RefMat& m) {
  double a[4][8];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      a[i][j] = m.g[i][j];
      a[i][j + 4] = i == j ? 1 : 0;
    }
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 4; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    for (int j = 0; j < 8; ++j) std::swap(a[col][j], a[pivot][j]);
    double d = a[col][col];
    for (int j = 0; j < 8; ++j) a[col][j] /= d;
    for (int r = 0; r < 4; ++r) {
      if (r == col) continue;
      double f = a[r][col];
      for (int j = 0; j < 8; ++j) a[r][j] -= f * a[col][j];
    }
  }
  RefMat inv;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) inv.g[i][j] = a[i][j + 4];
  return inv;
}

inline ::testing::AssertionResult MatNear(const TMatrix& got, const RefMat& want, double tol) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (std::fabs(got.grid[i][j] - want.g[i][j]) > tol)
        return ::testing::AssertionFailure() << "entry [" << i << "][" << j << "] is " << got.grid[i][j]
                                             << ", expected " << want.g[i][j];
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult GlobalPositionNear(const TEntity* e, RefVec want, double tol) {
  double got[3] = {e->EntityX(1), e->EntityY(1), e->EntityZ(1)};
  double w[3] = {want.x, want.y, want.z};
  for (int i = 0; i < 3; ++i)
    if (std::fabs(got[i] - w[i]) > tol)
      return ::testing::AssertionFailure() << "global position (" << got[0] << ", " << got[1] << ", " << got[2]
                                           << "), expected (" << w[0] << ", " << w[1] << ", " << w[2] << ")";
  return ::testing::AssertionSuccess();
}

}  // namespace kestrel::test
