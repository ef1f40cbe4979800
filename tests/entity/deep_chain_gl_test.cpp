// A chain of a million pivots with a quad hanging from every 50,000th level,
// rendered: nothing in the pass may recurse down the chain, and hiding a level
// half-way down takes exactly the quads below it out of the picture. (The
// cost of asking every level whether it is hidden is checked without a
// display, in hierarchy_limits_test.cpp.)
#include <gtest/gtest.h>

#include <vector>

#include "support/render_fixture.h"

namespace kestrel {
namespace {

class DeepChainTest : public test::RenderTest {};

constexpr int kDeep = 1'000'000;
constexpr int kEvery = 50'000;

TEST_F(DeepChainTest, MillionLevelChainRendersAndHidesBelowAHiddenLevel) {
  Ref<TCamera> cam = MakeCamera();
  CameraClsColor(cam, 0, 0, 0);
  Ref<TPivot> root = CreatePivot();
  TEntity* level = root;
  TEntity* middle = nullptr;
  std::vector<TMesh*> quads;
  for (int i = 1; i < kDeep; ++i) {
    level = CreatePivot(level);
    if (i == kDeep / 2) middle = level;
    if (i % kEvery == 0) {
      // Above the middle on the left in green, below it on the right in red.
      const bool below = i > kDeep / 2;
      Ref<TMesh> q = MakeQuad(below ? 1 : -3, -1, below ? 3 : -1, 1);
      EntityParent(q, level);
      EntityColor(q, below ? 255 : 0, below ? 0 : 255, 0);
      EntityFX(q, 1);
      quads.push_back(q);
    }
  }
  ASSERT_NE(middle, nullptr);
  ASSERT_EQ(quads.size(), static_cast<std::size_t>(kDeep / kEvery - 1));
  PositionEntity(root, 0, 0, 0);  // the whole chain refreshed from the top

  const int left = PixelX(-2), right = PixelX(2), mid = PixelY(0);
  RenderWorld();
  EXPECT_TRUE(PixelNear(left, mid, kGreen, 2));
  EXPECT_TRUE(PixelNear(right, mid, kRed, 2));

  HideEntity(middle);
  RenderWorld();
  EXPECT_TRUE(PixelNear(left, mid, kGreen, 2));
  EXPECT_TRUE(PixelNear(right, mid, kBlack, 2));

  ShowEntity(middle);
  HideEntity(root);
  RenderWorld();
  EXPECT_TRUE(PixelNear(left, mid, kBlack, 2));
  EXPECT_TRUE(PixelNear(right, mid, kBlack, 2));

  FreeEntity(root);
  EXPECT_EQ(TEntity::entity_list.Count(), 1);  // the camera
}

}  // namespace
}  // namespace kestrel
