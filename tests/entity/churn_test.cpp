// Creating, parenting, copying and freeing 100,000 pivots in a random but
// seeded order. Run under AddressSanitizer and LeakSanitizer (scripts/test),
// a dangling engine reference shows as a use-after-free and a leak as a
// report; independently of the sanitizers the test counts live pivots through
// the debug-log hook and checks every registry is empty at the end, with only
// the handles the test kept still alive.
#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

#include "collision/collision_pair.h"
#include "collision/pick.h"
#include "entity/pivot.h"
#include "support/entity_fixture.h"
#include "core/debug_log.h"

namespace kestrel {
namespace {

struct PivotCounter {
  long created = 0, destroyed = 0;
  long Live() const { return created - destroyed; }
};

void CountPivots(LogLevel, std::string_view line, void* user) {
  auto* c = static_cast<PivotCounter*>(user);
  if (line == "New TPivot") ++c->created;
  if (line == "Del TPivot") ++c->destroyed;
}

class ChurnTest : public test::EntityTest {
 protected:
  void SetUp() override {
    test::EntityTest::SetUp();
    SetDebugLogHandler(&CountPivots, &counter);
    SetDebugLogLevel(LogLevel::kDebug);
  }
  void TearDown() override {
    SetDebugLogHandler(&StderrLogHandler);
    SetDebugLogLevel(LogLevel::kInfo);
    test::EntityTest::TearDown();
  }
  PivotCounter counter;
};

// root with `fan` children, each with one grandchild: 1 + 2 * fan pivots.
Ref<TPivot> MakeTree(std::mt19937& rng, int fan) {
  std::uniform_real_distribution<float> d(-5, 5);
  Ref<TPivot> root = TPivot::CreatePivot();
  root->PositionEntity(d(rng), d(rng), d(rng));
  for (int i = 0; i < fan; ++i) {
    Ref<TPivot> c = TPivot::CreatePivot(root);
    c->PositionEntity(d(rng), d(rng), d(rng));
    c->RotateEntity(d(rng), d(rng) * 30, d(rng));
    Ref<TPivot> g = TPivot::CreatePivot(c);
    g->ScaleEntity(1.5f, 1.5f, 1.5f);
    if (i == 0) {
      g->collision_type = 1 + static_cast<int>(rng() % 3);
      TCollisionPair::AddToTypeList(g, g->collision_type);
    }
    if (i == 1) {
      c->pick_mode = 2;
      TPick::pick_list.AddLast(c);
    }
  }
  return root;
}

TEST_F(ChurnTest, HundredThousandPivotsLeaveNothingBehind) {
  constexpr long kTotal = 100000;
  std::mt19937 rng(20240611);
  std::vector<Ref<TEntity>> forest;  // live roots, held by the test as an application would
  std::vector<Ref<TEntity>> kept;    // handles to entities after they were freed

  while (counter.created < kTotal) {
    const int action = static_cast<int>(rng() % 6);
    if (forest.empty() || action == 0 || forest.size() < 8) {
      forest.push_back(MakeTree(rng, 1 + static_cast<int>(rng() % 4)));
    } else if (action == 1) {
      // Copy a tree, to the world or under a node of another tree.
      TEntity* src = forest[rng() % forest.size()];
      TEntity* dest = rng() % 2 ? nullptr : forest[rng() % forest.size()]->GetChild(1);
      Ref<TEntity> copy = src->CopyEntity(dest);
      if (!dest) forest.push_back(copy);
    } else if (action == 2) {
      // Re-parent a child elsewhere, keeping or not its place in the world.
      TEntity* from = forest[rng() % forest.size()];
      TEntity* to = forest[rng() % forest.size()];
      if (TEntity* c = from->GetChild(1)) c->EntityParent(to->GetChild(1) ? to->GetChild(1) : to, int(rng() % 2));
    } else if (action == 3) {
      // Free a child in the middle of a tree; now and then keep a handle to it.
      TEntity* root = forest[rng() % forest.size()];
      if (TEntity* c = root->GetChild(1 + static_cast<int>(rng() % 3))) {
        if (rng() % 10 == 0) kept.push_back(c);
        c->FreeEntity();
      }
    } else if (action == 4) {
      // Free a whole tree.
      const size_t i = rng() % forest.size();
      forest[i]->FreeEntity();
      if (rng() % 10 == 0) kept.push_back(forest[i]);
      forest.erase(forest.begin() + static_cast<long>(i));
    } else {
      // Move a tree: every descendant is refreshed.
      forest[rng() % forest.size()]->TurnEntity(1, 2, 3);
    }
    if (forest.size() > 64) {
      // Free a batch while walking the engine's own registry.
      int n = 0;
      for (TEntity* e : TEntity::entity_list)
        if (!e->GetParent() && n++ % 2 == 0) e->FreeEntity();
      std::erase_if(forest, [](const Ref<TEntity>& e) { return !e->link; });
    }
  }
  EXPECT_GE(counter.created, kTotal);

  // Every live pivot is in entity_list, or freed and held here.
  for (const Ref<TEntity>& k : kept) EXPECT_EQ(k->link, nullptr);
  EXPECT_EQ(counter.Live(), TEntity::entity_list.Count() + static_cast<long>(kept.size()));

  test::ResetWorld();
  forest.clear();
  ExpectRegistriesEmpty("after the churn");
  // What is left is exactly what the test holds, each held only by the test.
  EXPECT_EQ(counter.Live(), static_cast<long>(kept.size()));
  for (const Ref<TEntity>& k : kept) {
    EXPECT_EQ(k->RefCount(), 1);
    EXPECT_EQ(k->GetParent(), nullptr);
    EXPECT_TRUE(k->child_list.IsEmpty());
  }
  kept.clear();
  EXPECT_EQ(counter.Live(), 0);
}

TEST_F(ChurnTest, DeepChainCopiesAndFrees) {
  // A chain 2,000 long: the recursive refresh, copy and free must cope.
  Ref<TPivot> root = TPivot::CreatePivot();
  TEntity* tip = root;
  for (int i = 0; i < 2000; ++i) {
    Ref<TPivot> next = TPivot::CreatePivot(tip);
    next->PositionEntity(0, 0, 1);
    tip = next;
  }
  EXPECT_NEAR(tip->EntityZ(1), 2000, 1e-2);
  root->PositionEntity(0, 5, 0);
  EXPECT_NEAR(tip->EntityY(1), 5, 1e-4);
  Ref<TEntity> copy = root->CopyEntity();
  EXPECT_EQ(TEntity::CountAllChildren(copy, 0), 2000);
  EXPECT_EQ(counter.Live(), 4002);
  copy->FreeEntity();
  root->FreeEntity();
  copy = nullptr;
  root = nullptr;
  EXPECT_EQ(counter.Live(), 0);
  ExpectRegistriesEmpty("after the chain");
}

}  // namespace
}  // namespace kestrel
