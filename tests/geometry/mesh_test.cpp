// TMesh: creation, copies sharing geometry, merging, the geometry edits,
// smoothing, bounds and the collapse of a hierarchy.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "anim/bone.h"
#include "collision/kernel/col_tree.h"
#include "commands/commands.h"
#include "entity/pivot.h"
#include "geometry/geometry_fixture.h"
#include "material/brush.h"
#include "material/texture.h"

namespace kestrel::test {
namespace {

using MeshTest = GeometryTest;

// The parent is moved before the mesh exists, so matching global coordinates show that a new mesh
// starts at its parent's origin. A fresh mesh also begins with reset_bounds at 1, which makes the
// first size query compute a real box.
TEST_F(MeshTest, CreateMeshRegistersAndFollowsItsParent) {
  Ref<TPivot> parent = TPivot::CreatePivot();
  parent->PositionEntity(1, 2, 3);
  Ref<TMesh> m = TMesh::CreateMesh(parent);
  EXPECT_EQ(m->EntityClass(), "Mesh");
  EXPECT_TRUE(TEntity::entity_list.Contains(m));
  EXPECT_EQ(m->GetParent(), parent.get());
  EXPECT_EQ(parent->GetChild(1), m.get());
  EXPECT_FLOAT_EQ(m->EntityX(1), 1);
  EXPECT_FLOAT_EQ(m->EntityZ(1), 3);
  EXPECT_EQ(m->CountSurfaces(), 0);
  EXPECT_TRUE(m->col_tree);
  EXPECT_EQ(m->reset_bounds, 1);
}

TEST_F(MeshTest, CopiesShareSurfacesTreeAndBoundsButNotTheBrush) {
  Ref<TMesh> m = TMesh::CreateCube();
  EXPECT_FLOAT_EQ(m->MeshWidth(), 2);  // caches the box on the source
  Ref<TMesh> c = Ref<TMesh>(static_cast<TMesh*>(m->CopyEntity().get()));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->EntityClass(), "Mesh");
  EXPECT_EQ(c->surf_list.get(), m->surf_list.get());
  EXPECT_EQ(c->col_tree.get(), m->col_tree.get());
  EXPECT_EQ(c->GetSurface(1), m->GetSurface(1));

  // The flag is cleared by hand, so the 1 expected below can only come from the ScaleMesh call
  // made through the copy. The cube's first corner at x = -1 becomes -2, and the source sees it
  // because both meshes hold the same surface list.
  m->col_tree->reset_col_tree = 0;
  c->ScaleMesh(2, 2, 2);
  EXPECT_FLOAT_EQ(m->GetSurface(1)->VertexX(0), -2) << "the source draws the scaled geometry";
  EXPECT_EQ(m->col_tree->reset_col_tree, 1);
  // The edit went through c, yet m's box was cached as 2 at the top of the test. A mesh that
  // tracked only its own edits would still answer 2 here instead of 4.
  EXPECT_FLOAT_EQ(m->MeshWidth(), 4) << "the source's cached box went stale with the shared geometry";
  EXPECT_FLOAT_EQ(c->MeshWidth(), 4);

  // Colour is per copy: 255, 0, 0 takes green to 0 on the copy's brush, while the source keeps its
  // default of 1. A shared brush would recolour both.
  c->EntityColor(255, 0, 0);
  EXPECT_NE(c->brush.get(), m->brush.get());
  EXPECT_FLOAT_EQ(m->brush->green, 1.0f);
  EXPECT_FLOAT_EQ(c->brush->green, 0.0f);

