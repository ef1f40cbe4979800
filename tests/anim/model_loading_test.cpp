// The loader's faster paths: key records walked in the file's buffer,
// surfaces that take only their part of a vertex chunk, textures found by
// absolute path, and the medium benchmark character.
#include <filesystem>
#include <string>
#include <vector>

#include "anim_fixtures.h"
#include "b3d_writer/medium_model.h"

namespace kestrel::test {
namespace {

b3d::Model OneMesh(b3d::Mesh mesh) {
  b3d::Model model;
  model.roots.push_back(MeshNode("root", std::move(mesh)));
  return model;
}

// Keys of every mix of kinds in one chunk land in their own tracks, mirrored
// as the engine stores them, and leave the other kinds' entries alone.
TEST_F(AnimTest, KeyChunksOfEveryKindMixFillTheirTracks) {
  for (int flags = 1; flags <= 7; ++flags) {
    SCOPED_TRACE("flags " + std::to_string(flags));
    ResetWorld();
    b3d::Key a;
    a.frame = 1;
    a.position = {1, 2, 3};
    a.scale = {4, 5, 6};
    a.rotation = {0.5f, 0.1f, 0.2f, 0.3f};
    b3d::Key b = a;
    b.frame = 9;  // past the last frame: dropped
    b3d::Node bone = BoneNode("bone", {{0, 1.0f}});
    bone.key_chunks = {b3d::KeyChunk{flags, {a, b}}};
    b3d::Node root = MeshNode("root", QuadStrip(1));
    root.animation = b3d::Animation{0, 2, 30};
    root.children.push_back(bone);
    b3d::Model model;
    model.roots.push_back(root);
    Ref<TMesh> m = Load(model);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->bones.size(), 1u);
    const TAnimationKeys& k = *m->bones[0]->keys;
    EXPECT_EQ(k.flags, (std::vector<int>{0, flags, 0}));
    const bool p = flags & 1, s = flags & 2, q = flags & 4;
    EXPECT_FLOAT_EQ(k.px[1], p ? 1 : 0);
    EXPECT_FLOAT_EQ(k.py[1], p ? 2 : 0);
    EXPECT_FLOAT_EQ(k.pz[1], p ? -3 : 0);
    EXPECT_FLOAT_EQ(k.sx[1], s ? 4 : 0);
    EXPECT_FLOAT_EQ(k.sz[1], s ? 6 : 0);
    EXPECT_FLOAT_EQ(k.qw[1], q ? -0.5f : 0);
    EXPECT_FLOAT_EQ(k.qx[1], q ? 0.1f : 0);
    EXPECT_FLOAT_EQ(k.qy[1], q ? 0.2f : 0);
    EXPECT_FLOAT_EQ(k.qz[1], q ? -0.3f : 0);
    m->FreeEntity();
  }
}

TEST_F(AnimTest, SizedKeyTracksStartAtZero) {
  struct Case {
    int frames, expect_frames;
  };
  for (const Case c : {Case{0, 0}, Case{3, 3}, Case{-2, 0}}) {
    const TAnimationKeys k(c.frames);
    EXPECT_EQ(k.frames, c.expect_frames);
    const std::size_t n = static_cast<std::size_t>(c.expect_frames) + 1;
    EXPECT_EQ(k.flags, std::vector<int>(n, 0));
    for (const auto* a : {&k.px, &k.py, &k.pz, &k.sx, &k.sy, &k.sz, &k.qw, &k.qx, &k.qy, &k.qz})
      EXPECT_EQ(*a, std::vector<float>(n, 0.0f));
  }
}

// Each surface holds exactly its triangles' part of the vertex chunk: every
// array (positions, normals, colours, both coordinate sets) matches the same
// vertices loaded as one surface over the whole chunk. Ranges overlap, one
// surface spans two chunks of its brush, and a chunk without triangles
// keeps the whole vertex chunk.
TEST_F(AnimTest, SurfacesTakeTheirSliceOfEveryVertexArray) {
  b3d::Mesh mesh = QuadStrip(4);
  mesh.vertex_flags = 3;
  mesh.tex_coord_sets = 2;
  for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
    b3d::Vertex& v = mesh.vertices[i];
    const float f = static_cast<float>(i);
    v.nx = 0.1f * f, v.ny = 1, v.nz = -0.05f * f;
    v.red = 0.05f * f, v.green = 0.5f, v.blue = 1 - 0.05f * f, v.alpha = 0.9f;
    v.tex_coords = {f, 2 * f, 3 * f, 4 * f};
  }
  const auto tris = mesh.triangle_chunks[0].triangles;  // two per quad, quad q on vertices 4q..4q+3
  b3d::Mesh whole = mesh;
  whole.triangle_chunks = {{-1, tris}};
  Ref<TMesh> oracle = Load(OneMesh(whole), nullptr, "whole.b3d");
  ASSERT_TRUE(oracle);
  const TSurface* all = oracle->GetSurface(1);

