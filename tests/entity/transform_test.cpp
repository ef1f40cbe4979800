// Entity transforms: the z and pitch conventions, the cached global matrix
// against a reference built from elementary matrices, and the local and global
// setters under scaled and rotated parents.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "entity/pivot.h"
#include "support/entity_fixture.h"

namespace kestrel {
namespace {

using test::GlobalPositionNear;
using test::MatNear;
using test::RefLocal;
using test::RefMat;
using test::RefVec;

// Checks how an entity's local position, rotation and scale become its global matrix, and how the
// global setters work back from a requested world value to a local one. The tests build chains of
// pivots, drive them through the command methods, then read the result from the stored fields,
// from the getters that take a global flag, or from mat. Chain tests send one RefLocal both
// through Apply and through the reference matrix code, so the two results come from separate
// arithmetic. Getters and GlobalPositionNear speak command coordinates, while direct reads of mat
// are internal and need the z sign flipped.
class TransformTest : public test::EntityTest {};

// The setters overwrite what was there, so a second call on the same entity replaces its whole
// local transform. The global matrix test relies on this when it gives the root a new transform.
// The reference keeps doubles and the entity gets floats, so comparisons need a tolerance.
void Apply(TEntity* e, const RefLocal& l) {
  e->PositionEntity(float(l.x), float(l.y), float(l.z));
  e->RotateEntity(float(l.pitch), float(l.yaw), float(l.roll));
  e->ScaleEntity(float(l.sx), float(l.sy), float(l.sz));
}

// Pitch stays within 80 degrees of level because at 90 yaw and roll turn about the same line and
// can no longer be told apart. The draws are made in a fixed order, and a uniform scale takes one
// scale draw instead of three, so changing the flag or the order shifts all later values from the
// same seed.
RefLocal RandomLocal(std::mt19937& rng, bool uniform_scale) {
  std::uniform_real_distribution<double> pos(-10, 10), ang(-170, 170), pitch(-80, 80), scale(0.5, 2);
  RefLocal l;
  l.x = pos(rng), l.y = pos(rng), l.z = pos(rng);
  l.pitch = pitch(rng), l.yaw = ang(rng), l.roll = ang(rng);
  l.sx = scale(rng);
  l.sy = uniform_scale ? l.sx : scale(rng);
  l.sz = uniform_scale ? l.sx : scale(rng);
  return l;
}

// The sign flips once on the way in and again in EntityZ, so callers get 3 back while pz and the
// matrix hold -3. Translation sits in row 3 of the matrix. Small whole numbers are exact in float,
// which allows equality checks.
TEST_F(TransformTest, PositionStoresNegatedZ) {
  Ref<TPivot> p = TPivot::CreatePivot();
  p->PositionEntity(1, 2, 3, 0);
  EXPECT_EQ(p->px, 1.0f);
  EXPECT_EQ(p->py, 2.0f);
  EXPECT_EQ(p->pz, -3.0f);
  EXPECT_EQ(p->EntityZ(0), 3.0f);
  EXPECT_EQ(p->EntityZ(1), 3.0f);
  EXPECT_EQ(p->mat.grid[3][0], 1.0f);
  EXPECT_EQ(p->mat.grid[3][1], 2.0f);
  EXPECT_EQ(p->mat.grid[3][2], -3.0f);
  EXPECT_EQ(p->mat.grid[3][3], 1.0f);
}

// Local pitch comes back from the stored angle, but the global angles are worked out from the
// matrix through trigonometry, hence the looser comparison for flag 1.
TEST_F(TransformTest, RotationStoresNegatedPitch) {
  Ref<TPivot> p = TPivot::CreatePivot();
  p->RotateEntity(10, 20, 30, 0);
  EXPECT_EQ(p->rx, -10.0f);
  EXPECT_EQ(p->ry, 20.0f);
  EXPECT_EQ(p->rz, 30.0f);
  EXPECT_FLOAT_EQ(p->EntityPitch(0), 10);
  EXPECT_NEAR(p->EntityPitch(1), 10, 1e-4);
  EXPECT_NEAR(p->EntityYaw(1), 20, 1e-4);
  EXPECT_NEAR(p->EntityRoll(1), 30, 1e-4);
  // Positive pitch looks down: forward (internal -z, so command y = -m[2][1]) points below level.
  EXPECT_LT(-p->mat.grid[2][1], 0.0f);
}

// Points are row vectors, so the entity's own matrix stands leftmost and the root's rightmost:
// leaf = c * b * a. Swapping the factors would apply the root's transform first.
TEST_F(TransformTest, GlobalMatrixIsLocalComposedOntoParents) {
  // The seed is fixed and the generator runs on across trials, so a failure repeats, and the trial
  // number in the message tells which set of transforms caused it.
  std::mt19937 rng(2024);
  for (int trial = 0; trial < 20; ++trial) {
    RefLocal a = RandomLocal(rng, false), b = RandomLocal(rng, false), c = RandomLocal(rng, false);
    Ref<TPivot> root = TPivot::CreatePivot();
    Ref<TPivot> mid = TPivot::CreatePivot(root);
    Ref<TPivot> leaf = TPivot::CreatePivot(mid);
    Apply(root, a);
    Apply(mid, b);
    Apply(leaf, c);
    EXPECT_TRUE(MatNear(root->mat, a.Matrix(), 1e-4)) << "trial " << trial;
    EXPECT_TRUE(MatNear(mid->mat, b.Matrix() * a.Matrix(), 1e-3)) << "trial " << trial;
    EXPECT_TRUE(MatNear(leaf->mat, c.Matrix() * b.Matrix() * a.Matrix(), 1e-3)) << "trial " << trial;

    // A change at the root reaches the leaf at once.
    a = RandomLocal(rng, false);
    Apply(root, a);
    EXPECT_TRUE(MatNear(leaf->mat, c.Matrix() * b.Matrix() * a.Matrix(), 1e-3)) << "trial " << trial;
    root->FreeEntity();
  }
}

// A new child adds no offset, turn or scale of its own. The matrices are compared for equality, so
// even a rounding difference against the parent's would fail.
TEST_F(TransformTest, CreatingUnderAParentStartsAtTheParentsTransform) {
  Ref<TPivot> root = TPivot::CreatePivot();
  root->PositionEntity(1, 2, 3);
  root->RotateEntity(10, 20, 30);
  Ref<TPivot> child = TPivot::CreatePivot(root);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(child->mat.grid[i][j], root->mat.grid[i][j]);
  EXPECT_EQ(child->GetParent(), root.get());
}

TEST_F(TransformTest, ChildOfATurnedParent) {
  Ref<TPivot> parent = TPivot::CreatePivot();
  parent->PositionEntity(10, 0, 0);
  parent->RotateEntity(0, 90, 0);
  Ref<TPivot> child = TPivot::CreatePivot(parent);
  // Yaw 90 turns local +z into global -x, so the child lands at 10 - 5 = 5 on x.
  child->PositionEntity(0, 0, 5);
  EXPECT_TRUE(GlobalPositionNear(child, {5, 0, 0}, 1e-5));
  // Asking for the world origin means going 10 units along global -x from the parent, which is
  // local +z, so the local position becomes (0, 0, 10).
  child->PositionEntity(0, 0, 0, 1);
  EXPECT_NEAR(child->EntityX(0), 0, 1e-5);
  EXPECT_NEAR(child->EntityY(0), 0, 1e-5);
  EXPECT_NEAR(child->EntityZ(0), 10, 1e-5);
  EXPECT_TRUE(GlobalPositionNear(child, {0, 0, 0}, 1e-5));
}

TEST_F(TransformTest, MoveEntityFollowsOwnRotationOnly) {
  struct Case {
    const char* name;
    float pitch, yaw, roll, scale;
    float mx, my, mz;
    RefVec want;
  };
  // The wanted points are in command coordinates. Pitch 30 looks down, so a forward step gives y =
  // -sin 30 = -0.5 and z = cos 30 = 0.866. The scale 2 row still wants one unit, because the
  // entity's own scale must not stretch its step.
  const Case cases[] = {
      {"yaw 90, forward", 0, 90, 0, 1, 0, 0, 1, {-1, 0, 0}},
      {"pitch 30, forward", 30, 0, 0, 1, 0, 0, 1, {0, -0.5, 0.8660254}},
      {"roll 90, right", 0, 0, 90, 1, 1, 0, 0, {0, 1, 0}},
      {"scale 2, right", 0, 0, 0, 2, 1, 0, 0, {1, 0, 0}},
      {"yaw -90, right", 0, -90, 0, 1, 1, 0, 0, {0, 0, -1}},
      {"no rotation, up", 0, 0, 0, 1, 0, 2, 0, {0, 2, 0}},
  };
  for (const Case& c : cases) {
    Ref<TPivot> p = TPivot::CreatePivot();
    p->RotateEntity(c.pitch, c.yaw, c.roll);
    p->ScaleEntity(c.scale, c.scale, c.scale);
    p->MoveEntity(c.mx, c.my, c.mz);
    EXPECT_TRUE(GlobalPositionNear(p, c.want, 1e-5)) << c.name;
    p->FreeEntity();
  }
  // Under a turned, scaled parent the step is still taken in the parent's space
  // along the entity's own axes: local position moves by exactly one unit.
  Ref<TPivot> parent = TPivot::CreatePivot();
  parent->RotateEntity(0, 90, 0);
  parent->ScaleEntity(3, 3, 3);
  Ref<TPivot> child = TPivot::CreatePivot(parent);
  // The local step is one unit along +z. The parent then triples it and turns +z to -x, giving -3
  // in the world.
  child->MoveEntity(0, 0, 1);
  EXPECT_NEAR(child->EntityX(0), 0, 1e-6);
  EXPECT_NEAR(child->EntityZ(0), 1, 1e-6);
  EXPECT_TRUE(GlobalPositionNear(child, {-3, 0, 0}, 1e-5));
}

TEST_F(TransformTest, TranslateEntityUsesParentOrWorldAxes) {
  Ref<TPivot> p = TPivot::CreatePivot();
  p->RotateEntity(0, 90, 0);
  // The entity's own yaw of 90 plays no part here, unlike in MoveEntity, so x grows by 1.
  p->TranslateEntity(1, 0, 0, 0);
  EXPECT_TRUE(GlobalPositionNear(p, {1, 0, 0}, 1e-6));
  p->TranslateEntity(0, 0, 2, 1);  // global without a parent: the same
  EXPECT_TRUE(GlobalPositionNear(p, {1, 0, 2}, 1e-6));

  // Child of a parent scaled by 2 and turned yaw 90: a global step of 1 along
  // +x moves 2 units, because the parent's scale is not taken out.
  Ref<TPivot> parent = TPivot::CreatePivot();
  parent->RotateEntity(0, 90, 0);
  parent->ScaleEntity(2, 2, 2);
  Ref<TPivot> child = TPivot::CreatePivot(parent);
  // Only the parent's rotation is undone: global +x becomes a local step of (0, 0, -1), which the
  // parent's scale then doubles to 2 in the world.
  child->TranslateEntity(1, 0, 0, 1);
  EXPECT_TRUE(GlobalPositionNear(child, {2, 0, 0}, 1e-5));
  // Parent yaw 90 maps local +z to global -x, so global +x is local -z.
  EXPECT_NEAR(child->EntityZ(0), -1, 1e-5);
  child->TranslateEntity(1, 0, 0, 0);  // local: along the parent's own x
  EXPECT_NEAR(child->EntityX(0), 1, 1e-6);
}

TEST_F(TransformTest, GlobalTranslateUnderARotatedChainMovesExactlyInTheWorld) {
  std::mt19937 rng(77);
  for (int trial = 0; trial < 10; ++trial) {
    RefLocal a = RandomLocal(rng, true), b = RandomLocal(rng, true);
    // A global translate leaves ancestor scale in the step, so the world distance matches the
    // request only when the chain's scales are 1. The drawn scales are therefore overwritten.
    a.sx = a.sy = a.sz = 1;
    b.sx = b.sy = b.sz = 1;
    Ref<TPivot> root = TPivot::CreatePivot();
    Ref<TPivot> mid = TPivot::CreatePivot(root);
    Ref<TPivot> leaf = TPivot::CreatePivot(mid);
    Apply(root, a);
    Apply(mid, b);
    leaf->PositionEntity(1, 2, 3);
    RefVec before{leaf->EntityX(1), leaf->EntityY(1), leaf->EntityZ(1)};
    leaf->TranslateEntity(0.5f, -2, 4, 1);
    EXPECT_TRUE(GlobalPositionNear(leaf, {before.x + 0.5, before.y - 2, before.z + 4}, 1e-3)) << "trial " << trial;
    root->FreeEntity();
  }
}

TEST_F(TransformTest, GlobalPositionLandsExactlyUnderScaledRotatedParents) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 10; ++trial) {
    // Uniform scales: the parent's global angles are then exact and so is the landing.
    RefLocal a = RandomLocal(rng, true), b = RandomLocal(rng, true), c = RandomLocal(rng, false);
    Ref<TPivot> root = TPivot::CreatePivot();
    Ref<TPivot> mid = TPivot::CreatePivot(root);
    Ref<TPivot> leaf = TPivot::CreatePivot(mid);
    Apply(root, a);
    Apply(mid, b);
    Apply(leaf, c);
    // The leaf's own rotation and scale do not affect where its origin lands, so c may be scaled
    // unevenly while a and b may not.
    leaf->PositionEntity(4, -3, 7, 1);
    EXPECT_TRUE(GlobalPositionNear(leaf, {4, -3, 7}, 1e-3)) << "trial " << trial;
    // And the local position is the point carried into mid's space by the
    // inverse of its global matrix.
    RefVec want = test::RefApplyPoint(test::RefInverse(b.Matrix() * a.Matrix()), {4, -3, 7});
    EXPECT_NEAR(leaf->EntityX(0), want.x, 1e-3) << "trial " << trial;
    EXPECT_NEAR(leaf->EntityY(0), want.y, 1e-3) << "trial " << trial;
    EXPECT_NEAR(leaf->EntityZ(0), want.z, 1e-3) << "trial " << trial;
    root->FreeEntity();
  }
  // Non-uniform scale on an unrotated parent is exact as well.
  Ref<TPivot> parent = TPivot::CreatePivot();
  parent->PositionEntity(1, 1, 1);
  parent->ScaleEntity(2, 4, 0.5f);
  Ref<TPivot> child = TPivot::CreatePivot(parent);
  child->PositionEntity(3, 5, -1, 1);
  EXPECT_TRUE(GlobalPositionNear(child, {3, 5, -1}, 1e-5));
  EXPECT_NEAR(child->EntityX(0), 1, 1e-6);   // (3 - 1) / 2
  EXPECT_NEAR(child->EntityY(0), 1, 1e-6);   // (5 - 1) / 4
  EXPECT_NEAR(child->EntityZ(0), -4, 1e-6);  // (-1 - 1) / 0.5
}

