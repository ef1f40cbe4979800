// The walking character: an ellipsoid with gravity over bumpy ground, up a 30
// degree ramp and into a wall, through nothing but Collisions, TranslateEntity
// and UpdateWorld, as a game drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "commands/commands.h"
#include "support/terrain_scene.h"
#include "support/world_reset.h"

namespace kestrel {
namespace {

using test::TerrainScene;

class TerrainWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetWorld();
    ClearCollisions();
  }
  void TearDown() override {
    test::ResetWorld();
    ClearCollisions();
  }
};

// Settles the character onto the ground with gravity alone.
void Settle(TerrainScene& s, int frames = 30) {
  for (int i = 0; i < frames; ++i) s.Frame(0, 0);
}

TEST_F(TerrainWalkTest, WalksOverTheBumpsFollowingTheGround) {
  for (int response : {2, 3}) {
    SCOPED_TRACE(response);
    test::ResetWorld();
    ClearCollisions();
    TerrainScene s(response, -8, -5);
    Settle(s);
    float lowest_clearance = 1e9f, highest_clearance = -1e9f;
    for (int frame = 0; frame < 200 && s.X() < 4; ++frame) {
      s.Frame(0.1f, 0);
      const float clearance = s.Y() - TerrainScene::GroundHeight(s.X(), s.Z());
      lowest_clearance = std::min(lowest_clearance, clearance);
      highest_clearance = std::max(highest_clearance, clearance);
    }
    EXPECT_GE(s.X(), 4) << "the bumps must not stop the walk";
    EXPECT_NEAR(s.Z(), -5, 0.2f) << "nor turn it far aside";
    // The ellipsoid's lowest point stays on the ground: its centre is about
    // radius_y above the ground below it (a little more on a slope).
    EXPECT_GT(lowest_clearance, TerrainScene::kRadiusY - 0.05f);
    EXPECT_LT(highest_clearance, TerrainScene::kRadiusY + 0.15f);
  }
}

TEST_F(TerrainWalkTest, StopsAtTheWall) {
  TerrainScene s(3, 3, 0);
  Settle(s);
  for (int frame = 0; frame < 60; ++frame) {
    s.Frame(0.1f, 0);
    ASSERT_LE(s.X(), TerrainScene::kWallX - TerrainScene::kRadiusX) << "frame " << frame;
  }
  EXPECT_NEAR(s.X(), TerrainScene::kWallX - TerrainScene::kRadiusX, 0.01f);
  EXPECT_GE(CountCollisions(s.character), 1);
  EXPECT_EQ(EntityCollided(s.character, 2) != nullptr, true);
}

TEST_F(TerrainWalkTest, ClimbsTheThirtyDegreeRamp) {
  TerrainScene s(3, 0, 5);
  Settle(s);
  for (int frame = 0; frame < 200 && s.Z() < 16; ++frame) s.Frame(0, 0.1f);
  ASSERT_GE(s.Z(), 16) << "the ramp must be climbable";
  // On a 30 degree slope the ellipsoid (0.5 wide, 1 high) rests with its
  // centre 1.04 above the ground under it: a sphere of 0.5 on a slope of
  // atan(tan 30 / 2) in its own space, y doubled back.
  EXPECT_NEAR(s.Y() - TerrainScene::RampHeight(s.Z()), 1.04f, 0.05f);
}

TEST_F(TerrainWalkTest, StandingOnTheRampResponseThreeStaysAndResponseTwoSlidesDown) {
  struct Case {
    int response;
    bool slides;
  };
  for (const Case& c : {Case{3, false}, Case{2, true}}) {
    SCOPED_TRACE(c.response);
    test::ResetWorld();
    ClearCollisions();
    TerrainScene s(c.response, 0, 15);
    // Land on the ramp, then stand with gravity only.
    for (int i = 0; i < 3; ++i) s.Frame(0, 0);
    const float z0 = s.Z(), x0 = s.X();
    for (int i = 0; i < 60; ++i) s.Frame(0, 0);
    EXPECT_NEAR(s.X(), x0, 1e-3f);
    if (c.slides) {
      EXPECT_LT(s.Z(), z0 - 0.5f) << "response 2 slides down the slope";
    } else {
      EXPECT_NEAR(s.Z(), z0, 1e-3f) << "response 3 holds on the slope";
      EXPECT_NEAR(s.Y() - TerrainScene::RampHeight(s.Z()), 1.04f, 0.05f) << "standing on it, not sinking";
    }
  }
}

}  // namespace
}  // namespace kestrel
