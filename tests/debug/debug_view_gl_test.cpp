#include "debug/debug_view.h"

#include "platform/gl.h"
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "anim/anim_fixtures.h"
#include "commands/commands.h"
#include "debug/overlay_support.h"
#include "support/render_fixture.h"

namespace kestrel {
namespace {

using test::Frame;
using test::LogRecorder;
using test::RenderTest;
using test::Rgba;
using test::TextRecorder;

class InspectorTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    FlushKeys();
    TDebug::sel_child = 0;
    TDebug::sel_surf = 0;
    TDebug::info_mode = 1;
    TDebug::show_markers = 1;
  }

  // One inspector frame with the given keypad keys hit first.
  TEntity* Inspect(TEntity* ent, TCamera* cam, std::initializer_list<int> keys = {}) {
    for (int k : keys) InjectKeyHit(k);
    text_.Clear();
    BeginFlat2D();
    TEntity* selected = DebugEntity(ent, cam);
    EndFlat2D();
    return selected;
  }

  // root (pivot) -> a (mesh, two surfaces) -> a1 (pivot); root -> b (pivot).
  // Pre-order numbers: a 1, a1 2, b 3.
  void BuildTree() {
    root_ = CreatePivot();
    NameEntity(root_, "root");
    a_ = CreateMesh(root_);
    NameEntity(a_, "a");
    AddQuad(a_, -1, -1, 0, 0);
    AddQuad(a_, 0, 0, 1, 1);
    AddQuad(a_, 0, 0, 0.5f, 0.5f);  // a third surface: three quads on a
    a1_ = CreatePivot(a_);
    NameEntity(a1_, "a1");
    b_ = CreatePivot(root_);
    NameEntity(b_, "b");
  }

  static constexpr int kPlus = 107, kMinus = 109, kDivide = 111, kMultiply = 106, kPad0 = 96;

  TextRecorder text_;
  Ref<TPivot> root_, a1_, b_;
  Ref<TMesh> a_;
};

TEST_F(InspectorTest, DebugWorldCountsEveryKind) {
  // Two cameras, one light, three pivots, a cube and a sphere, a sprite, and
  // a loaded model: a root mesh with two bones.
  CreateCamera();
  CreateCamera();
  CreateLight(1);
  Ref<TPivot> p1 = CreatePivot();
  CreatePivot(p1);
  CreatePivot();
  CreateCube();
  CreateSphere(8);
  CreateSprite();
  b3d::Model model;
  b3d::Node root = test::MeshNode("body", test::QuadStrip(1));
  b3d::Node bone = test::BoneNode("arm", {{0, 1.0f}});
  bone.children.push_back(test::BoneNode("hand", {{1, 1.0f}}));
  root.children.push_back(bone);
  model.roots.push_back(root);
  ASSERT_TRUE(TModel::LoadAnimMesh(dir_.Write("model.b3d", b3d::Write(model)), nullptr));

  DebugWorld();
  EXPECT_EQ(text_.At(0, 120), "Entities: 12");
  EXPECT_EQ(text_.At(0, 140), "Cameras: 2");
  EXPECT_EQ(text_.At(0, 160), "Lights: 1");
  EXPECT_EQ(text_.At(0, 180), "Pivots: 3");
  EXPECT_EQ(text_.At(0, 200), "Meshes: 4");  // cube, sphere, sprite, model
  EXPECT_EQ(text_.At(0, 220), "Sprites: 1");
  EXPECT_EQ(text_.At(0, 240), "Bones: 2");
  EXPECT_EQ(text_.lines.size(), 7u);
}

