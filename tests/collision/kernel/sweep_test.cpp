// Swept-sphere kernel: primitive contacts, the box frame, ellipsoid scaling and
// the stop / slide responses. Expected numbers are worked out by hand in the
// comments next to them.
#include "collision/kernel/sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "collision/kernel/col_tree.h"
#include "math/matrix.h"

namespace kestrel {
namespace {

constexpr float kTol = 1e-4f;

void ExpectNear3(Float3 got, Float3 want, float tol = kTol) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

Segment From(Float3 a, Float3 b) { return {a, b - a}; }

// ---------------------------------------------------------------------------
// Triangles. The test triangle lies in y = 0 and faces +y:
// (B - A) x (C - A) = (0,0,4) x (4,0,0) = (0,16,0).
const Float3 A{0, 0, 0}, B{0, 0, 4}, C{4, 0, 0};

struct TriCase {
  const char* name;
  Float3 from, to;
  float radius;
  bool hit;
  float time;
  Float3 normal;
};

TEST(HitTriangle, ContactsTimesAndNormals) {
  const TriCase cases[] = {
      // Straight down onto the face: the centre stops 1 above the plane, at
      // y = 1 of a path from 5 to -5: t = 4/10.
      {"face from above", {1, 5, 1}, {1, -5, 1}, 1, true, 0.4f, {0, 1, 0}},
      {"face from below (back side)", {1, -5, 1}, {1, 5, 1}, 1, false, 0, {}},
      {"moving parallel to the face", {1, 0.5f, -5}, {1, 0.5f, 5}, 1, false, 0, {}},
      // Beside edge A-B (x = 0): distance to the edge line sqrt(0.36 + y^2) = 1
      // at y = 0.8: t = (5 - 0.8) / 10; normal from the edge to the centre.
      {"edge A-B", {-0.6f, 5, 2}, {-0.6f, -5, 2}, 1, true, 0.42f, {-0.6f, 0.8f, 0}},
      // Beside corner A only: 0.36 + 0.2304 + y^2 = 1 at y = 0.64.
      {"vertex A", {-0.6f, 5, -0.48f}, {-0.6f, -5, -0.48f}, 1, true, 0.436f, {-0.6f, 0.64f, -0.48f}},
      // Radius 0: only the face counts, however close the path runs to an edge.
      {"radius 0 beside edge", {-0.001f, 5, 2}, {-0.001f, -5, 2}, 0, false, 0, {}},
      {"radius 0 on face", {1, 5, 1}, {1, -5, 1}, 0, true, 0.5f, {0, 1, 0}},
      {"zero-length segment", {1, 0.5f, 1}, {1, 0.5f, 1}, 1, false, 0, {}},
      {"passes wide of it", {-3, 5, 2}, {-3, -5, 2}, 1, false, 0, {}},
  };
  for (const TriCase& c : cases) {
    SCOPED_TRACE(c.name);
    SweepHit hit;
    EXPECT_EQ(HitTriangle(hit, From(c.from, c.to), c.radius, A, B, C), c.hit);
    if (c.hit) {
      EXPECT_NEAR(hit.time, c.time, kTol);
      ExpectNear3(hit.normal, c.normal);
    } else {
      EXPECT_EQ(hit.time, 1.0f);
    }
  }
}

TEST(HitTriangle, DegenerateTriangleNeverHit) {
  SweepHit hit;
  EXPECT_FALSE(HitTriangle(hit, From({1, 5, 0}, {1, -5, 0}), 1, A, C, C * 2));
  EXPECT_FALSE(HitTriangle(hit, From({0, 5, 0}, {0, -5, 0}), 1, A, A, A));
}

TEST(HitTriangle, LaterContactNeverReplacesEarlierOne) {
  SweepHit hit;
  hit.time = 0.3f;  // something was touched earlier
  EXPECT_FALSE(HitTriangle(hit, From({1, 5, 1}, {1, -5, 1}), 1, A, B, C));
  EXPECT_EQ(hit.time, 0.3f);
}

TEST(HitTriangle, ContactBehindOriginWithinTolerance) {
  // The centre starts 0.0009 (then 0.0011) inside the pushed-out face plane.
  SweepHit ok;
  ASSERT_TRUE(HitTriangle(ok, From({1, 0.9991f, 1}, {1, -0.0009f, 1}), 1, A, B, C));
  EXPECT_NEAR(ok.time, -0.0009f, 1e-6f);
  SweepHit too_far;
  EXPECT_FALSE(HitTriangle(too_far, From({1, 0.9989f, 1}, {1, -0.0011f, 1}), 1, A, B, C));
}

TEST(HitTriangle, SharedRidgeEdgeGoesToTheLaterTriangle) {
  // Two slopes meeting in the ridge A-B, normals (1,1,0)/sqrt2 and (-1,1,0)/sqrt2.
  const Float3 c1{4, -4, 0}, d2{-4, -4, 2};
  const Segment drop = From({0, 5, 2}, {0, -5, 2});
  // Both touch the ridge when the centre is 1 above it: t = 0.4, normal up.
  for (int order = 0; order < 2; ++order) {
    SweepHit hit;
    bool first, second;
    if (order == 0) {
      first = HitTriangle(hit, drop, 1, A, B, c1);
      second = HitTriangle(hit, drop, 1, B, A, d2);
    } else {
      first = HitTriangle(hit, drop, 1, B, A, d2);
      second = HitTriangle(hit, drop, 1, A, B, c1);
    }
    EXPECT_TRUE(first);
    EXPECT_TRUE(second) << "the later triangle must take the tie";
    EXPECT_NEAR(hit.time, 0.4f, kTol);
    ExpectNear3(hit.normal, {0, 1, 0});
  }
}

TEST(AcceptHit, TieReplacesAndDirectionMatters) {
  const Segment seg{{0, 0, 0}, {1, 0, 0}};
  SweepHit hit;
  hit.time = 0.5f;
  EXPECT_TRUE(AcceptHit(hit, seg, 0.5f, {-1, 0, 0}));   // equal time: replaced
  EXPECT_FALSE(AcceptHit(hit, seg, 0.6f, {-1, 0, 0}));  // later
  EXPECT_FALSE(AcceptHit(hit, seg, 0.1f, {1, 0, 0}));   // moving away
  EXPECT_FALSE(AcceptHit(hit, seg, 0.1f, {0, 1, 0}));   // moving along
  EXPECT_TRUE(AcceptHit(hit, seg, -0.001f, {-1, 0, 0}));
  EXPECT_FALSE(AcceptHit(hit, seg, -0.0011f, {-1, 0, 0}));
}

// ---------------------------------------------------------------------------
// Spheres.

TEST(HitSphere, TwoUnitSpheres) {
  // Centres 2 apart at x = -2: from -5 over a path of 10, t = 3/10.
  SweepHit hit;
  ASSERT_TRUE(HitSphere(hit, From({-5, 0, 0}, {5, 0, 0}), 1, {0, 0, 0}, 1));
  EXPECT_NEAR(hit.time, 0.3f, 1e-6f);
  ExpectNear3(hit.normal, {-1, 0, 0}, 1e-6f);
  // A second, identical candidate tested later takes the tie.
  EXPECT_TRUE(HitSphere(hit, From({-5, 0, 0}, {5, 0, 0}), 1, {0, 0, 0}, 1));

  SweepHit miss;
  EXPECT_FALSE(HitSphere(miss, From({-5, 2.5f, 0}, {5, 2.5f, 0}), 1, {0, 0, 0}, 1));
  EXPECT_FALSE(HitSphere(miss, From({1, 1, 1}, {1, 1, 1}), 1, {0, 0, 0}, 1));
  EXPECT_FALSE(HitSphere(miss, From({5, 0, 0}, {15, 0, 0}), 1, {0, 0, 0}, 1));  // moving away
}

TEST(SweepTest, SphereMethodUsesTheTransformTranslation) {
  SweepState s = SweepBegin({15, 0, 0}, {5, 0, 0}, {1, 1, 1});
  SweepSetTarget(s, 1, {}, {});
  RowTransform tf;
  tf.v = {10, 0, 0};
  SweepHit hit;
  ASSERT_TRUE(SweepTest(s, hit, tf, nullptr, kMethodSphere));
  EXPECT_NEAR(s.result.time, 0.3f, 1e-6f);
  ExpectNear3(s.result.normal, {-1, 0, 0});
  // Unknown methods and a polygon rule without a tree never touch anything.
  SweepHit none;
  EXPECT_FALSE(SweepTest(s, none, tf, nullptr, kMethodPolygon));
  EXPECT_FALSE(SweepTest(s, none, tf, nullptr, 7));
  EXPECT_EQ(none.time, 1.0f);
}

// ---------------------------------------------------------------------------
// Boxes.

struct BoxCase {
  const char* name;
  Float3 from, to;
  float radius;
  bool hit;
  float time;
  Float3 normal;
};

TEST(HitBox, FacesEdgesAndMisses) {
  const Float3 mn{-1, -1, -1}, mx{1, 1, 1};
  const float k = 1.6464466f / 4;  // edge: sqrt2 * (2 - s) = 0.5 over a path of 4 per axis
  const BoxCase cases[] = {
      {"min z face", {0, 0, -5}, {0, 0, 5}, 0.5f, true, 0.35f, {0, 0, -1}},
      {"max x face", {5, 0, 0}, {-5, 0, 0}, 0.5f, true, 0.35f, {1, 0, 0}},
      {"max z face", {0.2f, 0.3f, 5}, {0.2f, 0.3f, -5}, 0.5f, true, 0.35f, {0, 0, 1}},
      {"min x face", {-5, 0.9f, 0}, {5, 0.9f, 0}, 0.5f, true, 0.35f, {-1, 0, 0}},
      {"max y face", {0, 5, 0}, {0, -5, 0}, 0.5f, true, 0.35f, {0, 1, 0}},
      {"min y face", {0, -5, 0}, {0, 5, 0}, 0.5f, true, 0.35f, {0, -1, 0}},
      {"edge between max x and max y", {3, 3, 0}, {-1, -1, 0}, 0.5f, true, k, {0.70710677f, 0.70710677f, 0}},
      {"corner", {3, 3, 3}, {-1, -1, -1}, 0.5f, true, (2 - 0.5f / std::sqrt(3.0f)) / 4,
       {0.57735026f, 0.57735026f, 0.57735026f}},
      {"radius 0 on a face", {0, 5, 0}, {0, -5, 0}, 0, true, 0.4f, {0, 1, 0}},
      {"radius 0 beside an edge", {1.001f, 5, 0}, {1.001f, -5, 0}, 0, false, 0, {}},
      {"misses", {3, 5, 0}, {3, -5, 0}, 0.5f, false, 0, {}},
      {"moving away", {0, 5, 0}, {0, 15, 0}, 0.5f, false, 0, {}},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    SweepHit hit;
    EXPECT_EQ(HitBox(hit, From(c.from, c.to), c.radius, mn, mx), c.hit);
    if (c.hit) {
      EXPECT_NEAR(hit.time, c.time, kTol);
      ExpectNear3(hit.normal, c.normal);
    }
  }
}

TEST(HitBox, FarBoxEndsTestAndEarlierFaceStillReports) {
  // Best contact so far at 0.2: the box's front face plane is only reached at
  // 0.35, so nothing changes.
  SweepHit hit;
  hit.time = 0.2f;
  EXPECT_FALSE(HitBox(hit, From({0, 5, 0}, {0, -5, 0}), 0.5f, {-1, -1, -1}, {1, 1, 1}));
  EXPECT_EQ(hit.time, 0.2f);
}

TEST(HitBox, ReportsAContactAnEarlierFaceTookBeforeAFarFaceEndsTheTest) {
  // Point rays grazing a corner: one face accepts at t = 0.5, then a later
  // front face's plane time rounds just past 0.5 and ends the test. The hit
  // was replaced, so the test must say so (or the caller keeps a stale
  // candidate and, in the box frame, an unrotated normal).
  const Segment rays[] = {
      {{2.03799105f, -0.638257623f, 1.48855531f}, {-2.07598233f, 3.27651525f, -0.977110624f}},
      {{2.32338715f, 1.69117463f, 0.79610312f}, {-2.64677453f, -1.38234925f, -2.6615212f}},
      {{2.25453138f, 1.24245286f, 2.53862524f}, {-2.50906277f, -0.48490569f, -3.07725048f}},
      {{2.7442255f, -1.77372122f, 1.14992595f}, {-3.48845124f, 1.93411374f, -0.299851865f}},
      {{1.12239635f, 2.99210167f, 1.12864733f}, {-0.2447927f, -3.98420334f, -0.257294595f}},
  };
  for (const Segment& ray : rays) {
    SweepHit hit;
    const bool reported = HitBox(hit, ray, 0, {-1, -1, -1}, {1, 1, 1});
    EXPECT_NEAR(hit.time, 0.5f, 1e-6f);
    EXPECT_TRUE(reported);
  }
}

TEST(SweepTest, BoxUnderRotatedAndTranslatedTransform) {
  // Rows: local x -> world x, local y -> world z, local z -> world -y; the box
  // stands at (10, 0, 0). Local +y face faces world +z.
  RowTransform tf;
  tf.i = {1, 0, 0};
  tf.j = {0, 0, 1};
  tf.k = {0, -1, 0};
  tf.v = {10, 0, 0};
  {
    SweepState s = SweepBegin({10, 0, -5}, {10, 0, 5}, {0.5f, 0.5f, 0.5f});
    SweepSetTarget(s, 1, {-1, -1, -1}, {1, 1, 1});
    SweepHit hit;
    ASSERT_TRUE(SweepTest(s, hit, tf, nullptr, kMethodBox));
    EXPECT_NEAR(hit.time, 0.35f, kTol);  // centre stops at z = 1.5
    ExpectNear3(s.result.normal, {0, 0, 1});
  }
  {
    // Diagonal approach to the local edge between +x and +y: world normal
    // halfway between world +x and world +z.
    SweepState s = SweepBegin({9, 0, -1}, {13, 0, 3}, {0.5f, 0.5f, 0.5f});
    SweepSetTarget(s, 1, {-1, -1, -1}, {1, 1, 1});
    SweepHit hit;
    ASSERT_TRUE(SweepTest(s, hit, tf, nullptr, kMethodBox));
    EXPECT_NEAR(hit.time, 1.6464466f / 4, kTol);
    ExpectNear3(s.result.normal, {0.70710677f, 0, 0.70710677f});
  }
  {
    // The transform's scale is not applied to the box: a row of length 3 still
    // gives a box 2 wide.
    RowTransform scaled = tf;
    scaled.i = {3, 0, 0};
    SweepState s = SweepBegin({5, 0, 0}, {15, 0, 0}, {0.5f, 0.5f, 0.5f});
    SweepSetTarget(s, 1, {-1, -1, -1}, {1, 1, 1});
    SweepHit hit;
    ASSERT_TRUE(SweepTest(s, hit, scaled, nullptr, kMethodBox));
    EXPECT_NEAR(hit.time, 0.35f, kTol);
    ExpectNear3(s.result.normal, {1, 0, 0});
  }
}

TEST(PickTest, PointAndSpherePicksOfASphere) {
  SweepState pick = SweepBegin({}, {}, {});
  SweepSetTarget(pick, 1, {}, {});
  const RowTransform at_origin;
  {
    SweepHit hit;
    ASSERT_TRUE(PickTest(pick, {{-5, 0, 0}, {10, 0, 0}}, 0, hit, at_origin, nullptr, kMethodSphere));
    EXPECT_NEAR(pick.result.time, 0.4f, 1e-6f);
    ExpectNear3(pick.result.impact, {-1, 0, 0}, 1e-5f);
    ExpectNear3(pick.result.normal, {-1, 0, 0}, 1e-6f);
  }
  {
    // Radius 0.5: the centre stops at -1.5, the point on its surface is -1.
    SweepHit hit;
    ASSERT_TRUE(PickTest(pick, {{-5, 0, 0}, {10, 0, 0}}, 0.5f, hit, at_origin, nullptr, kMethodSphere));
    EXPECT_NEAR(pick.result.time, 0.35f, 1e-6f);
    ExpectNear3(pick.result.impact, {-1, 0, 0}, 1e-5f);
  }
}

TEST(TransformForKernel, FlipsTheStoredZ) {
  TMatrix m;
  const float g[4][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 1}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.grid[r][c] = g[r][c];
  const RowTransform t = TransformForKernel(m);
  EXPECT_EQ(t.i, (Float3{1, 2, -3}));
  EXPECT_EQ(t.j, (Float3{4, 5, -6}));
  EXPECT_EQ(t.k, (Float3{-7, -8, 9}));
  EXPECT_EQ(t.v, (Float3{10, 11, -12}));
}

TEST(RowTransform, InverseAndCompose) {
  RowTransform t;
  t.i = {0, 2, 0};
  t.j = {-3, 0, 0};
  t.k = {0, 0, 0.5f};
  t.v = {1, 2, 3};
  const Float3 p{0.25f, -1.5f, 4};
  // p.x*i + p.y*j + p.z*k + v = (0,0.5,0) + (4.5,0,0) + (0,0,2) + (1,2,3)
  ExpectNear3(t.Apply(p), {5.5f, 2.5f, 5}, 1e-6f);
  ExpectNear3(t.Inverse().Apply(t.Apply(p)), p, 1e-6f);
  const RowTransform both = RowTransform::Compose(t, t.Inverse());
  ExpectNear3(both.Apply(p), p, 1e-6f);
}

// ---------------------------------------------------------------------------
// Responses, driven like the collision pass: every step tests each candidate,
// then responds to the earliest contact.

struct Candidate {
  RowTransform tf;
  std::unique_ptr<ColTreeData> tree;
  int method = kMethodPolygon;
};

// A one-triangle mesh in command-level coordinates, stored as a surface stores
// it (z negated, corners reversed).
Candidate Triangle(Float3 p0, Float3 p1, Float3 p2) {
  const std::vector<float> verts = {p0.x, p0.y, -p0.z, p1.x, p1.y, -p1.z, p2.x, p2.y, -p2.z};
  const std::vector<std::uint16_t> tris = {2, 1, 0};
  const ColTreeSurface surf{verts, tris};
  Candidate c;
  c.tree = ColTreeData::Build({&surf, 1});
  return c;
}

// A large floor at y = 0 facing up.
Candidate Floor() { return Triangle({-100, 0, -100}, {-100, 0, 100}, {100, 0, 0}); }

struct Outcome {
  int impacts = 0;
  bool moved = false;
  Float3 final_position;
  std::vector<Float3> impact_points;
};

Outcome Drive(Float3 from, Float3 to, Float3 radii, int response, const std::vector<Candidate>& scene) {
  SweepState s = SweepBegin(to, from, radii);
  Outcome out;
  for (;;) {
    SweepHit hit;
    bool any = false;
    for (const Candidate& c : scene) {
      SweepSetTarget(s, 1, {-1, -1, -1}, {1, 1, 1});
      if (SweepTest(s, hit, c.tf, c.tree.get(), c.method)) any = true;
    }
    if (!any) break;
    const bool again = SweepRespond(s, hit, response);
    ++out.impacts;
    out.impact_points.push_back(s.result.impact);
    if (!again) break;
  }
  out.moved = SweepFinish(s);
  out.final_position = s.result.final_position;
  return out;
}

TEST(SweepRespond, StopRestsJustShortOfTheContactPlane) {
  std::vector<Candidate> scene;
  scene.push_back(Floor());
  const Outcome o = Drive({0, 5, 0}, {0, -5, 0}, {1, 1, 1}, kResponseStop, scene);
  EXPECT_EQ(o.impacts, 1);
  ASSERT_TRUE(o.moved);
  ExpectNear3(o.final_position, {0, 1.001f, 0});
  ExpectNear3(o.impact_points[0], {0, 0, 0});
}

TEST(SweepRespond, NoContactLeavesTheMoverAlone) {
  std::vector<Candidate> scene;
  scene.push_back(Floor());
  const Outcome o = Drive({0, 5, 0}, {3, 2, 0}, {1, 1, 1}, kResponseSlide, scene);
  EXPECT_EQ(o.impacts, 0);
  EXPECT_FALSE(o.moved);
}

TEST(SweepRespond, SlideAlongOnePlane) {
  // From (0,5,0) to (10,-5,0): contact at centre (4,1,0); the rest of the
  // motion is projected onto the floor plane lifted to 1.001.
  std::vector<Candidate> scene;
  scene.push_back(Floor());
  const Outcome o = Drive({0, 5, 0}, {10, -5, 0}, {1, 1, 1}, kResponseSlide, scene);
  EXPECT_EQ(o.impacts, 1);
  ExpectNear3(o.impact_points[0], {4, 0, 0});
  ExpectNear3(o.final_position, {10, 1.001f, 0});
}

TEST(SweepRespond, TallEllipsoidReportsWorldPoints) {
  // Radii (1, 2): y scale 1/2. In ellipsoid space the path runs from y = 5 to
  // -5 and stops at 1.001, which is 2.002 in world space; the impact is on the floor.
  std::vector<Candidate> scene;
  scene.push_back(Floor());
  const Outcome o = Drive({0, 10, 0}, {0, -10, 0}, {1, 2, 1}, kResponseStop, scene);
  EXPECT_EQ(o.impacts, 1);
  ExpectNear3(o.final_position, {0, 2.002f, 0});
  ExpectNear3(o.impact_points[0], {0, 0, 0});

  // A sphere target is placed in ellipsoid space too: its centre at world
  // y = 10 becomes 5, the path 0 to 20 becomes 0 to 10, and the two unit
  // radii meet when the mover's centre reaches 3.
  SweepState s = SweepBegin({0, 20, 0}, {0, 0, 0}, {1, 2, 1});
  SweepSetTarget(s, 1, {}, {});
  RowTransform at;
  at.v = {0, 10, 0};
  SweepHit hit;
  ASSERT_TRUE(SweepTest(s, hit, at, nullptr, kMethodSphere));
  EXPECT_NEAR(hit.time, 0.3f, 1e-6f);  // from 0 to 10 in ellipsoid space, contact at 3
}

TEST(SweepRespond, NoSlidingDownSlopesUnderVerticalMotion) {
  // A slope facing (0.6, 0.8, 0). Dropping straight down, the sphere touches
  // with its centre at (0, 1.25, 0) and is parked at 1.25 + 0.001 / 0.8.
  std::vector<Candidate> scene;
  scene.push_back(Triangle({-40, 30, -50}, {-40, 30, 50}, {40, -30, 0}));
  const Outcome keep = Drive({0, 5, 0}, {0, -5, 0}, {1, 1, 1}, kResponseSlideNoSlopes, scene);
  ASSERT_TRUE(keep.moved);
  ExpectNear3(keep.final_position, {0, 1.25125f, 0});
  // Plain sliding slides down: the destination projected onto the lifted
  // plane is (0,-5,0) + 5.001 * (0.6, 0.8, 0).
  const Outcome slide = Drive({0, 5, 0}, {0, -5, 0}, {1, 1, 1}, kResponseSlide, scene);
  ExpectNear3(slide.final_position, {3.0006f, -0.9992f, 0});
}

TEST(SweepRespond, SecondPlaneBehindTheFirstSlidesAlongTheCrease) {
  // Hit 1, the floor: from (0,3,0) to (6,-3,3) the centre meets y = 1 at t = 1/3.
  SweepState s = SweepBegin({6, -3, 3}, {0, 3, 0}, {1, 1, 1});
  SweepHit floor;
  floor.time = 1.0f / 3;
  floor.normal = {0, 1, 0};
  ASSERT_TRUE(SweepRespond(s, floor, kResponseSlide));
  ExpectNear3(s.dest, {6, 1.001f, 3});
  ExpectNear3(s.segment.o, {1.999f, 1.001f, 0.9995f});

  // Hit 2, an overhang facing (-0.6,-0.8,0), halfway along the new step. Its
  // projected destination (5.2792, 0.03996, 3) lies below the floor, so the
  // mover is sent along the crease (the z axis through x = 3.99783, y = 1.001).
  SweepHit over;
  over.time = 0.5f;
  over.normal = {-0.6f, -0.8f, 0};
  ASSERT_TRUE(SweepRespond(s, over, kResponseSlide));
  ExpectNear3(s.dest, {3.997833f, 1.001f, 3});
  EXPECT_EQ(s.plane_count, 2);
  ASSERT_TRUE(SweepFinish(s));
  ExpectNear3(s.result.final_position, {3.997833f, 1.001f, 3});
}

TEST(SweepRespond, ParallelPlanesAndTheTenthHitReturnToTheStart) {
  {
    SweepState s = SweepBegin({6, -3, 3}, {0, 3, 0}, {1, 1, 1});
    SweepHit floor;
    floor.time = 1.0f / 3;
    floor.normal = {0, 1, 0};
    ASSERT_TRUE(SweepRespond(s, floor, kResponseSlide));
    SweepHit ceiling;
    ceiling.time = 0.5f;
    ceiling.normal = {0, -1, 0};
    EXPECT_FALSE(SweepRespond(s, ceiling, kResponseSlide));
    ASSERT_TRUE(SweepFinish(s));
    ExpectNear3(s.result.final_position, {0, 3, 0}, 0);
  }
  {
    // Nine glancing contacts, each facing the motion and turned a quarter
    // turn about x from the one before, leave a way forward; the tenth ends
    // the motion.
    SweepState s = SweepBegin({10, 0, 0}, {0, 0, 0}, {1, 1, 1});
    const Float3 normals[4] = {Normalize({-0.2f, 1, 0}), Normalize({-0.2f, 0, 1}), Normalize({-0.2f, -1, 0}),
                               Normalize({-0.2f, 0, -1})};
    for (int i = 0; i < 9; ++i) {
      SweepHit h;
      h.time = 0.1f;
      h.normal = normals[i % 4];
      ASSERT_LT(Dot(h.normal, s.segment.d), 0) << "contact " << i + 1;
      ASSERT_TRUE(SweepRespond(s, h, 4)) << "contact " << i + 1;
    }
    SweepHit last;
    last.time = 0.1f;
    last.normal = normals[1];
    EXPECT_FALSE(SweepRespond(s, last, 4));
    EXPECT_EQ(s.hits, 10);
    ASSERT_TRUE(SweepFinish(s));
    ExpectNear3(s.result.final_position, {0, 0, 0}, 0);
  }
}

TEST(SweepRespond, TwoWallsInACornerRecordTwoImpactsInOrder) {
  // Floor first, then a wall at x = 5 facing -x.
  std::vector<Candidate> scene;
  scene.push_back(Floor());
  scene.push_back(Triangle({5, -100, -100}, {5, -100, 100}, {5, 100, 0}));
  const Outcome o = Drive({0, 3, 0}, {8, -3, 4}, {1, 1, 1}, kResponseSlide, scene);
  ASSERT_EQ(o.impacts, 2);
  EXPECT_NEAR(o.impact_points[0].y, 0, kTol);  // floor
  EXPECT_NEAR(o.impact_points[1].x, 5, kTol);  // wall
  // Rests against both: 1.001 above the floor, 1.001 short of the wall.
  EXPECT_NEAR(o.final_position.x, 3.999f, kTol);
  EXPECT_NEAR(o.final_position.y, 1.001f, kTol);
  EXPECT_NEAR(o.final_position.z, 4, kTol);
}

}  // namespace
}  // namespace kestrel
