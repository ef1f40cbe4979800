// Point, vector and normal transforms between entity spaces, matrix element
// reads, distances and the child queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "entity/pivot.h"
#include "support/entity_fixture.h"

namespace kestrel {
namespace {

using test::RefLocal;
using test::RefMat;
using test::RefVec;

// Adds nothing to the base fixture beyond a suite name. The transforms under test are static: they
// return no coordinates but leave them in one shared result, read through TFormedX, TFormedY and
// TFormedZ, so every check has to come before the next transform call.
class TFormTest : public test::EntityTest {};

// Leaves the global flag off, so the values are relative to the parent. They narrow from double to
// float here, while the reference matrices stay in double, which is one reason the comparisons
// need a tolerance.
void SetLocal(TEntity* e, const RefLocal& l) {
  e->PositionEntity(float(l.x), float(l.y), float(l.z));
  e->RotateEntity(float(l.pitch), float(l.yaw), float(l.roll));
  e->ScaleEntity(float(l.sx), float(l.sy), float(l.sz));
}

RefLocal RandomLocal(std::mt19937& rng) {
  // Pitch stays within 80 degrees, short of the 90 where yaw and roll turn about the same axis.
  // Scale never reaches 0, so each matrix built from these values can be inverted.
  std::uniform_real_distribution<double> pos(-10, 10), ang(-170, 170), pitch(-80, 80), scale(0.5, 2.5);
  RefLocal l;
  // The comma operator fixes the order of the draws, so a given seed yields the same placement on
  // each run.
  l.x = pos(rng), l.y = pos(rng), l.z = pos(rng);
  l.pitch = pitch(rng), l.yaw = ang(rng), l.roll = ang(rng);
  l.sx = scale(rng), l.sy = scale(rng), l.sz = scale(rng);
  return l;
}

::testing::AssertionResult TFormedNear(RefVec want, double tol) {
  // Reads the shared result at the moment of the call, so this judges only the latest transform.
  double got[3] = {TEntity::TFormedX(), TEntity::TFormedY(), TEntity::TFormedZ()};
  double w[3] = {want.x, want.y, want.z};
  // The tolerance is absolute up to a magnitude of 1 and relative above it. With tol 1e-4, an
  // expected 50 may be off by 0.005 and an expected 0.2 by 0.0001. A tol of 0 demands equality.
  for (int i = 0; i < 3; ++i)
    if (std::fabs(got[i] - w[i]) > tol * std::max(1.0, std::fabs(w[i])))
      return ::testing::AssertionFailure() << "tformed (" << got[0] << ", " << got[1] << ", " << got[2]
                                           << "), expected (" << w[0] << ", " << w[1] << ", " << w[2] << ")";
  return ::testing::AssertionSuccess();
}

// Two chains of three with non-uniform scales and arbitrary turns.
struct Chains {
  Ref<TPivot> a0, a1, a2, b0, b1;
  // Built from the drawn numbers rather than read from the entities, so they check the entity code
  // independently.
  RefMat a_global, b_global;
};

Chains MakeChains(std::mt19937& rng) {
  Chains c;
  RefLocal la0 = RandomLocal(rng), la1 = RandomLocal(rng), la2 = RandomLocal(rng);
  RefLocal lb0 = RandomLocal(rng), lb1 = RandomLocal(rng);
  c.a0 = TPivot::CreatePivot();
  c.a1 = TPivot::CreatePivot(c.a0);
  c.a2 = TPivot::CreatePivot(c.a1);
  c.b0 = TPivot::CreatePivot();
  c.b1 = TPivot::CreatePivot(c.b0);
  // The pivots are parented before they are placed, so each placement is read in its parent's
  // space. Giving the values first and parenting afterwards would be a different case.
  SetLocal(c.a0, la0);
  SetLocal(c.a1, la1);
  SetLocal(c.a2, la2);
  SetLocal(c.b0, lb0);
  SetLocal(c.b1, lb1);
  // The innermost matrix stands on the left: a point in a2's space goes through la2, then la1,
  // then la0 to reach the world. Reversing the product would give a different matrix once turns
  // and non-uniform scales mix.
  c.a_global = la2.Matrix() * la1.Matrix() * la0.Matrix();
  c.b_global = lb1.Matrix() * lb0.Matrix();
  return c;
}

TEST_F(TFormTest, PointsBetweenSpacesMatchTheReference) {
  std::mt19937 rng(31);
  for (int trial = 0; trial < 15; ++trial) {
    Chains c = MakeChains(rng);
    const RefVec p{1.5, -2, 3.25};
    TEntity::TFormPoint(float(p.x), float(p.y), float(p.z), c.a2, nullptr);
    EXPECT_TRUE(TFormedNear(test::RefApplyPoint(c.a_global, p), 1e-4)) << "to the world, trial " << trial;
    // A null source means the world, so the reference is the inverse of b1's global matrix.
    TEntity::TFormPoint(float(p.x), float(p.y), float(p.z), nullptr, c.b1);
    EXPECT_TRUE(TFormedNear(test::RefApplyPoint(test::RefInverse(c.b_global), p), 1e-4)) << "from the world, trial " << trial;
    // Goes out of a2 into the world, then into b1, hence a_global on the left and the inverse of
    // b_global on the right.
    TEntity::TFormPoint(float(p.x), float(p.y), float(p.z), c.a2, c.b1);
    EXPECT_TRUE(TFormedNear(test::RefApplyPoint(c.a_global * test::RefInverse(c.b_global), p), 1e-4))
        << "entity to entity, trial " << trial;
    test::ResetWorld();
  }
}

// Needs no reference matrix: going there and back must restore the point whatever the chains are.
// It can't tell which space the point visited in between, which the comparison with the reference
// does.
TEST_F(TFormTest, PointsRoundTripThroughScaledTurnedChains) {
  std::mt19937 rng(8);
  for (int trial = 0; trial < 15; ++trial) {
    Chains c = MakeChains(rng);
    const float x = 4, y = -1, z = 2.5f;
    TEntity::TFormPoint(x, y, z, c.a2, c.b1);
    // The arguments are evaluated before the call begins, so reading the shared result here is
    // fine even though the same call overwrites it.
    TEntity::TFormPoint(TEntity::TFormedX(), TEntity::TFormedY(), TEntity::TFormedZ(), c.b1, c.a2);
    // Looser than the single-step checks because the float error of two transforms adds up.
    EXPECT_TRUE(TFormedNear({x, y, z}, 1e-3)) << "a2 -> b1 -> a2, trial " << trial;
    TEntity::TFormPoint(x, y, z, nullptr, c.a2);
    TEntity::TFormPoint(TEntity::TFormedX(), TEntity::TFormedY(), TEntity::TFormedZ(), c.a2, nullptr);
    EXPECT_TRUE(TFormedNear({x, y, z}, 1e-3)) << "world -> a2 -> world, trial " << trial;
    test::ResetWorld();
  }
}

TEST_F(TFormTest, PointIntoAnEntityLandsOnItsLocalPosition) {
  // A child placed at local (1, 2, 3) under a turned, scaled parent: its own
  // global position carried into the parent comes back as (1, 2, 3).
  Ref<TPivot> parent = TPivot::CreatePivot();
  parent->PositionEntity(5, -3, 2);
  parent->RotateEntity(20, 130, -40);
  parent->ScaleEntity(2, 0.5f, 3);
  Ref<TPivot> child = TPivot::CreatePivot(parent);
  child->PositionEntity(1, 2, 3);
  // The argument 1 asks for global coordinates, which match the null (world) source space.
  TEntity::TFormPoint(child->EntityX(1), child->EntityY(1), child->EntityZ(1), nullptr, parent);
  EXPECT_TRUE(TFormedNear({1, 2, 3}, 1e-4));
  // And the origin of the child is its global position.
  TEntity::TFormPoint(0, 0, 0, child, nullptr);
  EXPECT_TRUE(TFormedNear({child->EntityX(1), child->EntityY(1), child->EntityZ(1)}, 1e-5));
}

TEST_F(TFormTest, NullToNullLeavesThePoint) {
  TEntity::TFormPoint(1, 2, 3, nullptr, nullptr);
  // Tolerance 0: with no space on either side the numbers must come back exactly, not merely
  // close.
  EXPECT_TRUE(TFormedNear({1, 2, 3}, 0));
  TEntity::TFormVector(-1, 0, 5, nullptr, nullptr);
  EXPECT_TRUE(TFormedNear({-1, 0, 5}, 0));
}

TEST_F(TFormTest, SimpleCasesByHand) {
  // Yaw 90 turns local +z to world -x; a point 2 ahead of an entity at (10, 0, 0) is at (8, 0, 0).
  Ref<TPivot> e = TPivot::CreatePivot();
  e->PositionEntity(10, 0, 0);
  e->RotateEntity(0, 90, 0);
  TEntity::TFormPoint(0, 0, 2, e, nullptr);
  EXPECT_TRUE(TFormedNear({8, 0, 0}, 1e-5));
  // Same turn as the point above, but the entity's x of 10 must not be added: the result is -2,
  // not 8.
  TEntity::TFormVector(0, 0, 2, e, nullptr);
  EXPECT_TRUE(TFormedNear({-2, 0, 0}, 1e-5));
  // Scale 2 doubles a vector going out and halves one coming in.
  e->ScaleEntity(2, 2, 2);
  TEntity::TFormVector(0, 0, 1, e, nullptr);
  EXPECT_TRUE(TFormedNear({-2, 0, 0}, 1e-5));
  // Undoes both the turn and the scale: world -x goes back to local +z, and length 2 becomes 1.
  TEntity::TFormVector(-2, 0, 0, nullptr, e);
  EXPECT_TRUE(TFormedNear({0, 0, 1}, 1e-5));
  // Pitch 90 (nose down): local forward is world down.
  Ref<TPivot> f = TPivot::CreatePivot();
  f->RotateEntity(90, 0, 0);
  TEntity::TFormVector(0, 0, 1, f, nullptr);
  EXPECT_TRUE(TFormedNear({0, -1, 0}, 1e-5));
}

TEST_F(TFormTest, VectorsIgnoreTranslation) {
  Ref<TPivot> moved = TPivot::CreatePivot();
  // The offset is far larger than the tolerance, so even a small share of it leaking into the
  // result would show.
  moved->PositionEntity(100, -50, 25);
  TEntity::TFormVector(1, 2, 3, moved, nullptr);
  EXPECT_TRUE(TFormedNear({1, 2, 3}, 1e-6));
  TEntity::TFormVector(1, 2, 3, nullptr, moved);
  EXPECT_TRUE(TFormedNear({1, 2, 3}, 1e-6));

  std::mt19937 rng(21);
  for (int trial = 0; trial < 10; ++trial) {
    Chains c = MakeChains(rng);
    const RefVec v{0.3, -1.2, 2};
    TEntity::TFormVector(float(v.x), float(v.y), float(v.z), c.a2, c.b1);
    EXPECT_TRUE(TFormedNear(test::RefApplyVector(c.a_global * test::RefInverse(c.b_global), v), 1e-4))
        << "trial " << trial;
    test::ResetWorld();
  }
}

TEST_F(TFormTest, NormalsComeBackWithUnitLength) {
  std::mt19937 rng(4);
  Chains c = MakeChains(rng);
  TEntity::TFormVector(0, 3, 4, c.a2, c.b1);
  // Copied out now because the TFormNormal call below overwrites the shared result.
  const RefVec v{TEntity::TFormedX(), TEntity::TFormedY(), TEntity::TFormedZ()};
  const double len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  TEntity::TFormNormal(0, 3, 4, c.a2, c.b1);
  // Pins down the rule that a normal is the transformed vector divided by its length. Under these
  // non-uniform scales an inverse-transpose transform would generally give another direction.
  EXPECT_TRUE(TFormedNear({v.x / len, v.y / len, v.z / len}, 1e-5));
  const double got = std::sqrt(TEntity::TFormedX() * TEntity::TFormedX() + TEntity::TFormedY() * TEntity::TFormedY() +
                               TEntity::TFormedZ() * TEntity::TFormedZ());
  EXPECT_NEAR(got, 1, 1e-5);
}

TEST_F(TFormTest, CommandsForwardAndReadTheSharedResult) {
  Ref<TPivot> e = TPivot::CreatePivot();
  e->PositionEntity(1, 1, 1);
  EXPECT_EQ(TFormPoint(1, 2, 3, e, nullptr), 0);
  EXPECT_FLOAT_EQ(TFormedX(), 2);
  EXPECT_FLOAT_EQ(TFormedY(), 3);
  EXPECT_FLOAT_EQ(TFormedZ(), 4);
  EXPECT_EQ(TFormVector(1, 2, 3, e, nullptr), 0);
  // The point call left 4 here. The vector call overwrites it with 3, since the entity's offset of
  // 1 doesn't apply.
  EXPECT_FLOAT_EQ(TFormedZ(), 3);
  EXPECT_EQ(TFormNormal(0, 0, 5, nullptr, nullptr), 0);
  // Length 5 becomes 1 even with both spaces null, so normalising doesn't depend on having an
  // entity.
  EXPECT_FLOAT_EQ(TFormedZ(), 1);
}

TEST_F(TFormTest, GetMatElementReadsTheGlobalMatrix) {
  Ref<TPivot> parent = TPivot::CreatePivot();
  parent->PositionEntity(1, 2, 3);
  Ref<TPivot> e = TPivot::CreatePivot(parent);
  e->PositionEntity(1, 0, 0);
  e->RotateEntity(0, 30, 0);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(e->GetMatElement(r, c), e->mat.grid[r][c]) << r << "," << c;
  // Row 3 holds the global position: the parent's x of 1 plus the local 1.
  EXPECT_FLOAT_EQ(e->GetMatElement(3, 0), 2);
  EXPECT_FLOAT_EQ(e->GetMatElement(3, 2), -3) << "the stored z is negated";
  // Row 0 is the local x axis. Yaw 30 gives it a z of sin 30 = 0.5 in command terms, stored
  // negated.
  EXPECT_NEAR(e->GetMatElement(0, 2), -0.5f, 1e-6);
  EXPECT_FLOAT_EQ(GetMatElement(e, 3, 1), 2);
  // Each pair has at least one index outside 0 to 3. Such reads give 0, which is also a legal
  // element value, so callers can't use it to detect a bad index.
  const int bad[][2] = {{-1, 0}, {4, 0}, {0, -1}, {0, 4}, {100, 100}, {-5, 2}};
  for (const auto& rc : bad) EXPECT_EQ(e->GetMatElement(rc[0], rc[1]), 0.0f) << rc[0] << "," << rc[1];
}

TEST_F(TFormTest, DistancesUseGlobalPositions) {
  Ref<TPivot> a = TPivot::CreatePivot();
  Ref<TPivot> b = TPivot::CreatePivot();
  b->PositionEntity(3, 4, 0);
  EXPECT_FLOAT_EQ(a->EntityDistance(b), 5);
  EXPECT_FLOAT_EQ(a->EntityDistanceSquared(b), 25);
  EXPECT_FLOAT_EQ(EntityDistance(b, a), 5);
  b->PositionEntity(0, 0, -2);
  EXPECT_FLOAT_EQ(a->EntityDistanceSquared(b), 4);
  a->PositionEntity(1, 2, 3);
  b->PositionEntity(4, 6, 15);  // (3, 4, 12) apart
  EXPECT_FLOAT_EQ(a->EntityDistance(b), 13);
  EXPECT_FLOAT_EQ(b->EntityDistanceSquared(a), 169);
  // Back at the origin, so the distance to c below equals the length of c's global position.
  a->PositionEntity(0, 0, 0);
  // Through a parent: b at local (0, 0, 1) under a parent at (0, 0, 5) yawed 90
  // is at global (-1, 0, 5).
  Ref<TPivot> parent = TPivot::CreatePivot();
  parent->PositionEntity(0, 0, 5);
  parent->RotateEntity(0, 90, 0);
  Ref<TPivot> c = TPivot::CreatePivot(parent);
  c->PositionEntity(0, 0, 1);
  // Squared, 1 + 0 + 25 = 26. Using c's local position (0, 0, 1) would give 1 instead.
  EXPECT_NEAR(a->EntityDistance(c), std::sqrt(26.0), 1e-5);
}

// --- Child queries -------------------------------------------------------------

struct Tree {
  Ref<TPivot> root, c1, c1a, c2, c2a, c2b;
};

// root{ c1{ c1a }, c2{ c2a, c2b } } with names given per test.
Tree MakeTree(const char* n1, const char* n1a, const char* n2, const char* n2a, const char* n2b) {
  Tree t;
  t.root = TPivot::CreatePivot();
  t.root->NameEntity("root");
  // c1 is created before c2, and the queries below rely on siblings keeping that order.
  t.c1 = TPivot::CreatePivot(t.root);
  t.c1->NameEntity(n1);
  t.c1a = TPivot::CreatePivot(t.c1);
  t.c1a->NameEntity(n1a);
  t.c2 = TPivot::CreatePivot(t.root);
  t.c2->NameEntity(n2);
  t.c2a = TPivot::CreatePivot(t.c2);
  t.c2a->NameEntity(n2a);
  t.c2b = TPivot::CreatePivot(t.c2);
  t.c2b->NameEntity(n2b);
  return t;
}

TEST_F(TFormTest, GetChildCountsFromOne) {
  Tree t = MakeTree("c1", "c1a", "c2", "c2a", "c2b");
  // Counts direct children only: root has five descendants but two children.
  EXPECT_EQ(t.root->CountChildren(), 2);
  EXPECT_EQ(t.c2->CountChildren(), 2);
  EXPECT_EQ(t.c2a->CountChildren(), 0);
  struct Case {
    int n;
    TEntity* want;
  };
  // Valid numbers run from 1 to the child count; 0, negatives and anything beyond the count give
  // null.
  const Case cases[] = {{0, nullptr}, {1, t.c1}, {2, t.c2}, {3, nullptr}, {-1, nullptr}};
  for (const Case& c : cases) EXPECT_EQ(t.root->GetChild(c.n), c.want) << "n = " << c.n;
  EXPECT_EQ(GetChild(t.c2, 2), t.c2b.get());
  EXPECT_EQ(CountChildren(t.root), 2);
}

TEST_F(TFormTest, FindChildSearchesDepthFirst) {
  {
    // No child is called "x"; c1's child is.
    Tree t = MakeTree("a", "x", "b", "y", "x");
    EXPECT_EQ(t.root->FindChild("x"), t.c1a.get()) << "c1's subtree is searched before c2";
    EXPECT_EQ(t.root->FindChild("y"), t.c2a.get());
    EXPECT_EQ(t.root->FindChild("b"), t.c2.get());
    EXPECT_EQ(t.root->FindChild("X"), nullptr) << "case-sensitive";
    EXPECT_EQ(t.root->FindChild("root"), nullptr) << "the receiver itself is not a descendant";
    EXPECT_EQ(t.root->FindChild(""), nullptr);
    // Starting at c2 puts c1a out of reach, so the same name now finds the other entity.
    EXPECT_EQ(FindChild(t.c2, "x"), t.c2b.get());
    test::ResetWorld();
  }
  {
    // A direct child named like a deeper entry of an earlier sibling: the
    // earlier sibling's subtree still wins, since each child is tested and then searched.
    Tree t = MakeTree("a", "dup", "dup", "q", "r");
    EXPECT_EQ(t.root->FindChild("dup"), t.c1a.get());
  }
}

TEST_F(TFormTest, CountAllChildrenAndPreOrderIndex) {
  Ref<TPivot> e = TPivot::CreatePivot();
  Ref<TPivot> first = TPivot::CreatePivot(e);
  Ref<TPivot> inner = TPivot::CreatePivot(first);
  Ref<TPivot> second = TPivot::CreatePivot(e);
  EXPECT_EQ(TEntity::CountAllChildren(e, 0), 3);
  // The second argument is a running count that the descendants are added to: 10 + 3 = 13. The
  // entity itself isn't counted.
  EXPECT_EQ(TEntity::CountAllChildren(e, 10), 13);
  EXPECT_EQ(TEntity::CountAllChildren(second, 0), 0);
  struct Case {
    int index;
    TEntity* want;
  };
  const Case cases[] = {{1, first}, {2, inner}, {3, second}, {4, nullptr}, {0, nullptr}};
  for (const Case& c : cases) {
    // The count is passed by reference and advanced by the search, so it must start at 0 again for
    // each lookup or the indices would shift.
    int count = 0;
    EXPECT_EQ(e->GetChildFromAll(c.index, count), c.want) << "index " << c.index;
  }
  int count = 0;
  EXPECT_EQ(e->GetChildFromAll(99, count), nullptr);
  EXPECT_EQ(count, 3) << "the running count has seen every descendant";
  // An explicit root searches that subtree, continuing the given count.
  count = 0;
  // second has no children, so finding inner shows that the explicit root is searched instead of
  // the receiver.
  EXPECT_EQ(second->GetChildFromAll(1, count, first), inner.get());
}

TEST_F(TFormTest, PreOrderIndexMatchesABruteForceWalk) {
  Tree t = MakeTree("c1", "c1a", "c2", "c2a", "c2b");
  // Created last but expected third below: the index follows the shape of the tree, not the order
  // of creation.
  Ref<TPivot> deep = TPivot::CreatePivot(t.c1a);
  const std::vector<TEntity*> order = {t.c1, t.c1a, deep, t.c2, t.c2a, t.c2b};
  EXPECT_EQ(TEntity::CountAllChildren(t.root, 0), static_cast<int>(order.size()));
  for (size_t i = 0; i < order.size(); ++i) {
    int count = 0;
    EXPECT_EQ(t.root->GetChildFromAll(static_cast<int>(i) + 1, count), order[i]) << "index " << i + 1;
  }
}

}  // namespace
}  // namespace kestrel