TEST_F(InspectorTest, KeypadPlusAndMinusWalkTheDescendantsAndClamp) {
  BuildTree();
  struct Step {
    std::initializer_list<int> keys;
    const char* want_name;
    const char* header;
  } steps[] = {
      {{}, "root", "Entity: 0/3. Name: root. Class: Pivot"},
      {{kMinus}, "root", "Entity: 0/3. Name: root. Class: Pivot"},  // - at 0 stays
      {{kPlus}, "a", "Entity: 1/3. Name: a. Class: Mesh"},
      {{kPlus}, "a1", "Entity: 2/3. Name: a1. Class: Pivot"},
      {{kPlus}, "b", "Entity: 3/3. Name: b. Class: Pivot"},
      {{kPlus}, "b", "Entity: 3/3. Name: b. Class: Pivot"},  // past the last stays
      {{kMinus}, "a1", "Entity: 2/3. Name: a1. Class: Pivot"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.header);
    TEntity* selected = Inspect(root_, nullptr, s.keys);
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->name, s.want_name);
    EXPECT_EQ(text_.At(0, 0), s.header);
  }
}

TEST_F(InspectorTest, KeypadDivideAndMultiplyWalkTheSurfacesOfASelectedMesh) {
  BuildTree();
  Inspect(root_, nullptr, {kPlus, 98});  // select a, page 2
  EXPECT_EQ(TDebug::sel_surf, 1);
  EXPECT_EQ(text_.At(0, 40), "2. Surface Info");
  EXPECT_EQ(text_.At(0, 80), "Surface 1/3");
  EXPECT_EQ(text_.At(0, 100), "Vertices: 4/12");
  EXPECT_EQ(text_.At(0, 120), "Triangles: 2/6");
  struct Step {
    int key;
    int want;
  } steps[] = {{kMultiply, 2}, {kMultiply, 3}, {kMultiply, 3}, {kDivide, 2}, {kDivide, 1}, {kDivide, 1}};
  for (const Step& s : steps) {
    Inspect(root_, nullptr, {s.key});
    EXPECT_EQ(TDebug::sel_surf, s.want);
    EXPECT_EQ(text_.At(0, 80), "Surface " + std::to_string(s.want) + "/3");
  }
  // A pivot has no surfaces: the selection drops to 0 and the page says so.
  TEntity* sel = Inspect(root_, nullptr, {kPlus});
  EXPECT_EQ(sel, a1_.get());
  EXPECT_EQ(TDebug::sel_surf, 0);
  EXPECT_EQ(text_.At(0, 80), "Entity is not a mesh!");
  EXPECT_EQ(text_.At(0, 40), "(none)");
}

TEST_F(InspectorTest, NullEntityReturnsNullDrawsNothingAndSaysSo) {
  LogRecorder log;
  TMesh* const sphere = TDebug::sphere_marker.get();
  EXPECT_EQ(Inspect(nullptr, nullptr), nullptr);
  EXPECT_TRUE(text_.lines.empty());
  EXPECT_EQ(log.Errors({"DebugEntity", "null"}), 1);
  EXPECT_EQ(TDebug::sphere_marker.get(), sphere) << "no marker made or changed for nothing";
}

TEST_F(InspectorTest, PagesFollowKeypadOneToFive) {
  BuildTree();
  Ref<TCamera> cam = MakeCamera();
  RenderWorld();
  PositionEntity(b_, 0.00005f, 1.5f, -0.00002f);
  RotateEntity(b_, 0, 90, 0);
  for (int i = 0; i < 3; ++i) Inspect(root_, cam, {kPlus});  // one step a frame: b
  EXPECT_EQ(text_.At(0, 40), "1. Entity Position Info");
  EXPECT_EQ(text_.At(0, 80), "Global:");
  EXPECT_EQ(text_.At(0, 100), "X: 0");  // |x| below 0.0001 reads 0
  EXPECT_EQ(text_.At(0, 120), "Y: 1.5");
  EXPECT_EQ(text_.At(0, 140), "Z: 0");
  EXPECT_NEAR(std::stof(text_.At(0, 180).substr(5)), 90, 1e-3) << text_.At(0, 180);  // "Yaw: "
  EXPECT_EQ(text_.At(0, 240), "Local:");
  EXPECT_EQ(text_.At(0, 280), "Y: 1.5");
  // Matrix rows: printed line k holds column k; the translation is grid[3].
  EXPECT_EQ(text_.At(300, 420), "1.5");
  EXPECT_EQ(text_.At(300, 460), "1");

  Inspect(root_, cam, {99});  // page 3, on a pivot with no brush of its own
  EXPECT_EQ(text_.At(0, 40), "3. Brush Info");
  EXPECT_EQ(text_.At(0, 100), "No surface");
  EXPECT_EQ(text_.At(200, 80), "Entity Brush:");

  for (int key : {100, 101}) {  // pages 4 and 5: the camera page
    Inspect(root_, cam, {key});
    EXPECT_EQ(text_.At(0, 40), "4. Camera Info");
    EXPECT_EQ(text_.At(0, 80).rfind("EntityInView: ", 0), 0u) << text_.At(0, 80);
  }
  Inspect(root_, nullptr);
  EXPECT_EQ(text_.At(0, 80), "Camera entity not specified!");
}