  m->HideEntity();
  Ref<TEntity> c2 = m->CopyEntity();
  EXPECT_EQ(c2->Hidden(), 0) << "a copy of a hidden mesh is visible";
}

TEST_F(MeshTest, CopyEntityCopiesAnimationStateAndSkinningSurfaces) {
  Ref<TMesh> m = TMesh::CreateMesh();
  TSurface* s = AddQuad(m, 0, 0, 1, 1);
  Ref<TSurface> a = MakeRef<TSurface>();
  a->no_verts = s->no_verts;
  a->vert_coords = s->vert_coords;
  // The bone and weight arrays are reference counted and only their addresses are compared below,
  // so their size and contents play no part in the expectations.
  a->vert_bone1_no = MakeRef<TSharedArray<int>>(5);
  a->vert_weight1 = MakeRef<TSharedArray<float>>(5);
  a->vmin = 2;
  a->vmax = 9;
  // The source is marked as fully uploaded. The copy must still come out with -1, every bit set,
  // because its surface has had nothing uploaded yet; copying the 0 across would leave its buffers
  // unfilled.
  a->reset_vbo = 0;
  m->anim_surf_list.AddLast(a);
  m->anim = 1;
  m->anim_render = 1;
  m->anim_seqs_first = {0, 3};
  m->anim_seqs_last = {10, 7};
  m->no_seqs = 1;
  m->anim_speed = 0.5f;
  m->EntityAutoFade(10, 20);

  Ref<TMesh> c = Ref<TMesh>(static_cast<TMesh*>(m->CopyEntity().get()));
  EXPECT_EQ(c->anim, 1);
  EXPECT_EQ(c->anim_render, 1);
  EXPECT_EQ(c->anim_seqs_last, (std::vector<int>{10, 7}));
  EXPECT_EQ(c->no_seqs, 1);
  EXPECT_FLOAT_EQ(c->anim_speed, 0.5f);
  EXPECT_EQ(c->auto_fade, 1);
  EXPECT_FLOAT_EQ(c->fade_far, 20);
  ASSERT_EQ(c->anim_surf_list.Count(), 1);
  TSurface* b = c->anim_surf_list.First();
  EXPECT_NE(b, a.get());
  EXPECT_EQ(b->no_verts, 4);
  EXPECT_EQ(b->vert_coords, a->vert_coords);
  EXPECT_NE(b->vert_coords.data(), a->vert_coords.data()) << "each copy deforms its own positions";
  EXPECT_EQ(b->vert_bone1_no.get(), a->vert_bone1_no.get()) << "bone assignments are shared";
  EXPECT_EQ(b->vert_weight1.get(), a->vert_weight1.get());
  EXPECT_EQ(b->vmin, 2);
  EXPECT_EQ(b->vmax, 9);
  EXPECT_EQ(b->reset_vbo, -1);
  // Writing through the copy is the direct check that skinning one mesh cannot move the vertices
  // of another.
  b->vert_coords[0] = 42;
  EXPECT_NE(a->vert_coords[0], 42);
}

// Creates a named bone, hangs it under the given entity and registers it. Some callers drop the
// returned reference and still find the bone later, so its life does not depend on that reference.
Ref<TBone> AddBone(TEntity* parent, const char* name) {
  Ref<TBone> b = MakeRef<TBone>();
  b->name = name;
  b->AddParent(parent);
  b->EntityListAdd(TEntity::entity_list);
  return b;
}

TEST_F(MeshTest, CopyGetsItsOwnBonesInDepthFirstOrder) {
  Ref<TMesh> m = TMesh::CreateMesh();
  Ref<TBone> hip = AddBone(m, "hip");
  AddBone(hip, "knee");
  // A plain pivot sits between the mesh and the last bone. The walk has to descend through
  // entities that are not bones without collecting them, which is why the count is 3 and not 4.
  Ref<TPivot> holder = TPivot::CreatePivot(m);
  AddBone(holder, "hand");
  int count = 0;
  TMesh::CopyBonesList(m, m->bones, count);
  ASSERT_EQ(count, 3);

  Ref<TMesh> c = Ref<TMesh>(static_cast<TMesh*>(m->CopyEntity().get()));
  ASSERT_EQ(c->bones.size(), 3u);
  const char* order[] = {"hip", "knee", "hand"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c->bones[i]->EntityName(), order[i]);
    EXPECT_NE(c->bones[i].get(), m->bones[i].get()) << "the copy's own bone, not the source's";
    bool under_copy = false;
    // Climbs from the bone to the root and remembers whether the copy was met on the way. Checking
    // the direct parent would not do, since the knee hangs under the hip and the hand under a
    // pivot.
    for (TEntity* e = c->bones[i]; e; e = e->GetParent()) under_copy |= e == c.get();
    EXPECT_TRUE(under_copy) << order[i];
  }
}

TEST_F(MeshTest, FreeEntityDropsSkinningButLeavesSharedSurfaces) {
  Ref<TMesh> m = TMesh::CreateCube();
  Ref<TMesh> c = Ref<TMesh>(static_cast<TMesh*>(m->CopyEntity().get()));
  m->anim_surf_list.AddLast(MakeRef<TSurface>());
  AddBone(m, "b");
  int count = 0;
  TMesh::CopyBonesList(m, m->bones, count);

  // The local reference keeps the object itself alive after FreeEntity, so its emptied lists can
  // still be inspected. The surfaces are shared with c, which must keep its 24 vertices, four for
  // each of six faces.
  m->FreeEntity();
  EXPECT_FALSE(TEntity::entity_list.Contains(m));
  EXPECT_TRUE(m->anim_surf_list.IsEmpty());
  EXPECT_TRUE(m->bones.empty());
  EXPECT_EQ(c->CountSurfaces(), 1);
  EXPECT_EQ(c->CountVertices(), 24);
}

