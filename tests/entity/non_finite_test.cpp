// Numbers a transform or viewport cannot hold: non-finite arguments, global
// placements under a parent scaled to 0, steps past the float range, and
// viewports whose arithmetic would overflow an int. Each is refused with an
// error naming the command, and the entity keeps exactly what it had; the
// same calls with usable numbers still do what they did.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "support/entity_fixture.h"

namespace kestrel {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class NonFiniteTest : public test::EntityTest {
 protected:
  void SetUp() override {
    test::EntityTest::SetUp();
    SetDebugLogHandler(
        [](LogLevel level, std::string_view line, void* user) {
          if (level == LogLevel::kError) static_cast<std::vector<std::string>*>(user)->emplace_back(line);
        },
        &errors_);
  }
  void TearDown() override {
    SetDebugLogHandler(&StderrLogHandler);
    test::EntityTest::TearDown();
  }
  std::vector<std::string> errors_;
};

struct Record {
  float px, py, pz, rx, ry, rz, sx, sy, sz;
  TMatrix mat;
  const TEntity* parent;
};
Record Take(const TEntity* e) { return {e->px, e->py, e->pz, e->rx, e->ry, e->rz, e->sx, e->sy, e->sz, e->mat, e->parent}; }

::testing::AssertionResult Unchanged(const Record& a, const TEntity* e) {
  const Record b = Take(e);
  const float fa[] = {a.px, a.py, a.pz, a.rx, a.ry, a.rz, a.sx, a.sy, a.sz};
  const float fb[] = {b.px, b.py, b.pz, b.rx, b.ry, b.rz, b.sx, b.sy, b.sz};
  for (int i = 0; i < 9; ++i)
    if (!(fa[i] == fb[i])) return ::testing::AssertionFailure() << "field " << i << " went " << fa[i] << " -> " << fb[i];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (!(a.mat.grid[i][j] == b.mat.grid[i][j]))
        return ::testing::AssertionFailure() << "mat[" << i << "][" << j << "] went " << a.mat.grid[i][j] << " -> "
                                             << b.mat.grid[i][j];
  if (a.parent != b.parent) return ::testing::AssertionFailure() << "the parent changed";
  return ::testing::AssertionSuccess();
}

// The child starts placed under a parent that is itself moved, turned and
// scaled, so a refused call that wrote anything would show in some field.
struct Scene {
  Ref<TPivot> parent = CreatePivot();
  Ref<TPivot> child = CreatePivot(parent);
  Scene() {
    PositionEntity(parent, 1, 2, 3);
    RotateEntity(parent, 10, 20, 30);
    ScaleEntity(parent, 2, 2, 2);
    PositionEntity(child, 4, 5, 6);
    RotateEntity(child, 5, 6, 7);
    ScaleEntity(child, 0.5f, 0.5f, 0.5f);
  }
};

struct BadCall {
  const char* command;
  void (*prepare)(Scene&);  // valid calls that set the case up; may be null
  void (*call)(Scene&);
};

TEST_F(NonFiniteTest, RefusedValuesLeaveTheEntityAsItWas) {
  const BadCall rows[] = {
      {"PositionEntity", nullptr, [](Scene& s) { PositionEntity(s.child, kNaN, 0, 0); }},
      {"PositionEntity", nullptr, [](Scene& s) { PositionEntity(s.child, 0, 0, -kInf, 1); }},
      {"PositionEntity", [](Scene& s) { ScaleEntity(s.parent, 0, 1, 1); },
       [](Scene& s) { PositionEntity(s.child, 1, 2, 3, 1); }},
      {"PositionEntity", [](Scene& s) { ScaleEntity(s.parent, 1e-30f, 1e-30f, 1e-30f); },
       [](Scene& s) { PositionEntity(s.child, 1e30f, 0, 0, 1); }},
      {"MoveEntity", nullptr, [](Scene& s) { MoveEntity(s.child, 0, kNaN, 0); }},
      {"MoveEntity", [](Scene& s) { RotateEntity(s.child, 0, 0, 0), MoveEntity(s.child, FLT_MAX, 0, 0); },
       [](Scene& s) { MoveEntity(s.child, FLT_MAX, 0, 0); }},
      {"TranslateEntity", nullptr, [](Scene& s) { TranslateEntity(s.child, kInf, 0, 0, 1); }},
      {"TranslateEntity", [](Scene& s) { TranslateEntity(s.child, 0, FLT_MAX, 0); },
       [](Scene& s) { TranslateEntity(s.child, 0, FLT_MAX, 0); }},
      {"ScaleEntity", nullptr, [](Scene& s) { ScaleEntity(s.child, 1, kNaN, 1); }},
      {"ScaleEntity", [](Scene& s) { ScaleEntity(s.parent, 1, 1, 0); },
       [](Scene& s) { ScaleEntity(s.child, 1, 1, 1, 1); }},
      {"RotateEntity", nullptr, [](Scene& s) { RotateEntity(s.child, kNaN, 0, 0, 1); }},
      {"TurnEntity", nullptr, [](Scene& s) { TurnEntity(s.child, 0, 0, -kInf); }},
      {"TurnEntity", [](Scene& s) { TurnEntity(s.child, 0, FLT_MAX, 0); },
       [](Scene& s) { TurnEntity(s.child, 0, FLT_MAX, 0); }},
      {"PointEntity", nullptr, [](Scene& s) { PointEntity(s.child, s.parent, kNaN); }},
      {"EntityParent", nullptr,
       [](Scene& s) {
         Ref<TPivot> flat = CreatePivot();
         ScaleEntity(flat, 1, 0, 1);
         EntityParent(s.child, flat, 1);
       }},
  };
  for (const BadCall& row : rows) {
    SCOPED_TRACE(row.command);
    Scene s;
    if (row.prepare) row.prepare(s);
    ASSERT_TRUE(errors_.empty()) << errors_.front();
    const Record before = Take(s.child);
    row.call(s);
    EXPECT_TRUE(Unchanged(before, s.child));
    ASSERT_FALSE(errors_.empty());
    EXPECT_EQ(errors_.back().rfind(std::string(row.command) + ": ", 0), 0u) << errors_.back();
    errors_.clear();
    test::ResetWorld();
  }
}
// The case that used to leave NaN for good: a global placement under a
// flattened parent, then the child taken out to the root.
TEST_F(NonFiniteTest, FlattenedParentLeavesNoNaNAfterReparenting) {
  Scene s;
  ScaleEntity(s.parent, 0, 0, 0);
  PositionEntity(s.child, 7, 8, 9, 1);
  EntityParent(s.child, nullptr);
  for (float v : {EntityX(s.child), EntityY(s.child), EntityZ(s.child), EntityPitch(s.child), EntityYaw(s.child),
                  EntityRoll(s.child), EntityScaleX(s.child)})
    EXPECT_TRUE(std::isfinite(v)) << v;
  // A world position is usable again at the root.
  PositionEntity(s.child, 7, 8, 9, 1);
  EXPECT_FLOAT_EQ(EntityX(s.child, 1), 7);
  EXPECT_FLOAT_EQ(EntityZ(s.child, 1), 9);
}

// The same commands with usable numbers keep their results, including a zero
// scale and a global placement under a parent that is not flat.
TEST_F(NonFiniteTest, UsableValuesStillApply) {
  Scene s;
  PositionEntity(s.child, 10, -4, 2, 1);
  EXPECT_TRUE(test::GlobalPositionNear(s.child, {10, -4, 2}, 1e-4));
  ScaleEntity(s.child, 3, 3, 3, 1);
  EXPECT_NEAR(EntityScaleX(s.child, 1), 3, 1e-5);
  ScaleEntity(s.child, 0, 0, 0);
  EXPECT_EQ(EntityScaleY(s.child), 0);
  MoveEntity(s.child, 1e30f, 0, 0);
  EXPECT_TRUE(std::isfinite(EntityX(s.child)));
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(NonFiniteTest, ViewportsThatWouldOverflowAreRefused) {
  Ref<TCamera> cam = TCamera::CreateCamera();
  const int h = TGlobal::height;
  cam->CameraViewport(10, 20, 100, 50);
  ASSERT_EQ(cam->vy, h - 70);
  struct Row {
    int x, y, w, h;
  };
  const Row rows[] = {
      {0, INT_MAX, 1, INT_MAX}, {INT_MAX, 0, 1, 1},  {0, INT_MIN, 1, 1},  {INT_MIN, INT_MIN, 0, 0},
      {0, 0, -1, 10},           {0, 0, 10, INT_MIN}, {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
  };
  for (const Row& r : rows) {
    errors_.clear();
    cam->CameraViewport(r.x, r.y, r.w, r.h);
    EXPECT_EQ(cam->vx, 10) << r.x << " " << r.y << " " << r.w << " " << r.h;
    EXPECT_EQ(cam->vy, h - 70);
    EXPECT_EQ(cam->vwidth, 100);
    EXPECT_EQ(cam->vheight, 50);
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0].rfind("CameraViewport: ", 0), 0u) << errors_[0];
  }
  // Large but representable corners are fine.
  cam->CameraViewport(INT_MAX - 5, -1000, 5, 0);
  EXPECT_EQ(cam->vx, INT_MAX - 5);
  EXPECT_EQ(cam->vy, h + 1000);
}

}  // namespace
}  // namespace kestrel