TEST_F(InspectorTest, BrushPageShowsTheSurfaceAndEntityBrushes) {
  BuildTree();
  Ref<TBrush> brush = CreateBrush(255, 128, 0);
  brush->name = "paint";
  BrushBlend(brush, 3);
  PaintSurface(GetSurface(a_, 1), brush);
  EntityColor(a_, 0, 0, 255);
  Inspect(root_, nullptr, {kPlus, 99});
  EXPECT_EQ(text_.At(0, 80), "Surface 1/3 Brush:");
  EXPECT_EQ(text_.At(0, 100), "Name: paint");
  EXPECT_EQ(text_.At(0, 120), "Red: 1");
  EXPECT_EQ(text_.At(0, 200), "Blend: 3");
  EXPECT_EQ(text_.At(200, 160), "Blue: 1");
  EXPECT_EQ(text_.At(200, 120), "Red: 0");
}

TEST_F(InspectorTest, MarkersFollowTheSelectionAndKeypadZeroTogglesThem) {
  BuildTree();
  PositionEntity(a_, 1, 2, 3);
  ScaleEntity(a_, 2, -3, 1);  // mirrored in y: the sphere takes the longest axis all the same
  Inspect(root_, nullptr, {kPlus});
  ASSERT_NE(TDebug::sphere_marker.get(), nullptr);
  ASSERT_NE(TDebug::surf_marker.get(), nullptr);
  EXPECT_EQ(TDebug::sphere_marker->Hidden(), 0);
  EXPECT_EQ(TDebug::surf_marker->Hidden(), 0);

  // Bounding box of a: x, y -1..1, z 0, centre (0, 0, 0) -> world (1, 2, 3).
  EXPECT_NEAR(EntityX(TDebug::sphere_marker, 1), 1, 1e-5);
  EXPECT_NEAR(EntityY(TDebug::sphere_marker, 1), 2, 1e-5);
  EXPECT_NEAR(EntityZ(TDebug::sphere_marker, 1), 3, 1e-5);
  const float r = std::sqrt(3.0f);  // half of the longest side (1), times sqrt 3
  EXPECT_NEAR(EntityScaleX(TDebug::sphere_marker), 3 * r, 1e-4);

  // The surface marker is surface 1 of a, in world space, three corners per triangle.
  TSurface* ms = TDebug::surf_marker_surf.get();
  TSurface* s1 = GetSurface(a_, 1);
  ASSERT_EQ(ms->CountTriangles(), s1->CountTriangles());
  ASSERT_EQ(ms->CountVertices(), 3 * s1->CountTriangles());
  for (int corner = 0; corner < 3; ++corner) {
    const int v = s1->TriangleVertex(0, corner);
    TFormPoint(s1->VertexX(v), s1->VertexY(v), s1->VertexZ(v), a_, nullptr);
    EXPECT_NEAR(ms->VertexX(corner), TFormedX(), 1e-5);
    EXPECT_NEAR(ms->VertexY(corner), TFormedY(), 1e-5);
    EXPECT_NEAR(ms->VertexZ(corner), TFormedZ(), 1e-5);
  }

  Inspect(root_, nullptr, {kPad0});
  EXPECT_EQ(TDebug::show_markers, 0);
  EXPECT_EQ(TDebug::sphere_marker->Hidden(), 1);
  EXPECT_EQ(TDebug::surf_marker->Hidden(), 1);
  Inspect(root_, nullptr, {kPad0});
  EXPECT_EQ(TDebug::sphere_marker->Hidden(), 0);

  // A pivot has no box and no surface: both markers hide.
  Inspect(root_, nullptr, {kPlus});
  EXPECT_EQ(TDebug::sphere_marker->Hidden(), 1);
  EXPECT_EQ(TDebug::surf_marker->Hidden(), 1);
}

