// The collision pass: sweeps from the old to the new position, stops and
// slides, records impacts, and the limits that keep it bounded.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "commands/commands.h"
#include "support/terrain_scene.h"
#include "support/world_reset.h"

namespace kestrel {
namespace {

using test::P3;
using test::QuadMesh;

class CollisionPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetWorld();
    ClearCollisions();
  }
  void TearDown() override {
    test::ResetWorld();
    ClearCollisions();
  }

  // A floor quad at height y over [-size, size] in x and z, facing up.
  static Ref<TMesh> Floor(float y, int type = 2, float size = 10) {
    return QuadMesh({-size, y, -size}, {-size, y, size}, {size, y, size}, {size, y, -size}, {0, 1, 0}, type);
  }
  // A sphere-shaped mover: a pivot of type 1 at p with the given radii.
  static Ref<TPivot> Mover(P3 p, float rx = 1, float ry = 0) {
    Ref<TPivot> e = TPivot::CreatePivot();
    e->PositionEntity(p.x, p.y, p.z);
    e->EntityRadius(rx, ry);
    e->EntityType(1);
    return e;
  }
};

TEST_F(CollisionPassTest, StopResponseRestsOneThousandthShortOfThePlaneAndRecordsTheImpact) {
  Ref<TMesh> floor = Floor(0);
  Ref<TPivot> e = Mover({0, 5, 0});
  Collisions(1, 2, 2, 1);
  e->PositionEntity(0, -5, 0);
  UpdateWorld();

  EXPECT_NEAR(e->EntityY(1), 1.001f, 1e-5f);
  EXPECT_FLOAT_EQ(e->EntityX(1), 0);
  ASSERT_EQ(CountCollisions(e), 1);
  EXPECT_NEAR(CollisionX(e, 1), 0, 1e-5f);
  EXPECT_NEAR(CollisionY(e, 1), 0, 1e-5f);
  EXPECT_NEAR(CollisionZ(e, 1), 0, 1e-5f);
  EXPECT_NEAR(CollisionNY(e, 1), 1, 1e-6f);
  // The centre touches at y = 1: 4 of the 10 units of the step.
  EXPECT_NEAR(CollisionTime(e, 1), 0.4f, 1e-5f);
  EXPECT_EQ(CollisionEntity(e, 1), floor.get());
  EXPECT_EQ(CollisionSurface(e, 1), floor->GetSurface(1));
  const int tri = CollisionTriangle(e, 1);
  EXPECT_TRUE(tri == 0 || tri == 1) << tri;

  // The old position is now the stopped one: a pass with no motion records nothing.
  UpdateWorld();
  EXPECT_EQ(CountCollisions(e), 0);
  EXPECT_NEAR(e->EntityY(1), 1.001f, 1e-5f);
}

TEST_F(CollisionPassTest, OutOfRangeIndicesGiveZeroAndNull) {
  Floor(0);
  Ref<TPivot> e = Mover({0, 5, 0});
  Collisions(1, 2, 2, 1);
  e->PositionEntity(0, -5, 0);
  UpdateWorld();
  ASSERT_EQ(CountCollisions(e), 1);
  for (int i : {0, 2, -1}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(CollisionX(e, i), 0.0f);
    EXPECT_EQ(CollisionY(e, i), 0.0f);
    EXPECT_EQ(CollisionZ(e, i), 0.0f);
    EXPECT_EQ(CollisionNX(e, i), 0.0f);
    EXPECT_EQ(CollisionNY(e, i), 0.0f);
    EXPECT_EQ(CollisionNZ(e, i), 0.0f);
    EXPECT_EQ(CollisionTime(e, i), 0.0f);
    EXPECT_EQ(CollisionEntity(e, i), nullptr);
    EXPECT_EQ(CollisionSurface(e, i), nullptr);
    EXPECT_EQ(CollisionTriangle(e, i), 0);
  }
}

TEST_F(CollisionPassTest, SlideResponseKeepsTheMotionAlongThePlane) {
  Floor(0);
  Ref<TPivot> e = Mover({0, 2, 0});
  Collisions(1, 2, 2, 2);
  e->PositionEntity(4, -2, 0);
  UpdateWorld();
  // Touches at (1, 1, 0) a quarter of the way, then slides to x = 4 on the plane.
  EXPECT_NEAR(e->EntityX(1), 4, 1e-4f);
  EXPECT_NEAR(e->EntityY(1), 1.001f, 1e-4f);
  EXPECT_NEAR(e->EntityZ(1), 0, 1e-5f);
  ASSERT_EQ(CountCollisions(e), 1);
  EXPECT_NEAR(CollisionX(e, 1), 1, 1e-4f);
  EXPECT_NEAR(CollisionTime(e, 1), 0.25f, 1e-5f);
}

