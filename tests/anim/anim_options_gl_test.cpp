// Skinned normals on screen: a lit arm turned by its bone is shaded by its
// pose only when normals are skinned.
#include <cmath>
#include <vector>

#include "anim_fixtures.h"
#include "support/render_fixture.h"

namespace kestrel::test {
namespace {

class AnimOptionsRenderTest : public RenderTest {
 protected:
  void TearDown() override {
    TGlobal::vbo_enabled = vbo_was_;
    RenderTest::TearDown();
  }

  // The arm: a grid of cells x cells squares over -1..1 in x and y, facing
  // the camera, every normal leaning towards +x (a rounded arm's side), all
  // on one bone at the origin that turns 90 degrees about z by frame 10.
  Ref<TMesh> LoadArm(int cells) {
    b3d::Mesh mesh;
    mesh.vertex_flags = 1;
    const float h = std::sqrt(0.5f);
    for (int j = 0; j <= cells; ++j)
      for (int i = 0; i <= cells; ++i) {
        b3d::Vertex v = V(-1 + 2.0f * i / cells, -1 + 2.0f * j / cells, 0);
        v.nx = h, v.ny = 0, v.nz = -h;
        mesh.vertices.push_back(v);
      }
    b3d::TriangleChunk tris;
    std::vector<b3d::Influence> influences;
    for (int j = 0; j < cells; ++j)
      for (int i = 0; i < cells; ++i) {
        const int a = j * (cells + 1) + i, b = a + cells + 1;
        tris.triangles.push_back({a, b, b + 1});
        tris.triangles.push_back({a, b + 1, a + 1});
      }
    for (int v = 0; v < (cells + 1) * (cells + 1); ++v) influences.push_back({v, 1});
    mesh.triangle_chunks.push_back(tris);
    const float r = std::sqrt(0.5f);
    b3d::Node bone = BoneNode("upper_arm", influences);
    bone.key_chunks = {b3d::KeyChunk{4, {RotKey(0, 1, 0, 0, 0), RotKey(10, r, 0, 0, r)}}};
    b3d::Node root = MeshNode("arm", mesh);
    root.animation = b3d::Animation{0, 10, 30};
    root.children = {bone};
    b3d::Model model;
    model.roots.push_back(root);
    Ref<TMesh> arm = LoadAnimMesh(dir_.Write("arm.b3d", b3d::Write(model)));
    EntityColor(arm, 200, 200, 200);
    EntityFX(arm, 16);  // both sides: the test is about shading, not winding
    return arm;
  }

  TempDir dir_;
  int vbo_was_ = TGlobal::vbo_enabled;
};

TEST_F(AnimOptionsRenderTest, LitArmIsShadedByItsPoseOnlyWithSkinnedNormals) {
  Ref<TCamera> cam = MakeCamera();
  AmbientLight(64, 64, 64);
  Ref<TLight> light = CreateLight(1);
  RotateEntity(light, 0, 90, 0);  // shining towards -x: normals leaning to +x face it

  // 8 x 8 cells draw from client arrays, 12 x 12 (288 triangles) from
  // buffer objects where the driver has them.
  for (const int cells : {8, 12}) {
    SCOPED_TRACE(cells);
    TGlobal::vbo_enabled = cells == 12 ? 1 : 0;
    Ref<TMesh> arm = LoadArm(cells);
    ASSERT_TRUE(arm);
    // Frame 0 at rest, frame 10 turned 90 degrees about the view axis: the
    // arm still covers the centre of the view in both.
    const auto shade = [&](int flags, float frame) {
      EntityAnimFlags(arm, flags);
      SetAnimTime(arm, frame);
      RenderWorld();
      return ReadPixel(PixelX(0.2f), PixelY(0.2f));
    };
    const Rgba rest = shade(0, 0);
    // Lit: ambient 64/255 and the light at 45 degrees, about 50 + 141 of 200.
    EXPECT_GT(rest.r, 170) << "the rest pose faces the light; got " << rest;
    EXPECT_EQ(shade(0, 10), rest) << "without skinned normals the pose keeps its rest shading";
    const Rgba skinned_rest = shade(ANIM_SKIN_NORMALS, 0);
    EXPECT_NEAR(skinned_rest.r, rest.r, 2) << "at rest the skinned normals are the rest normals";
    const Rgba turned = shade(ANIM_SKIN_NORMALS, 10);
    // Turned a quarter round, the normals lean along y, across the light:
    // ambient only, 64/255 of 200.
    EXPECT_NEAR(turned.r, 50, 3) << "got " << turned;
    // Off again: the rest shading comes back.
    EXPECT_EQ(shade(0, 10), rest);
    FreeEntity(arm);
  }
}

}  // namespace
}  // namespace kestrel::test
