// EntityBounds: the world box of an entity and everything below it. Every
// expected box is worked out by hand from the positions, scales and turns
// given (left-handed, yaw 90 turning +z to -x and +x to +z).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "commands/commands.h"
#include "geometry/geometry_fixture.h"

namespace kestrel::test {
namespace {

using BoundsTest = GeometryTest;

::testing::AssertionResult BoxNear(const Bounds& b, const Bounds& want) {
  const float got[6] = {b.min_x, b.min_y, b.min_z, b.max_x, b.max_y, b.max_z};
  const float exp[6] = {want.min_x, want.min_y, want.min_z, want.max_x, want.max_y, want.max_z};
  for (int i = 0; i < 6; ++i) {
    if (std::fabs(got[i] - exp[i]) > 1e-4f) {
      return ::testing::AssertionFailure() << "box (" << got[0] << ", " << got[1] << ", " << got[2] << ") .. ("
                                           << got[3] << ", " << got[4] << ", " << got[5] << "), expected ("
                                           << exp[0] << ", " << exp[1] << ", " << exp[2] << ") .. (" << exp[3]
                                           << ", " << exp[4] << ", " << exp[5] << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// One triangle (1, 0, 0), (2, 0, 0), (2, 1, 0): lopsided on purpose, so a
// turn the wrong way or a lost sign moves it somewhere else.
Ref<TMesh> Wedge(TEntity* parent) {
  Ref<TMesh> m = CreateMesh(parent);
  TSurface* s = CreateSurface(m);
  AddVertex(s, 1, 0, 0);
  AddVertex(s, 2, 0, 0);
  AddVertex(s, 2, 1, 0);
  AddTriangle(s, 0, 1, 2);
  return m;
}

struct BoundsCase {
  const char* what;
  // Builds the scene and returns the entity to measure; keeps what it made in `keep`.
  std::function<TEntity*(std::vector<Ref<TEntity>>& keep)> build;
  Bounds want;
};

TEST_F(BoundsTest, BoxCoversThePosedScaledAndTurnedHierarchy) {
  const BoundsCase cases[] = {
      {"cube moved", [](auto& keep) {
         Ref<TMesh> c = CreateCube();
         PositionEntity(c, 10, 0, -4);
         keep.push_back(c);
         return c.get();
       }, {9, -1, -5, 11, 1, -3}},
      // Geometry only in a child: the pivot has no vertices of its own.
      // Child at parent + 2 * (1, 0, 0) = (2, 5, 0), world scale (2, 6, 2).
      {"scaled child under a scaled pivot", [](auto& keep) {
         Ref<TPivot> p = CreatePivot();
         PositionEntity(p, 0, 5, 0);
         ScaleEntity(p, 2, 2, 2);
         Ref<TMesh> c = CreateCube(p);
         PositionEntity(c, 1, 0, 0);
         ScaleEntity(c, 1, 3, 1);
         keep.push_back(p);
         keep.push_back(c);
         return p.get();
       }, {0, -1, -2, 4, 11, 2}},
      // Yaw 90 at (0, 0, 5): the wedge's child offset (1, 0, 0) goes to
      // (0, 0, 6), its vertices' x to z: (0, 0, 7), (0, 0, 8), (0, 1, 8).
      {"turned parent", [](auto& keep) {
         Ref<TPivot> p = CreatePivot();
         PositionEntity(p, 0, 0, 5);
         TurnEntity(p, 0, 90, 0);
         Ref<TMesh> w = Wedge(p);
         PositionEntity(w, 1, 0, 0);
         keep.push_back(p);
         keep.push_back(w);
         return p.get();
       }, {0, 0, 7, 0, 1, 8}},
      // Roll 90 turns +x to +y: the wedge becomes (0, 1), (0, 2), (-1, 2) in x, y.
      {"rolled mesh scaled in z", [](auto& keep) {
         Ref<TMesh> w = Wedge(nullptr);
         RotateEntity(w, 0, 0, 90);
         ScaleEntity(w, 1, 1, 7);
         keep.push_back(w);
         return w.get();
       }, {-1, 1, 0, 0, 2, 0}},
      // The parent's own cube and a half-size child at x 5: -1 .. 5.5.
      {"own geometry and a child's", [](auto& keep) {
         Ref<TMesh> root = CreateCube();
         Ref<TMesh> c = CreateCube(root);
         PositionEntity(c, 5, 0, 0);
         ScaleEntity(c, 0.5f, 0.5f, 0.5f);
         keep.push_back(root);
         keep.push_back(c);
         return root.get();
       }, {-1, -1, -1, 5.5f, 1, 1}},
      // Three levels: the grandchild's place carries both scales.
      {"grandchild", [](auto& keep) {
         Ref<TPivot> a = CreatePivot();
         ScaleEntity(a, 3, 3, 3);
         Ref<TPivot> b = CreatePivot(a);
         PositionEntity(b, 0, 0, 2);  // world z 6
         Ref<TMesh> c = CreateCube(b);
         ScaleEntity(c, 0.5f, 0.5f, 0.5f);  // world half-size 1.5
         keep.push_back(a);
         keep.push_back(b);
         keep.push_back(c);
         return a.get();
       }, {-1.5f, -1.5f, 4.5f, 1.5f, 1.5f, 7.5f}},
      // Hidden entities are still geometry.
      {"hidden child", [](auto& keep) {
         Ref<TPivot> p = CreatePivot();
         Ref<TMesh> c = CreateCube(p);
         HideEntity(c);
         keep.push_back(p);
         keep.push_back(c);
         return p.get();
       }, {-1, -1, -1, 1, 1, 1}},
  };
  for (const BoundsCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Ref<TEntity>> keep;
    TEntity* e = c.build(keep);
    const Bounds b = EntityBounds(e);
    EXPECT_FALSE(b.IsEmpty());
    EXPECT_TRUE(BoxNear(b, c.want));
    for (auto& k : keep) FreeEntity(k);
  }
}

// Nothing to measure gives the empty box, all zeros, with no error; the
// mesh queries keep their own meaning for a mesh with no vertices.
TEST_F(BoundsTest, NoVerticesGiveTheEmptyBox) {
  Ref<TPivot> p = CreatePivot();
  Ref<TMesh> empty = CreateMesh(p);
  PositionEntity(p, 4, 5, 6);
  for (TEntity* e : {static_cast<TEntity*>(p.get()), static_cast<TEntity*>(empty.get())}) {
    const Bounds b = EntityBounds(e);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_TRUE(BoxNear(b, Bounds{}));
  }
  // A mesh whose geometry is all in a child: its own box is the empty one
  // (-1e9 .. 1e9 backwards), and MeshWidth says so, while EntityBounds frames the child.
  Ref<TMesh> holder = CreateMesh();
  Ref<TMesh> child = CreateCube(holder);
  EXPECT_FLOAT_EQ(MeshWidth(holder), -2000000000.0f);
  EXPECT_TRUE(BoxNear(EntityBounds(holder), {-1, -1, -1, 1, 1, 1}));
}

TEST(BoundsValue, IsEmptyOnlyForNothing) {
  EXPECT_TRUE(Bounds{}.IsEmpty());
  EXPECT_FALSE((Bounds{0, 0, 0, 1, 0, 0}.IsEmpty()));  // flat is not empty
  EXPECT_FALSE((Bounds{2, 3, 4, 2, 3, 4}.IsEmpty()));  // a point away from the origin
  EXPECT_TRUE((Bounds{1, 0, 0, 0, 1, 1}.IsEmpty()));   // min past max
}

}  // namespace
}  // namespace kestrel::test