TEST_F(CollisionPassTest, SlideIntoACreaseRecordsBothPlanesAndEndsOnTheirLine) {
  // A V-shaped valley along z: y = -x for x < 0 (facing up-right) and y = x
  // for x > 0 (facing up-left). Sliding down the left arm meets the right
  // one; sliding along that would end behind the left arm, so the mover ends
  // on the line where the two planes (pushed out by the radius) meet: x = 0,
  // y = sqrt(2).
  Ref<TMesh> left = QuadMesh({-10, 10, -10}, {-10, 10, 10}, {0, 0, 10}, {0, 0, -10}, {1, 1, 0}, 2);
  Ref<TMesh> right = QuadMesh({0, 0, -10}, {0, 0, 10}, {10, 10, 10}, {10, 10, -10}, {-1, 1, 0}, 3);
  Ref<TPivot> e = Mover({-3, 5, 0});
  Collisions(1, 2, 2, 2);
  Collisions(1, 3, 2, 2);
  e->PositionEntity(3, -5, 0);
  UpdateWorld();

  EXPECT_NEAR(e->EntityX(1), 0, 0.01f);
  EXPECT_NEAR(e->EntityY(1), std::sqrt(2.0f), 0.01f);
  EXPECT_NEAR(e->EntityZ(1), 0, 1e-4f);
  ASSERT_GE(CountCollisions(e), 2);
  EXPECT_EQ(CollisionEntity(e, 1), left.get()) << "met first";
  EXPECT_EQ(CollisionEntity(e, 2), right.get());
  EXPECT_NEAR(CollisionNX(e, 2), -std::sqrt(0.5f), 1e-4f);
}

TEST_F(CollisionPassTest, ParallelContactPlanesPutTheMoverBackWhereItWas) {
  // Wedged between a floor and a ceiling exactly two radii apart: the slide
  // along the floor meets the ceiling, whose plane faces the floor's.
  Floor(0);
  QuadMesh({-10, 2, -10}, {-10, 2, 10}, {10, 2, 10}, {10, 2, -10}, {0, -1, 0}, 2);
  Ref<TPivot> e = Mover({0, 1, 0});
  Collisions(1, 2, 2, 2);
  e->PositionEntity(3, 0.9f, 0);
  UpdateWorld();
  EXPECT_EQ(e->EntityX(1), 0);
  EXPECT_EQ(e->EntityY(1), 1);
  EXPECT_EQ(e->EntityZ(1), 0);
  ASSERT_EQ(CountCollisions(e), 2);
  EXPECT_NEAR(CollisionNY(e, 1), 1, 1e-6f);
  EXPECT_NEAR(CollisionNY(e, 2), -1, 1e-6f);
}

TEST_F(CollisionPassTest, TallEllipsoidReportsItsImpactPointInWorldSpace) {
  Floor(4);
  Ref<TPivot> e = Mover({0, 10, 0}, 1, 2);
  Collisions(1, 2, 2, 1);
  e->PositionEntity(0, 0, 0);
  UpdateWorld();
  // Resting on y = 4 with a y radius of 2; the 0.001 gap is measured in the
  // ellipsoid's space, where y is halved.
  EXPECT_NEAR(e->EntityY(1), 6.002f, 1e-4f);
  ASSERT_EQ(CountCollisions(e), 1);
  EXPECT_NEAR(CollisionY(e, 1), 4, 1e-4f);
}

TEST_F(CollisionPassTest, RadiusZeroTwoAndTallAreStoredAsGiven) {
  Ref<TPivot> e = Mover({0, 0, 0});
  EntityRadius(e, 2, 0);
  EXPECT_EQ(e->radius_x, 2);
  EXPECT_EQ(e->radius_y, 2);
  EntityRadius(e, 1, 2);
  EXPECT_EQ(e->radius_x, 1);
  EXPECT_EQ(e->radius_y, 2);
  EntityBox(e, -1, -2, -3, 2, 4, 6);
  EXPECT_EQ(e->box_x, -1);
  EXPECT_EQ(e->box_y, -2);
  EXPECT_EQ(e->box_z, -3);
  EXPECT_EQ(e->box_w, 2);
  EXPECT_EQ(e->box_h, 4);
  EXPECT_EQ(e->box_d, 6);
}

