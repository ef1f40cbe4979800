// The B3D loader on exact fixtures from the writer: node tree, surfaces,
// vertex data, materials, bones, keys and the loading commands. Expected
// values are read off the fixture (the file's numbers with z mirrored).
#include <filesystem>

#include "anim_fixtures.h"
#include "material/brush.h"
#include "core/debug_log.h"
#include "platform/files.h"
#include "support/image_files.h"

namespace kestrel::test {
namespace {

constexpr double kPi = 3.14159265358979323846;

b3d::Model OneMesh(b3d::Mesh mesh, const std::string& name = "root") {
  b3d::Model m;
  m.roots.push_back(MeshNode(name, std::move(mesh)));
  return m;
}

std::vector<std::string> ChildNames(const TEntity* e) {
  std::vector<std::string> names;
  for (TEntity* c : e->child_list) names.push_back(c->name);
  return names;
}

TEST_F(AnimTest, SingleMeshNodeLoadsAsOneRegisteredMeshUnderTheParent) {
  Ref<TPivot> parent = TPivot::CreatePivot();
  b3d::Model model = OneMesh(QuadStrip(1), "Crate");
  model.roots[0].position = {1, 2, 3};
  Ref<TMesh> m = Load(model, parent);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, "Crate");
  EXPECT_EQ(m->class_name, "Mesh");
  EXPECT_EQ(m->parent, parent.get());
  EXPECT_EQ(parent->CountChildren(), 1);
  EXPECT_TRUE(TEntity::entity_list.Contains(m));
  EXPECT_EQ(m->anim, 0);
  ASSERT_EQ(m->CountSurfaces(), 1);
  TSurface* s = m->GetSurface(1);
  EXPECT_EQ(s->no_verts, 4);
  EXPECT_EQ(s->no_tris, 2);
  // Public coordinates as in the file; stored z mirrored.
  EXPECT_FLOAT_EQ(s->VertexX(2), 1);
  EXPECT_FLOAT_EQ(s->VertexY(2), 1);
  EXPECT_EQ(s->TriangleVertex(1, 0), 0);
  EXPECT_EQ(s->TriangleVertex(1, 1), 2);
  EXPECT_EQ(s->TriangleVertex(1, 2), 3);
  // Node position with z mirrored in the entity and its matrix.
  EXPECT_FLOAT_EQ(m->px, 1);
  EXPECT_FLOAT_EQ(m->pz, -3);
  EXPECT_FLOAT_EQ(m->mat.grid[3][2], -3);
  EXPECT_FLOAT_EQ(m->EntityZ(), 3);
}

TEST_F(AnimTest, NodeSiblingsAndDeepBranchesFindTheirParents) {
  // root { A { A1 { A11 } }, B { B1 }, C }: B starts exactly at A's end, so it
  // is A's sibling; after the deep branch under A, B1 goes under B.
  b3d::Node a11 = MeshNode("A11", QuadStrip(1));
  b3d::Node a1 = MeshNode("A1", QuadStrip(1));
  a1.children.push_back(a11);
  b3d::Node a = MeshNode("A", QuadStrip(1));
  a.children.push_back(a1);
  b3d::Node b1 = MeshNode("B1", QuadStrip(1));
  b3d::Node b = MeshNode("B", QuadStrip(1));
  b.children.push_back(b1);
  b3d::Node root = MeshNode("root", QuadStrip(1));
  root.children = {a, b, MeshNode("C", QuadStrip(1))};
  b3d::Model model;
  model.roots.push_back(root);

  Ref<TMesh> m = Load(model);
  ASSERT_TRUE(m);
  EXPECT_EQ(ChildNames(m), (std::vector<std::string>{"A", "B", "C"}));
  TEntity* ea = m->GetChild(1);
  TEntity* eb = m->GetChild(2);
  EXPECT_EQ(ChildNames(ea), std::vector<std::string>{"A1"});
  EXPECT_EQ(ChildNames(ea->GetChild(1)), std::vector<std::string>{"A11"});
  EXPECT_EQ(ChildNames(eb), std::vector<std::string>{"B1"});
  EXPECT_EQ(m->GetChild(3)->CountChildren(), 0);
}

TEST_F(AnimTest, ChildNodeMatricesComposeWithTheParentsMatrix) {
  b3d::Node child = MeshNode("child", QuadStrip(1));
  child.position = {0, 0, 5};
  b3d::Node root = MeshNode("root", QuadStrip(1));
  root.position = {10, 0, 0};
  root.rotation = {0, 0, 1, 0};  // 180 degrees about y
  root.children.push_back(child);
  b3d::Model model;
  model.roots.push_back(root);
  Ref<TMesh> m = Load(model);
  ASSERT_TRUE(m);
  TEntity* c = m->GetChild(1);
  // Half a turn about y maps the child's offset (0, 0, 5) to (0, 0, -5).
  EXPECT_NEAR(c->EntityX(1), 10, 1e-5);
  EXPECT_NEAR(c->EntityZ(1), -5, 1e-5);
}

TEST_F(AnimTest, NodeAnglesRebuildTheSameMatrix) {
  // A transform command rebuilds the matrix from the stored angles; for a
  // loaded node that must be the rotation the file gave it.
  b3d::Node root = MeshNode("root", QuadStrip(1));
  const float n = std::sqrt(0.9f * 0.9f + 0.3f * 0.3f + 0.1f * 0.1f + 0.2f * 0.2f);
  root.rotation = {0.9f / n, 0.3f / n, 0.1f / n, 0.2f / n};
  root.position = {1, 2, 3};
  b3d::Model model;
  model.roots.push_back(root);
  Ref<TMesh> m = Load(model);
  ASSERT_TRUE(m);
  const TMatrix loaded = m->mat;
  m->PositionEntity(1, 2, 3);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(m->mat.grid[r][c], loaded.grid[r][c], 1e-4) << r << "," << c;
}

TEST_F(AnimTest, NodesWithoutGeometryBecomeEmptyMeshesOrNothing) {
  // "empty" is followed by a child node, "anim" by an animation chunk: both
  // are empty meshes. "tail" has nothing after it and makes no entity.
  b3d::Node empty;
  empty.name = "empty";
  empty.children.push_back(MeshNode("leaf", QuadStrip(1)));
  b3d::Node anim;
  anim.name = "anim";
  anim.animation = b3d::Animation{0, 5, 30};
  b3d::Node tail;
  tail.name = "tail";
  b3d::Node root = MeshNode("root", QuadStrip(1));
  root.children = {empty, anim, tail};
  b3d::Model model;
  model.roots.push_back(root);
  const std::size_t before = TEntity::entity_list.Count();
  Ref<TMesh> m = Load(model);
  ASSERT_TRUE(m);
  EXPECT_EQ(ChildNames(m), (std::vector<std::string>{"empty", "anim"}));
  auto* e = dynamic_cast<TMesh*>(m->GetChild(1));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->class_name, "Mesh");
  EXPECT_EQ(e->CountSurfaces(), 0);
  EXPECT_EQ(ChildNames(e), std::vector<std::string>{"leaf"});
  EXPECT_EQ(static_cast<std::size_t>(TEntity::entity_list.Count()), before + 4);
}

