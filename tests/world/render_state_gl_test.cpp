// The renderer's state cache against real pictures: whatever touched the GL
// context between two frames, the second frame is the first again; and
// meshes drawn one after another in one pass look as each does alone, so no
// setting of one leaks into the next through the cache.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/render_fixture.h"

namespace kestrel::test {
namespace {

class RenderStateTest : public RenderTest {
 protected:
  std::vector<std::uint8_t> Frame() {
    RenderWorld();
    glFinish();
    return ReadPixels(0, 0, kWidth, kHeight);
  }

  // A row of five small meshes, each asking for different state: lit colour,
  // blended, textured, vertex colours under colour material with flat shading,
  // full-bright without culling, and a multiply blend; fog on the camera.
  void BuildScene() {
    cam_ = MakeCamera();
    CameraClsColor(cam_, 40, 60, 80);
    CameraFogMode(cam_, 1);
    CameraFogRange(cam_, 1, 12);
    CameraFogColor(cam_, 90, 90, 90);
    light_ = CreateLight(1);
    RotateEntity(light_, 20, 30, 0);

    Ref<TMesh> lit = CreateCube();
    PositionEntity(lit, -3, 1.5f, 2);
    ScaleEntity(lit, 0.6f, 0.6f, 0.6f);
    TurnEntity(lit, 20, 30, 0);
    EntityColor(lit, 200, 150, 100);
    EntityShininess(lit, 0.5f);

    Ref<TMesh> blended = CreateCube();
    PositionEntity(blended, -0.8f, 1.5f, 2);
    ScaleEntity(blended, 0.6f, 0.6f, 0.6f);
    TurnEntity(blended, 10, 40, 0);
    EntityColor(blended, 50, 220, 90);
    EntityAlpha(blended, 0.5f);

    Ref<TMesh> textured = MakeQuad(1, 0.8f, 2.6f, 2.4f);
    EntityTexture(textured, TextureFromImage(Quadrants(), 1));

    // Opaque meshes draw newest first, so this white cube draws right after
    // the colour-material one below, whose brush is white too: switching
    // colour material on copies the current colour into the material, which
    // must not reach this cube.
    Ref<TMesh> white = CreateCube();
    PositionEntity(white, 1.8f, 0, 2);
    ScaleEntity(white, 0.35f, 0.35f, 0.35f);
    TurnEntity(white, 30, 30, 0);

    Ref<TMesh> coloured = CreateCube();
    PositionEntity(coloured, -3, -1.5f, 2);
    ScaleEntity(coloured, 0.6f, 0.6f, 0.6f);
    TurnEntity(coloured, 30, 20, 0);
    TSurface* s = GetSurface(coloured, 1);
    for (int v = 0; v < CountVertices(s); ++v) VertexColor(s, v, v * 10 % 256, 255 - v * 10 % 256, 128);
    EntityFX(coloured, 2 | 4);

    Ref<TMesh> bright = CreateCube();
    PositionEntity(bright, -0.8f, -1.5f, 2);
    ScaleEntity(bright, 0.6f, 0.6f, 0.6f);
    EntityColor(bright, 90, 40, 160);
    EntityFX(bright, 1 | 8 | 16);

    Ref<TMesh> multiply = MakeQuad(1, -2.4f, 2.6f, -0.8f);
    EntityColor(multiply, 255, 128, 0);
    EntityBlend(multiply, 2);
    meshes_ = {lit, blended, textured, white, coloured, bright, multiply};
  }

