// The render pass: list order (against a literal insertion-walk model),
// visibility and culling, auto-fade, fog, several cameras and accumulation
// anti-aliasing, drawn for real and read back.
#include <list>
#include <random>
#include <vector>

#include "support/render_fixture.h"

namespace kestrel::test {
namespace {

class RenderWorldTest : public RenderTest {};

// --- Render list order ------------------------------------------------------------

// Meshes that only carry sort keys; they are never drawn.
Ref<TMesh> Keyed(int order, float alpha_order) {
  Ref<TMesh> m = CreateMesh();
  m->order = order;
  m->alpha_order = alpha_order;
  return m;
}

std::vector<TMesh*> Drawn(TRenderList& list) {
  std::vector<TMesh*> out;
  for (TMesh* m : list) out.push_back(m);
  return out;
}

TEST_F(RenderWorldTest, RenderListOrdersForcedOpaqueBlendedNegative) {
  // A, B opaque; C blended at distance 10, D at 20; E order 5; F order -1.
  Ref<TMesh> a = Keyed(0, 0), b = Keyed(0, 0), c = Keyed(0, 100), d = Keyed(0, 400), e = Keyed(5, 0),
             f = Keyed(-1, 0);
  TRenderList list;
  for (TMesh* m : {a.get(), b.get(), c.get(), d.get(), e.get(), f.get()}) TGlobal::RenderListAdd(m, list);
  EXPECT_EQ(Drawn(list), (std::vector<TMesh*>{e, b, a, d, c, f}));
}

// The drawing order written as the insertion walk it is defined by: every
// newcomer is walked into place among the meshes already listed.
void WalkInsert(std::list<TMesh*>& l, TMesh* m) {
  if (m->order > 0) {
    auto it = l.begin();
    while (it != l.end() && (*it)->order > m->order) ++it;
    l.insert(it, m);
  } else if (m->order < 0) {
    auto it = l.end();
    while (it != l.begin() && (*std::prev(it))->order < m->order) --it;
    l.insert(it, m);
  } else if (m->alpha_order > 0) {
    // From the back, past negative orders and nearer blended meshes; a
    // forced-order mesh ends the walk (blended meshes never pass one).
    auto it = l.end();
    while (it != l.begin()) {
      TMesh* p = *std::prev(it);
      if (p->order > 0) break;
      if (p->order == 0 && (p->alpha_order >= m->alpha_order || p->alpha_order == 0)) break;
      --it;
    }
    l.insert(it, m);
  } else {
    auto it = l.begin();
    while (it != l.end() && (*it)->order > 0) ++it;
    l.insert(it, m);
  }
}

TEST_F(RenderWorldTest, RenderListMatchesTheInsertionWalkOnRandomWorlds) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> order(-3, 3), distance(0, 6), coin(0, 2);
  std::uniform_real_distribution<float> far_distance(0.5f, 5000.0f);
  for (int round = 0; round < 210; ++round) {
    std::vector<Ref<TMesh>> meshes;
    // Small lists, then a few long ones (long lists sort another way).
    const int n = round < 200 ? 1 + round % 40 : 250 + (round - 200) * 100;
    for (int i = 0; i < n; ++i) {
      // Mostly order 0, with ties in both order and distance; long lists
      // also get distances spread over every float exponent they can reach.
      const int o = coin(rng) == 0 ? order(rng) : 0;
      const float d = round % 2 == 0 ? static_cast<float>(distance(rng)) : far_distance(rng) * coin(rng);
      meshes.push_back(Keyed(o, d));
    }
    TRenderList list;
    std::list<TMesh*> walk;
    for (TMesh* m : meshes) {
      TGlobal::RenderListAdd(m, list);
      WalkInsert(walk, m);
    }
    ASSERT_EQ(Drawn(list), std::vector<TMesh*>(walk.begin(), walk.end())) << "round " << round;
    for (TMesh* m : meshes) FreeEntity(m);
  }
}

TEST_F(RenderWorldTest, BlendedMeshesNeverGoBeforeForcedOrders) {
  // A forced-order mesh that is itself blended and near (a sky around the
  // camera) stays ahead of every order-0 blended mesh, however far.
  Ref<TMesh> sky = Keyed(1, 0.5f), far = Keyed(0, 900), opaque = Keyed(0, 0);
  TRenderList list;
  for (TMesh* m : {sky.get(), far.get(), opaque.get()}) TGlobal::RenderListAdd(m, list);
  EXPECT_EQ(Drawn(list), (std::vector<TMesh*>{sky, opaque, far}));
}

// Forced orders switch the depth test off for the mesh, so order -1 draws over
// nearer meshes and order 1 leaves no depth behind for later ones.
TEST_F(RenderWorldTest, EntityOrderDrawsWithoutTheDepthTest) {
  struct Case {
    const char* name;
    int near_order, far_order;
    Rgba centre;
  };
  const Case cases[] = {
      {"both order 0: depth decides", 0, 0, kRed},
      {"far order -1: drawn last, on top", 0, -1, kGreen},
      {"far order 1: drawn first, covered", 0, 1, kRed},
      {"near order 1: writes no depth, far order 0 shows", 1, 0, kGreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<TCamera> cam = MakeCamera();
    Ref<TMesh> near_quad = MakeQuad();
    EntityColor(near_quad, 255, 0, 0);
    EntityFX(near_quad, 1);
    EntityOrder(near_quad, c.near_order);
    Ref<TMesh> far_quad = MakeQuad(-4, -4, 4, 4);
    PositionEntity(far_quad, 0, 0, 3);
    EntityColor(far_quad, 0, 255, 0);
    EntityFX(far_quad, 1);
    EntityOrder(far_quad, c.far_order);
    RenderWorld();
    EXPECT_TRUE(RegionNear(118, 86, 20, 20, c.centre));
    FreeEntity(near_quad);
    FreeEntity(far_quad);
    FreeEntity(cam);
  }
}

// --- Visibility, culling, fading ------------------------------------------------------

// Whether a mesh took part in the pass shows in `alpha_order`, which only
// listed meshes get (a blended one its squared distance); skipped meshes keep
// the old value.
TEST_F(RenderWorldTest, HiddenTransparentAndOutOfViewMeshesAreSkipped) {
  struct Case {
    const char* name;
    float x, y, z;
    bool hide_self, hide_parent;
    float alpha;
    bool listed;
  };
  const Case cases[] = {
      {"in view", 0, 0, 5, false, false, 0.5f, true},
      {"hidden", 0, 0, 5, true, false, 0.5f, false},
      {"parent hidden", 0, 0, 5, false, true, 0.5f, false},
      {"alpha 0", 0, 0, 5, false, false, 0.0f, false},
      {"far left", -60, 0, 5, false, false, 0.5f, false},
      {"above", 0, 40, 5, false, false, 0.5f, false},
      {"behind the camera", 0, 0, -20, false, false, 0.5f, false},
      {"beyond the far plane", 0, 0, 2000, false, false, 0.5f, false},
      {"straddling the left edge", -10.5f, 0, 5, false, false, 0.5f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<TCamera> cam = MakeCamera();  // at z = -5: distance to (x, y, z) squared below
    Ref<TPivot> parent = CreatePivot();
    Ref<TMesh> cube = CreateCube(parent);
    PositionEntity(cube, c.x, c.y, c.z);
    EntityAlpha(cube, c.alpha);
    if (c.hide_self) HideEntity(cube);
    if (c.hide_parent) HideEntity(parent);
    cube->alpha_order = -7;  // a value no pass writes
    RenderWorld();
    const float d2 = c.x * c.x + c.y * c.y + (c.z + 5) * (c.z + 5);
    if (c.listed) {
      EXPECT_NEAR(cube->alpha_order, d2, d2 * 1e-5f);
    } else {
      EXPECT_EQ(cube->alpha_order, -7);
    }
    FreeEntity(parent);
    FreeEntity(cam);
  }
}

TEST_F(RenderWorldTest, HiddenAndTransparentMeshesDrawNothing) {
  Ref<TCamera> cam = MakeCamera();
  Ref<TMesh> quad = MakeQuad();
  EntityFX(quad, 1);
  RenderWorld();
  EXPECT_TRUE(PixelNear(128, 96, kWhite));
  HideEntity(quad);
  RenderWorld();
  EXPECT_TRUE(PixelNear(128, 96, kBlack));
  ShowEntity(quad);
  EntityAlpha(quad, 0);
  RenderWorld();
  EXPECT_TRUE(PixelNear(128, 96, kBlack));
}

// The frustum test uses the middle of the geometry, not the entity origin.
TEST_F(RenderWorldTest, CullingFollowsTheGeometryNotTheOrigin) {
  Ref<TCamera> cam = MakeCamera();
  Ref<TMesh> quad = MakeQuad();
  PositionMesh(quad, 40, 0, 0);  // geometry 40 units right of the origin
  PositionEntity(quad, -40, 0, 0);  // ... and the entity 40 units left: the quad is in the middle
  EntityFX(quad, 1);
  RenderWorld();
  EXPECT_TRUE(PixelNear(128, 96, kWhite));
}

TEST_F(RenderWorldTest, EffectSixteenExemptsAMeshFromTheFrustumTest) {
  Ref<TCamera> cam = MakeCamera();
  Ref<TMesh> cube = CreateCube();
  PositionEntity(cube, -60, 0, 5);
  EntityAlpha(cube, 0.5f);
  cube->alpha_order = -7;
  RenderWorld();
  EXPECT_EQ(cube->alpha_order, -7);
  EntityFX(cube, 16);
  RenderWorld();
  EXPECT_GT(cube->alpha_order, 0);
}

TEST_F(RenderWorldTest, AutoFadeFadesWithDistance) {
  struct Case {
    float distance;
    float fade;
  };
  // EntityAutoFade(10, 20).
  // Opaque up to and at the near distance, gone from the far one on.
  const Case cases[] = {{5, 0}, {10, 0}, {15, 0.5f}, {17.5f, 0.75f}, {20, 1}, {25, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    Ref<TCamera> cam = CreateCamera();
    CameraClsColor(cam, 0, 0, 255);
    Ref<TMesh> quad = MakeQuad(-3, -3, 3, 3);
    PositionEntity(quad, 0, 0, c.distance);
    EntityColor(quad, 255, 0, 0);
    EntityFX(quad, 1);
    EntityAutoFade(quad, 10, 20);
    RenderWorld();
    EXPECT_NEAR(quad->fade_alpha, c.fade, 1e-5f);
    // Drawn alpha 1 - fade over the blue clear colour.
    const int red = static_cast<int>(std::lround(255 * (1 - c.fade)));
    EXPECT_TRUE(PixelNear(128, 96, {red, 0, 255 - red}, 2));
    FreeEntity(quad);
    FreeEntity(cam);
  }
}

TEST_F(RenderWorldTest, AutoFadeAtCoincidingDistancesAndForSkippedMeshes) {
  Ref<TCamera> cam = CreateCamera();
  Ref<TMesh> m = MakeQuad();
  PositionEntity(m, 0, 0, 10);
  EntityAutoFade(m, 10, 10);
  TGlobal::AutoFade(cam, m);
  EXPECT_EQ(m->fade_alpha, 1) << "exactly at near == far";
  m->fade_alpha = 0.3f;
  EntityAlpha(m, 0);
  RenderWorld();
  EXPECT_EQ(m->fade_alpha, 0.3f) << "an alpha 0 mesh is not faded";
}

// --- Fog -------------------------------------------------------------------------

TEST_F(RenderWorldTest, FogColoursFarMeshesExceptSurfacesWithEffect8) {
  Ref<TCamera> cam = MakeCamera();
  CameraFogMode(cam, 1);
  CameraFogRange(cam, 1, 10);
  CameraFogColor(cam, 0, 255, 0);
  CameraRange(cam, 1, 1000);
  // 55 units away, well past the fog's end: left half exempt, right half fogged.
  Ref<TMesh> wall = CreateMesh();
  Ref<TBrush> no_fog = CreateBrush(255, 0, 0);
  BrushFX(no_fog, 1 | 8);
  Ref<TBrush> fogged = CreateBrush(255, 0, 0);
  BrushFX(fogged, 1);
  AddQuad(wall, -40, 0, 0, 20, no_fog);
  AddQuad(wall, 0, 0, 40, 20, fogged);
  PositionEntity(wall, 0, 0, 50);
  // A second mesh drawn after it: fog must be back on.
  Ref<TMesh> floor = MakeQuad(-40, -20, 40, 0);
  PositionEntity(floor, 0, 0, 50);
  EntityColor(floor, 255, 0, 0);
  EntityFX(floor, 1);
  RenderWorld();
  // 128 / 55 pixels per unit at that distance.
  EXPECT_TRUE(RegionNear(128 - 30, 96 + 10, 10, 10, kRed));
  EXPECT_TRUE(RegionNear(128 + 20, 96 + 10, 10, 10, kGreen));
  EXPECT_TRUE(RegionNear(128 - 5, 96 - 20, 10, 10, kGreen));
  EXPECT_TRUE(glIsEnabled(GL_FOG));
  // A camera without fog draws the same wall unfogged.
  CameraFogMode(cam, 0);
  RenderWorld();
  EXPECT_TRUE(RegionNear(128 + 20, 96 + 10, 10, 10, kRed));
}

// --- Cameras ------------------------------------------------------------------------

TEST_F(RenderWorldTest, CamerasDrawIntoTheirOwnViewports) {
  Ref<TCamera> left = CreateCamera();
  CameraViewport(left, 0, 0, kWidth / 2, kHeight);
  CameraClsColor(left, 255, 0, 0);
  Ref<TCamera> right = CreateCamera();
  CameraViewport(right, kWidth / 2, 0, kWidth / 2, kHeight);
  CameraClsColor(right, 0, 0, 255);
  PositionEntity(left, 0, 0, -5);
  PositionEntity(right, 0, 0, -5);
  Ref<TMesh> quad = MakeQuad(-0.5f, -0.5f, 0.5f, 0.5f);
  EntityFX(quad, 1);
  RenderWorld();
  // Each half is a 128 x 192 view of its own; the quad is at each centre.
  EXPECT_TRUE(PixelNear(10, 96, kRed));
  EXPECT_TRUE(PixelNear(246, 96, kBlue));
  EXPECT_TRUE(PixelNear(64, 96, kWhite));
  EXPECT_TRUE(PixelNear(192, 96, kWhite));
}

TEST_F(RenderWorldTest, CameraOrderDecidesWhoDrawsLast) {
  Ref<TCamera> first = CreateCamera();
  CameraClsColor(first, 255, 0, 0);
  EntityOrder(first, 1);
  Ref<TCamera> second = CreateCamera();
  CameraClsColor(second, 0, 0, 255);
  RenderWorld();
  EXPECT_TRUE(PixelNear(128, 96, kBlue)) << "order 0 renders after order 1";
  EntityOrder(first, -1);
  RenderWorld();
  EXPECT_TRUE(PixelNear(128, 96, kRed)) << "order -1 renders after order 0";
  HideEntity(first);
  CameraClsColor(second, 0, 255, 0);
  RenderWorld();
  EXPECT_TRUE(PixelNear(128, 96, kGreen)) << "a hidden camera renders nothing";
  HideEntity(second);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  RenderWorld();
  EXPECT_TRUE(PixelNear(128, 96, kBlack));
}

TEST_F(RenderWorldTest, ClearModesKeepWhatEarlierCamerasDrew) {
  // First camera: red clear, a near white quad. Second camera (drawn after):
  // a far green quad, clearing as the case says.
  struct Case {
    const char* name;
    int cls_color, cls_z;
    Rgba centre, corner;
  };
  const Case cases[] = {
      {"clear both", 1, 1, kGreen, kBlack},
      {"clear nothing: depth hides the far quad", 0, 0, kWhite, kRed},
      {"clear depth only: far quad over", 0, 1, kGreen, kRed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<TCamera> first = MakeCamera();
    EntityOrder(first, 1);
    CameraClsColor(first, 255, 0, 0);
    Ref<TCamera> second = MakeCamera();
    CameraClsMode(second, c.cls_color, c.cls_z);
    Ref<TMesh> near_quad = MakeQuad();
    EntityFX(near_quad, 1);
    Ref<TMesh> far_quad = MakeQuad(-2, -2, 2, 2);
    PositionEntity(far_quad, 0, 0, 4);
    EntityColor(far_quad, 0, 255, 0);
    EntityFX(far_quad, 1);
    // The first camera sees only the near quad, the second only the far one.
    HideEntity(far_quad);
    TGlobal::RenderCamera(first);
    ShowEntity(far_quad);
    HideEntity(near_quad);
    TGlobal::RenderCamera(second);
    EXPECT_TRUE(PixelNear(128, 96, c.centre));
    EXPECT_TRUE(PixelNear(5, 5, c.corner));
    FreeEntity(near_quad);
    FreeEntity(far_quad);
    FreeEntity(first);
    FreeEntity(second);
  }
}

// --- Anti-aliasing --------------------------------------------------------------------

int CountIntermediate(const std::vector<std::uint8_t>& px) {
  int n = 0;
  for (std::size_t i = 0; i < px.size(); i += 4)
    if (px[i] > 20 && px[i] < 235) ++n;
  return n;
}

TEST_F(RenderWorldTest, AntiAliasSoftensEdgesAndResetsThePass) {
  ASSERT_GT(DisplayBuffers().accum_red, 0) << "the test display has no accumulation buffer";
  Ref<TCamera> cam = MakeCamera();
  Ref<TMesh> quad = MakeQuad(-2, -2, 2, 2);
  RotateEntity(quad, 0, 0, 30);  // slanted edges
  EntityFX(quad, 1);

  RenderWorld();
  const int hard = CountIntermediate(ReadPixels(0, 0, kWidth, kHeight));
  EXPECT_EQ(hard, 0) << "without anti-aliasing every pixel is quad or background";

  AntiAlias(4);
  RenderWorld();
  const int soft = CountIntermediate(ReadPixels(0, 0, kWidth, kHeight));
  // Four edges about 100 pixels long: Mesa gives about 260 partly covered
  // pixels with four passes.
  EXPECT_GT(soft, 150) << SaveFrame("aa");
  EXPECT_EQ(TGlobal::aa_pass, 0);
  EXPECT_TRUE(PixelNear(128, 96, kWhite, 1)) << "inside stays solid";
  EXPECT_TRUE(PixelNear(5, 5, kBlack, 1)) << "outside stays clear";
}

TEST_F(RenderWorldTest, AntiAliasKeepsEveryCamerasViewport) {
  ASSERT_GT(DisplayBuffers().accum_red, 0) << "the test display has no accumulation buffer";
  Ref<TCamera> left = CreateCamera();
  CameraViewport(left, 0, 0, kWidth / 2, kHeight);
  CameraClsColor(left, 255, 0, 0);
  Ref<TCamera> right = CreateCamera();
  CameraViewport(right, kWidth / 2, 0, kWidth / 2, kHeight);
  CameraClsColor(right, 0, 0, 255);
  AntiAlias(2);
  RenderWorld();
  EXPECT_TRUE(PixelNear(64, 96, kRed, 2));
  EXPECT_TRUE(PixelNear(192, 96, kBlue, 2));
}

}  // namespace
}  // namespace kestrel::test