TEST_F(AnimTest, TriangleChunksSplitByBrushAndTrimToTheirVertices) {
  // Eight vertices: quad 0 uses 0..3, quad 1 uses 4..7. Chunks: brush 0 with
  // quad 0's first triangle, brush 0 again with its second (same surface),
  // then brush 1 with quad 1 (a new surface).
  b3d::Mesh mesh = QuadStrip(2);
  auto tris = mesh.triangle_chunks[0].triangles;
  mesh.triangle_chunks = {{0, {tris[0]}}, {0, {tris[1]}}, {1, {tris[2], tris[3]}}};
  b3d::Model model = OneMesh(mesh);
  model.brushes = {b3d::Brush{"red", 1, 0, 0}, b3d::Brush{"green", 0, 1, 0}};
  Ref<TMesh> m = Load(model);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->CountSurfaces(), 2);
  TSurface* s1 = m->GetSurface(1);
  TSurface* s2 = m->GetSurface(2);
  EXPECT_EQ(s1->no_verts, 4);
  EXPECT_EQ(s1->no_tris, 2);
  EXPECT_EQ(s2->no_verts, 4);
  EXPECT_EQ(s2->no_tris, 2);
  EXPECT_EQ(s1->vert_coords.size(), 12u);
  EXPECT_EQ(s2->vert_coords.size(), 12u);
  EXPECT_EQ(s2->vmin, 4);  // the range in the file's numbering stays
  EXPECT_EQ(s2->vmax, 7);
  // Indices renumbered from 0, positions moved with them.
  EXPECT_EQ(s2->TriangleVertex(0, 0), 0);
  EXPECT_EQ(s2->TriangleVertex(1, 2), 3);
  EXPECT_FLOAT_EQ(s2->VertexX(0), 1);
  EXPECT_FLOAT_EQ(s2->VertexX(2), 2);
  EXPECT_EQ(s1->brush->name, "red");
  EXPECT_EQ(s2->brush->name, "green");
  EXPECT_FLOAT_EQ(s2->brush->red, 0);
}