TEST_F(MeshTest, AddMeshMergesSurfacesWithEqualBrushes) {
  Ref<TMesh> src = TMesh::CreateMesh();
  AddQuad(src, 0, 0, 1, 1);
  TSurface* second = AddQuad(src, 2, 0, 3, 1);
  // Vertex 1 of the second quad gets values unlike the defaults in each attribute and in both
  // texture layers. It lands at index 4 + 1 = 5 in the merged surface, where the checks below look
  // for it.
  second->VertexColor(1, 10, 20, 30, 0.25f);
  second->VertexNormal(1, 0, 0, -1);
  second->VertexTexCoords(1, 0.5f, 0.75f, 0, 0);
  second->VertexTexCoords(1, 0.125f, 0.25f, 0, 1);
  src->CreateSurface(nullptr);  // empty: skipped

  Ref<TMesh> target = TMesh::CreateMesh();
  // Both stale markers are cleared before the merge, one by hand and one by computing the empty
  // target's box, so their return to 1 is the work of AddMesh.
  target->col_tree->reset_col_tree = 0;
  target->GetBounds();
  // The receiver is the source and the argument is the target that grows; swapping them would
  // change the wrong mesh.
  src->AddMesh(target);

  ASSERT_EQ(target->CountSurfaces(), 1) << "default brushes compare equal, so one surface";
  TSurface* t = target->GetSurface(1);
  EXPECT_EQ(t->no_verts, 8);
  EXPECT_EQ(t->no_tris, 4);
  // The second quad's triangles point past the first quad's four vertices.
  EXPECT_EQ(t->TriangleVertex(2, 0), 4);
  EXPECT_EQ(t->TriangleVertex(2, 1), 5);
  EXPECT_EQ(t->TriangleVertex(3, 2), 7);
  EXPECT_TRUE(Near(Position(t, 5), {2, 1, 0}, 0));
  EXPECT_NEAR(t->VertexRed(5), 10, 1e-4);
  EXPECT_FLOAT_EQ(t->VertexAlpha(5), 0.25f);
  EXPECT_TRUE(Near(Normal(t, 5), {0, 0, -1}, 0));
  EXPECT_FLOAT_EQ(t->VertexU(5, 0), 0.5f);
  EXPECT_FLOAT_EQ(t->VertexV(5, 1), 0.25f);
  // Merged geometry touches each vertex attribute and the triangles, so all upload bits must be
  // set. The two quads span x from 0 to 1 and from 2 to 3, hence the width of 3 below.
  EXPECT_EQ(t->reset_vbo, -1);
  EXPECT_EQ(target->reset_bounds, 1);
  EXPECT_EQ(target->col_tree->reset_col_tree, 1);
  EXPECT_FLOAT_EQ(target->MeshWidth(), 3);
  EXPECT_EQ(src->CountVertices(), 8) << "the source keeps its geometry";
}

TEST_F(MeshTest, AddMeshKeepsDifferentBrushesApartAndCopiesThem) {
  Ref<TBrush> red = TBrush::CreateBrush(255, 0, 0);
  Ref<TMesh> src = TMesh::CreateMesh();
  AddQuad(src, 0, 0, 1, 1, red);
  AddQuad(src, 0, 0, 1, 1);
  // The second red quad comes after a plain one, so it merges only if the target is searched by
  // brush; comparing with the most recently added surface would give a third surface.
  AddQuad(src, 5, 5, 6, 6, red);

  Ref<TMesh> target = TMesh::CreateMesh();
  TSurface* existing = target->CreateSurface(nullptr);
  // One vertex already occupies index 0, so the appended quad must start at index 1 and the
  // surface ends with 1 + 4 = 5 vertices.
  existing->AddVertex(9, 9, 9);
  src->AddMesh(target);

  ASSERT_EQ(target->CountSurfaces(), 2);
  // The plain quad joined the target's existing plain surface after its vertex.
  EXPECT_EQ(existing->no_verts, 5);
  EXPECT_EQ(existing->TriangleVertex(0, 0), 1);
  // Both red quads went into one new surface with a copy of the red brush.
  TSurface* r = target->GetSurface(2);
  EXPECT_EQ(r->no_verts, 8);
  EXPECT_NE(r->brush.get(), src->GetSurface(1)->brush.get());
  EXPECT_FLOAT_EQ(r->brush->green, 0.0f);
}

TEST_F(MeshTest, AddingAMeshToItselfDoublesItsGeometry) {
  Ref<TMesh> m = TMesh::CreateCube();
  // The surface being read is also the one being appended to. A copy loop bounded by the live
  // counts would chase its own output, so the result depends on the counts being fixed first: 24 +
  // 24 vertices, with triangle 12 as the copy of triangle 0 shifted by 24.
  m->AddMesh(m);
  EXPECT_EQ(m->CountSurfaces(), 1);
  EXPECT_EQ(m->CountVertices(), 48);
  EXPECT_EQ(m->CountTriangles(), 24);
  TSurface* s = m->GetSurface(1);
  EXPECT_TRUE(Near(Position(s, 24), Position(s, 0), 0));
  EXPECT_EQ(s->TriangleVertex(12, 0), 24);
}

TEST_F(MeshTest, CopyMeshCopiesGeometryIntoANewRegisteredMesh) {
  Ref<TPivot> parent = TPivot::CreatePivot();
  Ref<TMesh> m = TMesh::CreateCube();
  Ref<TMesh> c = m->CopyMesh(parent);
  EXPECT_TRUE(TEntity::entity_list.Contains(c));
  EXPECT_EQ(c->GetParent(), parent.get());
  EXPECT_NE(c->GetSurface(1), m->GetSurface(1));
  EXPECT_EQ(c->CountVertices(), 24);
  // Unlike CopyEntity, CopyMesh duplicates the vertices, so scaling the copy must leave the
  // original at width 2.
  c->ScaleMesh(3, 3, 3);
  EXPECT_FLOAT_EQ(m->MeshWidth(), 2) << "the original keeps its size";
}

TEST_F(MeshTest, FlipMeshReversesWindingAndNormals) {
  Ref<TMesh> m = TMesh::CreateCube();
  TSurface* s = m->GetSurface(1);
  const float nz_before = s->TriangleNZ(0);
  const int c0 = s->TriangleVertex(0, 0), c2 = s->TriangleVertex(0, 2);
  // Computing the box clears reset_bounds, which lets the last check show that flipping does not
  // mark it stale. The collision tree does depend on winding and has to be rebuilt.
  m->GetBounds();
  m->col_tree->reset_col_tree = 0;
  s->reset_vbo = 0;
  m->FlipMesh();
  EXPECT_EQ(s->TriangleVertex(0, 0), c2);
  EXPECT_EQ(s->TriangleVertex(0, 2), c0);
  EXPECT_FLOAT_EQ(s->TriangleNZ(0), -nz_before);
  EXPECT_TRUE(Near(Normal(s, 0), {0, 0, 1}, 0));
  // Only normals (4) and triangles (16) need uploading again. Setting the position bit as well
  // would upload data that did not change.
  EXPECT_EQ(s->reset_vbo, 4 | 16);
  EXPECT_EQ(m->col_tree->reset_col_tree, 1);
  EXPECT_EQ(m->reset_bounds, 0) << "nothing moved";
}