  Ref<TCamera> cam_;
  Ref<TLight> light_;
  std::vector<Ref<TMesh>> meshes_;
};

TEST_F(RenderStateTest, FrameAfterOutsideGlWorkIsTheFrameBefore) {
  BuildScene();
  Ref<TTexture> copy = CreateTexture(64, 64);
  ASSERT_TRUE(copy);
  struct Case {
    const char* name;
    std::function<void()> touch;
  };
  const Case cases[] = {
      {"2D layer with text",
       [] {
         BeginFlat2D();
         Text(4, 4, "Kestrel 0123");
         EndFlat2D();
       }},
      {"back buffer copied to a texture", [&] { BackBufferToTex(copy); }},
      {"the application's own state",
       [&] {
         glDisable(GL_LIGHTING);
         glDisable(GL_NORMALIZE);
         glColor4f(1, 0, 0, 1);
         glEnable(GL_TEXTURE_2D);
         glBindTexture(GL_TEXTURE_2D, copy->GLName(0));
         glEnable(GL_BLEND);
         glBlendFunc(GL_ONE, GL_ONE);
         glEnable(GL_COLOR_MATERIAL);
         glShadeModel(GL_FLAT);
         glDisable(GL_CULL_FACE);
         glEnable(GL_ALPHA_TEST);
         const GLfloat grey[4] = {0.1f, 0.1f, 0.1f, 1};
         glMaterialfv(GL_FRONT, GL_DIFFUSE, grey);
         glLightModelfv(GL_LIGHT_MODEL_AMBIENT, grey);
         glDisableClientState(GL_NORMAL_ARRAY);
         glEnableClientState(GL_TEXTURE_COORD_ARRAY);
         glMatrixMode(GL_TEXTURE);
         if (THardwareInfo::multitexture_support != 0 && THardwareInfo::max_texture_units > 1) {
           glActiveTexture(GL_TEXTURE1);
           glEnable(GL_TEXTURE_2D);
           glBindTexture(GL_TEXTURE_2D, copy->GLName(0));
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> before = Frame();
    c.touch();
    const std::vector<std::uint8_t> after = Frame();
    EXPECT_TRUE(before == after) << "frames differ; saved to " << SaveFrame(c.name);
    // Undo what the case left that no frame is expected to repair.
    if (THardwareInfo::multitexture_support != 0) glActiveTexture(GL_TEXTURE0);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    TGlobal::EnableStates();
  }
  // The pictures are not empty: every mesh changed some pixel of the clear colour.
  const std::vector<std::uint8_t> frame = Frame();
  int covered = 0;
  for (std::size_t i = 0; i < frame.size(); i += 4)
    covered += frame[i] != 40 || frame[i + 1] != 60 || frame[i + 2] != 80;
  EXPECT_GT(covered, kWidth * kHeight / 8);
}

// Each mesh is drawn alone, then all in one pass: every pixel of the
// combined frame is the one its own mesh gave alone (the meshes do not
// overlap). A setting left stale by the mesh drawn before would show here.
TEST_F(RenderStateTest, MeshesInOnePassLookAsTheyDoAlone) {
  BuildScene();
  const std::vector<std::uint8_t> background = [&] {
    for (TMesh* m : meshes_) HideEntity(m);
    return Frame();
  }();
  std::vector<std::uint8_t> expected = background;
  for (TMesh* alone : meshes_) {
    ShowEntity(alone);
    const std::vector<std::uint8_t> f = Frame();
    HideEntity(alone);
    for (std::size_t i = 0; i < f.size(); ++i)
      if (f[i] != background[i]) expected[i] = f[i];
  }
  for (TMesh* m : meshes_) ShowEntity(m);
  const std::vector<std::uint8_t> together = Frame();
  EXPECT_TRUE(together == expected) << "saved to " << SaveFrame("together");
}

// Matte surfaces are lit with one colour and a distant viewer, shiny ones
// with a separate specular colour seen from the eye. A shiny textured quad
// drawn after matte meshes in one pass must still get its highlight added
// after the texture: the texture has no red, so red on the quad can only
// come from a separate specular colour.
TEST_F(RenderStateTest, ShinySurfaceAfterMatteOnesKeepsItsSeparateHighlight) {
  cam_ = MakeCamera();
  CameraClsColor(cam_, 0, 0, 0);
  Ref<TLight> lamp = CreateLight(2);
  PositionEntity(lamp, 0.5f, 0.3f, -1.5f);
  LightRange(lamp, 20);
  // Lit per vertex: a fine grid, so vertices sit in the highlight.
  Ref<TMesh> shiny = CreateMesh();
  AddGrid(shiny, 24);
  ScaleEntity(shiny, 1.5f, 1.5f, 1);
  EntityTexture(shiny, TextureFromImage(Solid(0, 0, 200), 1));
  EntityShininess(shiny, 1);
  // Opaque meshes draw newest first: the matte cubes draw before the quad.
  std::vector<Ref<TMesh>> matte;
  for (int i = 0; i < 3; ++i) {
    Ref<TMesh> c = CreateCube();
    PositionEntity(c, -3 + 3.0f * i, 2.5f, 1);
    ScaleEntity(c, 0.4f, 0.4f, 0.4f);
    EntityColor(c, 200, 200, 200);
    matte.push_back(c);
  }
  const std::vector<std::uint8_t> together = Frame();
  for (TMesh* m : matte) HideEntity(m);
  const std::vector<std::uint8_t> alone = Frame();

  int brightest_red = 0, differing = 0;
  for (int y = PixelY(-1.4f); y <= PixelY(1.4f); ++y) {
    for (int x = PixelX(-1.4f); x <= PixelX(1.4f); ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * kWidth + x) * 4;
      brightest_red = std::max(brightest_red, static_cast<int>(together[i]));
      differing += together[i] != alone[i] || together[i + 1] != alone[i + 1] || together[i + 2] != alone[i + 2];
    }
  }
  EXPECT_GT(brightest_red, 100) << "no separate highlight; saved to " << SaveFrame("shiny");
  EXPECT_EQ(differing, 0) << "the matte meshes drawn first changed the quad; saved to " << SaveFrame("shiny");
}

}  // namespace
}  // namespace kestrel::test