  mesh.triangle_chunks = {
      {0, {tris[2], tris[3], tris[4]}},  // vertices 4..10
      {0, {tris[7]}},                    // same brush: the same surface, now 4..15
      {1, {tris[0], tris[5]}},           // 0..11, overlapping the first
      {2, {}},                           // no triangles
  };
  b3d::Model model = OneMesh(mesh);
  model.brushes = {b3d::Brush{"a"}, b3d::Brush{"b"}, b3d::Brush{"c"}};
  Ref<TMesh> m = Load(model);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->CountSurfaces(), 3);
  struct Expect {
    int surface, first, count;
  };
  for (const Expect e : {Expect{1, 4, 12}, Expect{2, 0, 12}, Expect{3, 0, 16}}) {
    SCOPED_TRACE("surface " + std::to_string(e.surface));
    const TSurface* s = m->GetSurface(e.surface);
    ASSERT_EQ(s->no_verts, e.count);
    const auto slice = [&](const std::vector<float>& a, int width) {
      return std::vector<float>(a.begin() + e.first * width, a.begin() + (e.first + e.count) * width);
    };
    // A trimmed surface's arrays are exactly its vertices; an untrimmed one
    // keeps the vertex chunk's spare room after them.
    const auto head = [&](const std::vector<float>& a, int width) {
      EXPECT_GE(a.size(), static_cast<std::size_t>(e.count * width));
      return std::vector<float>(a.begin(), a.begin() + std::min<std::ptrdiff_t>(e.count * width, a.size()));
    };
    EXPECT_EQ(head(s->vert_coords, 3), slice(all->vert_coords, 3));
    EXPECT_EQ(head(s->vert_norm, 3), slice(all->vert_norm, 3));
    EXPECT_EQ(head(s->vert_col, 4), slice(all->vert_col, 4));
    EXPECT_EQ(head(s->vert_tex_coords0, 2), slice(all->vert_tex_coords0, 2));
    EXPECT_EQ(head(s->vert_tex_coords1, 2), slice(all->vert_tex_coords1, 2));
    if (s->no_tris > 0) { EXPECT_EQ(s->vert_coords.size(), static_cast<std::size_t>(e.count * 3)); }
    // Triangles renumbered into the slice: each corner is the vertex it was.
    for (int t = 0; t < s->no_tris; ++t)
      for (int c = 0; c < 3; ++c) {
        const int v = s->TriangleVertex(t, c);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, s->no_verts);
        EXPECT_FLOAT_EQ(s->VertexX(v), all->VertexX(v + e.first));
        EXPECT_FLOAT_EQ(s->VertexY(v), all->VertexY(v + e.first));
      }
  }
  EXPECT_EQ(m->GetSurface(3)->no_tris, 0);
}

