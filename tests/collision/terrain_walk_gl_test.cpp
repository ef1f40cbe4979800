// The walk scene drawn and clicked: after the character has walked up to a
// crate, a camera pick at a screen point selects what the picture shows there,
// as a mouse click in a game would.
#include "platform/gl.h"
#include <gtest/gtest.h>

#include <cmath>

#include "support/render_fixture.h"
#include "support/terrain_scene.h"

namespace kestrel {
namespace {

using test::TerrainScene;

class TerrainWalkGlTest : public test::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    ClearCollisions();
  }
  void TearDown() override {
    ClearCollisions();
    RenderTest::TearDown();
  }

  // Full-bright, so the pixel under a point is exactly the entity's colour.
  static void Paint(TEntity* ent, test::Rgba c) {
    EntityColor(ent, static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b));
    EntityFX(ent, FX_FULLBRIGHT);
  }
};

TEST_F(TerrainWalkGlTest, CameraPickAtAScreenPointSelectsTheObjectDrawnThere) {
  TerrainScene s(RESPONSE_SLIDE_NOSLOPE, -3, -9);
  // A crate (2 units, front face at z = -5) in the character's path: scenery
  // to the walker, pickable by its triangles like the ground and the wall.
  Ref<TMesh> crate = CreateCube();
  PositionEntity(crate, -3, 1, -4);
  EntityType(crate, 2);
  for (TMesh* m : {crate.get(), s.bumps.get(), s.wall.get()}) EntityPickMode(m, PICK_POLYGON);
  Paint(crate, kRed);
  Paint(s.bumps, kGreen);
  Paint(s.wall, kBlue);

  for (int frame = 0; frame < 60; ++frame) s.Frame(0, 0.1f);
  ASSERT_NEAR(s.Z(), -5 - TerrainScene::kRadiusX, 0.01f) << "the walker stops against the crate";

  Ref<TCamera> cam = CreateCamera();
  PositionEntity(cam, 0, 6, -18);
  TurnEntity(cam, 20, 0, 0);
  RenderWorld();

  struct Case {
    const char* what;
    float x, y, z;  // a world point on the object
    TEntity* expected;
    test::Rgba colour;
  };
  const Case cases[] = {
      {"the crate's front face", -3, 1, -5, crate, kRed},
      {"the bumpy ground", 2, TerrainScene::BumpHeight(2, -8), -8, s.bumps, kGreen},
      {"the wall", TerrainScene::kWallX, 1, 2, s.wall, kBlue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The screen point the object is drawn at, as a mouse would report it:
    // pixels from the left and from the top.
    CameraProject(cam, c.x, c.y, c.z);
    const float mx = ProjectedX(), my = ProjectedY();
    const int px = static_cast<int>(mx), py = kHeight - 1 - static_cast<int>(my);
    ASSERT_TRUE(PixelNear(px, py, c.colour, 2)) << "the picture shows the object at (" << mx << ", " << my << ")";

    EXPECT_EQ(CameraPick(cam, mx, my), c.expected);
    EXPECT_EQ(PickedEntity(), c.expected);
    EXPECT_NEAR(PickedX(), c.x, 0.1f);
    EXPECT_NEAR(PickedY(), c.y, 0.1f);
    EXPECT_NEAR(PickedZ(), c.z, 0.1f);
  }

  // Above the ramp's top edge the view shows only the sky.
  EXPECT_EQ(CameraPick(cam, kWidth / 2.0f, 2), nullptr);
  EXPECT_EQ(PickedEntity(), nullptr);
}

}  // namespace
}  // namespace kestrel