TEST_F(AnimTest, VerticesWithoutNormalsGetSmoothedOnes) {
  // The quad faces the viewer at negative z: corners (0,0),(0,1),(1,1) taken
  // clockwise give the face normal (0, 0, -1).
  b3d::Mesh mesh = QuadStrip(1);
  Ref<TMesh> m = Load(OneMesh(mesh));
  ASSERT_TRUE(m);
  TSurface* s = m->GetSurface(1);
  for (int v = 0; v < 4; ++v) {
    EXPECT_NEAR(s->VertexNX(v), 0, 1e-6);
    EXPECT_NEAR(s->VertexNY(v), 0, 1e-6);
    EXPECT_NEAR(s->VertexNZ(v), -1, 1e-6);
  }
  // Normals that come with the vertices are kept as given.
  mesh.vertex_flags = 1;
  for (auto& v : mesh.vertices) v.nx = 0.6f, v.ny = 0, v.nz = 0.8f;
  Ref<TMesh> m2 = Load(OneMesh(mesh), nullptr, "normals.b3d");
  ASSERT_TRUE(m2);
  EXPECT_FLOAT_EQ(m2->GetSurface(1)->VertexNX(1), 0.6f);
  EXPECT_FLOAT_EQ(m2->GetSurface(1)->VertexNZ(1), 0.8f);
}

TEST_F(AnimTest, VerticesWithoutNormalsSmoothTheWholeMesh) {
  // One mesh, two vertex chunks: the first with normals (1, 0, 0), the
  // second without. Smoothing after the second one's triangles covers every
  // surface of the mesh, the first's too: all face -z.
  auto quad = [](b3d::ChunkWriter& w, int flags, float x) {
    w.Begin("VRTS").Int(flags).Int(1).Int(2);
    const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (const auto& v : corners) {
      w.Floats({x + v[0], v[1], 0});
      if (flags & 1) w.Floats({1, 0, 0});
      w.Floats({0, 0});
    }
    w.End();
  };
  b3d::ChunkWriter w;
  w.Header();
  w.Begin("BRUS").Int(0).String("a").Floats({1, 0, 0, 1, 0}).Int(1).Int(0).String("b").Floats({0, 1, 0, 1, 0}).Int(1).Int(0).End();
  w.Begin("NODE").String("root").Floats({0, 0, 0, 1, 1, 1, 1, 0, 0, 0});
  w.Begin("MESH").Int(-1);
  quad(w, 1, 0);
  w.Begin("TRIS").Int(0).Int(0).Int(1).Int(2).Int(0).Int(2).Int(3).End();
  quad(w, 0, 5);
  w.Begin("TRIS").Int(1).Int(0).Int(1).Int(2).Int(0).Int(2).Int(3).End();
  Ref<TMesh> m = LoadBytes(w.Finish());
  ASSERT_TRUE(m);
  ASSERT_EQ(m->CountSurfaces(), 2);
  for (int i = 1; i <= 2; ++i) {
    TSurface* s = m->GetSurface(i);
    for (int v = 0; v < 4; ++v) {
      EXPECT_NEAR(s->VertexNX(v), 0, 1e-6) << i;
      EXPECT_NEAR(s->VertexNZ(v), -1, 1e-6) << i;
    }
  }
  // In the other order the given normals come last and stay.
  b3d::ChunkWriter w2;
  w2.Header();
  w2.Begin("NODE").String("root").Floats({0, 0, 0, 1, 1, 1, 1, 0, 0, 0});
  w2.Begin("MESH").Int(-1);
  quad(w2, 0, 0);
  w2.Begin("TRIS").Int(0).Int(0).Int(1).Int(2).End();
  quad(w2, 1, 5);
  w2.Begin("TRIS").Int(1).Int(0).Int(1).Int(2).End();
  Ref<TMesh> m2 = LoadBytes(w2.Finish());
  ASSERT_TRUE(m2);
  ASSERT_EQ(m2->CountSurfaces(), 2);
  EXPECT_NEAR(m2->GetSurface(1)->VertexNZ(0), -1, 1e-6);
  EXPECT_FLOAT_EQ(m2->GetSurface(2)->VertexNX(0), 1);
}

