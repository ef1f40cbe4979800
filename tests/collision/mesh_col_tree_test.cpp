// The mesh's collision tree: built from its surfaces in surface order, kept
// across entity transforms, rebuilt after geometry edits.
#include <gtest/gtest.h>

#include "collision/kernel/col_tree.h"
#include "collision/mesh_col_tree.h"
#include "entity/entity.h"
#include "geometry/mesh.h"
#include "support/world_reset.h"

namespace kestrel {
namespace {

class MeshColTreeTest : public ::testing::Test {
 protected:
  void TearDown() override { test::ResetWorld(); }
};

// Pointer identity is the evidence here: getting the same address back from MeshColTree means the
// tree was kept.
TEST_F(MeshColTreeTest, EntityTransformsKeepTheTreeWhileScaleMeshRebuildsIt) {
  Ref<TMesh> cube = TMesh::CreateCube();
  const ColTreeData* first = MeshColTree(cube);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->tris().size(), 12u);

  // These calls move the entity and leave its vertices alone, and the tree holds mesh-local
  // coordinates, so it stays valid.
  cube->PositionEntity(5, 6, 7);
  cube->TurnEntity(10, 20, 30);
  cube->ScaleEntity(2, 3, 4);
  EXPECT_FALSE(cube->col_tree->NeedsBuild());
  EXPECT_EQ(MeshColTree(cube), first) << "an entity transform must not rebuild the tree";

  // ScaleMesh edits the vertices but only marks the tree stale; the next MeshColTree call rebuilds
  // it. The cube's corners at x = 1 move to 2, and the entity's position 5 and scale 2 do not
  // enter into it.
  cube->ScaleMesh(2, 2, 2);
  EXPECT_TRUE(cube->col_tree->NeedsBuild());
  const ColTreeData* rebuilt = MeshColTree(cube);
  ASSERT_NE(rebuilt, nullptr);
  float max_x = -1e9f;
  for (const ColTreeTri& t : rebuilt->tris()) max_x = std::max({max_x, t.p0.x, t.p1.x, t.p2.x});
  EXPECT_FLOAT_EQ(max_x, 2.0f) << "the rebuilt tree sees the scaled vertices";
}

// Surface numbers count from 1 and include empty surfaces, while triangle indices count from 0
// within their surface.
TEST_F(MeshColTreeTest, EmptySurfacesKeepTheirNumberAndCopiesShareTheTree) {
  Ref<TMesh> m = TMesh::CreateMesh();
  m->CreateSurface();  // surface 1 stays empty
  TSurface* s2 = m->CreateSurface();
  s2->AddVertex(0, 0, 0);
  s2->AddVertex(1, 0, 0);
  s2->AddVertex(0, 1, 0);
  s2->AddTriangle(0, 1, 2);
  const ColTreeData* tree = MeshColTree(m);
  ASSERT_EQ(tree->tris().size(), 1u);
  EXPECT_EQ(tree->tris()[0].surface_number, 2);
  EXPECT_EQ(tree->tris()[0].triangle_index, 0);

  Ref<TEntity> copy = m->CopyEntity();
  EXPECT_EQ(MeshColTree(static_cast<TMesh*>(copy.get())), tree);
}

}  // namespace
}  // namespace kestrel