TEST_F(TransformTest, ScaleEntityGlobalDividesByEveryAncestor) {
  Ref<TPivot> root = TPivot::CreatePivot();
  root->ScaleEntity(2, 2, 2);
  Ref<TPivot> mid = TPivot::CreatePivot(root);
  mid->ScaleEntity(1, 4, 0.5f);
  Ref<TPivot> leaf = TPivot::CreatePivot(mid);
  // The ancestor scales multiply to (2 * 1, 2 * 4, 2 * 0.5) = (2, 8, 1), so the local scale
  // becomes (3 / 2, 3 / 8, 3 / 1).
  leaf->ScaleEntity(3, 3, 3, 1);
  EXPECT_FLOAT_EQ(leaf->EntityScaleX(0), 1.5f);
  EXPECT_FLOAT_EQ(leaf->EntityScaleY(0), 0.375f);
  EXPECT_FLOAT_EQ(leaf->EntityScaleZ(0), 3);
  EXPECT_FLOAT_EQ(leaf->EntityScaleX(1), 3);
  EXPECT_FLOAT_EQ(leaf->EntityScaleY(1), 3);
  EXPECT_FLOAT_EQ(leaf->EntityScaleZ(1), 3);
  // Nothing in this chain is rotated, so the matrix diagonal holds the global scale directly.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(leaf->mat.grid[i][i], 3, 1e-5);
  // Only a flag of exactly 1 asks for the global value.
  EXPECT_FLOAT_EQ(leaf->EntityScaleY(2), 0.375f);
  // Without a parent global and local are the same.
  root->ScaleEntity(5, 6, 7, 1);
  EXPECT_FLOAT_EQ(root->EntityScaleZ(0), 7);
}

