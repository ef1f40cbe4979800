// ClearWorld without a display: entities, their registries and the pick
// results go, collision rules stay, and a new scene built afterwards works.
// Cameras, lights and textures need a display: clear_world_gl_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "support/entity_fixture.h"

namespace kestrel {
namespace {

class ClearWorldTest : public test::EntityTest {
 protected:
  void TearDown() override {
    SetDebugLogHandler(&StderrLogHandler);
    SetDebugLogLevel(saved_level_);
    for (TCollisionPair* rule : rules_) TCollisionPair::pair_list.Remove(rule);
    test::EntityTest::TearDown();
  }

  // A rule put straight into the rule list, so these tests depend only on the
  // registry; TearDown takes it out again.
  TCollisionPair* AddRule(int src, int des) {
    Ref<TCollisionPair> rule = MakeRef<TCollisionPair>();
    rule->src_type = src;
    rule->des_type = des;
    rule->col_method = 2;
    rule->response = 2;
    TCollisionPair::pair_list.AddLast(rule);
    rules_.push_back(rule);
    return rule;
  }

  static void SetType(TEntity* e, int type) {
    TCollisionPair::AddToTypeList(e, type);
    e->collision_type = type;
  }

  // Counts the "Del ..." lines, the proof that an object was destroyed.
  void CountDeletions() {
    saved_level_ = SetDebugLogLevel(LogLevel::kDebug);
    SetDebugLogHandler(
        [](LogLevel, std::string_view line, void* user) {
          if (line.starts_with("Del ")) static_cast<std::vector<std::string>*>(user)->emplace_back(line);
        },
        &deleted_);
  }

  std::vector<Ref<TCollisionPair>> rules_;
  std::vector<std::string> deleted_;
  LogLevel saved_level_ = GetDebugLogLevel();
};

TEST_F(ClearWorldTest, EntitiesGoWithTheirRegistriesAndPickResultsWhileRulesStay) {
  Ref<TPivot> parent = CreatePivot();
  Ref<TMesh> child = CreateCube(parent);
  EntityPickMode(child, 2);
  SetType(child, 3);
  Ref<TPivot> other = CreatePivot();
  PositionEntity(other, 10, 0, 0);
  EntityPickMode(other, 1);
  SetType(other, 4);
  TCollisionPair* rule = AddRule(3, 4);
  ASSERT_EQ(LinePick(0, 0, -5, 0, 0, 10), child.get());
  ASSERT_NE(PickedSurface(), nullptr);

  EXPECT_EQ(ClearWorld(1, 0, 0), 0);

  EXPECT_TRUE(TEntity::entity_list.IsEmpty());
  EXPECT_TRUE(TPick::pick_list.IsEmpty());
  EXPECT_TRUE(TCollisionPair::type_lists[3]->IsEmpty());
  EXPECT_TRUE(TCollisionPair::type_lists[4]->IsEmpty());
  EXPECT_EQ(PickedEntity(), nullptr);
  EXPECT_EQ(PickedSurface(), nullptr);
  EXPECT_TRUE(TCollisionPair::pair_list.Contains(rule)) << "collision rules are not part of the scene";
  EXPECT_EQ(parent->CountChildren(), 0);
  EXPECT_EQ(child->GetParent(), nullptr);

  // The handles this test kept are the only references left: each object is
  // destroyed exactly once, when its handle goes.
  EXPECT_EQ(parent->RefCount(), 1);
  EXPECT_EQ(child->RefCount(), 1);
  EXPECT_EQ(other->RefCount(), 1);
  CountDeletions();
  parent = nullptr;
  child = nullptr;
  other = nullptr;
  EXPECT_EQ(std::count(deleted_.begin(), deleted_.end(), "Del TPivot"), 2);
  EXPECT_EQ(std::count(deleted_.begin(), deleted_.end(), "Del TMesh"), 1);
}

TEST_F(ClearWorldTest, ANewSceneAfterClearingWorksLikeTheFirst) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first scene" : "scene built after ClearWorld");
    Ref<TPivot> root = CreatePivot();
    Ref<TMesh> wall = CreateCube(root);
    PositionEntity(root, 0, 0, 10);
    EntityPickMode(wall, 2);
    Ref<TEntity> copy = CopyEntity(wall);
    PositionEntity(copy, 0, 0, 5);
    Ref<TPivot> eye = CreatePivot();
    Ref<TPivot> target = CreatePivot();
    PositionEntity(target, 0, 0, 20);

    EXPECT_EQ(TEntity::entity_list.Count(), 5);
    EXPECT_EQ(TPick::pick_list.Count(), 2);
    EXPECT_EQ(LinePick(0, 0, 0, 0, 0, 20), copy.get()) << "the nearer of the two";
    EXPECT_NEAR(PickedZ(), 4, 1e-5);
    EXPECT_EQ(EntityVisible(eye, target), 0) << "the walls are in the way";
    EXPECT_EQ(EntityVisible(root, copy), 1) << "leaving the wall around the root hits nothing of it";
    ClearWorld(1, 1, 1);
    EXPECT_TRUE(TEntity::entity_list.IsEmpty());
  }
  ClearWorld(1, 1, 1);  // an empty world: nothing to do
  EXPECT_TRUE(TEntity::entity_list.IsEmpty());
}

TEST_F(ClearWorldTest, WithoutTheEntitiesFlagNothingChanges) {
  Ref<TPivot> p = CreatePivot();
  EntityPickMode(p, 1);
  ASSERT_EQ(LinePick(-5, 0, 0, 10, 0, 0), p.get());
  for (int brushes : {0, 1}) {
    ClearWorld(0, brushes, 0);
    EXPECT_EQ(TEntity::entity_list.Count(), 1);
    EXPECT_EQ(TPick::pick_list.Count(), 1);
    EXPECT_EQ(PickedEntity(), p.get());
  }
}

}  // namespace
}  // namespace kestrel