TEST_F(MeshTest, PaintMeshPaintsEverySurfaceButKeepsFrames) {
  Ref<TMesh> m = TMesh::CreateCylinder(8, 1);
  // The surface's frame 3 differs from both the default 0 and the new brush's 5, so the test can
  // tell a kept frame from a reset or an overwritten one.
  m->GetSurface(2)->brush->tex_frame = 3;
  Ref<TBrush> b = TBrush::CreateBrush(0, 255, 0);
  b->tex_frame = 5;
  b->blend = 2;
  m->PaintMesh(b);
  for (int i = 1; i <= 2; ++i) {
    EXPECT_FLOAT_EQ(m->GetSurface(i)->brush->red, 0.0f) << i;
    EXPECT_EQ(m->GetSurface(i)->brush->blend, 2) << i;
    EXPECT_NE(m->GetSurface(i)->brush.get(), b.get());
  }
  EXPECT_EQ(m->GetSurface(1)->brush->tex_frame, 0);
  EXPECT_EQ(m->GetSurface(2)->brush->tex_frame, 3);
}

TEST_F(MeshTest, ScaleAndPositionWorkInCommandCoordinates) {
  Ref<TMesh> m = TMesh::CreateMesh();
  TSurface* s = m->CreateSurface();
  s->AddVertex(1, 1, 1);
  s->VertexNormal(0, 0, 0, 1);
  m->GetBounds();
  m->col_tree->reset_col_tree = 0;
  s->reset_vbo = 0;

  m->ScaleMesh(2, 3, 4);
  EXPECT_TRUE(Near(Position(s, 0), {2, 3, 4}, 0));
  EXPECT_TRUE(Near(Normal(s, 0), {0, 0, 1}, 0)) << "scaling leaves normals alone";
  EXPECT_EQ(s->reset_vbo, 1);
  EXPECT_EQ(m->reset_bounds, 1);
  EXPECT_EQ(m->col_tree->reset_col_tree, 1);

  // The box is brought up to date at max z 4 so that the move can be seen to set only the flag.
  // The fields then hold old values until GetBounds runs again, and code that reads max_z directly
  // must call it first.
  m->GetBounds();
  m->col_tree->reset_col_tree = 0;
  m->PositionMesh(1, -2, 3);
  // The offset is added to the scaled position: (2, 3, 4) + (1, -2, 3) = (3, 1, 7).
  EXPECT_TRUE(Near(Position(s, 0), {3, 1, 7}, 0));
  EXPECT_EQ(m->reset_bounds, 1);
  EXPECT_EQ(m->col_tree->reset_col_tree, 1);
  EXPECT_FLOAT_EQ(m->max_z, 4) << "box not refreshed yet";
  m->GetBounds();
  EXPECT_FLOAT_EQ(m->max_z, 7);
}

TEST_F(MeshTest, RotateMeshTurnsLikeAnEntityTurns) {
  // Hand-derived: positive yaw turns left, positive pitch looks down.
  {
    Ref<TMesh> m = TMesh::CreateMesh();
    TSurface* s = m->CreateSurface();
    s->AddVertex(0, 0, 1);
    m->RotateMesh(0, 90, 0);
    EXPECT_TRUE(Near(Position(s, 0), {-1, 0, 0}, 1e-6f));
    // Undoes the yaw so that the pitch starts from (0, 0, 1) again; edits accumulate in the
    // vertices, as the mesh keeps no separate rotation for them.
    m->RotateMesh(0, -90, 0);
    m->RotateMesh(90, 0, 0);
    EXPECT_TRUE(Near(Position(s, 0), {0, -1, 0}, 1e-6f));
  }
  // General angles against the reference entity transform.
  const RefLocal angles[] = {{0, 0, 0, 30, -40, 75}, {0, 0, 0, 0, 0, 90}, {0, 0, 0, -120, 10, 5}};
  const P3 p{1.5f, -2, 0.5f}, n{0.6f, 0, -0.8f};
  for (const RefLocal& a : angles) {
    Ref<TMesh> m = TMesh::CreateMesh();
    TSurface* s = m->CreateSurface();
    s->AddVertex(p.x, p.y, p.z);
    s->VertexNormal(0, n.x, n.y, n.z);
    m->col_tree->reset_col_tree = 0;
    s->reset_vbo = 0;
    m->RotateMesh(static_cast<float>(a.pitch), static_cast<float>(a.yaw), static_cast<float>(a.roll));
    // The reference has separate routines for points and directions, because a translation must
    // not affect a normal. Here the offsets are zero, so both are purely turned.
    const RefVec want_p = RefApplyPoint(a.Matrix(), {p.x, p.y, p.z});
    const RefVec want_n = RefApplyVector(a.Matrix(), {n.x, n.y, n.z});
    EXPECT_TRUE(Near(Position(s, 0), {float(want_p.x), float(want_p.y), float(want_p.z)}, 1e-5f))
        << a.pitch << " " << a.yaw << " " << a.roll;
    EXPECT_TRUE(Near(Normal(s, 0), {float(want_n.x), float(want_n.y), float(want_n.z)}, 1e-5f));
    // Position bit 1 plus normal bit 4, since a rotation changes both.
    EXPECT_EQ(s->reset_vbo, 5);
    EXPECT_EQ(m->col_tree->reset_col_tree, 1);
  }
}