TEST_F(CollisionPassTest, MoversWithoutWidthAreSweptAsPointsAndABadHeightAsASphere) {
  // A zero width would make the ellipsoid space's y scale 0 and the stopped
  // position infinite.
  struct Case {
    float rx, ry, rest_y;
  };
  for (const Case& c : {Case{0, 2, 0.001f}, Case{-1, 1, 0.001f}, Case{1, -3, 1.001f}}) {
    SCOPED_TRACE(testing::Message() << c.rx << ", " << c.ry);
    test::ResetWorld();
    ClearCollisions();
    Floor(0);
    Ref<TPivot> e = Mover({0, 5, 0});
    e->radius_x = c.rx;  // set directly: EntityRadius never makes a negative height
    e->radius_y = c.ry;
    Collisions(1, 2, 2, 1);
    e->PositionEntity(0, -5, 0);
    UpdateWorld();
    EXPECT_NEAR(e->EntityY(1), c.rest_y, 1e-4f);
    EXPECT_EQ(e->EntityX(1), 0);
  }
}

TEST_F(CollisionPassTest, PointMoverMeetsFacesButPassesBesideAnEdge) {
  // Radius 0: a floor ending at x = 1 stops a point falling at x = 0.5 but
  // not one falling at x = 1.2, however close it passes to the edge.
  Floor(0, 2, 1);
  Ref<TPivot> inside = Mover({0.5f, 3, 0}, 0, 0);
  Ref<TPivot> beside = Mover({1.2f, 3, 0}, 0, 0);
  Collisions(1, 2, 2, 1);
  inside->PositionEntity(0.5f, -3, 0);
  beside->PositionEntity(1.2f, -3, 0);
  UpdateWorld();
  EXPECT_NEAR(inside->EntityY(1), 0.001f, 1e-5f);
  EXPECT_EQ(CountCollisions(inside), 1);
  EXPECT_EQ(beside->EntityY(1), -3);
  EXPECT_EQ(CountCollisions(beside), 0);
}

TEST_F(CollisionPassTest, SphereAndBoxMethodsUseTheDestinationsRadiusAndBox) {
  struct Case {
    const char* name;
    int method;
    float stop_x;  // where a mover of radius 1 coming from -x stops
  };
  // Destination at x = 5 with radius 2 and a box from x - 3 to x + 1.
  for (const Case& c : {Case{"sphere", 1, 5 - 3 - 0.001f}, Case{"box", 3, 5 - 3 - 1 - 0.001f}}) {
    SCOPED_TRACE(c.name);
    test::ResetWorld();
    ClearCollisions();
    Ref<TPivot> target = TPivot::CreatePivot();
    target->PositionEntity(5, 0, 0);
    EntityRadius(target, 2);
    EntityBox(target, -3, -1, -1, 4, 2, 2);
    EntityType(target, 2);
    Ref<TPivot> e = Mover({-5, 0, 0});
    Collisions(1, 2, c.method, 1);
    e->PositionEntity(10, 0, 0);
    UpdateWorld();
    EXPECT_NEAR(e->EntityX(1), c.stop_x, 1e-4f);
    ASSERT_EQ(CountCollisions(e), 1);
    EXPECT_NEAR(CollisionNX(e, 1), -1, 1e-5f);
    EXPECT_EQ(CollisionEntity(e, 1), target.get());
    EXPECT_EQ(CollisionSurface(e, 1), nullptr) << "only a polygon contact names a surface";
  }
}

TEST_F(CollisionPassTest, UnknownMethodNeverHitsAndPolygonRuleIgnoresNonMeshes) {
  Ref<TPivot> target = TPivot::CreatePivot();
  target->PositionEntity(5, 0, 0);
  EntityType(target, 2);
  Ref<TPivot> e = Mover({0, 0, 0});
  for (int method : {0, 2, 4}) {
    SCOPED_TRACE(method);
    Collisions(1, 2, method, 1);
    e->PositionEntity(10, 0, 0);
    UpdateWorld();
    EXPECT_EQ(e->EntityX(1), 10);
    EXPECT_EQ(CountCollisions(e), 0);
    e->PositionEntity(0, 0, 0);
    ResetEntity(e);
  }
}