TEST_F(TransformTest, ScaleEntityGlobalUnderRotatedUniformChain) {
  std::mt19937 rng(11);
  RefLocal a = RandomLocal(rng, true), b = RandomLocal(rng, true);
  Ref<TPivot> root = TPivot::CreatePivot();
  Ref<TPivot> mid = TPivot::CreatePivot(root);
  Ref<TPivot> leaf = TPivot::CreatePivot(mid);
  Apply(root, a);
  Apply(mid, b);
  leaf->RotateEntity(15, 25, 35);
  leaf->ScaleEntity(2, 3, 4, 1);
  const float want[3] = {2, 3, 4};
  // The leaf's scale multiplies its matrix rows, and rotations keep row lengths, so each row's
  // length is its global scale. This needs uniform parents: uneven ones would stretch a row by an
  // amount that depends on the leaf's rotation.
  for (int r = 0; r < 3; ++r) {
    const float* row = leaf->mat.grid[r];
    EXPECT_NEAR(std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]), want[r], 1e-4) << "row " << r;
  }
}

TEST_F(TransformTest, RotateEntityGlobalIsExactAboutACommonAxis) {
  Ref<TPivot> parent = TPivot::CreatePivot();
  parent->RotateEntity(0, 40, 0);
  Ref<TPivot> child = TPivot::CreatePivot(parent);
  // The local yaw is the requested angle less the parent's, 70 - 40 = 30. With both turns about
  // one axis the angles simply add back to 70.
  child->RotateEntity(0, 70, 0, 1);
  EXPECT_NEAR(child->EntityYaw(0), 30, 1e-4);
  EXPECT_NEAR(child->EntityYaw(1), 70, 1e-4);
  parent->RotateEntity(25, 0, 0);
  // The parent's yaw was just reset to 0, leaving pitch 25, so the local pitch is -10 - 25 = -35.
  child->RotateEntity(-10, 0, 0, 1);
  EXPECT_NEAR(child->EntityPitch(0), -35, 1e-4);
  EXPECT_NEAR(child->EntityPitch(1), -10, 1e-4);
}

