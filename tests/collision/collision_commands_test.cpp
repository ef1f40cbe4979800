// Collision commands around the pass: rules, types and their lists, refused
// input, null handles, and what freeing, copying and editing do to impacts,
// type lists and collision trees.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "collision/mesh_col_tree.h"
#include "commands/commands.h"
#include "support/terrain_scene.h"
#include "support/world_reset.h"

namespace kestrel {
namespace {

using test::QuadMesh;

// Collects error lines while alive.
class ErrorLog {
 public:
  ErrorLog() { SetDebugLogHandler(&ErrorLog::Handle, this); }
  ~ErrorLog() { SetDebugLogHandler(&StderrLogHandler, nullptr); }
  std::vector<std::string> errors;

 private:
  static void Handle(LogLevel level, std::string_view line, void* user) {
    if (level == LogLevel::kError) static_cast<ErrorLog*>(user)->errors.emplace_back(line);
  }
};

class CollisionCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetWorld();
    ClearCollisions();
  }
  void TearDown() override {
    test::ResetWorld();
    ClearCollisions();
  }
  static int TypeCount(int type) {
    return TCollisionPair::type_lists[type] ? TCollisionPair::type_lists[type]->Count() : 0;
  }
  static Ref<TMesh> Floor(float y, int type = 2) {
    return QuadMesh({-10, y, -10}, {-10, y, 10}, {10, y, 10}, {10, y, -10}, {0, 1, 0}, type);
  }
};

TEST_F(CollisionCommandsTest, EntityTypeMovesTheEntityBetweenListsAndResetsItsOldPosition) {
  Ref<TPivot> a = TPivot::CreatePivot();
  Ref<TPivot> b = TPivot::CreatePivot();
  EntityType(b, 2);
  a->PositionEntity(1, 2, 3);
  EntityType(a, 1);
  EXPECT_EQ(GetEntityType(a), 1);
  EXPECT_EQ(TypeCount(1), 1);
  EXPECT_EQ(a->old_x, 1);
  EXPECT_EQ(a->old_z, 3);

  EntityType(a, 2);
  EXPECT_EQ(TypeCount(1), 0);
  ASSERT_EQ(TypeCount(2), 2);
  EXPECT_EQ(TCollisionPair::type_lists[2]->Last(), a.get()) << "appended at the end of the new type";

  a->PositionEntity(4, 5, 6);
  EntityType(a, 2);
  EXPECT_EQ(TypeCount(2), 2) << "the same type again changes no list";
  EXPECT_EQ(TCollisionPair::type_lists[2]->Last(), a.get());
  EXPECT_EQ(a->old_x, 4) << "but takes the current position";

  EntityType(a, 0);
  EXPECT_EQ(TypeCount(2), 1);
  EXPECT_EQ(GetEntityType(a), 0);
}

TEST_F(CollisionCommandsTest, RecursiveOneTypesTheWholeSubtreeAndOtherValuesOnlyTheEntity) {
  Ref<TPivot> root = TPivot::CreatePivot();
  Ref<TPivot> child = TPivot::CreatePivot(root);
  Ref<TPivot> grandchild = TPivot::CreatePivot(child);
  EntityType(root, 4, 2);
  EXPECT_EQ(GetEntityType(child), 0);
  EntityType(root, 4, 1);
  EXPECT_EQ(GetEntityType(child), 4);
  EXPECT_EQ(GetEntityType(grandchild), 4);
  EXPECT_EQ(TypeCount(4), 3);
}

TEST_F(CollisionCommandsTest, TypesOutsideTheRegistryAreRefusedWithAMessageAndChangeNothing) {
  ErrorLog log;
  Ref<TPivot> a = TPivot::CreatePivot();
  EntityType(a, 3);
  a->PositionEntity(7, 0, 0);
  for (int bad : {-1, 100, 120}) {
    SCOPED_TRACE(bad);
    log.errors.clear();
    EntityType(a, bad);
    EXPECT_EQ(GetEntityType(a), 3);
    EXPECT_EQ(TypeCount(3), 1);
    EXPECT_EQ(a->old_x, 0) << "a refused call does not touch the old position either";
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "EntityType: collision type " + std::to_string(bad) + " is outside 0..99");

    log.errors.clear();
    Collisions(1, bad, 2, 2);
    FlushDebugLog();  // the second refusal says the same words: not a repeat to count here
    Collisions(bad, 1, 2, 2);
    EXPECT_EQ(TCollisionPair::pair_list.Count(), 0);
    ASSERT_EQ(log.errors.size(), 2u);
    EXPECT_EQ(log.errors[0], "Collisions: collision type " + std::to_string(bad) + " is outside 0..99");

    log.errors.clear();
    EXPECT_EQ(EntityCollided(a, bad), nullptr);
    EXPECT_EQ(log.errors.size(), 1u);
  }
}