TEST_F(CollisionPassTest, HiddenSourceKeepsItsOldPositionAndSweepsEverythingOnceShown) {
  Ref<TMesh> wall = QuadMesh({5, -5, -5}, {5, 5, -5}, {5, 5, 5}, {5, -5, 5}, {-1, 0, 0}, 2);
  Ref<TPivot> e = Mover({0, 0, 0});
  Collisions(1, 2, 2, 1);
  HideEntity(e);
  e->PositionEntity(3, 0, 0);
  UpdateWorld();
  e->PositionEntity(10, 0, 0);
  UpdateWorld();
  EXPECT_EQ(e->EntityX(1), 10) << "a hidden entity is not a source";
  EXPECT_EQ(e->old_x, 0) << "nor does its old position follow it";
  ShowEntity(e);
  UpdateWorld();
  EXPECT_NEAR(e->EntityX(1), 3.999f, 1e-4f) << "shown again, the whole motion is swept";
  EXPECT_EQ(CountCollisions(e), 1);
}

TEST_F(CollisionPassTest, HiddenDestinationIsNotHitAndAHiddenParentHidesItsChild) {
  Ref<TPivot> parent = TPivot::CreatePivot();
  Ref<TMesh> wall = QuadMesh({5, -5, -5}, {5, 5, -5}, {5, 5, 5}, {5, -5, 5}, {-1, 0, 0}, 2);
  wall->EntityParent(parent);
  Ref<TPivot> e = Mover({0, 0, 0});
  Collisions(1, 2, 2, 1);
  HideEntity(parent);
  e->PositionEntity(10, 0, 0);
  UpdateWorld();
  EXPECT_EQ(e->EntityX(1), 10);
  EXPECT_EQ(CountCollisions(e), 0);
}

TEST_F(CollisionPassTest, AnEntityNeverCollidesWithItselfButDoesWithOthersOfItsType) {
  Ref<TPivot> e = Mover({0, 0, 0});
  Collisions(1, 1, 1, 1);
  e->PositionEntity(10, 0, 0);
  UpdateWorld();
  EXPECT_EQ(e->EntityX(1), 10);
  EXPECT_EQ(CountCollisions(e), 0);

  Ref<TPivot> other = Mover({15, 0, 0});
  e->PositionEntity(20, 0, 0);
  UpdateWorld();
  EXPECT_NEAR(e->EntityX(1), 13 - 0.001f, 1e-4f);
  EXPECT_EQ(CollisionEntity(e, 1), other.get());
}

TEST_F(CollisionPassTest, UnmovedEntityRecordsNothingWhileEntityCollidedFindsThePairBothWays) {
  Ref<TPivot> a = Mover({0, 0, 0});
  Ref<TPivot> b = TPivot::CreatePivot();
  b->PositionEntity(5, 0, 0);
  EntityType(b, 2);
  Collisions(1, 2, 1, 1);
  Collisions(2, 1, 1, 1);  // b is a source too, but does not move
  a->PositionEntity(10, 0, 0);
  UpdateWorld();
  EXPECT_EQ(CountCollisions(a), 1);
  EXPECT_EQ(CountCollisions(b), 0);
  EXPECT_EQ(EntityCollided(a, 2), b.get()) << "a hit b";
  EXPECT_EQ(EntityCollided(b, 1), a.get()) << "b was hit by a";
  EXPECT_EQ(EntityCollided(a, 3), nullptr);
  EXPECT_EQ(EntityCollided(b, 2), nullptr);
}

TEST_F(CollisionPassTest, EqualContactTimesGoToTheDestinationTestedLastAndARestatedRuleKeepsItsPlace) {
  // Two spheres at the same place, of types 2 and 3: every contact is a tie.
  Ref<TPivot> two = TPivot::CreatePivot();
  two->PositionEntity(5, 0, 0);
  EntityType(two, 2);
  Ref<TPivot> three = TPivot::CreatePivot();
  three->PositionEntity(5, 0, 0);
  EntityType(three, 3);
  Ref<TPivot> e = Mover({0, 0, 0});

  Collisions(1, 2, 2, 2);
  Collisions(1, 3, 1, 1);
  Collisions(1, 2, 1, 1);  // restated: method and response change, the place does not
  ASSERT_EQ(TCollisionPair::pair_list.Count(), 2);
  const TCollisionPair* first = TCollisionPair::pair_list.First();
  EXPECT_EQ(first->des_type, 2);
  EXPECT_EQ(first->col_method, 1);
  EXPECT_EQ(first->response, 1);

  e->PositionEntity(10, 0, 0);
  UpdateWorld();
  ASSERT_EQ(CountCollisions(e), 1);
  EXPECT_EQ(CollisionEntity(e, 1), three.get()) << "the type 3 rule is tested last";
}