TEST_F(AnimTest, VertexColoursCarryOverToChunksWithoutColours) {
  b3d::Mesh coloured = QuadStrip(1);
  coloured.vertex_flags = 2;
  for (auto& v : coloured.vertices) v.red = 0.2f, v.green = 0.4f, v.blue = 0.6f, v.alpha = 0.5f;
  coloured.vertices[3].red = 1.0f;  // the last colour read
  b3d::Node root = MeshNode("root", coloured);
  root.children.push_back(MeshNode("plain", QuadStrip(1)));
  b3d::Model model;
  model.roots.push_back(root);
  Ref<TMesh> m = Load(model);
  ASSERT_TRUE(m);
  TSurface* s = m->GetSurface(1);
  EXPECT_NEAR(s->VertexRed(0), 0.2f * 255, 1e-3);
  EXPECT_NEAR(s->VertexGreen(0), 0.4f * 255, 1e-3);
  EXPECT_NEAR(s->VertexBlue(0), 0.6f * 255, 1e-3);
  EXPECT_FLOAT_EQ(s->VertexAlpha(0), 0.5f);
  EXPECT_NEAR(s->vert_col[0], 0.2f, 1e-6);  // stored as read, 0 to 1
  auto* plain = dynamic_cast<TMesh*>(m->GetChild(1));
  ASSERT_TRUE(plain);
  TSurface* p = plain->GetSurface(1);
  for (int v = 0; v < 4; ++v) {
    EXPECT_NEAR(p->VertexRed(v), 255, 1e-3);
    EXPECT_NEAR(p->VertexGreen(v), 0.4f * 255, 1e-3);
    EXPECT_FLOAT_EQ(p->VertexAlpha(v), 0.5f);
  }
  // A file with no colours at all gives (0, 0, 0, 0).
  Ref<TMesh> none = Load(OneMesh(QuadStrip(1)), nullptr, "none.b3d");
  TSurface* n = none->GetSurface(1);
  EXPECT_EQ(n->VertexRed(0), 0);
  EXPECT_EQ(n->VertexAlpha(0), 0);
}

TEST_F(AnimTest, TextureCoordinateSetsBeyondTheSecondAreSkipped) {
  b3d::Mesh mesh = QuadStrip(1);
  mesh.tex_coord_sets = 3;
  mesh.tex_coord_set_size = 3;
  for (int v = 0; v < 4; ++v) {
    const float b = 10.0f * static_cast<float>(v);
    mesh.vertices[static_cast<std::size_t>(v)].tex_coords = {b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7, b + 8, b + 9};
  }
  Ref<TMesh> m = Load(OneMesh(mesh));
  ASSERT_TRUE(m);
  TSurface* s = m->GetSurface(1);
  for (int v = 0; v < 4; ++v) {
    const float b = 10.0f * static_cast<float>(v);
    EXPECT_FLOAT_EQ(s->VertexU(v, 0), b + 1);
    EXPECT_FLOAT_EQ(s->VertexV(v, 0), b + 2);
    EXPECT_FLOAT_EQ(s->VertexU(v, 1), b + 4);
    EXPECT_FLOAT_EQ(s->VertexV(v, 1), b + 5);
  }
  // One float per set: v keeps the last value read into it (0 at first).
  b3d::Mesh thin = QuadStrip(1);
  thin.tex_coord_set_size = 1;
  for (int v = 0; v < 4; ++v) thin.vertices[static_cast<std::size_t>(v)].tex_coords = {0.25f * static_cast<float>(v)};
  Ref<TMesh> t = Load(OneMesh(thin), nullptr, "thin.b3d");
  ASSERT_TRUE(t);
  EXPECT_FLOAT_EQ(t->GetSurface(1)->VertexU(3, 0), 0.75f);
  EXPECT_FLOAT_EQ(t->GetSurface(1)->VertexV(3, 0), 0.0f);
}