TEST_F(InspectorTest, SurfaceMarkerShowsRedOverTheSelectionAndGoesWithKeypadZero) {
  Ref<TCamera> cam = MakeCamera();
  Ref<TMesh> quad = MakeQuad(-1, -1, 1, 1);
  EntityFX(quad, 1);  // full-bright white
  NameEntity(quad, "quad");
  const int cx = PixelX(0), cy = PixelY(0);

  Inspect(quad, cam);  // makes the markers; they are drawn from the next frame
  HideEntity(TDebug::sphere_marker);  // only the surface marker in this picture
  RenderWorld();
  const Rgba shown = ReadPixel(cx, cy);
  // Half red (lit by the ambient light only) over white.
  EXPECT_GT(shown.r - shown.g, 40) << shown;
  EXPECT_NEAR(shown.g, shown.b, 2) << shown;

  Inspect(quad, cam, {kPad0});
  RenderWorld();
  EXPECT_TRUE(PixelNear(cx, cy, kWhite, 2));
}

TEST_F(InspectorTest, XMarksTheBoxCentreAndOTheOrigin) {
  Ref<TCamera> cam = MakeCamera();
  Ref<TMesh> m = MakeQuad(1, 1, 3, 3);  // box centre (2, 2, 0) in its own space
  PositionEntity(m, -1, 0, 0);
  RenderWorld();
  Inspect(m, cam);
  auto find = [&](const char* label, int* x, int* y) {
    for (const test::TextLine& l : text_.lines)
      if (l.text == label) {
        *x = l.x, *y = l.y;
        return true;
      }
    return false;
  };
  int xx = 0, xy = 0, ox = 0, oy = 0;
  ASSERT_TRUE(find("X", &xx, &xy));
  ASSERT_TRUE(find("O", &ox, &oy));
  // World (1, 2, 0) and (-1, 0, 0): 25.6 pixels a unit from the centre
  // (128, 96), y counted down from the top.
  EXPECT_NEAR(xx, 128 + 1 * 25.6, 1.01);
  EXPECT_NEAR(xy, kHeight - (96 + 2 * 25.6), 1.01);
  EXPECT_NEAR(ox, 128 - 25.6, 1.01);
  EXPECT_NEAR(oy, kHeight - 96, 1.01);

  // Behind the camera nothing is written.
  PositionEntity(m, 0, 0, -20);
  Inspect(m, cam);
  EXPECT_FALSE(find("X", &xx, &xy));
  EXPECT_FALSE(find("O", &ox, &oy));
}

TEST_F(InspectorTest, FreedMarkersAreMadeAgain) {
  BuildTree();
  Inspect(root_, nullptr, {kPlus});
  const Ref<TMesh> old_sphere = TDebug::sphere_marker;  // kept, so its address cannot be reused
  FreeEntity(TDebug::sphere_marker);
  FreeEntity(TDebug::surf_marker);
  Inspect(root_, nullptr);
  EXPECT_NE(TDebug::sphere_marker.get(), old_sphere.get());
  EXPECT_NE(TDebug::sphere_marker->link, nullptr) << "the new marker is in the world";
  EXPECT_EQ(TDebug::sphere_marker->Hidden(), 0);
  EXPECT_EQ(TDebug::surf_marker->Hidden(), 0);
}

}  // namespace
}  // namespace kestrel