TEST_F(MeshTest, TransformMeshMovesPositionsButOnlyTurnsNormals) {
  Ref<TMesh> m = TMesh::CreateMesh();
  TSurface* s = m->CreateSurface();
  s->AddVertex(1, 0, 0);
  s->VertexNormal(0, 1, 0, 0);
  RefLocal l{5, 6, 7, 0, 90, 0};
  TMatrix mat;
  mat.LoadIdentity();
  // The reference above uses z = 7 while the matrix gets -7: the matrix works with z reversed from
  // command coordinates. Passing 7 here would put the vertex on the wrong side.
  mat.Translate(5, 6, -7);
  mat.Rotate(0, 90, 0);
  m->TransformMesh(mat);
  const RefVec want_p = RefApplyPoint(l.Matrix(), {1, 0, 0});
  EXPECT_TRUE(Near(Position(s, 0), {float(want_p.x), float(want_p.y), float(want_p.z)}, 1e-5f));
  EXPECT_TRUE(Near(Normal(s, 0), {0, 0, 1}, 1e-6f)) << "yaw 90 turns +x to +z, no translation";
}

TEST_F(MeshTest, FitMeshUniformCentresTheCubeInTheDepthBranch) {
  Ref<TMesh> m = TMesh::CreateCube();
  // The final 1 asks for a uniform fit. The cube is 2 wide, so the factors are 2/2, 1/2 and 1/2;
  // the smallest, 0.5, applies to all axes. The resulting width of 1 is centred in the 2
  // available, giving x from 0.5 to 1.5.
  m->FitMesh(0, 0, 0, 2, 1, 1, 1);
  TSurface* s = m->GetSurface(1);
  for (int v = 0; v < 24; ++v) {
    const P3 p = Position(s, v);
    EXPECT_TRUE(p.x == 0.5f || p.x == 1.5f) << v << ": x " << p.x;
    EXPECT_TRUE(p.y == 0.0f || p.y == 1.0f) << v << ": y " << p.y;
    EXPECT_TRUE(p.z == 0.0f || p.z == 1.0f) << v << ": z " << p.z;
  }
  EXPECT_TRUE(Near(Position(s, 0), {0.5f, 0, 0}, 0));
  EXPECT_TRUE(Near(Position(s, 6), {1.5f, 1, 1}, 0));
  EXPECT_FLOAT_EQ(m->MeshWidth(), 1);
  EXPECT_FLOAT_EQ(m->MeshHeight(), 1);
}

TEST_F(MeshTest, FitMeshStretchesEachAxisAndScalesNormalsInversely) {
  Ref<TMesh> m = TMesh::CreateCube();
  m->col_tree->reset_col_tree = 0;
  m->FitMesh(10, 20, 30, 4, 2, 1);
  TSurface* s = m->GetSurface(1);
  // Vertices 0 and 6 are opposite corners of the cube, so together they pin the whole box: low
  // corner (10, 20, 30), high corner that plus (4, 2, 1).
  EXPECT_TRUE(Near(Position(s, 0), {10, 20, 30}, 0));
  EXPECT_TRUE(Near(Position(s, 6), {14, 22, 31}, 0));
  // Extents were 2: factors are 2/4, 2/2 and 2/1.
  EXPECT_TRUE(Near(Normal(s, 0), {0, 0, -2}, 1e-6f));
  // A normal along +x is multiplied by 2/4 and left at length 0.5. FitMesh does not bring normals
  // back to unit length.
  EXPECT_TRUE(Near(Normal(s, 18), {0.5f, 0, 0}, 1e-6f));
  EXPECT_TRUE(Near(Normal(s, 9), {0, 1, 0}, 1e-6f));
  EXPECT_FLOAT_EQ(m->MeshWidth(), 4);
  EXPECT_FLOAT_EQ(m->MeshDepth(), 1);
  EXPECT_EQ(m->col_tree->reset_col_tree, 1);
}

TEST_F(MeshTest, FitMeshPutsAFlatAxisAtTheLowSide) {
  Ref<TMesh> m = TMesh::CreateMesh();
  TSurface* s = m->CreateSurface();
  s->AddVertex(0, 5, 0);
  s->AddVertex(2, 5, 1);
  s->AddVertex(1, 5, 3);
  // All three vertices have y = 5, so the y extent is 0 and a plain division by it would give
  // infinite or undefined coordinates. The flat axis goes to the box's low side, 0, while x and z
  // still stretch from 0..2 and 0..3 to 0..1.
  m->FitMesh(0, 0, 0, 1, 1, 1);
  for (int v = 0; v < 3; ++v) {
    EXPECT_FLOAT_EQ(s->VertexY(v), 0) << v;
    EXPECT_TRUE(std::isfinite(s->VertexNY(v)) || s->VertexNY(v) == 0);
  }
  EXPECT_FLOAT_EQ(s->VertexX(1), 1);
  EXPECT_FLOAT_EQ(s->VertexZ(2), 1);
}