TEST_F(AnimTest, TexturesLoadRelativeToTheModelWithTheirSettings) {
  namespace fs = std::filesystem;
  fs::create_directories(dir_.path() / "models");
  dir_.Write("models/skin.png", EncodePng(Image(32, 32, 4)));
  b3d::Model model = OneMesh(QuadStrip(1));
  b3d::Texture tex;
  tex.file = "skin.png";
  tex.flags = 0x10000 | 1 | 8;
  tex.blend = 3;
  tex.x_pos = 0.5f;
  tex.y_pos = 0.25f;
  tex.x_scale = 2;
  tex.y_scale = 4;
  tex.rotation = static_cast<float>(kPi);
  model.textures = {tex, b3d::Texture{"missing.png"}};
  model.brush_texture_count = 3;
  model.brushes = {b3d::Brush{"b", 1, 1, 1, 1, 0, 1, 0, {0, 1, -1}}};
  model.roots[0].mesh->triangle_chunks[0].brush_id = 0;

  const std::string cwd = CurrentDir();
  Ref<TMesh> m = TModel::LoadAnimMesh(dir_.Write("models/model.b3d", b3d::Write(model)));
  EXPECT_EQ(CurrentDir(), cwd);
  ASSERT_TRUE(m);
  TBrush* b = m->GetSurface(1)->brush;
  ASSERT_TRUE(b);
  EXPECT_EQ(b->no_texs, 3);
  TTexture* t = b->tex[0];
  ASSERT_TRUE(t);
  EXPECT_EQ(t->flags & ~0x0, 1 | 8);
  EXPECT_EQ(t->coords, 1);
  EXPECT_EQ(t->blend, 3);
  EXPECT_FLOAT_EQ(t->u_pos, 0.5f);
  EXPECT_FLOAT_EQ(t->v_pos, 0.25f);
  EXPECT_FLOAT_EQ(t->u_scale, 2);
  EXPECT_FLOAT_EQ(t->v_scale, 4);
  EXPECT_NEAR(t->angle, 180, 1e-4);
  EXPECT_EQ(t->width, 32);
  EXPECT_TRUE(TTexture::tex_list.Contains(t));
  EXPECT_EQ(b->tex[1].get(), nullptr);  // the missing file
  EXPECT_EQ(b->tex[2].get(), nullptr);  // id -1
}

TEST_F(AnimTest, BonesKeepTheFourHeaviestInfluencesInFallingOrder) {
  // Vertex 0 gets five bones, weights 0.1, 0.3, 0.2, 0.3, 0.4. The four kept
  // are bones 5, 2, 4, 3: the later 0.3 does not displace the earlier one.
  b3d::Node root = MeshNode("root", QuadStrip(1));
  root.animation = b3d::Animation{0, 1, 30};
  const float w[5] = {0.1f, 0.3f, 0.2f, 0.3f, 0.4f};
  for (int i = 0; i < 5; ++i)
    root.children.push_back(BoneNode("bone" + std::to_string(i + 1), {{0, w[i]}, {1, 1.0f}}));
  b3d::Model model;
  model.roots.push_back(root);
  Ref<TMesh> m = Load(model);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->anim_surf_list.Count(), 1);
  TSurface* a = m->anim_surf_list.First();
  EXPECT_EQ((*a->vert_bone1_no)[0], 5);
  EXPECT_EQ((*a->vert_bone2_no)[0], 2);
  EXPECT_EQ((*a->vert_bone3_no)[0], 4);
  EXPECT_EQ((*a->vert_bone4_no)[0], 3);
  EXPECT_FLOAT_EQ((*a->vert_weight1)[0], 0.4f);
  EXPECT_FLOAT_EQ((*a->vert_weight2)[0], 0.3f);
  EXPECT_FLOAT_EQ((*a->vert_weight3)[0], 0.3f);
  EXPECT_FLOAT_EQ((*a->vert_weight4)[0], 0.2f);
  // Vertex 1: five equal weights keep the first four bones.
  EXPECT_EQ((*a->vert_bone1_no)[1], 1);
  EXPECT_EQ((*a->vert_bone4_no)[1], 4);
  // Vertex 2: no influence.
  EXPECT_EQ((*a->vert_bone1_no)[2], 0);
  ASSERT_EQ(m->bones.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(m->bones[static_cast<std::size_t>(i)]->name, "bone" + std::to_string(i + 1));
}

