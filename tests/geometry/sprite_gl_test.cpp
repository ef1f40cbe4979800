// Sprites drawn through the render pass: facing the camera, scale, handle,
// roll, the free view mode, texturing, loading and copying.
#include "support/render_fixture.h"

namespace kestrel::test {
namespace {

class SpriteTest : public RenderTest {
 protected:
  // A small block of pixels around a point of the plane z = 0 (standard view).
  ::testing::AssertionResult At(float x, float y, Rgba expected) {
    return RegionNear(PixelX(x) - 2, PixelY(y) - 2, 4, 4, expected, 1);
  }
};

// Points in sprite units; white where the quad is, black where it is not.
TEST_F(SpriteTest, ScaleHandleAndRollShapeTheQuad) {
  struct Probe {
    float x, y;
    bool inside;
  };
  struct Case {
    const char* name;
    float scale_x, scale_y, handle_x, handle_y, angle;
    std::vector<Probe> probes;
    int view_mode = 1;
  };
  const Case cases[] = {
      {"plain: -1..1", 1, 1, 0, 0, 0, {{0.8f, 0.8f, true}, {-0.8f, -0.8f, true}, {1.2f, 0, false}, {0, -1.2f, false}}},
      {"ScaleSprite(2, 1): twice as wide", 2, 1, 0, 0, 0, {{1.6f, 0, true}, {-1.6f, 0, true}, {2.4f, 0, false}, {0, 1.2f, false}}},
      {"HandleSprite(-1, -1): lower-left corner at the origin", 1, 1, -1, -1, 0,
       {{1.5f, 1.5f, true}, {0.3f, 0.3f, true}, {-0.5f, -0.5f, false}, {2.3f, 1, false}}},
      // Rolled 45 degrees: a diamond reaching 1.414 along the axes.
      {"RotateSprite(45): a diamond", 1, 1, 0, 0, 45, {{1.25f, 0, true}, {0, -1.25f, true}, {0.85f, 0.85f, false}}},
      // View mode 2 scales but ignores handle and roll.
      {"mode 2: scaled, handle and roll ignored", 2, 1, -1, -1, 45,
       {{1.6f, 0, true}, {-0.5f, -0.5f, true}, {0.85f, 0.85f, true}, {2.4f, 0, false}, {0, 1.2f, false}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<TCamera> cam = MakeCamera();
    Ref<TSprite> sprite = CreateSprite();
    ScaleSprite(sprite, c.scale_x, c.scale_y);
    HandleSprite(sprite, c.handle_x, c.handle_y);
    RotateSprite(sprite, c.angle);
    SpriteViewMode(sprite, c.view_mode);
    RenderWorld();
    for (const Probe& p : c.probes) EXPECT_TRUE(At(p.x, p.y, p.inside ? kWhite : kBlack)) << p.x << ", " << p.y;
    FreeEntity(sprite);
    FreeEntity(cam);
  }
}

TEST_F(SpriteTest, TextureIsUprightOnTheSprite) {
  Ref<TCamera> cam = MakeCamera();
  Ref<TSprite> sprite = CreateSprite();
  Ref<TTexture> tex = TextureFromImage(Quadrants(), 1 | 16 | 32);
  ASSERT_TRUE(tex);
  EntityTexture(sprite, tex);
  RenderWorld();
  EXPECT_TRUE(At(-0.5f, 0.5f, kRed));
  EXPECT_TRUE(At(0.5f, 0.5f, kGreen));
  EXPECT_TRUE(At(-0.5f, -0.5f, kBlue));
  EXPECT_TRUE(At(0.5f, -0.5f, kWhite));
}

// Seen from the side (camera on +x looking back at the origin), a facing
// sprite still shows its square; in view mode 2 the unrotated quad is edge-on.
TEST_F(SpriteTest, FacingModesTurnToTheCameraAndModeTwoKeepsItsOwn) {
  struct Case {
    const char* name;
    int view_mode;
    float yaw;  // RotateEntity of the sprite
    float angle;  // RotateSprite: no effect in mode 2
    bool seen_from_front, seen_from_side;
  };
  const Case cases[] = {
      {"facing", 1, 0, 0, true, true},
      {"facing ignores its own rotation", 1, 90, 0, true, true},
      {"free", 2, 0, 0, true, false},
      {"free turned 90: edge-on from the front, square from the side", 2, 90, 0, false, true},
      {"free ignores the roll", 2, 0, 45, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<TSprite> sprite = CreateSprite();
    SpriteViewMode(sprite, c.view_mode);
    RotateEntity(sprite, 0, c.yaw, 0);
    RotateSprite(sprite, c.angle);
    EntityFX(sprite, 1 | 16);  // both faces, so only edge-on hides it

    Ref<TCamera> cam = MakeCamera();
    RenderWorld();
    EXPECT_TRUE(At(0.8f, 0.8f, c.seen_from_front ? kWhite : kBlack)) << "from the front";
    EXPECT_TRUE(At(0, 0, c.seen_from_front ? kWhite : kBlack)) << "from the front";

    PositionEntity(cam, 5, 0, 0);
    PointEntity(cam, sprite);
    RenderWorld();
    EXPECT_TRUE(At(0.8f, 0.8f, c.seen_from_side ? kWhite : kBlack)) << "from the side";
    FreeEntity(sprite);
    FreeEntity(cam);
  }
}

TEST_F(SpriteTest, CulledSpriteKeepsTheMatrixOfItsLastPass) {
  Ref<TCamera> cam = MakeCamera();
  Ref<TSprite> sprite = CreateSprite();
  TurnEntity(cam, 0, 0, 30);  // a rolled camera: the sprite's matrix takes its roll
  RenderWorld();
  const TMatrix drawn = sprite->mat_sp;
  EXPECT_NEAR(drawn.grid[0][0], cam->mat.grid[0][0], 1e-6f);
  EXPECT_NEAR(drawn.grid[0][1], cam->mat.grid[0][1], 1e-6f);
  PositionEntity(sprite, 0, 0, -50);  // behind the camera
  RenderWorld();
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(sprite->mat_sp.grid[r][c], drawn.grid[r][c]) << r << ", " << c;
}

TEST_F(SpriteTest, LoadSpriteIsAdditiveUnlessTheImageHasAlphaOrMask) {
  const std::string path = dir_.Write("glow.png", EncodePng(Solid(200, 100, 50)));
  struct Case {
    int flags;
    int blend;
    bool textured;
  };
  const Case cases[] = {{1, 3, true}, {2, 0, true}, {4, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Ref<TSprite> sprite = LoadSprite(path, c.flags);
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->brush->blend, c.blend);
    EXPECT_EQ(sprite->brush->tex[0] != nullptr, c.textured);
    EXPECT_EQ(EntityClass(sprite), "Sprite");
    FreeEntity(sprite);
  }
  Ref<TSprite> missing = LoadSprite(dir_.File("none.png"), 1);
  ASSERT_TRUE(missing) << "a missing image still gives a sprite";
  EXPECT_EQ(missing->brush->tex[0], nullptr);
  EXPECT_EQ(missing->brush->blend, 3);
  FreeEntity(missing);

  // Additive over a blue clear colour: (200, 100, 50) + (0, 0, 255).
  Ref<TCamera> cam = MakeCamera();
  CameraClsColor(cam, 0, 0, 255);
  Ref<TSprite> glow = LoadSprite(path, 1);
  RenderWorld();
  EXPECT_TRUE(At(0, 0, {200, 100, 255}));
}

TEST_F(SpriteTest, CopySharesTheQuadAndKeepsTheSettings) {
  Ref<TCamera> cam = MakeCamera();
  Ref<TSprite> sprite = CreateSprite();
  ScaleSprite(sprite, 0.5f, 0.5f);
  HandleSprite(sprite, 0.25f, 0);
  RotateSprite(sprite, 10);
  SpriteViewMode(sprite, 3);
  EntityColor(sprite, 255, 0, 0);
  Ref<TEntity> copy_entity = CopyEntity(sprite);
  TSprite* copy = dynamic_cast<TSprite*>(copy_entity.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(EntityClass(copy), "Sprite");
  EXPECT_EQ(copy->surf_list.get(), sprite->surf_list.get());
  EXPECT_NE(copy->col_tree.get(), sprite->col_tree.get());
  EXPECT_NE(copy->brush.get(), sprite->brush.get());
  EXPECT_EQ(copy->scale_x, 0.5f);
  EXPECT_EQ(copy->scale_y, 0.5f);
  EXPECT_EQ(copy->handle_x, 0.25f);
  EXPECT_EQ(copy->angle, 10.0f);
  EXPECT_EQ(copy->view_mode, 3);
  // Drawn in its own place with the copied settings: a red square of half size.
  HideEntity(sprite);
  PositionEntity(copy, 2, 0, 0);
  RotateSprite(copy, 0);
  HandleSprite(copy, 0, 0);
  RenderWorld();
  EXPECT_TRUE(At(2, 0, kRed));
  EXPECT_TRUE(At(2.8f, 0, kBlack));
  EXPECT_TRUE(At(0, 0, kBlack));
}

}  // namespace
}  // namespace kestrel::test