TEST_F(TransformTest, RotateEntityGlobalIsAnEulerDifferenceOtherwise) {
  Ref<TPivot> parent = TPivot::CreatePivot();
  parent->RotateEntity(30, 40, 50);
  Ref<TPivot> child = TPivot::CreatePivot(parent);
  child->RotateEntity(10, 20, 0, 1);
  EXPECT_NEAR(child->EntityPitch(0), -20, 1e-4);  // 10 - 30
  EXPECT_NEAR(child->EntityYaw(0), -20, 1e-4);    // 20 - 40
  EXPECT_NEAR(child->EntityRoll(0), -50, 1e-4);   // 0 - 50
  // Subtracting angle by angle is not the inverse of composing rotations about different axes, so
  // the global angles read back do not match the 10, 20, 0 asked for. These values fix that
  // behaviour.
  EXPECT_NEAR(child->EntityPitch(1), 2.17212, 1e-3);
  EXPECT_NEAR(child->EntityYaw(1), 43.17894, 1e-3);
  EXPECT_NEAR(child->EntityRoll(1), 2.65398, 1e-3);
}

// The amounts are added to the three stored angles rather than composed as a rotation, and the
// global flag changes nothing, even under a turned parent.
TEST_F(TransformTest, TurnEntityAddsToTheRotation) {
  for (int global : {0, 1}) {
    Ref<TPivot> parent = TPivot::CreatePivot();
    parent->RotateEntity(5, 5, 5);
    Ref<TPivot> p = TPivot::CreatePivot(parent);
    p->RotateEntity(10, 20, 30);
    p->TurnEntity(1, 2, 3, global);
    EXPECT_NEAR(p->EntityPitch(0), 11, 1e-5) << "global " << global;
    EXPECT_NEAR(p->EntityYaw(0), 22, 1e-5) << "global " << global;
    EXPECT_NEAR(p->EntityRoll(0), 33, 1e-5) << "global " << global;
    RefLocal want;
    want.pitch = 11, want.yaw = 22, want.roll = 33;
    RefLocal pl;
    pl.pitch = 5, pl.yaw = 5, pl.roll = 5;
    EXPECT_TRUE(MatNear(p->mat, want.Matrix() * pl.Matrix(), 1e-5)) << "global " << global;
    parent->FreeEntity();
  }
}