TEST_F(AnimTest, BonesCarryRestPoseKeysAndBindMatrices) {
  b3d::Node child = BoneNode("child", {{1, 1.0f}});
  child.position = {0, 5, 0};
  b3d::KeyChunk pos{1, {PosKey(0, 1, 2, 3), PosKey(2, 4, 5, 6)}};
  b3d::KeyChunk rot{4, {RotKey(1, 0.5f, 0.5f, 0.5f, 0.5f)}};
  b3d::KeyChunk late{1, {PosKey(3, 9, 9, 9)}};  // past the last frame: dropped
  b3d::Node bone = BoneNode("bone", {{0, 1.0f}});
  bone.position = {1, 2, 3};
  bone.rotation = {0, 0, 1, 0};
  bone.key_chunks = {pos, rot, late};
  bone.children.push_back(child);
  b3d::Node root = MeshNode("root", QuadStrip(1));
  root.animation = b3d::Animation{0, 2, 30};
  root.children.push_back(bone);
  b3d::Model model;
  model.roots.push_back(root);
  Ref<TMesh> m = Load(model);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->anim, 1);
  EXPECT_EQ(m->anim_seqs_first[0], 0);
  EXPECT_EQ(m->anim_seqs_last[0], 2);
  ASSERT_EQ(m->bones.size(), 2u);
  TBone* b = m->bones[0];
  EXPECT_EQ(b->class_name, "Bone");
  EXPECT_EQ(b->parent, m.get());
  EXPECT_EQ(m->bones[1]->parent, b);
  EXPECT_TRUE(TEntity::entity_list.Contains(b));
  EXPECT_FLOAT_EQ(b->n_pz, -3);
  EXPECT_FLOAT_EQ(b->n_qy, 1);
  ASSERT_TRUE(b->keys);
  const TAnimationKeys& k = *b->keys;
  EXPECT_EQ(k.frames, 2);
  EXPECT_EQ(k.flags, (std::vector<int>{1, 4, 1}));
  for (const auto* a : {&k.px, &k.py, &k.pz, &k.sx, &k.sy, &k.sz, &k.qw, &k.qx, &k.qy, &k.qz}) EXPECT_EQ(a->size(), 3u);
  EXPECT_FLOAT_EQ(k.px[2], 4);
  EXPECT_FLOAT_EQ(k.pz[2], -6);                 // z mirrored
  EXPECT_FLOAT_EQ(k.qw[1], -0.5f);              // (-w, x, y, -z)
  EXPECT_FLOAT_EQ(k.qz[1], -0.5f);
  EXPECT_FLOAT_EQ(k.qx[1], 0.5f);
  // Bind pose: half a turn about y at (1, 2, -3); the child bone's matrix is
  // relative to the mesh through its parent bone: (0, 5, 0) turned stays.
  EXPECT_FLOAT_EQ(b->mat.grid[0][0], -1);
  EXPECT_FLOAT_EQ(b->mat.grid[2][2], -1);
  EXPECT_FLOAT_EQ(b->mat.grid[3][2], -3);
  TBone* c = m->bones[1];
  EXPECT_FLOAT_EQ(c->mat.grid[3][0], 1);
  EXPECT_FLOAT_EQ(c->mat.grid[3][1], 7);
  EXPECT_FLOAT_EQ(c->mat.grid[3][2], -3);
  EXPECT_FLOAT_EQ(c->inv_mat.grid[3][1], -7);
}