TEST_F(MeshTest, UpdateNormalsSmoothsTheCubeCornersIntoTheirOctants) {
  Ref<TMesh> m = TMesh::CreateCube();
  TSurface* s = m->GetSurface(1);
  s->reset_vbo = 0;
  m->UpdateNormals();
  EXPECT_EQ(s->reset_vbo, 4);
  for (int v = 0; v < 24; ++v) {
    const P3 p = Position(s, v), n = Normal(s, v);
    // Brute force: the unit face normals of every triangle with a corner at
    // this position, summed and normalised.
    double sum[3] = {0, 0, 0};
    for (int t = 0; t < s->no_tris; ++t) {
      bool touches = false;
      for (int k = 0; k < 3; ++k) {
        const P3 c = Position(s, s->TriangleVertex(t, k));
        // Exact comparison is enough here because the cube's corners are copies of the same
        // values; near misses are covered by the tolerance test below.
        touches |= c.x == p.x && c.y == p.y && c.z == p.z;
      }
      if (!touches) continue;
      const double f[3] = {s->TriangleNX(t), s->TriangleNY(t), s->TriangleNZ(t)};
      const double len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
      // Each face normal is made unit length first, so triangles count equally whatever their
      // area. A cube face may touch a corner with one or two triangles, depending on its diagonal,
      // so the result need not be the even (1, 1, 1) direction.
      for (int k = 0; k < 3; ++k) sum[k] += f[k] / len;
    }
    const double len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    EXPECT_TRUE(Near(n, {float(sum[0] / len), float(sum[1] / len), float(sum[2] / len)}, 1e-6f)) << "vertex " << v;
    // Into the corner's octant, no component zero.
    EXPECT_GT(n.x * p.x, 0) << v;
    EXPECT_GT(n.y * p.y, 0) << v;
    EXPECT_GT(n.z * p.z, 0) << v;
    // The three vertices of a corner agree exactly.
    for (int w = 0; w < 24; ++w) {
      const P3 q = Position(s, w);
      // The tolerance is 0 because vertices at one position must receive the same normal bit for
      // bit; even a small difference would show as a seam in the lighting.
      if (q.x == p.x && q.y == p.y && q.z == p.z) { EXPECT_TRUE(Near(Normal(s, w), n, 0)) << v << " and " << w; }
    }
  }
}

// Triangle A lies in z = 0 facing -z; triangle B lies in x = offset facing
// -x and shares A's edge from (0,0,0) to (0,1,0) when offset is small.
void AddCornerPair(TSurface* a, TSurface* b, float offset) {
  a->AddVertex(0, 0, 0);
  a->AddVertex(0, 1, 0);
  a->AddVertex(1, 0, 0);
  a->AddTriangle(0, 1, 2);
  // Both triangles may go into the same surface. B's indices then start at 3, after A's vertices,
  // while in a separate surface they start at 0.
  const int base = b->no_verts;
  b->AddVertex(offset, 0, 0);
  b->AddVertex(offset, 0, 1);
  b->AddVertex(offset, 1, 0);
  b->AddTriangle(base, base + 1, base + 2);
}

TEST_F(MeshTest, UpdateNormalsGroupsPositionsWithinTheToleranceOnly) {
  // A's normal (0, 0, -1) plus B's (-1, 0, 0), normalised, gives (-h, 0, -h) with h about 0.707.
  const float h = 1.0f / std::sqrt(2.0f);
  struct Case {
    float offset;
    bool merged;
  };
  // The offsets bracket the grouping tolerance: 0 and 5e-7 must merge, 1e-4 must not. Its exact
  // value in between is left open.
  for (const Case& c : {Case{0, true}, Case{5e-7f, true}, Case{1e-4f, false}}) {
    Ref<TMesh> m = TMesh::CreateMesh();
    TSurface* s = m->CreateSurface();
    AddCornerPair(s, s, c.offset);
    m->UpdateNormals();
    const P3 shared = c.merged ? P3{-h, 0, -h} : P3{0, 0, -1};
    EXPECT_TRUE(Near(Normal(s, 0), shared, 1e-6f)) << "offset " << c.offset;
    EXPECT_TRUE(Near(Normal(s, 1), shared, 1e-6f)) << "offset " << c.offset;
    EXPECT_TRUE(Near(Normal(s, 2), {0, 0, -1}, 1e-6f)) << "a corner of A alone";
    EXPECT_TRUE(Near(Normal(s, 4), {-1, 0, 0}, 1e-6f)) << "a corner of B alone";
  }
}

TEST_F(MeshTest, UpdateNormalsNeverCrossesSurfaces) {
  Ref<TMesh> m = TMesh::CreateMesh();
  TSurface* a = m->CreateSurface();
  TSurface* b = m->CreateSurface();
  // With offset 0 the edge positions are identical, so only the surface boundary keeps the normals
  // apart. Separate surfaces are thus the way to keep a hard edge through smoothing.
  AddCornerPair(a, b, 0);
  m->UpdateNormals();
  for (int v = 0; v < 3; ++v) {
    EXPECT_TRUE(Near(Normal(a, v), {0, 0, -1}, 1e-6f)) << v;
    EXPECT_TRUE(Near(Normal(b, v), {-1, 0, 0}, 1e-6f)) << v;
  }
}

