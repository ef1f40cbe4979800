// Picks: the shapes each pick mode offers, which entity a pick returns, the
// results it leaves behind, the pick list's upkeep, and what freeing and null
// handles do to them. Camera picks through a rendered camera are in
// pick_gl_test.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "support/entity_fixture.h"

namespace kestrel {
namespace {

class PickTest : public test::EntityTest {
 protected:
  void TearDown() override {
    SetDebugLogHandler(&StderrLogHandler);
    test::EntityTest::TearDown();
    TPick::ClearPicks();  // results a test set by hand name no freed entity
  }

  // A pivot picked as a sphere of radius `radius` at (x, y, z).
  static Ref<TPivot> SpherePivot(float x, float y, float z, float radius = 1) {
    Ref<TPivot> p = CreatePivot();
    PositionEntity(p, x, y, z);
    p->radius_x = p->radius_y = radius;
    EntityPickMode(p, 1);
    return p;
  }

  // A mesh of one quad -1..1 in x and y in its plane z = 0, front side -z.
  static Ref<TMesh> QuadMesh() {
    Ref<TMesh> m = CreateMesh();
    TSurface* s = CreateSurface(m);
    AddVertex(s, -1, -1, 0);
    AddVertex(s, -1, 1, 0);
    AddVertex(s, 1, 1, 0);
    AddVertex(s, 1, -1, 0);
    AddTriangle(s, 0, 1, 2);
    AddTriangle(s, 0, 2, 3);
    return m;
  }

  // Sets every pick result to a value no pick in these tests produces.
  static void SetKnownResults(TEntity* ent, TSurface* surf) {
    TPick::picked_x = 11, TPick::picked_y = 12, TPick::picked_z = 13;
    TPick::picked_nx = 14, TPick::picked_ny = 15, TPick::picked_nz = 16;
    TPick::picked_time = 0.17f;
    TPick::picked_ent = ent;
    TPick::picked_surf = surf;
    TPick::picked_tri = 18;
  }
  static void ExpectKnownResults(TEntity* ent, TSurface* surf) {
    EXPECT_EQ(PickedX(), 11);
    EXPECT_EQ(PickedY(), 12);
    EXPECT_EQ(PickedZ(), 13);
    EXPECT_EQ(PickedNX(), 14);
    EXPECT_EQ(PickedNY(), 15);
    EXPECT_EQ(PickedNZ(), 16);
    EXPECT_EQ(PickedTime(), 0.17f);
    EXPECT_EQ(PickedEntity(), ent);
    EXPECT_EQ(PickedSurface(), surf);
    EXPECT_EQ(PickedTriangle(), 18);
  }