TEST_F(AnimTest, EmptyBoneChunkStillReadsTheKeysAfterIt) {
  // A bone with no influences: its chunk body is empty and the key chunk
  // right after it must not be taken for an influence record.
  b3d::Node bone = BoneNode("bone");
  bone.key_chunks = {b3d::KeyChunk{1, {PosKey(1, 7, 0, 0)}}};
  b3d::Node root = MeshNode("root", QuadStrip(1));
  root.animation = b3d::Animation{0, 1, 30};
  root.children.push_back(bone);
  b3d::Model model;
  model.roots.push_back(root);
  Ref<TMesh> m = Load(model);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->bones.size(), 1u);
  EXPECT_EQ(m->bones[0]->keys->flags[1], 1);
  EXPECT_FLOAT_EQ(m->bones[0]->keys->px[1], 7);
}

TEST_F(AnimTest, VersionAndTagAreChecked) {
  b3d::Model model = OneMesh(QuadStrip(1));
  model.version = 99;
  EXPECT_TRUE(Load(model, nullptr, "v99.b3d"));

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  model.version = 100;
  std::vector<std::uint8_t> wrong_tag = b3d::Write(OneMesh(QuadStrip(1)));
  wrong_tag[3] = 'E';
  std::vector<std::uint8_t> short_file = {'B', 'B', '3'};
  const Case cases[] = {
      {"v100.b3d", b3d::Write(model), "Invalid b3d file version"},
      {"tag.b3d", wrong_tag, "Invalid b3d file"},
      {"short.b3d", short_file, "Invalid b3d file"},
  };
  // Each message starts with the loader's fixed text, then names the file.
  for (const Case& c : cases) {
    const WorldSnapshot before = WorldSnapshot::Take();
    const std::string path = dir_.Write(c.name, c.bytes);
    try {
      TModel::LoadAnimMesh(path);
      ADD_FAILURE() << c.name << " loaded";
    } catch (const std::runtime_error& e) {
      const std::string start = std::string(c.message) + ": " + path;
      EXPECT_EQ(std::string(e.what()).rfind(start, 0), 0u) << c.name << ": " << e.what();
    }
    EXPECT_TRUE(WorldSnapshot::Take() == before) << c.name;
  }
  try {
    TModel::LoadAnimB3D(dir_.File("nothing.b3d"));
    ADD_FAILURE() << "a missing file loaded";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "File not found: " + dir_.File("nothing.b3d"));
  }
}

// A relative name is reported absolute, from the folder the program ran in:
// the folder is what a user got wrong when a model is missing. The program
// still gets its cube, and the log says so at warning level.
TEST_F(AnimTest, MissingFileIsAWarningNamingTheAbsolutePath) {
  struct Capture {
    std::vector<std::pair<LogLevel, std::string>> lines;
  } capture;
  const std::string old_dir = CurrentDir();
  ASSERT_TRUE(ChangeDir(dir_.path().string()));
  SetDebugLogHandler(
      [](LogLevel level, std::string_view line, void* user) {
        static_cast<Capture*>(user)->lines.emplace_back(level, std::string(line));
      },
      &capture);
  Ref<TMesh> m = TModel::LoadAnimMesh("sub/missing.b3d");
  std::string thrown;
  try {
    TModel::LoadAnimB3D("missing.b3d");
  } catch (const std::runtime_error& e) {
    thrown = e.what();
  }
  SetDebugLogHandler(&StderrLogHandler);
  const std::string cwd = CurrentDir();
  ASSERT_TRUE(ChangeDir(old_dir));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->CountVertices(), 24) << "the cube";
  ASSERT_EQ(capture.lines.size(), 1u);
  EXPECT_EQ(capture.lines[0].first, LogLevel::kWarning);
  EXPECT_EQ(capture.lines[0].second,
            "LoadAnimMesh: File not found: " + cwd + "/sub/missing.b3d; a cube stands in for the model");
  EXPECT_EQ(thrown, "File not found: " + cwd + "/missing.b3d");
}