TEST_F(MeshTest, UpdateNormalsStaysFiniteForUnusedVerticesAndFlatTriangles) {
  Ref<TMesh> m = TMesh::CreateMesh();
  TSurface* s = m->CreateSurface();
  s->AddVertex(0, 0, 0);
  s->AddVertex(1, 0, 0);
  s->AddVertex(2, 0, 0);  // a line: no area
  s->AddVertex(5, 5, 5);  // used by nothing
  s->VertexNormal(3, 0, 1, 0);
  s->AddTriangle(0, 1, 2);
  // The three collinear points give a zero cross product, and normalising that without a guard
  // would spread NaN to its corners. Vertex 3 belongs to no triangle, so there is no sum to
  // replace its normal with.
  m->UpdateNormals();
  for (int v = 0; v < 4; ++v) {
    const P3 n = Normal(s, v);
    EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z)) << v;
  }
  EXPECT_TRUE(Near(Normal(s, 3), {0, 1, 0}, 0)) << "an unused vertex keeps its normal";
}

TEST_F(MeshTest, BoundsAndCullRadius) {
  Ref<TMesh> m = TMesh::CreateMesh();
  TSurface* s = m->CreateSurface();
  s->AddVertex(-1, 2, 3);
  s->AddVertex(4, -5, 6);
  EXPECT_FLOAT_EQ(m->MeshWidth(), 5);
  EXPECT_FLOAT_EQ(m->MeshHeight(), 7);
  EXPECT_FLOAT_EQ(m->MeshDepth(), 3);
  EXPECT_FLOAT_EQ(m->min_x, -1);
  EXPECT_FLOAT_EQ(m->max_y, 2);
  EXPECT_FLOAT_EQ(m->min_z, 3);
  EXPECT_FLOAT_EQ(m->max_z, 6);
  EXPECT_EQ(m->reset_bounds, 0);
  // Largest extent 7: r = 3.5, radius sqrt(3 r^2).
  EXPECT_NEAR(m->cull_radius, std::sqrt(3.0 * 3.5 * 3.5), 1e-5);

  // Unused vertices count too, and a second surface widens the box.
  TSurface* t = m->CreateSurface();
  t->AddVertex(0, 0, 20);
  EXPECT_FLOAT_EQ(m->MeshDepth(), 17);
  EXPECT_NEAR(m->cull_radius, std::sqrt(3.0) * 8.5, 1e-4);

  // A radius set by hand is stored negated, and the sign tells GetBounds to leave it alone. The
  // box itself is still refreshed: the depth of 17 doubles to 34.
  m->MeshCullRadius(5);
  m->ScaleMesh(2, 2, 2);
  m->GetBounds();
  EXPECT_FLOAT_EQ(m->cull_radius, -5) << "a fixed radius is left alone";
  EXPECT_FLOAT_EQ(m->MeshDepth(), 34);
}

TEST_F(MeshTest, EmptyMeshKeepsTheStartingExtremes) {
  Ref<TMesh> m = TMesh::CreateMesh();
  EXPECT_FLOAT_EQ(m->MeshWidth(), -2e9f);
  EXPECT_FLOAT_EQ(m->MeshHeight(), -2e9f);
  EXPECT_FLOAT_EQ(m->MeshDepth(), -2e9f);
  // Without vertices the minimum stays above the maximum, and each extent is -2e9. Half of that is
  // squared in the radius formula, so the result is positive, sqrt(3) * 1e9. Floats of this size
  // are 128 apart, hence the wide tolerance.
  EXPECT_NEAR(m->cull_radius, 1.7320508e9, 1e3);
}

TEST_F(MeshTest, SurfaceLookupAndCounts) {
  Ref<TMesh> m = TMesh::CreateMesh();
  Ref<TBrush> shiny = MakeRef<TBrush>();
  shiny->shine = 0.5f;
  TSurface* a = AddQuad(m, 0, 0, 1, 1);
  TSurface* b = AddQuad(m, 0, 0, 1, 1, shiny);
  // A loose vertex used by no triangle raises the vertex total to 4 + 5 = 9 and leaves the
  // triangle total at 4.
  b->AddVertex(3, 3, 3);
  EXPECT_EQ(m->CountSurfaces(), 2);
  EXPECT_EQ(m->GetSurface(1), a);
  EXPECT_EQ(m->GetSurface(2), b);
  // Surface numbers start at 1, so 0 is out of range just like 3 and -1, and each gives null
  // instead of a wrong surface.
  EXPECT_EQ(m->GetSurface(0), nullptr);
  EXPECT_EQ(m->GetSurface(3), nullptr);
  EXPECT_EQ(m->GetSurface(-1), nullptr);
  EXPECT_EQ(m->CountVertices(), 9);
  EXPECT_EQ(m->CountTriangles(), 4);

  Ref<TBrush> probe = MakeRef<TBrush>();
  probe->shine = 0.5f;
  probe->name = "names are not compared";
  EXPECT_EQ(m->FindSurface(probe), b);
  probe->shine = 0.25f;
  EXPECT_EQ(m->FindSurface(probe), nullptr);
  EXPECT_EQ(m->FindSurface(MakeRef<TBrush>()), a);
}