  static void Collect(LogLevel level, std::string_view line, void* user) {
    if (level == LogLevel::kError) static_cast<std::vector<std::string>*>(user)->emplace_back(line);
  }
};

// A pick along x from -5 to +5 at the target at the origin: the time the
// swept sphere (or point) first touches it, and the contact on the swept
// sphere's surface.
TEST_F(PickTest, ContactTimePointAndNormalOfEachShape) {
  struct Case {
    const char* what;
    int mode;
    float pick_radius;
    float time;
    float contact_x;
  };
  const Case cases[] = {
      {"sphere, point pick", 1, 0.0f, 0.4f, -1.0f},
      // The centre stops at -1.5; the contact lies 0.5 further along the normal.
      {"sphere, thick pick", 1, 0.5f, 0.35f, -1.0f},
      {"box, point pick", 3, 0.0f, 0.4f, -1.0f},
      {"box, thick pick", 3, 0.5f, 0.35f, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<TPivot> target = CreatePivot();
    EntityPickMode(target, c.mode);  // radius 1 and the box -1..1 are the defaults

    EXPECT_EQ(LinePick(-5, 0, 0, 10, 0, 0, c.pick_radius), target.get());
    EXPECT_EQ(PickedEntity(), target.get());
    EXPECT_NEAR(PickedTime(), c.time, 1e-6);
    EXPECT_NEAR(PickedX(), c.contact_x, 1e-5);
    EXPECT_NEAR(PickedY(), 0, 1e-6);
    EXPECT_NEAR(PickedZ(), 0, 1e-6);
    EXPECT_NEAR(PickedNX(), -1, 1e-6);
    EXPECT_NEAR(PickedNY(), 0, 1e-6);
    EXPECT_NEAR(PickedNZ(), 0, 1e-6);
    EXPECT_EQ(PickedSurface(), nullptr);
    EXPECT_EQ(PickedTriangle(), 0);
    FreeEntity(target);
  }
}

TEST_F(PickTest, AMissClearsTheEntityAndTimeButKeepsThePreviousContact) {
  Ref<TPivot> target = SpherePivot(0, 0, 0);
  ASSERT_EQ(LinePick(-5, 0, 0, 10, 0, 0), target.get());

  EXPECT_EQ(LinePick(-5, 5, 0, 10, 0, 0), nullptr) << "the line passes 5 units above";
  EXPECT_EQ(PickedEntity(), nullptr);
  EXPECT_EQ(PickedTime(), 1.0f);
  EXPECT_NEAR(PickedX(), -1, 1e-5) << "the last successful pick's contact stays";

  EntityPickMode(target, 0);
  EXPECT_EQ(LinePick(-5, 0, 0, 10, 0, 0), nullptr) << "not pickable any more";
  EXPECT_EQ(PickedTime(), 1.0f);
}

TEST_F(PickTest, NearestWinsHiddenAreSkippedAndEqualTimesGoToTheLaterEntity) {
  Ref<TPivot> far_one = SpherePivot(3, 0, 0);
  Ref<TPivot> near_one = SpherePivot(0, 0, 0);
  EXPECT_EQ(LinePick(-5, 0, 0, 10, 0, 0), near_one.get()) << "listed later but nearer";
  EXPECT_EQ(LinePick(5, 0, 0, -10, 0, 0), far_one.get()) << "from the other side the other is nearer";

  HideEntity(near_one);
  EXPECT_EQ(LinePick(-5, 0, 0, 10, 0, 0), far_one.get()) << "a hidden entity is passed over";
  ShowEntity(near_one);

  // Hidden through its parent.
  Ref<TPivot> parent = CreatePivot();
  EntityParent(near_one, parent);
  HideEntity(parent);
  EXPECT_EQ(LinePick(-5, 0, 0, 10, 0, 0), far_one.get()) << "a child of a hidden parent is passed over";
  ShowEntity(parent);

  // Two spheres in the same place: the later in the pick list wins.
  PositionEntity(far_one, 0, 0, 0);
  EXPECT_EQ(LinePick(-5, 0, 0, 10, 0, 0), near_one.get());
  EntityPickMode(far_one, 0);
  EntityPickMode(far_one, 1);  // now last in the list
  EXPECT_EQ(LinePick(-5, 0, 0, 10, 0, 0), far_one.get());
}

TEST_F(PickTest, ModesThatCannotBeHitArePassedOver) {
  Ref<TPivot> polygon_pivot = CreatePivot();
  EntityPickMode(polygon_pivot, 2);  // a pivot has no triangles
  Ref<TPivot> odd_mode = CreatePivot();
  EntityPickMode(odd_mode, 7);
  EXPECT_EQ(TPick::pick_list.Count(), 2) << "both are in the pick list";
  EXPECT_EQ(LinePick(-5, 0, 0, 10, 0, 0), nullptr);
}

TEST_F(PickTest, EntityPickReachesRangeTimesTheEntityScaleAlongItsZAxis) {
  Ref<TPivot> target = SpherePivot(0, 0, 15);
  Ref<TPivot> shooter = CreatePivot();
  // Scratch results of TFormPoint are the application's; the pick leaves them.
  TFormPoint(1, 2, 3, nullptr, nullptr);

  EXPECT_EQ(EntityPick(shooter, 10), nullptr) << "range 10 stops 4 units short";
  ScaleEntity(shooter, 2, 2, 2);
  EXPECT_EQ(EntityPick(shooter, 10), target.get()) << "scale 2 doubles the reach to 20";
  EXPECT_NEAR(PickedZ(), 14, 1e-4);
  EXPECT_NEAR(PickedTime(), 14.0f / 20.0f, 1e-5);
  EXPECT_EQ(TFormedX(), 1);
  EXPECT_EQ(TFormedY(), 2);
  EXPECT_EQ(TFormedZ(), 3);

  // Its own z axis: turned 90 degrees to the right (yaw -90), it looks along +x.
  PositionEntity(target, 15, 0, 0);
  RotateEntity(shooter, 0, -90, 0);
  EXPECT_EQ(EntityPick(shooter, 10), target.get());
  EXPECT_NEAR(PickedX(), 14, 1e-4);
  EXPECT_NEAR(PickedZ(), 0, 1e-4);
}

TEST_F(PickTest, EntityVisibleSeesPastNothingButPickablesAndLeavesTheResults) {
  Ref<TPivot> a = SpherePivot(-5, 0, 0);  // the source's own sphere does not block
  Ref<TPivot> b = SpherePivot(5, 0, 0);
  Ref<TMesh> quad = QuadMesh();
  TSurface* surf = GetSurface(quad, 1);

  struct Case {
    const char* what;
    int blocker_mode;  // -1: no blocker at all
    int visible;
  };
  const Case cases[] = {
      {"only b on the line", -1, 1},
      {"a pickable sphere between them", 1, 0},
      {"an entity between them that is not pickable", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<TPivot> blocker;
    if (c.blocker_mode >= 0) {
      blocker = CreatePivot();
      EntityPickMode(blocker, c.blocker_mode);
    }
    SetKnownResults(quad, surf);
    EXPECT_EQ(EntityVisible(a, b), c.visible);
    ExpectKnownResults(quad, surf);
    if (blocker) FreeEntity(blocker);
  }

  // A target that is not pickable itself is visible when nothing is in between.
  EntityPickMode(b, 0);
  EXPECT_EQ(EntityVisible(a, b), 1);
}

TEST_F(PickTest, PolygonPicksHitOnlyTheFrontOfTriangles) {
  Ref<TMesh> quad = QuadMesh();
  EntityPickMode(quad, 2);

  EXPECT_EQ(LinePick(0.5f, 0.25f, -5, 0, 0, 10), quad.get()) << "from the front";
  EXPECT_NEAR(PickedTime(), 0.5, 1e-6);
  EXPECT_NEAR(PickedX(), 0.5, 1e-6);
  EXPECT_NEAR(PickedY(), 0.25, 1e-6);
  EXPECT_NEAR(PickedZ(), 0, 1e-6);
  EXPECT_NEAR(PickedNZ(), -1, 1e-6);
  EXPECT_EQ(PickedSurface(), GetSurface(quad, 1));
  // (0.5, 0.25) lies in the second triangle, (0, 2, 3).
  EXPECT_EQ(PickedTriangle(), 1);
  EXPECT_EQ(LinePick(-0.5f, 0.25f, -5, 0, 0, 10), quad.get());
  EXPECT_EQ(PickedTriangle(), 0);

  EXPECT_EQ(LinePick(0.5f, 0.25f, 5, 0, 0, -10), nullptr) << "from behind";

  // The entity's transform applies: moved and turned half round, the quad
  // now faces +z at z = 3.
  PositionEntity(quad, 0, 0, 3);
  TurnEntity(quad, 0, 180, 0);
  EXPECT_EQ(LinePick(0.5f, 0.25f, -5, 0, 0, 10), nullptr) << "now seen from behind";
  EXPECT_EQ(LinePick(0.5f, 0.25f, 10, 0, 0, -10), quad.get());
  EXPECT_NEAR(PickedZ(), 3, 1e-5);
  EXPECT_NEAR(PickedNZ(), 1, 1e-5);
}

TEST_F(PickTest, ALineLeavingAClosedMeshHitsNothingOfIt) {
  Ref<TMesh> cube = CreateCube();
  EntityPickMode(cube, 2);
  EXPECT_EQ(LinePick(0, 0, 0, 0, 0, 10), nullptr) << "from the centre outwards";
  EXPECT_EQ(LinePick(0, 0, -5, 0, 0, 10), cube.get()) << "from outside";
  EXPECT_NEAR(PickedZ(), -1, 1e-5);
  EXPECT_NEAR(PickedTime(), 0.4, 1e-6);
}

// The kernel writes a triangle's surface and index only when a triangle wins,
// so a sphere that beats a mesh's triangle must not inherit them.
TEST_F(PickTest, ASphereHitNearerThanATriangleHasNoSurface) {
  Ref<TMesh> quad = QuadMesh();
  EntityPickMode(quad, 2);
  Ref<TMesh> ball = CreateCube();  // a mesh, but picked as a sphere
  PositionEntity(ball, 0.5f, 0.25f, -3);
  EntityPickMode(ball, 1);

  EXPECT_EQ(LinePick(0.5f, 0.25f, -10, 0, 0, 20), ball.get());
  EXPECT_EQ(PickedSurface(), nullptr);
  EXPECT_EQ(PickedTriangle(), 0);
}

TEST_F(PickTest, PickListOrderModesAndCopies) {
  Ref<TPivot> a = SpherePivot(0, 0, 0);
  Ref<TPivot> b = SpherePivot(0, 0, 0);
  Ref<TPivot> c = SpherePivot(0, 0, 0);
  auto order = [] {
    std::vector<TEntity*> v;
    for (TEntity* e : TPick::pick_list) v.push_back(e);
    return v;
  };
  ASSERT_EQ(order(), (std::vector<TEntity*>{a, b, c}));

  EntityPickMode(b, 3, 1);
  EXPECT_EQ(order(), (std::vector<TEntity*>{a, b, c})) << "1 to 3 keeps the place";
  EXPECT_EQ(b->pick_mode, 3);
  EXPECT_EQ(b->obscurer, 1);

  EntityPickMode(a, 0);
  EXPECT_EQ(order(), (std::vector<TEntity*>{b, c}));
  EntityPickMode(a, 0);  // already out: nothing to remove
  EXPECT_EQ(order(), (std::vector<TEntity*>{b, c}));
  EntityPickMode(a, 2);
  EXPECT_EQ(order(), (std::vector<TEntity*>{b, c, a})) << "pickable again: appended";

  Ref<TEntity> copy = CopyEntity(b);
  EXPECT_EQ(order(), (std::vector<TEntity*>{b, c, a, copy.get()}));
  EXPECT_EQ(copy->pick_mode, 3);
  EXPECT_EQ(copy->obscurer, 1);
  EntityPickMode(c, 0);
  Ref<TEntity> plain_copy = CopyEntity(c);
  EXPECT_EQ(plain_copy->pick_mode, 0);
  EXPECT_FALSE(TPick::pick_list.Contains(plain_copy.get()));

  FreeEntity(b);
  EXPECT_EQ(order(), (std::vector<TEntity*>{a, copy.get()}));
}

TEST_F(PickTest, FreeingThePickedEntityClearsTheResultsThatNameIt) {
  Ref<TMesh> quad = QuadMesh();
  EntityPickMode(quad, 2);
  Ref<TPivot> other = SpherePivot(10, 0, 0);
  ASSERT_EQ(LinePick(0.5f, 0.25f, -5, 0, 0, 10), quad.get());
  ASSERT_NE(PickedSurface(), nullptr);

  FreeEntity(other);
  EXPECT_EQ(PickedEntity(), quad.get()) << "freeing another entity changes nothing";

  // Freed as part of its parent's subtree.
  Ref<TPivot> parent = CreatePivot();
  EntityParent(quad, parent);
  FreeEntity(parent);
  EXPECT_EQ(PickedEntity(), nullptr);
  EXPECT_EQ(PickedSurface(), nullptr);
  EXPECT_NEAR(PickedZ(), 0, 1e-6) << "the plain numbers stay";
  EXPECT_EQ(quad->RefCount(), 1) << "nothing but this test keeps the freed mesh";

  // After a miss the entity is already null, but the surface of the last hit
  // still names its mesh until that mesh goes.
  Ref<TMesh> quad2 = QuadMesh();
  EntityPickMode(quad2, 2);
  ASSERT_EQ(LinePick(0.5f, 0.25f, -5, 0, 0, 10), quad2.get());
  ASSERT_EQ(LinePick(0.5f, 5, -5, 0, 0, 10), nullptr);
  EXPECT_EQ(PickedSurface(), GetSurface(quad2, 1));
  FreeEntity(quad2);
  EXPECT_EQ(PickedSurface(), nullptr);
  EXPECT_EQ(quad2->RefCount(), 1);
}

TEST_F(PickTest, NullHandlesAreLoggedAndChangeNothing) {
  Ref<TPivot> p = SpherePivot(0, 0, 0);
  std::vector<std::string> errors;
  SetDebugLogHandler(&PickTest::Collect, &errors);

  struct Case {
    const char* command;
    std::function<long long()> call;  // the result, as a number
  };
  const Case cases[] = {
      {"EntityPickMode", [] { return EntityPickMode(nullptr, 1); }},
      {"CameraPick", [] { return reinterpret_cast<long long>(CameraPick(nullptr, 1, 1)); }},
      {"EntityPick", [] { return reinterpret_cast<long long>(EntityPick(nullptr, 10)); }},
      {"EntityVisible", [&] { return EntityVisible(nullptr, p); }},
      {"EntityVisible", [&] { return EntityVisible(p, nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    errors.clear();
    SetKnownResults(p, nullptr);
    EXPECT_EQ(c.call(), 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(std::string(c.command) + ": ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find("null"), std::string::npos) << errors[0];
    ExpectKnownResults(p, nullptr);
  }
  EXPECT_EQ(TPick::pick_list.Count(), 1);
}

TEST_F(PickTest, CameraPickBeforeTheCameraRenderedIsAnErrorAndAMiss) {
  Ref<TPivot> p = SpherePivot(0, 0, 0);
  Ref<TCamera> cam = CreateCamera();  // never rendered: its records are zeros
  std::vector<std::string> errors;
  SetDebugLogHandler(&PickTest::Collect, &errors);
  ASSERT_EQ(LinePick(-5, 0, 0, 10, 0, 0), p.get());

  EXPECT_EQ(CameraPick(cam, 10, 10), nullptr);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("CameraPick: ", 0), 0u) << errors[0];
  EXPECT_EQ(PickedEntity(), nullptr);
  EXPECT_EQ(PickedTime(), 1.0f);
}

}  // namespace
}  // namespace kestrel
