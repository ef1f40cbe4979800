/*
 * Checks cameras against a live OpenGL context, comparing both the GL state and the values kept in
 * the camera. Update is the centre of it: it sets viewport, scissor, clearing, fog and matrices,
 * and records the matrices, viewport and frustum planes in the camera. The visibility and
 * projection queries work from those records, so the cases call Update before asking, and a later
 * move of the camera shows only after the next Update. The remaining cases follow cameras through
 * copying, freeing and re-ordering, where cam_list and entity_list must both stay consistent.
 */
#include "entity/camera.h"

#include "platform/gl.h"
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/graphics_fixture.h"

namespace kestrel {
namespace {

using test::GraphicsTest;

// Most cases run on an 800 x 600 display: aspect 4:3, so with zoom 1 and near
// 1 the near-plane window is x -1..1, y -0.75..0.75.
class CameraTest : public GraphicsTest {
 protected:
  // A fatal failure in the base SetUp returns only from that function, so it is checked here
  // before a display is opened.
  void SetUp() override {
    GraphicsTest::SetUp();
    if (HasFatalFailure()) return;
    Graphics3D(800, 600, 0, 2, 60, -1);
  }

  // Copies the camera list into a vector, so that its whole order can be compared in one
  // expectation.
  static std::vector<TEntity*> CamList() {
    std::vector<TEntity*> v;
    for (TEntity* e : TCamera::cam_list) v.push_back(e);
    return v;
  }
};

// The default range of a new camera, used for the expected matrices wherever a case does not call
// CameraRange.
constexpr double kNear = 1, kFar = 1000;

TEST_F(CameraTest, CreateCameraCoversTheDisplayAndRegisters) {
  Ref<TCamera> cam = CreateCamera();
  EXPECT_EQ(cam->vx, 0);
  EXPECT_EQ(cam->vy, 0);
  // Without a CameraViewport call the viewport is the display size at the time of creation.
  EXPECT_EQ(cam->vwidth, 800);
  EXPECT_EQ(cam->vheight, 600);
  EXPECT_EQ(EntityClass(cam), "Camera");
  EXPECT_EQ(TCamera::cam_list.Count(), 1);
  EXPECT_EQ(TCamera::cam_list.First(), cam.get());
  EXPECT_TRUE(TEntity::entity_list.Contains(cam));
  // Defaults of a new camera.
  EXPECT_EQ(cam->cls_color, 1);
  EXPECT_EQ(cam->cls_zbuffer, 1);
  EXPECT_EQ(cam->range_near, 1.0f);
  EXPECT_EQ(cam->range_far, 1000.0f);
  EXPECT_EQ(cam->zoom, 1.0f);
  EXPECT_EQ(cam->proj_mode, 1);
  EXPECT_EQ(cam->fog_mode, 0);
}

TEST_F(CameraTest, CameraUnderAParentFollowsIt) {
  Ref<TPivot> rig = CreatePivot();
  PositionEntity(rig, 1, 2, 3);
  Ref<TCamera> cam = CreateCamera(rig);
  EXPECT_EQ(cam->GetParent(), rig.get());
  // The camera has no offset of its own, so its global z is that of the parent.
  EXPECT_FLOAT_EQ(EntityZ(cam, 1), 3.0f);
}

// OpenGL counts y from the bottom, so the stored vy is display height - viewport height - y. For y
// 0 and height 300 that is 600 - 300 - 0 = 300.
TEST_F(CameraTest, ViewportYIsCountedFromTheTop) {
  Ref<TCamera> cam = CreateCamera();
  CameraViewport(cam, 0, 0, 400, 300);
  EXPECT_EQ(cam->vy, 300);  // top-left quarter in window terms
  CameraViewport(cam, 100, 50, 200, 100);
  EXPECT_EQ(cam->vx, 100);
  EXPECT_EQ(cam->vy, 600 - 100 - 50);
  EXPECT_EQ(cam->vwidth, 200);
  EXPECT_EQ(cam->vheight, 100);
}

TEST_F(CameraTest, SettersStoreColoursOver255) {
  Ref<TCamera> cam = CreateCamera();
  CameraClsColor(cam, 255, 51, 0);
  // Components are divided by 255: 51 gives 0.2, and a fractional 127.5 gives 0.5.
  EXPECT_FLOAT_EQ(cam->cls_r, 1.0f);
  EXPECT_FLOAT_EQ(cam->cls_g, 0.2f);
  EXPECT_FLOAT_EQ(cam->cls_b, 0.0f);
  CameraFogColor(cam, 0, 127.5f, 255);
  EXPECT_FLOAT_EQ(cam->fog_r, 0.0f);
  EXPECT_FLOAT_EQ(cam->fog_g, 0.5f);
  EXPECT_FLOAT_EQ(cam->fog_b, 1.0f);
  CameraClsMode(cam, 0, 1);
  CameraRange(cam, 0.5f, 250);
  CameraZoom(cam, 2);
  CameraProjMode(cam, 2);
  CameraFogMode(cam, 1);
  CameraFogRange(cam, 10, 100);
  EXPECT_EQ(cam->cls_color, 0);
  EXPECT_EQ(cam->cls_zbuffer, 1);
  EXPECT_EQ(cam->range_near, 0.5f);
  EXPECT_EQ(cam->range_far, 250.0f);
  EXPECT_EQ(cam->zoom, 2.0f);
  EXPECT_EQ(cam->proj_mode, 2);
  EXPECT_EQ(cam->fog_mode, 1);
  EXPECT_EQ(cam->fog_range_near, 10.0f);
  EXPECT_EQ(cam->fog_range_far, 100.0f);
}

// --- Update: viewport, clearing, fog ----------------------------------------------

TEST_F(CameraTest, UpdateSetsViewportAndScissorAndRecordsThem) {
  Ref<TCamera> cam = CreateCamera();
  // In window terms y becomes 600 - 300 - 50 = 250, the value expected in GL and in the camera's
  // record.
  CameraViewport(cam, 100, 50, 400, 300);
  cam->Update();
  GLint box[4] = {};
  glGetIntegerv(GL_VIEWPORT, box);
  EXPECT_EQ(std::vector<int>(box, box + 4), (std::vector<int>{100, 250, 400, 300}));
  glGetIntegerv(GL_SCISSOR_BOX, box);
  EXPECT_EQ(std::vector<int>(box, box + 4), (std::vector<int>{100, 250, 400, 300}));
  EXPECT_EQ(std::vector<int>(cam->viewport, cam->viewport + 4),
            (std::vector<int>{100, 250, 400, 300}));
  // Setting up the projection needs the projection matrix mode; Update has to leave modelview
  // current for the code that follows it.
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The first two fields are the arguments of CameraClsMode, the last two what must have been
// cleared afterwards.
struct ClearCase {
  int color, zbuffer;
  bool colour_cleared, depth_cleared;
};

// Each case starts from a red buffer with depth 0.5 and depth writes off (as a
// blended surface leaves them), and clears a quarter viewport in blue.
TEST_F(CameraTest, ClearModesClearOnlyWhatTheyNameInsideTheViewport) {
  for (const ClearCase c : {ClearCase{1, 1, true, true}, ClearCase{1, 0, true, false},
                            ClearCase{0, 1, false, true}, ClearCase{0, 0, false, false}}) {
    SCOPED_TRACE("CameraClsMode(" + std::to_string(c.color) + ", " + std::to_string(c.zbuffer) + ")");
    // glClear obeys both the scissor box and the depth mask, so the box is switched off and depth
    // writes on. Otherwise the starting red and 0.5 would not reach the whole buffer.
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClearColor(1, 0, 0, 1);
    glClearDepth(0.5);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Back to the usual clear depth, so that a depth of 1 tells the camera's clear apart from the
    // 0.5 laid down above.
    glClearDepth(1.0);
    glEnable(GL_SCISSOR_TEST);
    glDepthMask(GL_FALSE);

    Ref<TCamera> cam = CreateCamera();
    CameraViewport(cam, 0, 0, 400, 300);  // top-left quarter: window x 0..399, y 300..599
    CameraClsColor(cam, 0, 0, 255);
    CameraClsMode(cam, c.color, c.zbuffer);
    cam->Update();

    const test::Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    EXPECT_TRUE(PixelNear(200, 450, c.colour_cleared ? blue : red, 0));
    EXPECT_TRUE(PixelNear(600, 150, red, 0));  // outside the viewport
    float depth_in = 0, depth_out = 0;
    // One point inside the viewport and one outside, at the same positions as the colour checks,
    // show that the scissor box limits the depth clear too.
    glReadPixels(200, 450, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth_in);
    glReadPixels(600, 150, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth_out);
    EXPECT_NEAR(depth_in, c.depth_cleared ? 1.0f : 0.5f, 1e-3);
    EXPECT_NEAR(depth_out, 0.5f, 1e-3);
    // Clearing depth requires depth writes, so Update turns them on in that case. When depth is
    // not cleared, the mask stays off as the case set it.
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, c.depth_cleared ? GL_TRUE : GL_FALSE);
    FreeEntity(cam);
  }
}

TEST_F(CameraTest, LinearFogIsSetPerCameraAndOffWithMode0) {
  Ref<TCamera> fogged = CreateCamera();
  CameraFogMode(fogged, 1);
  CameraFogRange(fogged, 10, 100);
  CameraFogColor(fogged, 255, 0, 51);
  // Left at the default fog mode 0. Updating it between the two updates of the fogged camera shows
  // that fog is switched each time and does not leak from one camera to the next.
  Ref<TCamera> clear = CreateCamera();

  fogged->Update();
  EXPECT_EQ(glIsEnabled(GL_FOG), GL_TRUE);
  GLint mode = 0;
  glGetIntegerv(GL_FOG_MODE, &mode);
  EXPECT_EQ(mode, GL_LINEAR);
  GLfloat v = 0;
  glGetFloatv(GL_FOG_START, &v);
  EXPECT_FLOAT_EQ(v, 10);
  glGetFloatv(GL_FOG_END, &v);
  EXPECT_FLOAT_EQ(v, 100);
  GLfloat color[4] = {};
  glGetFloatv(GL_FOG_COLOR, color);
  EXPECT_FLOAT_EQ(color[0], 1.0f);
  EXPECT_FLOAT_EQ(color[1], 0.0f);
  EXPECT_NEAR(color[2], 0.2f, 1e-6);

  clear->Update();
  EXPECT_EQ(glIsEnabled(GL_FOG), GL_FALSE);
  fogged->Update();
  EXPECT_EQ(glIsEnabled(GL_FOG), GL_TRUE);
}

// --- Update: projection ---------------------------------------------------------

// glFrustum and glOrtho written out (column-major, as OpenGL reports them).
std::vector<double> Frustum(double l, double r, double b, double t, double n, double f) {
  // Each run of four values is one column. Elements 8 and 9 are zero for a centred window and
  // carry its sideways shift otherwise; the -1 in element 11 makes w the distance ahead of the
  // eye.
  return {2 * n / (r - l), 0, 0, 0, 0, 2 * n / (t - b), 0, 0, (r + l) / (r - l), (t + b) / (t - b),
          -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0};
}
std::vector<double> Ortho(double l, double r, double b, double t, double n, double f) {
  // Here w stays 1, so size does not change with depth, and an off-centre window shows up in the
  // last column instead.
  return {2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, -2 / (f - n), 0,
          -(r + l) / (r - l), -(t + b) / (t - b), -(f + n) / (f - n), 1};
}

// The pointer must lead to 16 doubles. Elements are checked one by one so that a failure names the
// one that differs.
void ExpectMatrixNear(const double* got, const std::vector<double>& want, double tol) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], tol) << "element " << i;
}

