// ClearWorld with a display: cameras and lights leave their lists, textures go
// only with their flag, and a scene built afterwards renders and picks.
#include "platform/gl.h"
#include <gtest/gtest.h>

#include "entity/light.h"
#include "support/render_fixture.h"

namespace kestrel {
namespace {

using test::RenderTest;

class ClearWorldGlTest : public RenderTest {};

TEST_F(ClearWorldGlTest, EntitiesFlagEmptiesEveryEntityListAndKeepsTextures) {
  Ref<TCamera> cam = MakeCamera();
  Ref<TLight> light = CreateLight(1, cam);
  Ref<TTexture> tex = TextureFromImage(Solid(255, 0, 0), 1);
  Ref<TMesh> quad = MakeQuad();
  EntityTexture(quad, tex);
  EntityPickMode(quad, 2);
  RenderWorld();
  ASSERT_EQ(CameraPick(cam, 128, kHeight - 96), quad.get());

  ClearWorld(1, 0, 0);
  EXPECT_TRUE(TEntity::entity_list.IsEmpty());
  EXPECT_TRUE(TCamera::cam_list.IsEmpty());
  EXPECT_TRUE(TLight::light_list.IsEmpty());
  EXPECT_TRUE(TPick::pick_list.IsEmpty());
  EXPECT_EQ(PickedEntity(), nullptr);
  EXPECT_EQ(PickedSurface(), nullptr);
  EXPECT_TRUE(TTexture::tex_list.Contains(tex)) << "textures stay without their flag";
  EXPECT_NE(tex->gltex[0], 0u);
  EXPECT_EQ(light->RefCount(), 1);
  EXPECT_EQ(cam->RefCount(), 1);
}

TEST_F(ClearWorldGlTest, TexturesFlagFreesTexturesAndLeavesEntitiesDrawable) {
  Ref<TCamera> cam = MakeCamera();
  Ref<TTexture> tex = TextureFromImage(Solid(255, 0, 0), 1);
  Ref<TMesh> quad = MakeQuad();
  EntityFX(quad, 1);
  EntityTexture(quad, tex);

  ClearWorld(0, 0, 1);
  EXPECT_TRUE(TTexture::tex_list.IsEmpty());
  EXPECT_EQ(tex->gltex[0], 0u) << "its OpenGL name is gone";
  EXPECT_EQ(quad->brush->tex[0].get(), tex.get()) << "the brush still refers to it";
  EXPECT_EQ(TEntity::entity_list.Count(), 2);

  // The renderer skips the freed texture: the quad draws in its own white.
  RenderWorld();
  EXPECT_TRUE(PixelNear(PixelX(0), PixelY(0), kWhite, 2));
}

TEST_F(ClearWorldGlTest, ASceneBuiltAfterClearingRendersAndPicks) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first scene" : "after ClearWorld(1, 0, 0)");
    Ref<TCamera> cam = MakeCamera();
    CreateLight(1);
    Ref<TMesh> quad = MakeQuad();
    EntityColor(quad, 255, 0, 0);
    EntityFX(quad, 1);
    EntityPickMode(quad, 2);
    RenderWorld();
    EXPECT_TRUE(PixelNear(PixelX(0.5f), PixelY(0.5f), kRed, 2));
    EXPECT_EQ(CameraPick(cam, static_cast<float>(PixelX(0.5f)), static_cast<float>(kHeight - PixelY(0.5f))),
              quad.get());
    ClearWorld(1, 0, 0);
    RenderWorld();  // no camera: nothing drawn, nothing touched
  }
}

}  // namespace
}  // namespace kestrel