// A texture named by an absolute path loads from there; one whose absolute
// path is gone is found by its bare name in the model's folder; a folder of
// the texture's name is no texture.
TEST_F(AnimTest, TexturesNamedByAbsolutePathsResolve) {
  namespace fs = std::filesystem;
  fs::create_directories(dir_.path() / "art");
  fs::create_directories(dir_.path() / "models" / "dir.png");
  const std::string there = dir_.Write("art/abs.png", b3d::SolidPng(8, 4, 255, 0, 0, 255));
  dir_.Write("models/moved.png", b3d::SolidPng(2, 2, 0, 255, 0, 255));
  b3d::Model model = OneMesh(QuadStrip(1));
  model.textures = {b3d::Texture{there}, b3d::Texture{(dir_.path() / "gone" / "moved.png").string()},
                    b3d::Texture{(dir_.path() / "models" / "dir.png").string()}};
  model.brush_texture_count = 3;
  model.brushes = {b3d::Brush{"b", 1, 1, 1, 1, 0, 1, 0, {0, 1, 2}}};
  model.roots[0].mesh->triangle_chunks[0].brush_id = 0;
  SetDebugLogHandler([](LogLevel, std::string_view, void*) {});
  Ref<TMesh> m = TModel::LoadAnimMesh(dir_.Write("models/model.b3d", b3d::Write(model)));
  SetDebugLogHandler(&StderrLogHandler);
  ASSERT_TRUE(m);
  TBrush* b = m->GetSurface(1)->brush;
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->tex[0]);
  EXPECT_EQ(b->tex[0]->file_abs, there);
  EXPECT_EQ(b->tex[0]->width, 8);
  ASSERT_TRUE(b->tex[1]);
  EXPECT_EQ(b->tex[1]->file, "moved.png");
  EXPECT_EQ(b->tex[1]->width, 2);
  EXPECT_EQ(b->tex[2].get(), nullptr);
}

// The benchmark character is what its header says, and it poses.
TEST_F(AnimTest, MediumModelLoadsAndPoses) {
  const std::string file = b3d::WriteMediumModel(dir_.path().string());
  Ref<TMesh> m = TModel::LoadAnimMesh(file);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->bones.size(), static_cast<std::size_t>(b3d::kMediumBones));
  EXPECT_EQ(m->anim_seqs_last[0], b3d::kMediumFrames);
  int verts = 0, tris = 0;
  std::vector<std::string> textures;
  for (TSurface* s : *m->surf_list) {
    verts += s->no_verts;
    tris += s->no_tris;
    ASSERT_TRUE(s->brush && s->brush->tex[0]);
    textures.push_back(s->brush->tex[0]->file);
  }
  EXPECT_EQ(verts, b3d::kMediumVertices);
  EXPECT_EQ(tris, b3d::kMediumTriangles);
  ASSERT_EQ(textures.size(), static_cast<std::size_t>(b3d::kMediumTextures));
  for (const std::string& t : textures) EXPECT_EQ(t.front(), '/') << t;
  // Branches: the arms hang from the seventh spine bone, the legs from the first.
  const auto bone = [&](const std::string& name) -> TEntity* {
    for (const Ref<TBone>& b : m->bones)
      if (b->name == name) return b.get();
    return nullptr;
  };
  ASSERT_TRUE(bone("bone6") && bone("bone0"));
  EXPECT_EQ(bone("bone18")->parent, bone("bone6"));
  EXPECT_EQ(bone("bone23")->parent, bone("bone6"));
  EXPECT_EQ(bone("bone8")->parent, bone("bone0"));
  EXPECT_EQ(bone("bone7")->parent, bone("bone6"));
  TAnimation::AnimateMesh(m, 0, 0, b3d::kMediumFrames);
  const std::vector<float> rest = m->anim_surf_list.First()->vert_coords;
  TAnimation::AnimateMesh(m, 20.5f, 0, b3d::kMediumFrames);
  EXPECT_NE(m->anim_surf_list.First()->vert_coords, rest);
}

}  // namespace
}  // namespace kestrel::test
