// Camera picks through a rendered camera: the entity drawn under a pixel is
// the one picked there, and the un-projection gives the bits GLU's would.
#include "platform/gl.h"
#include <gtest/gtest.h>

#include <cmath>

#include "support/render_fixture.h"

namespace kestrel {
namespace {

using test::RenderTest;

class PickGlTest : public RenderTest {
 protected:
  // A full-bright quad x0..x1, y -1..1 at z = 0 facing the standard camera,
  // pickable by its triangles.
  static Ref<TMesh> PickableQuad(float x0, float x1, float r, float g, float b) {
    Ref<TMesh> m = MakeQuad(x0, -1, x1, 1);
    EntityColor(m, r, g, b);
    EntityFX(m, 1);
    EntityPickMode(m, 2);
    return m;
  }
};

TEST_F(PickGlTest, CameraPickReturnsTheMeshDrawnUnderThePixel) {
  Ref<TCamera> cam = MakeCamera();
  Ref<TMesh> left = PickableQuad(-3, -1, 0, 255, 0);
  Ref<TMesh> right = PickableQuad(1, 3, 255, 0, 0);
  RenderWorld();

  struct Case {
    const char* what;
    float x, y;  // a point of the plane z = 0
    TMesh* mesh;
    test::Rgba colour;
  };
  const Case cases[] = {
      {"the red quad on the right", 2.0f, 0.5f, right, kRed},
      {"the green quad on the left", -1.5f, -0.25f, left, kGreen},
      {"the gap between them", 0.0f, 0.0f, nullptr, kBlack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // OpenGL's window pixel, and the same pixel counted from the top.
    const int px = PixelX(c.x), py = PixelY(c.y);
    EXPECT_TRUE(PixelNear(px, py, c.colour, 2)) << "the scene is drawn as the case expects";
    TEntity* hit = CameraPick(cam, static_cast<float>(px), static_cast<float>(kHeight - py));
    EXPECT_EQ(hit, c.mesh);
    if (!c.mesh) continue;
    EXPECT_EQ(PickedSurface(), GetSurface(c.mesh, 1));
    EXPECT_NEAR(PickedX(), c.x, 0.5 / kPixelsPerUnit + 1e-4);
    EXPECT_NEAR(PickedY(), c.y, 0.5 / kPixelsPerUnit + 1e-4);
    EXPECT_NEAR(PickedZ(), 0, 1e-4);
    EXPECT_NEAR(PickedNZ(), -1, 1e-5);
    // The line runs from the near plane (z = -4) to the far plane (z = 995).
    EXPECT_GT(PickedTime(), 0.0f);
    EXPECT_LT(PickedTime(), 0.01f);
  }
}

TEST_F(PickGlTest, CameraPickFollowsTheCameraAndItsViewport) {
  // Turned to look along +x, with a viewport in the right half of the display.
  Ref<TCamera> cam = CreateCamera();
  CameraViewport(cam, kWidth / 2, 0, kWidth / 2, kHeight);
  RotateEntity(cam, 0, -90, 0);
  Ref<TMesh> wall = MakeQuad(-1, -1, 1, 1);
  PositionEntity(wall, 5, 0, 0);
  RotateEntity(wall, 0, -90, 0);  // its front faces the camera
  EntityPickMode(wall, 2);
  RenderWorld();

  // The viewport's centre is the camera's line of sight.
  EXPECT_EQ(CameraPick(cam, kWidth * 3 / 4.0f, kHeight / 2.0f), wall.get());
  EXPECT_NEAR(PickedX(), 5, 1e-3);
  EXPECT_NEAR(PickedY(), 0, 0.05);
  EXPECT_NEAR(PickedZ(), 0, 0.05);
  EXPECT_NEAR(PickedNX(), -1, 1e-5);
  EXPECT_EQ(CameraPick(cam, kWidth / 4.0f, kHeight / 2.0f), nullptr)
      << "left of the viewport the line of sight misses the wall";
}

TEST_F(PickGlTest, UnProjectGivesTheSameBitsAsGlu) {
  Ref<TCamera> cam = CreateCamera();
  PositionEntity(cam, 1.5f, -2, -7);
  RotateEntity(cam, 12, 33, -8);
  CameraZoom(cam, 1.7f);
  CameraRange(cam, 0.3f, 250);
  CameraViewport(cam, 10, 20, 200, 150);

  for (int proj_mode : {1, 2}) {
    SCOPED_TRACE(proj_mode == 1 ? "perspective" : "orthographic");
    CameraProjMode(cam, proj_mode);
    RenderWorld();
    for (double wx : {0.0, 37.5, 110.0, 209.9}) {
      for (double wy : {20.0, 95.25, 169.0}) {
        for (double wz : {0.0, 0.5, 1.0}) {
          double mine[3] = {}, glu[3] = {};
          ASSERT_TRUE(TPick::UnProject(wx, wy, wz, cam->mod_mat, cam->proj_mat, cam->viewport, mine));
          ASSERT_EQ(gluUnProject(wx, wy, wz, cam->mod_mat, cam->proj_mat, cam->viewport, &glu[0], &glu[1],
                                 &glu[2]),
                    GL_TRUE);
          for (int i = 0; i < 3; ++i) EXPECT_EQ(mine[i], glu[i]) << "coordinate " << i << " of (" << wx
                                                                  << ", " << wy << ", " << wz << ")";
        }
      }
    }
  }
}

}  // namespace
}  // namespace kestrel