TEST_F(CollisionCommandsTest, ClearCollisionsRemovesEveryRuleButNotTheTypes) {
  Collisions(1, 2, 2, 2);
  Collisions(3, 4, 1, 1);
  Ref<TPivot> a = TPivot::CreatePivot();
  EntityType(a, 1);
  ClearCollisions();
  EXPECT_EQ(TCollisionPair::pair_list.Count(), 0);
  EXPECT_EQ(GetEntityType(a), 1);

  // With no rules the pass moves nothing back.
  Floor(0);
  a->PositionEntity(0, -5, 0);
  UpdateWorld();
  EXPECT_EQ(a->EntityY(1), -5);
}

TEST_F(CollisionCommandsTest, ResetEntityForgetsImpactsAndTheMotionSoFar) {
  Floor(0);
  Ref<TPivot> a = TPivot::CreatePivot();
  a->PositionEntity(0, 5, 0);
  EntityType(a, 1);
  Collisions(1, 2, 2, 1);
  a->PositionEntity(0, -5, 0);
  UpdateWorld();
  ASSERT_EQ(CountCollisions(a), 1);
  ResetEntity(a);
  EXPECT_EQ(CountCollisions(a), 0);
  EXPECT_EQ(CollisionEntity(a, 1), nullptr);
  // Teleported through the floor and reset: the next pass sweeps nothing.
  a->PositionEntity(0, -5, 0);
  ResetEntity(a);
  UpdateWorld();
  EXPECT_EQ(a->EntityY(1), -5);
}

TEST_F(CollisionCommandsTest, EveryCommandRefusesANullEntityByName) {
  ErrorLog log;
  struct Case {
    const char* command;
    std::function<bool()> neutral;  // calls it with null; true when the result is the neutral one
  };
  const std::vector<Case> cases = {
      {"EntityType", [] { return EntityType(nullptr, 1) == 0; }},
      {"GetEntityType", [] { return GetEntityType(nullptr) == 0; }},
      {"EntityRadius", [] { return EntityRadius(nullptr, 1, 1) == 0; }},
      {"EntityBox", [] { return EntityBox(nullptr, 0, 0, 0, 1, 1, 1) == 0; }},
      {"ResetEntity", [] { return ResetEntity(nullptr) == 0; }},
      {"CountCollisions", [] { return CountCollisions(nullptr) == 0; }},
      {"CollisionX", [] { return CollisionX(nullptr, 1) == 0.0f; }},
      {"CollisionY", [] { return CollisionY(nullptr, 1) == 0.0f; }},
      {"CollisionZ", [] { return CollisionZ(nullptr, 1) == 0.0f; }},
      {"CollisionNX", [] { return CollisionNX(nullptr, 1) == 0.0f; }},
      {"CollisionNY", [] { return CollisionNY(nullptr, 1) == 0.0f; }},
      {"CollisionNZ", [] { return CollisionNZ(nullptr, 1) == 0.0f; }},
      {"CollisionTime", [] { return CollisionTime(nullptr, 1) == 0.0f; }},
      {"CollisionEntity", [] { return CollisionEntity(nullptr, 1) == nullptr; }},
      {"CollisionSurface", [] { return CollisionSurface(nullptr, 1) == nullptr; }},
      {"CollisionTriangle", [] { return CollisionTriangle(nullptr, 1) == 0; }},
      {"EntityCollided", [] { return EntityCollided(nullptr, 1) == nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    log.errors.clear();
    EXPECT_TRUE(c.neutral());
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], std::string(c.command) + ": null entity");
  }
}

TEST_F(CollisionCommandsTest, ImpactsKeepAFreedDestinationAndItsSurfaceReadable) {
  Ref<TPivot> a = TPivot::CreatePivot();
  a->PositionEntity(0, 5, 0);
  EntityType(a, 1);
  Collisions(1, 2, 2, 1);
  TEntity* floor_ptr = nullptr;
  {
    Ref<TMesh> floor = Floor(0);
    floor_ptr = floor.get();
    a->PositionEntity(0, -5, 0);
    UpdateWorld();
    FreeEntity(floor);
  }  // the application's last handle goes here
  EXPECT_EQ(TypeCount(2), 0) << "freeing leaves the type list";
  ASSERT_EQ(CountCollisions(a), 1);
  EXPECT_EQ(CollisionEntity(a, 1), floor_ptr);
  EXPECT_EQ(CollisionEntity(a, 1)->EntityY(1), 0) << "read through the impact's own reference";
  ASSERT_NE(CollisionSurface(a, 1), nullptr);
  EXPECT_EQ(CollisionSurface(a, 1)->CountTriangles(), 2);

  // The next pass drops the impacts, and the retired floor with them
  // (LeakSanitizer would report it otherwise). Nothing hits it any more.
  a->PositionEntity(0, -10, 0);
  UpdateWorld();
  EXPECT_EQ(CountCollisions(a), 0);
  EXPECT_EQ(a->EntityY(1), -10);
}