TEST_F(AnimTest, MissingFileGivesAParentlessCube) {
  Ref<TPivot> parent = TPivot::CreatePivot();
  Ref<TMesh> m = TModel::LoadAnimMesh(dir_.File("missing.b3d"), parent);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->parent, nullptr);
  EXPECT_EQ(m->CountVertices(), 24);
  EXPECT_EQ(m->CountTriangles(), 12);
  // LoadMesh collapses the fallback cube and attaches it where asked.
  Ref<TMesh> lm = TModel::LoadMesh(dir_.File("missing.b3d"), parent);
  ASSERT_TRUE(lm);
  EXPECT_EQ(lm->parent, parent.get());
  EXPECT_EQ(lm->CountVertices(), 24);
  EXPECT_EQ(lm->CountTriangles(), 12);
}

TEST_F(AnimTest, ThreeDsNamesLoadTheB3dFileOfTheSameName) {
  dir_.Write("thing.b3d", b3d::Write(OneMesh(QuadStrip(2), "thing")));
  Ref<TMesh> m = TModel::LoadAnimMesh(dir_.File("thing.3ds"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, "thing");
  // Only a lower-case ".3ds" ending is renamed.
  Ref<TMesh> upper = TModel::LoadAnimMesh(dir_.File("thing.3DS"));
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->name, "");
  EXPECT_EQ(upper->CountVertices(), 24);  // the fallback cube
}

TEST_F(AnimTest, LoadMeshBakesTheHierarchyIntoOneStaticMesh) {
  b3d::Node child = MeshNode("child", QuadStrip(1));
  child.position = {0, 10, 0};
  child.children.push_back(BoneNode("bone", {{0, 1}}));
  b3d::Node root = MeshNode("root", QuadStrip(1));
  root.animation = b3d::Animation{0, 3, 30};
  root.children.push_back(child);
  b3d::Model model;
  model.roots.push_back(root);
  model.brushes = {b3d::Brush{"a", 1, 0, 0}};
  model.roots[0].children[0].mesh->triangle_chunks[0].brush_id = 0;

  Ref<TPivot> parent = TPivot::CreatePivot();
  parent->PositionEntity(0, 0, 7);
  const int entities = TEntity::entity_list.Count();
  Ref<TMesh> m = TModel::LoadMesh(dir_.Write("model.b3d", b3d::Write(model)), parent);
  ASSERT_TRUE(m);
  EXPECT_EQ(TEntity::entity_list.Count(), entities + 1);  // the loaded tree is gone
  EXPECT_EQ(m->class_name, "Mesh");
  EXPECT_EQ(m->parent, parent.get());
  EXPECT_EQ(m->CountChildren(), 0);
  EXPECT_TRUE(m->bones.empty());
  EXPECT_EQ(m->anim, 0);
  EXPECT_EQ(m->CountSurfaces(), 2);  // two brushes
  EXPECT_EQ(m->CountVertices(), 8);
  EXPECT_FLOAT_EQ(m->EntityZ(1), 7);
  float max_y = -1;
  for (int s = 1; s <= m->CountSurfaces(); ++s)
    for (int v = 0; v < m->GetSurface(s)->no_verts; ++v) max_y = std::max(max_y, m->GetSurface(s)->VertexY(v));
  EXPECT_FLOAT_EQ(max_y, 11);  // the child's quad moved up by its node position
}

TEST_F(AnimTest, ReadTagAndNewTag) {
  auto s = TStream::FromBytes(std::vector<std::uint8_t>{'N', 'O', 'D', 'E', 'x', 0});
  EXPECT_EQ(TModel::ReadTag(*s), "NODE");
  EXPECT_EQ(s->Pos(), 0);
  EXPECT_EQ(TModel::NewTag("NODE"), 1);
  EXPECT_EQ(TModel::NewTag("node"), 0);
  EXPECT_EQ(TModel::NewTag("BB3D"), 0);
  s->Seek(4);
  EXPECT_EQ(TModel::ReadTag(*s), std::string("x\0", 2));
  EXPECT_EQ(TModel::b3dReadString(*s), "x");
  EXPECT_EQ(TModel::ReadTag(*s), "");
}

}  // namespace
}  // namespace kestrel::test