TEST_F(MeshTest, CreateSurfaceCopiesTheBrushTwice) {
  Ref<TMesh> m = TMesh::CreateMesh();
  Ref<TBrush> b = TBrush::CreateBrush(255, 0, 0);
  m->GetBounds();
  m->col_tree->reset_col_tree = 0;
  TSurface* s = m->CreateSurface(b);
  EXPECT_EQ(m->reset_bounds, 1);
  EXPECT_EQ(m->col_tree->reset_col_tree, 1);
  EXPECT_NE(s->brush.get(), b.get());
  EXPECT_NE(m->brush.get(), b.get());
  EXPECT_NE(m->brush.get(), s->brush.get());
  EXPECT_FLOAT_EQ(s->brush->green, 0);
  EXPECT_FLOAT_EQ(m->brush->green, 0);
  // Changing the caller's brush afterwards must not reach the surface, which shows that the copy
  // was taken at creation.
  b->green = 1;
  EXPECT_FLOAT_EQ(s->brush->green, 0);

  TSurface* plain = m->CreateSurface(nullptr);
  EXPECT_FLOAT_EQ(plain->brush->green, 1) << "a new surface has a default brush";
  EXPECT_FLOAT_EQ(m->brush->green, 0) << "no brush given: the mesh brush stays";
}

TEST_F(MeshTest, EntityBlendReachesEverySurfaceBrush) {
  Ref<TMesh> m = TMesh::CreateCylinder(5, 1);
  m->GetSurface(2)->brush = nullptr;
  m->EntityBlend(3);
  EXPECT_EQ(m->brush->blend, 3);
  EXPECT_EQ(m->GetSurface(1)->brush->blend, 3);
  EXPECT_FALSE(m->GetSurface(2)->brush) << "a surface without a brush is left alone";

  TEntity* as_entity = m;
  // The call goes through a base pointer, so it reaches the surface brushes only if the mesh
  // overrides the entity's method virtually. Otherwise surface 1 would stay at blend 3.
  as_entity->EntityBlend(2);  // through the entity slot
  EXPECT_EQ(m->GetSurface(1)->brush->blend, 2);
}

TEST_F(MeshTest, CollapseBakesTheHierarchyInGlobalSpace) {
  Ref<TMesh> root = TMesh::CreateMesh();
  AddQuad(root, 0, 0, 1, 1);
  root->PositionEntity(10, 0, 0);
  Ref<TPivot> joint = TPivot::CreatePivot(root);
  joint->PositionEntity(0, 0, 2);
  Ref<TMesh> leaf = TMesh::CreateMesh(joint);
  AddQuad(leaf, 0, 0, 1, 1);
  leaf->PositionEntity(0, 5, 0);
  const int before = TEntity::entity_list.Count();

  // Offsets add up along the chain: the joint is at (10, 0, 2) and the leaf at (10, 5, 2). Leaf
  // vertex 2, local (1, 1, 0), therefore ends at (11, 6, 2), and the leaf's triangle indices move
  // up by the root's four vertices.
  Ref<TMesh> baked = root->CollapseAnimMesh();
  EXPECT_EQ(TEntity::entity_list.Count(), before) << "the target is a plain unregistered mesh";
  ASSERT_EQ(baked->CountSurfaces(), 1);
  TSurface* s = baked->GetSurface(1);
  ASSERT_EQ(s->no_verts, 8);
  EXPECT_TRUE(Near(Position(s, 0), {10, 0, 0}, 1e-6f));
  EXPECT_TRUE(Near(Position(s, 2), {11, 1, 0}, 1e-6f));
  EXPECT_TRUE(Near(Position(s, 4), {10, 5, 2}, 1e-6f));
  EXPECT_TRUE(Near(Position(s, 6), {11, 6, 2}, 1e-6f));
  EXPECT_EQ(s->TriangleVertex(2, 0), 4);
}

TEST_F(MeshTest, CommandsForwardAndTheEditorsReturnNull) {
  Ref<TMesh> m = CreateCube();
  Ref<TMesh> other = CreateMesh();
  EXPECT_EQ(FitMesh(m, 0, 0, 0, 1, 1, 1), nullptr);
  EXPECT_FLOAT_EQ(MeshWidth(m), 1);
  EXPECT_EQ(ScaleMesh(m, 2, 2, 2), nullptr);
  EXPECT_FLOAT_EQ(MeshHeight(m), 2);
  EXPECT_EQ(PositionMesh(m, 1, 0, 0), nullptr);
  EXPECT_EQ(RotateMesh(m, 0, 0, 0), nullptr);
  EXPECT_EQ(FlipMesh(m), nullptr);
  EXPECT_EQ(PaintMesh(m, MakeRef<TBrush>()), nullptr);
  // The command keeps the method's direction, first argument into second, so the previously empty
  // other mesh is the one that gains a surface.
  EXPECT_EQ(AddMesh(m, other), nullptr);
  EXPECT_EQ(CountSurfaces(other), 1);

  Ref<TSurface> extra = CreateSurface(m);
  AddVertex(extra, 1, 2, 3);
  // The surface passed in holds one vertex while its mesh holds 25, so 1 proves that the count is
  // taken from the surface.
  EXPECT_EQ(CountVertices(extra), 1) << "the surface's own count";
  EXPECT_EQ(CountVertices(GetSurface(m, 1)), 24);
  EXPECT_EQ(CountTriangles(GetSurface(m, 1)), 12);
  EXPECT_FLOAT_EQ(VertexZ(extra, 0), 3);
}

}  // namespace
}  // namespace kestrel::test