TEST_F(CollisionPassTest, TypesAreSweptInAscendingOrderAgainstCorrectedPositions) {
  // Type 1 is swept before type 5: b (type 5) moving into a's corrected place
  // meets it there, not at a's uncorrected destination.
  Floor(0, 9);
  Ref<TPivot> b = TPivot::CreatePivot();
  b->EntityType(5);
  Ref<TPivot> a = Mover({0, 3, 0});
  b->PositionEntity(0, 10, 0);
  ResetEntity(b);
  Collisions(1, 9, 2, 1);
  Collisions(5, 1, 1, 1);
  a->PositionEntity(0, -5, 0);  // stopped at 1.001 by the floor
  b->PositionEntity(0, -5, 0);  // stopped on top of a
  UpdateWorld();
  EXPECT_NEAR(a->EntityY(1), 1.001f, 1e-4f);
  EXPECT_NEAR(b->EntityY(1), 3.002f, 1e-3f);
}

// The transform commands refuse NaN, so the fields are written directly here,
// as a stray write or a degenerate pose could: the pass must still hold.
void PlaceNaNX(TEntity* ent, float y) {
  ent->px = std::numeric_limits<float>::quiet_NaN();
  ent->py = y;
  ent->RefreshMatrix();
}

TEST_F(CollisionPassTest, NaNPositionsEndThePassAndHitNothing) {
  Ref<TMesh> floor = Floor(0);
  Ref<TPivot> e = Mover({0, 5, 0});
  Ref<TPivot> ok = Mover({2, 5, 0});
  Collisions(1, 2, 2, 2);
  Collisions(1, 1, 1, 2);
  PlaceNaNX(e, -5);
  ok->PositionEntity(2, -5, 0);
  UpdateWorld();
  UpdateWorld();
  EXPECT_LE(CountCollisions(e), 10);
  EXPECT_NEAR(ok->EntityY(1), 1.001f, 1e-4f) << "a NaN neighbour must not disturb the others";

  // A destination at NaN is never met.
  floor->px = 0;
  floor->py = std::numeric_limits<float>::quiet_NaN();
  floor->RefreshMatrix();
  ok->PositionEntity(2, -5, 0);
  UpdateWorld();
  EXPECT_EQ(ok->EntityY(1), -5);
}

TEST_F(CollisionPassTest, TheTenthContactEndsThePassAndPutsTheMoverBack) {
  // A quarter pipe of 12 flat facets, each 7.5 degrees steeper than the one
  // before: sliding along one facet runs into the next, which turns the slide
  // upwards again, and so on, one contact per facet.
  Ref<TMesh> pipe = TMesh::CreateMesh();
  TSurface* s = pipe->CreateSurface();
  test::AddFacingQuad(s, {-10, 0, -5}, {-10, 0, 5}, {2, 0, 5}, {2, 0, -5}, {0, 1, 0});
  float x = 2, y = 0;
  for (int k = 1; k <= 12; ++k) {
    const float a = k * 7.5f * 3.14159265f / 180, nx = x + 0.3f * std::cos(a), ny = y + 0.3f * std::sin(a);
    test::AddFacingQuad(s, {x, y, -5}, {x, y, 5}, {nx, ny, 5}, {nx, ny, -5}, {-std::sin(a), std::cos(a), 0});
    x = nx, y = ny;
  }
  EntityType(pipe, 2);
  Ref<TPivot> e = Mover({0, 0.2505f, 0}, 0.25f);
  Collisions(1, 2, 2, 2);
  e->PositionEntity(10, 0.2f, 0);
  UpdateWorld();
  ASSERT_EQ(CountCollisions(e), 10);
  EXPECT_EQ(e->EntityX(1), 0);
  EXPECT_EQ(e->EntityY(1), 0.2505f);
  EXPECT_EQ(e->EntityZ(1), 0);
  EXPECT_EQ(e->old_y, 0.2505f) << "the old position is the one it went back to";
  for (int i = 2; i <= 10; ++i) EXPECT_LT(CollisionNX(e, i), CollisionNX(e, i - 1) + 1e-6f) << "each facet steeper";
}

}  // namespace
}  // namespace kestrel