TEST_F(TransformTest, PointEntityFacesTheTarget) {
  Ref<TPivot> e = TPivot::CreatePivot();
  Ref<TPivot> target = TPivot::CreatePivot();
  target->PositionEntity(3, 4, 5);
  e->PointEntity(target, 15);
  // For the offset (3, 4, 5) pitch is -atan2(4, sqrt(3 * 3 + 5 * 5)) = -34.45 and yaw is -atan2(3,
  // 5) = -30.96. Roll is taken as passed and does not move the forward axis.
  EXPECT_NEAR(e->EntityPitch(0), -34.4499, 1e-3);
  EXPECT_NEAR(e->EntityYaw(0), -30.9638, 1e-3);
  EXPECT_NEAR(e->EntityRoll(0), 15, 1e-4);
  // The forward axis now points along (3, 4, 5). Forward is internal -z, so
  // in command terms it is (-m[2][0], -m[2][1], m[2][2]).
  const double len = std::sqrt(50.0);
  EXPECT_NEAR(-e->mat.grid[2][0], 3 / len, 1e-5);
  EXPECT_NEAR(-e->mat.grid[2][1], 4 / len, 1e-5);
  EXPECT_NEAR(e->mat.grid[2][2], 5 / len, 1e-5);

  // From somewhere else, towards a target behind and below.
  Ref<TPivot> f = TPivot::CreatePivot();
  f->PositionEntity(1, 1, 1);
  target->PositionEntity(-2, -3, -5);
  // The offset has negative z, so yaw must land beyond 90 degrees, about 153.4. A plain arctangent
  // of x / z would lose the signs and face the opposite way horizontally.
  f->PointEntity(target, 0);
  const double dx = -3, dy = -4, dz = -6, l2 = std::sqrt(dx * dx + dy * dy + dz * dz);
  EXPECT_NEAR(-f->mat.grid[2][0], dx / l2, 1e-5);
  EXPECT_NEAR(-f->mat.grid[2][1], dy / l2, 1e-5);
  EXPECT_NEAR(f->mat.grid[2][2], dz / l2, 1e-5);
}