std::vector<double> GLProjection() {
  std::vector<double> m(16);
  glGetDoublev(GL_PROJECTION_MATRIX, m.data());
  return m;
}

struct ProjectionCase {
  const char* name;
  int proj_mode;
  float zoom;
  std::vector<double> want;
};

TEST_F(CameraTest, ProjectionFollowsModeZoomAndAspect) {
  // The near window is near / zoom to each side, and that divided by the aspect up and down: zoom
  // 2 gives 0.5 and 0.5 * 0.75 = 0.375. Modes other than 1 and 2 load the identity.
  const std::vector<ProjectionCase> cases = {
      // zoom 1: 90 degrees across, near window -1..1 by -0.75..0.75
      {"perspective", 1, 1, Frustum(-1, 1, -0.75, 0.75, kNear, kFar)},
      // zoom 2 halves the window
      {"zoom 2", 1, 2, Frustum(-0.5, 0.5, -0.375, 0.375, kNear, kFar)},
      // orthographic: as wide as the perspective near window at every depth
      {"orthographic", 2, 1, Ortho(-1, 1, -0.75, 0.75, kNear, kFar)},
      {"none", 0, 1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"mode 3", 3, 1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
  };
  for (const ProjectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<TCamera> cam = CreateCamera();
    CameraProjMode(cam, c.proj_mode);
    CameraZoom(cam, c.zoom);
    cam->Update();
    // The camera's record and the matrix in GL are compared separately, since later queries use
    // the record while drawing uses GL.
    ExpectMatrixNear(cam->proj_mat, c.want, 1e-5);
    ExpectMatrixNear(GLProjection().data(), c.want, 1e-5);
    FreeEntity(cam);
  }
}

TEST_F(CameraTest, ViewportAspectShapesTheVerticalFieldOnly) {
  Ref<TCamera> cam = CreateCamera();
  CameraViewport(cam, 0, 0, 300, 600);  // tall: aspect 0.5
  CameraRange(cam, 2, 50);
  cam->Update();
  // Horizontal half-width at near 2 stays 2 (90 degrees); vertical is 4.
  ExpectMatrixNear(cam->proj_mat, Frustum(-2, 2, -4, 4, 2, 50), 1e-5);
}

TEST_F(CameraTest, AntiAliasJitterShiftsTheProjectionByAFractionOfAPixel) {
  Ref<TCamera> cam = CreateCamera();
  // Turns on a jitter table for four passes; aa_pass then picks the entry that Update applies.
  AntiAlias(4);
  TGlobal::aa_pass = 1;  // (0.125, 0.75)
  cam->Update();
  // A pixel is 2/800 wide and 1.5/600 high on the near plane.
  const double dx = -(0.125 * 2.0 / 800.0);
  const double dy = -(0.75 * 1.5 / 600.0);
  // The shift is dx = -0.0003125 and dy = -0.001875 with the window size unchanged, so only
  // elements 8 and 9 differ from the plain matrix. The tolerance has to stay well below these
  // values, or a missing jitter would pass.
  ExpectMatrixNear(cam->proj_mat, Frustum(-1 + dx, 1 + dx, -0.75 + dy, 0.75 + dy, kNear, kFar), 1e-6);

  AntiAlias(0);  // off: the table is kept but not used
  cam->Update();
  ExpectMatrixNear(cam->proj_mat, Frustum(-1, 1, -0.75, 0.75, kNear, kFar), 1e-6);
}

TEST_F(CameraTest, AccFrustumMovesTheEyeForDepthOfField) {
  Ref<TCamera> cam = CreateCamera();
  cam->Update();  // viewport in place
  // eye 0.5 right, focus 10: the window shifts by -0.5 * near / focus.
  cam->accFrustum(-1, 1, -0.75, 0.75, 1, 1000, 0, 0, 0.5f, 0, 10);
  // The shift is -0.5 * 1 / 10 = -0.05, which turns -1..1 into -1.05..0.95 and keeps things at the
  // focus distance in place.
  ExpectMatrixNear(GLProjection().data(), Frustum(-1.05, 0.95, -0.75, 0.75, 1, 1000), 1e-6);
  std::vector<double> mv(16);
  glGetDoublev(GL_MODELVIEW_MATRIX, mv.data());
  // Element 12 is the x translation: moving the eye right moves the scene left by the same amount.
  EXPECT_NEAR(mv[12], -0.5, 1e-6);
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
}

TEST_F(CameraTest, EmptyViewportKeepsAFiniteProjection) {
  Ref<TCamera> cam = CreateCamera();
  // With no width and no height the aspect would be 0 / 0, and a NaN from it would spread into the
  // matrix and the planes. Both must stay finite.
  CameraViewport(cam, 0, 0, 0, 0);
  cam->Update();
  for (double v : cam->proj_mat) EXPECT_TRUE(std::isfinite(v));
  for (const auto& plane : cam->frustum)
    for (float v : plane) EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(CameraTest, ViewMatrixIsTheInverseOfTheCameraTransform) {
  Ref<TCamera> cam = CreateCamera();
  PositionEntity(cam, 3, -2, -10);
  TurnEntity(cam, 0, 90, 0);  // looking towards -x
  cam->Update();
  // A world point one unit ahead of the camera lands on the eye's -z axis.
  const double p[4] = {3 - 1, -2, 10, 1};  // command (2, -2, -10): internal z negated
  double eye[4] = {};
  for (int r = 0; r < 4; ++r) {
    // The matrix is stored by columns, so row r of column k is at k * 4 + r.
    for (int k = 0; k < 4; ++k) eye[r] += cam->mod_mat[k * 4 + r] * p[k];
  }
  EXPECT_NEAR(eye[0], 0, 1e-5);
  EXPECT_NEAR(eye[1], 0, 1e-5);
  EXPECT_NEAR(eye[2], -1, 1e-5);
  std::vector<double> mv(16);
  glGetDoublev(GL_MODELVIEW_MATRIX, mv.data());
  // Zero tolerance: the record must hold exactly the modelview matrix that GL has.
  ExpectMatrixNear(cam->mod_mat, mv, 0);
}

// --- Frustum -------------------------------------------------------------------

TEST_F(CameraTest, FrustumPlanesOfACameraAtTheOrigin) {
  Ref<TCamera> cam = CreateCamera();
  cam->Update();
  // Inward unit normals in the internal frame (the camera looks down -z):
  // the side planes pass through the eye at 45 degrees (x) and at
  // atan(0.75) (y); near at z = -1, far at z = -1000.
  const float s = std::sqrt(0.5f);
  // A plane (a, b, c, d) gives the signed distance a*x + b*y + c*z + d, positive inside. For the
  // bottom plane the half-height is 0.75 at depth 1, so the normal is (0, 1, -0.75) divided by its
  // length 1.25, which is (0, 0.8, -0.6).
  const float want[6][4] = {
      {-s, 0, -s, 0},       // right
      {s, 0, -s, 0},        // left
      {0, 0.8f, -0.6f, 0},  // bottom
      {0, -0.8f, -0.6f, 0}, // top
      {0, 0, 1, 1000},      // far
      {0, 0, -1, -1},       // near
  };
  for (int p = 0; p < 6; ++p) {
    for (int k = 0; k < 4; ++k) {
      // The far plane's distance is derived from a matrix spanning 1 to 1000 and loses digits, so
      // that one component gets a wider tolerance.
      EXPECT_NEAR(cam->frustum[p][k], want[p][k], k == 3 && p == 4 ? 1e-2 : 1e-5)
          << "plane " << p << " component " << k;
    }
  }
}

struct InFrustumCase {
  const char* name;
  float x, y, z, radius;
  float want;  // 0 outside, else near distance + radius
};

TEST_F(CameraTest, EntityInFrustumTestsTheBoundingSphereAgainstEveryPlane) {
  Ref<TCamera> cam = CreateCamera();
  cam->Update();
  const float far_tol = 0.05f;  // the far plane goes through float precision at 1000
  // A point 10 ahead is 9 past the near plane. At x 20 it lies 10 * sqrt(0.5), about 7.07, outside
  // the right plane, so radius 8 reaches in and gives 9 + 8 = 17. At y -10 it is 2 outside the
  // bottom plane, so radius 3 is enough. A distance plus radius of exactly 0 counts as outside.
  const std::vector<InFrustumCase> cases = {
      {"ahead", 0, 0, 10, 0, 9},
      {"behind", 0, 0, -10, 0, 0},
      {"straddling the near plane", 0, 0, 0.5f, 1, 0.5f},
      {"just inside the near plane", 0, 0, 2, 0, 1},
      {"right of the view", 20, 0, 10, 0, 0},
      {"right of the view, sphere reaching in", 20, 0, 10, 8, 17},
      {"above the view", 0, 10, 10, 0, 0},
      {"below the view", 0, -10, 10, 0, 0},
      {"below the view, sphere reaching in", 0, -10, 10, 3, 12},
      {"beyond far", 0, 0, 1001, 0, 0},
      {"beyond far, sphere reaching in", 0, 0, 1001, 2, 1002},
      {"touching the left plane from outside", -10, 0, 10, 0, 0},
  };
  for (const InFrustumCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<TPivot> p = CreatePivot();
    PositionEntity(p, c.x, c.y, c.z);
    MeshCullRadius(p, c.radius);  // stored negative; the test uses its size
    const float got = cam->EntityInFrustum(p);
    if (c.want == 0) {
      // Outside is reported as exactly 0, not as a small or negative distance.
      EXPECT_EQ(got, 0.0f);
    } else {
      EXPECT_NEAR(got, c.want, c.want > 900 ? far_tol : 1e-4);
    }
    // A pivot has no mesh bounds to refresh, so both calls must return the same value.
    EXPECT_EQ(cam->EntityInView(p), got);
    FreeEntity(p);
  }
}

struct MeshFrustumCase {
  const char* name;
  float x, y, z;          // entity position
  float sx, sy, sz;       // entity scale
  float yaw;              // entity turn
  float mz;               // geometry moved along z (PositionMesh)
  float want;
};

// A cube spans -1..1, so its sphere has radius sqrt(3) around the middle of
// its box: the geometry's centre, not the entity's origin.
TEST_F(CameraTest, MeshSphereSitsOnItsBoxAndGrowsWithItsLargestScale) {
  Ref<TCamera> cam = CreateCamera();
  cam->Update();
  const float r = std::sqrt(3.0f);
  // The radius grows with the largest absolute scale factor, while the centre moves with the full
  // transform. Scaling z by 2 takes geometry at 10 to 20 ahead, hence 19 + 2r. Two units behind
  // the eye the near distance is -3: radius 1.73 does not reach the plane, but three times that
  // gives about 2.2, and a scale of -3 counts like 3.
  const std::vector<MeshFrustumCase> cases = {
      {"cube ahead", 0, 0, 10, 1, 1, 1, 0, 0, 9 + r},
      {"cube behind", 0, 0, -10, 1, 1, 1, 0, 0, 0},
      // Entity at the eye, geometry 20 ahead: the box centre counts.
      {"geometry moved ahead", 0, 0, 0, 1, 1, 1, 0, 20, 19 + r},
      {"geometry ahead, entity turned round", 0, 0, 0, 1, 1, 1, 180, 20, 0},
      {"geometry ahead of a scaled entity", 0, 0, 0, 1, 1, 2, 0, 10, 19 + 2 * r},
      // 2 behind the eye: outside with the plain radius, inside when tripled.
      {"behind, plain", 0, 0, -2, 1, 1, 1, 0, 0, 0},
      {"behind, tall", 0, 0, -2, 1, 3, 1, 0, 0, -3 + 3 * r},
      {"behind, mirrored tall", 0, 0, -2, 1, -3, 1, 0, 0, -3 + 3 * r},
  };
  for (const MeshFrustumCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<TMesh> m = CreateCube();
    // Moves the vertices and not the entity, so the box centre and the entity origin come apart.
    if (c.mz != 0) PositionMesh(m, 0, 0, c.mz);
    PositionEntity(m, c.x, c.y, c.z);
    ScaleEntity(m, c.sx, c.sy, c.sz);
    TurnEntity(m, 0, c.yaw, 0);
    // EntityInFrustum uses the stored box without recomputing it, so the bounds have to be brought
    // up to date after PositionMesh.
    m->GetBounds();
    const float got = cam->EntityInFrustum(m);
    if (c.want == 0) {
      EXPECT_EQ(got, 0.0f);
    } else {
      EXPECT_NEAR(got, c.want, 1e-4);
    }
    FreeEntity(m);
  }
}

TEST_F(CameraTest, EntityInViewRefreshesTheMeshBoundsFirst) {
  Ref<TCamera> cam = CreateCamera();
  cam->Update();
  Ref<TMesh> m = CreateCube();
  m->GetBounds();
  PositionMesh(m, 0, 0, -20);  // geometry now behind the eye
  // The old box is centred on the eye, 1 behind the near plane, and its radius of about 1.73 still
  // reaches in. The moved geometry is 21 behind that plane and cannot.
  EXPECT_GT(cam->EntityInFrustum(m), 0.0f);  // still the old box
  EXPECT_EQ(cam->EntityInView(m), 0.0f);
  EXPECT_EQ(cam->EntityInFrustum(m), 0.0f);  // refreshed for good
}

TEST_F(CameraTest, FrustumTestLeavesTheTFormResultsAlone) {
  Ref<TCamera> cam = CreateCamera();
  cam->Update();
  Ref<TMesh> m = CreateCube();
  PositionEntity(m, 5, 6, 7);
  // With null for both spaces the point passes through unchanged and fills the shared TFormed
  // results. A visibility query must not overwrite them, as a caller may still be about to read
  // them.
  TFormPoint(1, 2, 3, nullptr, nullptr);
  cam->EntityInView(m);
  EXPECT_EQ(TFormedX(), 1.0f);
  EXPECT_EQ(TFormedY(), 2.0f);
  EXPECT_EQ(TFormedZ(), 3.0f);
}

TEST_F(CameraTest, FrustumFollowsTheCameraTransform) {
  Ref<TCamera> cam = CreateCamera();
  PositionEntity(cam, 0, 0, -10);
  TurnEntity(cam, 0, 90, 0);  // now looking towards -x from (0, 0, -10)
  cam->Update();
  Ref<TPivot> left = CreatePivot();
  PositionEntity(left, -20, 0, -10);
  Ref<TPivot> ahead_of_old_view = CreatePivot();
  PositionEntity(ahead_of_old_view, 0, 0, 10);
  // After the turn this pivot is 20 straight ahead, 19 past the near plane, while the other one is
  // now off to the side.
  EXPECT_NEAR(cam->EntityInFrustum(left), 19, 1e-4);
  EXPECT_EQ(cam->EntityInFrustum(ahead_of_old_view), 0.0f);
  // The records are of the last render: moving the camera changes nothing yet.
  PositionEntity(cam, 0, 0, 0);
  EXPECT_NEAR(cam->EntityInFrustum(left), 19, 1e-4);
}

TEST_F(CameraTest, EntityInViewCommandTruncatesAndTakesTheCameraSecond) {
  Ref<TCamera> cam = CreateCamera();
  cam->Update();
  Ref<TPivot> one = CreatePivot();
  PositionEntity(one, 0, 0, 2);  // 1.0 from the near plane
  Ref<TPivot> half = CreatePivot();
  PositionEntity(half, 0, 0, 0.5f);
  MeshCullRadius(half, 1);  // 0.5
  Ref<TPivot> far_in = CreatePivot();
  PositionEntity(far_in, 0, 0, 10.75f);  // 9.75
  EXPECT_EQ(EntityInView(one, cam), 1);
  // The command truncates towards zero, so an entity in view with a value below 1 comes back as 0.
  // The next check shows that the method itself still returns a positive value.
  EXPECT_EQ(EntityInView(half, cam), 0);
  EXPECT_GT(cam->EntityInView(half), 0.0f);
  EXPECT_EQ(EntityInView(far_in, cam), 9);
}

// --- CameraProject ---------------------------------------------------------------

struct ProjectCase {
  // The point is in world coordinates; px and py are pixels and pz is the window depth, 0 at the
  // near plane and 1 at the far plane.
  const char* name;
  float x, y, z;
  float px, py, pz;
};

TEST_F(CameraTest, CameraProjectGivesPixelsFromTheViewportTopLeft) {
  Ref<TCamera> cam = CreateCamera();
  cam->Update();
  // Window depth of a point d ahead: f / (f - n) * (1 - n / d).
  auto depth = [](double d) { return static_cast<float>(kFar / (kFar - kNear) * (1 - kNear / d)); };
  // At depth 10 the view reaches 10 to each side and 7.5 up and down. So x 5 is half way from 400
  // to 800, and y 3 is 0.4 of the half-height: 300 - 0.4 * 300 = 180.
  const std::vector<ProjectCase> cases = {
      {"centre", 0, 0, 10, 400, 300, depth(10)},
      {"half way right", 5, 0, 10, 600, 300, depth(10)},
      {"up is towards the top", 0, 3, 10, 400, 180, depth(10)},
      {"top-right corner of the near window", 1, 0.75f, 1, 800, 0, 0},
      {"bottom-left at the far plane", -1000, -750, 1000, 0, 600, 1},
  };
  for (const ProjectCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CameraProject(cam, c.x, c.y, c.z), 0);
    EXPECT_NEAR(ProjectedX(), c.px, 1e-2);
    EXPECT_NEAR(ProjectedY(), c.py, 1e-2);
    EXPECT_NEAR(ProjectedZ(), c.pz, 1e-4);
  }
}

TEST_F(CameraTest, CameraProjectInASmallViewportIsRelativeToIt) {
  Ref<TCamera> cam = CreateCamera();
  CameraViewport(cam, 100, 50, 400, 300);
  PositionEntity(cam, 10, 20, 30);
  cam->Update();
  // The result is the middle of the 400 x 300 viewport, without its offset of 100 and 50 in the
  // window.
  CameraProject(cam, 10, 20, 40);  // straight ahead
  EXPECT_NEAR(ProjectedX(), 200, 1e-2);
  EXPECT_NEAR(ProjectedY(), 150, 1e-2);
  CameraProject(cam, 15, 20, 40);  // half the half-width to the right
  EXPECT_NEAR(ProjectedX(), 300, 1e-2);
}

TEST_F(CameraTest, CameraProjectOfAPointInTheEyePlaneGivesZeros) {
  Ref<TCamera> cam = CreateCamera();
  cam->Update();
  // A normal projection first leaves non-zero results behind, so the zeros below prove that the
  // failing call resets them instead of keeping old values.
  CameraProject(cam, 0, 0, 10);
  ASSERT_NE(ProjectedX(), 0.0f);
  CameraProject(cam, 5, 0, 0);  // w = 0: no window position
  EXPECT_EQ(ProjectedX(), 0.0f);
  EXPECT_EQ(ProjectedY(), 0.0f);
  EXPECT_EQ(ProjectedZ(), 0.0f);
}

// --- Copy, free, order --------------------------------------------------------------

TEST_F(CameraTest, CopyKeepsSettingsAndRegistersButNotTheRecords) {
  Ref<TCamera> cam = CreateCamera();
  // The settings that follow mostly differ from the defaults, so a field the copy leaves out shows
  // up as a default value.
  CameraViewport(cam, 10, 20, 300, 200);
  CameraClsColor(cam, 255, 0, 0);
  CameraClsMode(cam, 0, 1);
  CameraRange(cam, 2, 300);
  CameraZoom(cam, 1.5f);
  CameraProjMode(cam, 2);
  CameraFogMode(cam, 1);
  CameraFogColor(cam, 0, 255, 0);
  CameraFogRange(cam, 5, 50);
  PositionEntity(cam, 1, 2, 3);
  cam->Update();

  Ref<TEntity> e = CopyEntity(cam);
  auto* copy = dynamic_cast<TCamera*>(e.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(EntityClass(copy), "Camera");
  EXPECT_EQ(copy->vx, 10);
  // vy is already counted from the bottom, here 600 - 200 - 20 = 380. Copying through
  // CameraViewport would flip it a second time and give 20.
  EXPECT_EQ(copy->vy, cam->vy);
  EXPECT_EQ(copy->vwidth, 300);
  EXPECT_EQ(copy->vheight, 200);
  EXPECT_EQ(copy->cls_r, 1.0f);
  EXPECT_EQ(copy->cls_color, 0);
  EXPECT_EQ(copy->cls_zbuffer, 1);
  EXPECT_EQ(copy->range_near, 2.0f);
  EXPECT_EQ(copy->range_far, 300.0f);
  EXPECT_EQ(copy->zoom, 1.5f);
  EXPECT_EQ(copy->proj_mode, 2);
  EXPECT_EQ(copy->fog_mode, 1);
  EXPECT_EQ(copy->fog_g, 1.0f);
  EXPECT_EQ(copy->fog_range_near, 5.0f);
  EXPECT_EQ(copy->fog_range_far, 50.0f);
  EXPECT_FLOAT_EQ(EntityZ(copy, 1), 3.0f);
  // Matrix and viewport records belong to a camera's own Update, so the copy starts with zeros
  // even though the original has been updated.
  for (double v : copy->proj_mat) EXPECT_EQ(v, 0.0);
  for (int v : copy->viewport) EXPECT_EQ(v, 0);
  // Both have order 0, so the copy goes behind the original.
  EXPECT_EQ(CamList(), (std::vector<TEntity*>{cam.get(), copy}));
  EXPECT_TRUE(TEntity::entity_list.Contains(copy));
}

TEST_F(CameraTest, CopyOfAPivotCopiesItsCameraChild) {
  Ref<TPivot> rig = CreatePivot();
  Ref<TCamera> cam = CreateCamera(rig);
  CameraZoom(cam, 3);
  Ref<TEntity> rig_copy = CopyEntity(rig);
  ASSERT_EQ(CountChildren(rig_copy), 1);
  // Child numbers start at 1. The copied child must be a real camera with its settings and must
  // also have joined cam_list.
  auto* cam_copy = dynamic_cast<TCamera*>(GetChild(rig_copy, 1));
  ASSERT_NE(cam_copy, nullptr);
  EXPECT_EQ(cam_copy->zoom, 3.0f);
  EXPECT_EQ(TCamera::cam_list.Count(), 2);
}

TEST_F(CameraTest, FreeLeavesBothListsIntact) {
  // Pivots created before and after the cameras give the freed camera neighbours in entity_list,
  // which would show damage to the links.
  Ref<TPivot> before = CreatePivot();
  Ref<TCamera> a = CreateCamera();
  Ref<TCamera> b = CreateCamera();
  Ref<TPivot> after = CreatePivot();
  const int entities = TEntity::entity_list.Count();

  FreeEntity(a);
  EXPECT_EQ(CamList(), std::vector<TEntity*>{b.get()});
  EXPECT_EQ(TEntity::entity_list.Count(), entities - 1);
  EXPECT_FALSE(TEntity::entity_list.Contains(a));
  // The neighbours in entity_list are untouched.
  EXPECT_TRUE(TEntity::entity_list.Contains(before));
  EXPECT_TRUE(TEntity::entity_list.Contains(b));
  EXPECT_TRUE(TEntity::entity_list.Contains(after));
  // Walking the list checks the links themselves; Count alone might not reveal a broken chain.
  int walked = 0;
  for (TEntity* e : TEntity::entity_list) {
    (void)e;
    ++walked;
  }
  EXPECT_EQ(walked, entities - 1);

  // Freeing again, or re-ordering a freed camera, does not bring it back.
  FreeEntity(a);
  // Setting the order re-sorts a camera in cam_list, a path that could insert a freed one again.
  // The test's Ref keeps the object alive, so the call is valid.
  EntityOrder(a, 5);
  EXPECT_EQ(CamList(), std::vector<TEntity*>{b.get()});
  EXPECT_EQ(TEntity::entity_list.Count(), entities - 1);
}

TEST_F(CameraTest, FreeingAParentFreesItsCamera) {
  Ref<TPivot> rig = CreatePivot();
  Ref<TCamera> cam = CreateCamera(rig);
  FreeEntity(rig);
  // The test still holds a reference to the camera, so leaving the lists depends on freeing and
  // not on destruction.
  EXPECT_TRUE(TCamera::cam_list.IsEmpty());
  EXPECT_TRUE(TEntity::entity_list.IsEmpty());
}

// Cameras run from the highest order to the lowest, and each change moves the camera immediately.
// After b gets 2 the list is b (2), c (1), a (-1).
TEST_F(CameraTest, EntityOrderResortsTheCameraListAtOnce) {
  Ref<TCamera> a = CreateCamera();
  Ref<TCamera> b = CreateCamera();
  Ref<TCamera> c = CreateCamera();
  EXPECT_EQ(CamList(), (std::vector<TEntity*>{a.get(), b.get(), c.get()}));
  EntityOrder(c, 1);  // ahead of the order-0 cameras
  EXPECT_EQ(CamList(), (std::vector<TEntity*>{c.get(), a.get(), b.get()}));
  EntityOrder(a, -1);  // behind them
  EXPECT_EQ(CamList(), (std::vector<TEntity*>{c.get(), b.get(), a.get()}));
  EntityOrder(b, 2);
  EXPECT_EQ(CamList(), (std::vector<TEntity*>{b.get(), c.get(), a.get()}));
  // Going from -1 to 0 keeps a last, since both others have positive orders.
  EntityOrder(a, 0);
  EXPECT_EQ(CamList(), (std::vector<TEntity*>{b.get(), c.get(), a.get()}));
  // A newcomer with an existing positive order goes in front of it.
  Ref<TCamera> d = CreateCamera();
  EntityOrder(d, 1);
  EXPECT_EQ(CamList(), (std::vector<TEntity*>{b.get(), d.get(), c.get(), a.get()}));
  // Re-sorting left entity_list alone and freeing still works afterwards.
  EXPECT_EQ(TEntity::entity_list.Count(), 4);
  FreeEntity(d);
  EXPECT_EQ(CamList(), (std::vector<TEntity*>{b.get(), c.get(), a.get()}));
  EXPECT_EQ(TEntity::entity_list.Count(), 3);
}

TEST_F(CameraTest, CameraBeforeGraphics3DHasAnEmptyViewport) {
  const int w = TGlobal::width, h = TGlobal::height;
  TGlobal::width = 0;  // as before any Graphics3D
  TGlobal::height = 0;
  Ref<TCamera> cam = CreateCamera();
  // Restored straight away because the size is shared by the whole program. The camera read it
  // when it was created, so its viewport stays empty.
  TGlobal::width = w;
  TGlobal::height = h;
  EXPECT_EQ(cam->vwidth, 0);
  EXPECT_EQ(cam->vheight, 0);
  EXPECT_EQ(cam->vy, 0);
}

}  // namespace
}  // namespace kestrel