TEST_F(CollisionCommandsTest, FreeingTheMoverDropsItsImpactsSoTwoEntitiesThatHitEachOtherAreReleased) {
  TEntity* a_ptr = nullptr;
  {
    Ref<TPivot> a = TPivot::CreatePivot();
    Ref<TPivot> b = TPivot::CreatePivot();
    a_ptr = a.get();
    a->PositionEntity(20, 0, 0);
    b->PositionEntity(10, 0, 0);
    EntityType(a, 1);
    EntityType(b, 1);
    Collisions(1, 1, 1, 1);
    // Both head for the origin along x. a is swept first and stops short of
    // b's new place; b, coming from behind, then runs into a.
    a->PositionEntity(0, 0, 0);
    b->PositionEntity(0, 0, 0);
    UpdateWorld();
    ASSERT_EQ(CollisionEntity(a, 1), b.get());
    ASSERT_EQ(CollisionEntity(b, 1), a.get());
    FreeEntity(a);
    EXPECT_EQ(CountCollisions(a), 0);
    EXPECT_EQ(TypeCount(1), 1);
    // b's impact still names a: readable, and released with b's impacts.
    EXPECT_EQ(CollisionEntity(b, 1), a_ptr);
    EXPECT_EQ(EntityCollided(b, 1), a_ptr);
    FreeEntity(b);
  }
  EXPECT_EQ(TypeCount(1), 0);
}

TEST_F(CollisionCommandsTest, ACopyJoinsItsTypeListWhereItStandsAndSweepsNothingOnItsFirstPass) {
  // A wall between the origin and the copy: a copy swept from the origin
  // (its never-set old position) would be stopped by it.
  QuadMesh({5, -5, -5}, {5, 5, -5}, {5, 5, 5}, {5, -5, 5}, {-1, 0, 0}, 2);
  Ref<TPivot> a = TPivot::CreatePivot();
  a->PositionEntity(10, 0, 0);
  EntityType(a, 1);
  EntityRadius(a, 0.5f);
  Collisions(1, 2, 2, 1);
  Ref<TEntity> copy = CopyEntity(a);
  EXPECT_EQ(GetEntityType(copy), 1);
  ASSERT_EQ(TypeCount(1), 2);
  EXPECT_EQ(TCollisionPair::type_lists[1]->Last(), copy.get());
  EXPECT_EQ(copy->radius_x, 0.5f);
  UpdateWorld();
  EXPECT_EQ(copy->EntityX(1), 10);
  EXPECT_EQ(CountCollisions(copy), 0);
  FreeEntity(copy);
  EXPECT_EQ(TypeCount(1), 1);
}

TEST_F(CollisionCommandsTest, SurfaceEditsAfterTheFirstCollisionReachTheTreeOfEveryCopy) {
  Ref<TMesh> floor = Floor(0);
  Ref<TEntity> twin = CopyEntity(floor);
  twin->PositionEntity(100, 0, 0);
  Ref<TPivot> a = TPivot::CreatePivot();
  a->PositionEntity(0, 5, 0);
  EntityType(a, 1);
  Collisions(1, 2, 2, 1);
  a->PositionEntity(0, -5, 0);
  UpdateWorld();
  ASSERT_NEAR(a->EntityY(1), 1.001f, 1e-4f);

  // Raise the shared surface by 2 through the surface commands.
  TSurface* s = floor->GetSurface(1);
  for (int v = 0; v < CountVertices(s); ++v) VertexCoords(s, v, VertexX(s, v), 2, VertexZ(s, v));
  a->PositionEntity(0, 8, 0);
  ResetEntity(a);
  a->PositionEntity(0, -5, 0);
  UpdateWorld();
  EXPECT_NEAR(a->EntityY(1), 3.001f, 1e-4f) << "the tree must see the moved vertices";

  // The copy shares the surface and the tree.
  a->PositionEntity(100, 8, 0);
  ResetEntity(a);
  a->PositionEntity(100, -5, 0);
  UpdateWorld();
  EXPECT_NEAR(a->EntityY(1), 3.001f, 1e-4f);

  // Emptied through ClearSurface, the floor stops nothing; refilled through
  // AddVertex and AddTriangle, it stops again.
  ClearSurface(s);
  a->PositionEntity(0, 8, 0);
  ResetEntity(a);
  a->PositionEntity(0, -5, 0);
  UpdateWorld();
  EXPECT_EQ(a->EntityY(1), -5);
  test::AddFacingQuad(s, {-10, -1, -10}, {-10, -1, 10}, {10, -1, 10}, {10, -1, -10}, {0, 1, 0});
  a->PositionEntity(0, 8, 0);
  ResetEntity(a);
  a->PositionEntity(0, -5, 0);
  UpdateWorld();
  EXPECT_NEAR(a->EntityY(1), 0.001f, 1e-4f);

  // An edit elsewhere does not rebuild this tree.
  const ColTreeData* settled = MeshColTree(floor);
  Ref<TMesh> other = Floor(-3, 7);
  VertexCoords(other->GetSurface(1), 0, -10, -4, -10);
  EXPECT_EQ(MeshColTree(floor), settled);
}

}  // namespace
}  // namespace kestrel