TEST_F(TransformTest, GlobalAnglesSnapNearZeroComponents) {
  // Yaw -180 leaves m[2][0] a hair below zero; snapped, the yaw reads +180.
  Ref<TPivot> p = TPivot::CreatePivot();
  p->RotateEntity(0, -180, 0);
  EXPECT_EQ(p->EntityYaw(1), 180.0f);
  p->RotateEntity(0, 0, -180);
  EXPECT_EQ(p->EntityRoll(1), 180.0f);
  // The sine of this angle is about 1.7e-7, small enough to be snapped to zero in the global
  // reading, while the local reading returns the stored angle untouched.
  p->RotateEntity(0.00001f, 0, 0);
  EXPECT_EQ(p->EntityPitch(1), 0.0f);
  EXPECT_FLOAT_EQ(p->EntityPitch(0), 0.00001f);
}

TEST_F(TransformTest, GlobalAnglesKeepScale) {
  // Read from the matrix without removing scale: non-uniform scale shifts them.
  Ref<TPivot> p = TPivot::CreatePivot();
  p->RotateEntity(10, 20, 30);
  p->ScaleEntity(2, 3, 4);
  // Roll compares the y parts of the x and y rows, which carry scales 2 and 3: atan(2 / 3 * tan
  // 30) = 21.05. Pitch and yaw come from the z row alone, where the common factor 4 cancels.
  EXPECT_NEAR(p->EntityRoll(1), 21.0517, 1e-3);
  EXPECT_NEAR(p->EntityPitch(1), 10, 1e-4);
  EXPECT_NEAR(p->EntityYaw(1), 20, 1e-4);
}

TEST_F(TransformTest, GlobalQueriesAcceptAnyNonZeroFlag) {
  Ref<TPivot> parent = TPivot::CreatePivot();
  parent->PositionEntity(1, 2, 3);
  parent->RotateEntity(0, 90, 0);
  Ref<TPivot> child = TPivot::CreatePivot(parent);
  child->PositionEntity(0, 0, 1);
  child->RotateEntity(0, 10, 0);
  EXPECT_FLOAT_EQ(child->EntityX(2), child->EntityX(1));
  EXPECT_FLOAT_EQ(child->EntityZ(-1), child->EntityZ(1));
  // Yaws about one axis add up, 90 + 10 = 100. The position and angle getters treat 7 or -1 like
  // 1, whereas EntityScaleY gives the local value for a flag of 2.
  EXPECT_NEAR(child->EntityYaw(7), 100, 1e-4);
  EXPECT_FLOAT_EQ(child->EntityYaw(0), 10);
}

// With no parent there is nothing to divide out or subtract, so the values given with the global
// flag are stored as the local ones.
TEST_F(TransformTest, SettersWithGlobalWithoutAParentActLocally) {
  Ref<TPivot> p = TPivot::CreatePivot();
  p->PositionEntity(1, 2, 3, 1);
  p->RotateEntity(4, 5, 6, 1);
  EXPECT_FLOAT_EQ(p->EntityZ(0), 3);
  EXPECT_FLOAT_EQ(p->EntityPitch(0), 4);
  EXPECT_FLOAT_EQ(p->EntityRoll(0), 6);
}

}  // namespace
}  // namespace kestrel
