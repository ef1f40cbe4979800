// Posing options: scale keys, bone node scales, normalised weights and
// skinned normals, each off by default and turned on per mesh or for the
// whole world. Fixtures are written with the model writer; positions are in
// the file's coordinates along x and y, where the mirrored z plays no part.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "anim_fixtures.h"
#include "commands/commands.h"
#include "core/debug_log.h"

namespace kestrel::test {
namespace {

constexpr int kScale = TAnimation::kScaleKeys;
constexpr int kNode = TAnimation::kNodeScale;
constexpr int kWeights = TAnimation::kNormaliseWeights;
constexpr int kNormals = TAnimation::kSkinNormals;

b3d::Vertex NV(float x, float y, float z, float nx, float ny, float nz) {
  b3d::Vertex v = V(x, y, z);
  v.nx = nx, v.ny = ny, v.nz = nz;
  return v;
}

// One triangle over the given vertices (with normals), under a root mesh
// with animation frames 0..frames and the given bones.
b3d::Model OneTriangle(std::vector<b3d::Vertex> verts, std::vector<b3d::Node> bones, int frames = 10) {
  b3d::Mesh mesh;
  mesh.vertex_flags = 1;
  mesh.vertices = std::move(verts);
  mesh.triangle_chunks.push_back(b3d::TriangleChunk{-1, {{0, 1, 2}}});
  b3d::Node root = MeshNode("root", std::move(mesh));
  root.animation = b3d::Animation{0, frames, 30};
  root.children = std::move(bones);
  b3d::Model m;
  m.roots.push_back(std::move(root));
  return m;
}

b3d::Key ScaleKey(int frame, float x, float y, float z) {
  b3d::Key k;
  k.frame = frame;
  k.scale = {x, y, z};
  return k;
}

float SkinnedX(const TMesh* m, int v = 0) { return m->anim_surf_list.First()->vert_coords[3 * v]; }

class AnimOptionsTest : public AnimTest {
 protected:
  void TearDown() override {
    TAnimation::anim_flags = 0;  // the world-wide setting outlives the world
    AnimTest::TearDown();
  }
};

TEST_F(AnimOptionsTest, ScaleKeysMoveVerticesOnlyWithTheOption) {
  // A bone at (1, 0, 0) scaled by keys; vertex 0 sits 2 units from it.
  b3d::Node bone = BoneNode("b", {{0, 1}, {1, 1}, {2, 1}});
  bone.position = {1, 0, 0};
  bone.key_chunks = {b3d::KeyChunk{2, {ScaleKey(2, 1, 1, 1), ScaleKey(8, 2, 2, 2)}}};
  Ref<TMesh> m = Load(OneTriangle({V(3, 0, 0), V(3, 1, 0), V(3, 0, 1)}, {bone}));
  ASSERT_TRUE(m);

  // Between the keys the scale is interpolated; before the first key and
  // after the last one the nearest key holds.
  struct Case {
    float frame;
    int flags;
    float x;
  } const cases[] = {
      {8, 0, 3},      {8, kScale, 5},  {5, kScale, 4},     {2, kScale, 3},
      {0, kScale, 3}, {10, kScale, 5}, {9.5f, kScale, 5}, {8, kNode | kWeights | kNormals, 3},
  };
  for (const Case& c : cases) {
    EntityAnimFlags(m, c.flags);
    TAnimation::AnimateMesh(m, c.frame, 0, 10);
    EXPECT_NEAR(SkinnedX(m), c.x, 1e-5) << "frame " << c.frame << " flags " << c.flags;
  }
  // The bone's own scale fields show the pose's scale while a scale is applied.
  EntityAnimFlags(m, kScale);
  TAnimation::AnimateMesh(m, 5, 0, 10);
  EXPECT_NEAR(m->bones[0]->sx, 1.5f, 1e-6);
}

TEST_F(AnimOptionsTest, NodeScaleEntersTheBindPoseAndTheRestScale) {
  // Bone "a" at the origin has node scale 3 and keys of scale 3 throughout;
  // vertex 0 at (1, 0, 0). Its child "c" sits at (1, 0, 0) in a's frame, so
  // at (3, 0, 0) with the node scale, where vertex 1 is; c's position key
  // takes it to (2, 0, 0) at frame 10.
  b3d::Node c = BoneNode("c", {{1, 1}});
  c.position = {1, 0, 0};
  c.key_chunks = {b3d::KeyChunk{1, {PosKey(0, 1, 0, 0), PosKey(10, 2, 0, 0)}}};
  b3d::Node a = BoneNode("a", {{0, 1}, {2, 1}});
  a.scale = {3, 3, 3};
  a.key_chunks = {b3d::KeyChunk{2, {ScaleKey(0, 3, 3, 3), ScaleKey(10, 3, 3, 3)}}};
  a.children = {c};
  Ref<TMesh> m = Load(OneTriangle({V(1, 0, 0), V(3, 0, 0), V(0, 1, 0)}, {a}));
  ASSERT_TRUE(m);

  struct Case {
    int flags;
    float x0;  // vertex 0 at frame 10
    float x1;  // vertex 1 at frame 10
  } const cases[] = {
      {0, 1, 4},               // no scale anywhere: c moves by 1
      {kScale, 3, 12},         // a's keys scale against an unscaled bind pose, c's offset with them
      {kNode, 1, 6},           // bind and rest scaled alike: vertex 0 still; c's key lands at 3 x 2
      {kScale | kNode, 1, 6},  // keys equal to the node scale change nothing more
  };
  for (const Case& cs : cases) {
    EntityAnimFlags(m, cs.flags);
    TAnimation::AnimateMesh(m, 10, 0, 10);
    EXPECT_NEAR(SkinnedX(m, 0), cs.x0, 1e-5) << "flags " << cs.flags;
    EXPECT_NEAR(SkinnedX(m, 1), cs.x1, 1e-5) << "flags " << cs.flags;
    // At frame 0 the bind pose comes back whenever bind and pose agree.
    TAnimation::AnimateMesh(m, 0, 0, 10);
    if (cs.flags != kScale) { EXPECT_NEAR(SkinnedX(m, 1), 3, 1e-5) << "flags " << cs.flags; }
  }
}


TEST_F(AnimOptionsTest, NormalisedWeightsDivideBySumAndKeepTheStoredWeights) {
  // Bone a moves by (1, 0, 0) at frame 10, bone b stays. Vertex 0 hangs on
  // both with weights 1 + 1, vertex 1 on a alone with 0.5, vertex 2 on a
  // with 1.
  b3d::Node a = BoneNode("a", {{0, 1}, {1, 0.5f}, {2, 1}});
  a.key_chunks = {b3d::KeyChunk{1, {PosKey(0, 0, 0, 0), PosKey(10, 1, 0, 0)}}};
  b3d::Node b = BoneNode("b", {{0, 1}});
  Ref<TMesh> m = Load(OneTriangle({V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)}, {a, b}));
  ASSERT_TRUE(m);

  struct Case {
    float frame;
    int flags;
    std::array<float, 3> x;  // vertices 0, 1, 2
  } const cases[] = {
      {0, 0, {2, 0, 0}},         // weights as stored: vertex 0 twice as far out
      {10, 0, {3, 0.5f, 1}},     // and twice the motion; vertex 1 half of it
      {0, kWeights, {1, 0, 0}},  // divided by their sum: the rest pose
      {10, kWeights, {1.5f, 1, 1}},
  };
  for (const Case& c : cases) {
    EntityAnimFlags(m, c.flags);
    TAnimation::AnimateMesh(m, c.frame, 0, 10);
    for (int v = 0; v < 3; ++v)
      EXPECT_NEAR(SkinnedX(m, v), c.x[v], 1e-5) << "frame " << c.frame << " flags " << c.flags << " vertex " << v;
  }
  const TSurface* s = m->anim_surf_list.First();
  EXPECT_EQ((*s->vert_weight1)[0], 1.0f);
  EXPECT_EQ((*s->vert_weight2)[0], 1.0f);
  EXPECT_EQ((*s->vert_weight1)[1], 0.5f);
}

// Skinned normal of vertex v (engine coordinates, as stored).
std::array<float, 3> SkinnedNormal(const TMesh* m, int v) {
  const TSurface* a = m->anim_surf_list.First();
  return {a->vert_norm[3 * v], a->vert_norm[3 * v + 1], a->vert_norm[3 * v + 2]};
}

TEST_F(AnimOptionsTest, SkinnedNormalsTurnWithTheBoneAndStayUnitLength) {
  // Bone at the origin turning 90 degrees about z by frame 10. Vertex 0 at
  // (1, 0, 0) has the normal (1, 0, 0): turned, the normal points where the
  // vertex went. Vertex 2 has no bone and keeps its rest normal.
  const float h = std::sqrt(0.5f);
  b3d::Node bone = BoneNode("b", {{0, 1}, {1, 1}});
  bone.key_chunks = {b3d::KeyChunk{4, {RotKey(0, 1, 0, 0, 0), RotKey(10, h, 0, 0, h)}}};
  Ref<TMesh> m = Load(OneTriangle({NV(1, 0, 0, 1, 0, 0), NV(0, 1, 0, 0, 1, 0), NV(0, 0, 1, 0, 0, 1)}, {bone}));
  ASSERT_TRUE(m);
  const TSurface* a = m->anim_surf_list.First();

  TAnimation::AnimateMesh(m, 10, 0, 10);
  EXPECT_TRUE(a->vert_norm.empty()) << "normals are skinned only on request";

  EntityAnimFlags(m, kNormals);
  TAnimation::AnimateMesh(m, 10, 0, 10);
  ASSERT_EQ(a->vert_norm.size(), 9u);
  const std::array<float, 3> n = SkinnedNormal(m, 0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(n[i], a->vert_coords[i], 1e-5) << "axis " << i;
  EXPECT_NEAR(std::fabs(n[1]), 1, 1e-5);
  const TSurface* rest = m->GetSurface(1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a->vert_norm[6 + i], rest->vert_norm[6 + i]) << "unbound vertex";
  EXPECT_NE(a->reset_vbo & TSurface::kResetNormals, 0);

  // Off again: the skinning surface drops its normals, so the rest normals
  // light the mesh, and the buffers are told.
  EntityAnimFlags(m, 0);
  const_cast<TSurface*>(a)->reset_vbo = 0;
  TAnimation::AnimateMesh(m, 10, 0, 10);
  EXPECT_TRUE(a->vert_norm.empty());
  EXPECT_NE(a->reset_vbo & TSurface::kResetNormals, 0);
}

TEST_F(AnimOptionsTest, UnevenScaleSkinsNormalsByTheInverseTranspose) {
  // Scaled by 2 along x: a face whose normal was (1, 1, 0) / sqrt 2 leans
  // towards y, its normal (0.5, 1, 0) renormalised. Scaled evenly by 3 the
  // normal keeps its direction and unit length.
  const float h = std::sqrt(0.5f);
  for (const auto& [sx, want_x, want_y] : {std::array<float, 3>{2, 0.4472136f, 0.8944272f},
                                           std::array<float, 3>{3, h, h}}) {
    b3d::Node bone = BoneNode("b", {{0, 1}, {1, 1}, {2, 1}});
    const float sy = sx == 2 ? 1 : sx;
    bone.key_chunks = {b3d::KeyChunk{2, {ScaleKey(0, sx, sy, sy)}}};
    Ref<TMesh> m = Load(OneTriangle({NV(1, 0, 0, h, h, 0), NV(0, 1, 0, 0, 1, 0), NV(0, 0, 1, 0, 0, 1)}, {bone}));
    ASSERT_TRUE(m);
    EntityAnimFlags(m, kScale | kNormals);
    TAnimation::AnimateMesh(m, 0, 0, 10);
    const std::array<float, 3> n = SkinnedNormal(m, 0);
    EXPECT_NEAR(n[0], want_x, 1e-5) << "scale " << sx;
    EXPECT_NEAR(n[1], want_y, 1e-5) << "scale " << sx;
    EXPECT_NEAR(n[2], 0, 1e-6) << "scale " << sx;
    m->FreeEntity();
  }
}

// Eight quads along x: the first four on bone a alone (runs of four vertices
// on one bone), the rest shared by a and b with weights 0.75 and 0.5.
Ref<TMesh> LoadStrip(AnimTest& t, TempDir& dir) {
  b3d::Mesh mesh = QuadStrip(8);
  mesh.vertex_flags = 1;
  for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
    const float f = static_cast<float>(v);
    mesh.vertices[v].nx = std::sin(f), mesh.vertices[v].ny = std::cos(f), mesh.vertices[v].nz = 0.3f;
  }
  std::vector<b3d::Influence> ia, ib;
  for (int v = 0; v < 32; ++v) {
    ia.push_back({v, v < 16 ? 1.0f : 0.75f});
    if (v >= 16) ib.push_back({v, 0.5f});
  }
  b3d::Node a = BoneNode("a", ia);
  a.key_chunks = {b3d::KeyChunk{5, {PosKey(0, 0, 0, 0), PosKey(10, 1, 2, 3)}},
                  b3d::KeyChunk{4, {RotKey(0, 1, 0, 0, 0), RotKey(10, 0.8f, 0.6f, 0, 0)}}};
  b3d::Node b = BoneNode("b", ib);
  b.position = {4, 0, 0};
  b.key_chunks = {b3d::KeyChunk{4, {RotKey(0, 1, 0, 0, 0), RotKey(10, 0.6f, 0, 0.8f, 0)}}};
  b3d::Node root = MeshNode("strip", mesh);
  root.animation = b3d::Animation{0, 10, 30};
  root.children = {a, b};
  b3d::Model model;
  model.roots.push_back(root);
  (void)t;
  return TModel::LoadAnimMesh(dir.Write("strip.b3d", b3d::Write(model)), nullptr);
}

TEST_F(AnimOptionsTest, OptionsThatFindNothingToChangeLeaveTheSameBits) {
  // Skinning normals does not touch the positions' arithmetic; a model with
  // no scale data, node scales of 1 and weights that sum to 1 or are a
  // single bone's poses with the same positions under every option, and a
  // transition too. Compared bit for bit with the options off.
  Ref<TMesh> m = LoadStrip(*this, dir_);
  ASSERT_TRUE(m);
  const TSurface* a = m->anim_surf_list.First();
  for (float frame : {0.0f, 3.3f, 5.5f, 10.0f}) {
    EntityAnimFlags(m, 0);
    TAnimation::AnimateMesh(m, frame, 0, 10);
    const std::vector<float> off = a->vert_coords;
    TAnimation::AnimateMesh2(m, 0.25f, 0, 10);
    const std::vector<float> off_blend = a->vert_coords;
    for (int flags : {kNormals, kScale | kNode | kNormals}) {
      EntityAnimFlags(m, flags);
      TAnimation::AnimateMesh(m, frame, 0, 10);
      EXPECT_EQ(0, std::memcmp(off.data(), a->vert_coords.data(), off.size() * sizeof(float)))
          << "frame " << frame << " flags " << flags;
      TAnimation::AnimateMesh2(m, 0.25f, 0, 10);
      EXPECT_EQ(0, std::memcmp(off_blend.data(), a->vert_coords.data(), off.size() * sizeof(float)))
          << "blend from frame " << frame << " flags " << flags;
    }
  }
  // And the normals the runs of four make are the ones made one at a time:
  // unit length and turned like the positions of the same rigid bone.
  EntityAnimFlags(m, kNormals);
  TAnimation::AnimateMesh(m, 10, 0, 10);
  const TSurface* rest = m->GetSurface(1);
  const TMatrix& g = m->bones[0]->tform_mat;
  for (int v = 0; v < 16; ++v) {
    const float* n0 = &rest->vert_norm[3 * v];
    const float len = std::sqrt(n0[0] * n0[0] + n0[1] * n0[1] + n0[2] * n0[2]);
    for (int c = 0; c < 3; ++c) {
      const float want = (n0[0] * g.grid[0][c] + n0[1] * g.grid[1][c] + n0[2] * g.grid[2][c]) / len;
      EXPECT_NEAR(a->vert_norm[3 * v + c], want, 1e-5) << "vertex " << v << " axis " << c;
    }
  }
  for (int v = 16; v < 32; ++v) {
    const std::array<float, 3> n = SkinnedNormal(m, v);
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 1e-5) << "vertex " << v;
  }
}

TEST_F(AnimOptionsTest, TransitionsAndCopiesFollowTheOptions) {
  b3d::Node bone = BoneNode("b", {{0, 1}, {1, 1}, {2, 1}});
  bone.position = {1, 0, 0};
  bone.key_chunks = {b3d::KeyChunk{2, {ScaleKey(2, 1, 1, 1), ScaleKey(8, 2, 2, 2)}}};
  Ref<TMesh> m = Load(OneTriangle({V(3, 0, 0), V(3, 1, 0), V(3, 0, 1)}, {bone}));
  ASSERT_TRUE(m);

  // Halfway from the pose at frame 8 (scale 2) to the first key (scale 1).
  for (const auto& [flags, x] : {std::array<float, 2>{0, 3}, std::array<float, 2>{kScale, 4}}) {
    EntityAnimFlags(m, static_cast<int>(flags));
    TAnimation::AnimateMesh(m, 8, 0, 10);
    TAnimation::AnimateMesh2(m, 0.5f, 0, 10);
    EXPECT_NEAR(SkinnedX(m), x, 1e-5) << "flags " << flags;
  }

  // A copy keeps the mesh's own options and its skinned normals.
  EntityAnimFlags(m, kScale | kNormals);
  TAnimation::AnimateMesh(m, 8, 0, 10);
  Ref<TEntity> copy_ent = CopyEntity(m);
  auto* copy = dynamic_cast<TMesh*>(copy_ent.get());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->anim_flags, kScale | kNormals);
  EXPECT_EQ(copy->anim_surf_list.First()->vert_norm, m->anim_surf_list.First()->vert_norm);
  TAnimation::AnimateMesh(copy, 5, 0, 10);
  EXPECT_NEAR(SkinnedX(copy), 4, 1e-5);
  EXPECT_NEAR(SkinnedX(m), 5, 1e-5) << "the source keeps its own pose";
}

struct LogLines {
  std::vector<std::string> errors;
  static void Handler(LogLevel level, std::string_view line, void* user) {
    if (level == LogLevel::kError) static_cast<LogLines*>(user)->errors.emplace_back(line);
  }
};

TEST_F(AnimOptionsTest, WorldSwitchAppliesToMeshesWithoutTheirOwnAndBadCallsAreRefused) {
  b3d::Node bone = BoneNode("b", {{0, 1}, {1, 1}, {2, 1}});
  bone.position = {1, 0, 0};
  bone.key_chunks = {b3d::KeyChunk{2, {ScaleKey(0, 2, 2, 2)}}};
  Ref<TMesh> follows = Load(OneTriangle({V(3, 0, 0), V(3, 1, 0), V(3, 0, 1)}, {bone}));
  Ref<TMesh> own = Load(OneTriangle({V(3, 0, 0), V(3, 1, 0), V(3, 0, 1)}, {bone}), nullptr, "own.b3d");
  ASSERT_TRUE(follows && own);
  EntityAnimFlags(own, 0);

  AnimFlags(ANIM_SCALE_KEYS);
  TAnimation::AnimateMesh(follows, 0, 0, 10);
  TAnimation::AnimateMesh(own, 0, 0, 10);
  EXPECT_NEAR(SkinnedX(follows), 5, 1e-5);
  EXPECT_NEAR(SkinnedX(own), 3, 1e-5);
  EntityAnimFlags(own, -1);
  TAnimation::AnimateMesh(own, 0, 0, 10);
  EXPECT_NEAR(SkinnedX(own), 5, 1e-5) << "-1 follows the world again";

  LogLines log;
  SetDebugLogHandler(&LogLines::Handler, &log);
  Ref<TPivot> pivot = CreatePivot();
  EXPECT_EQ(EntityAnimFlags(nullptr, ANIM_SKIN_NORMALS), 0);
  EXPECT_EQ(EntityAnimFlags(pivot, ANIM_SKIN_NORMALS), 0);
  EXPECT_EQ(EntityAnimFlags(own, 16), 0);
  EXPECT_EQ(EntityAnimFlags(own, -2), 0);
  EXPECT_EQ(AnimFlags(-1), 0);
  EXPECT_EQ(AnimFlags(ANIM_ALL_OPTIONS + 1), 0);
  SetDebugLogHandler(&StderrLogHandler);
  ASSERT_EQ(log.errors.size(), 6u);
  EXPECT_EQ(log.errors[0], "EntityAnimFlags: null entity");
  EXPECT_NE(log.errors[1].find("EntityAnimFlags: entity is not a mesh"), std::string::npos) << log.errors[1];
  for (int i = 2; i < 4; ++i) EXPECT_EQ(log.errors[i].rfind("EntityAnimFlags: flags ", 0), 0u) << log.errors[i];
  for (int i = 4; i < 6; ++i) EXPECT_EQ(log.errors[i].rfind("AnimFlags: flags ", 0), 0u) << log.errors[i];
  EXPECT_EQ(own->anim_flags, -1) << "a refused call changes nothing";
  EXPECT_EQ(TAnimation::anim_flags, ANIM_SCALE_KEYS);
}

TEST_F(AnimOptionsTest, ZeroNodeScaleCountsAsOne) {
  // A node scale of 0 has no inverse; with the node-scale option the bone
  // is treated as unscaled instead of turning its vertices into NaN.
  b3d::Node bone = BoneNode("b", {{0, 1}, {1, 1}, {2, 1}});
  bone.scale = {0, 0, 0};
  bone.key_chunks = {b3d::KeyChunk{1, {PosKey(0, 0, 0, 0), PosKey(10, 1, 0, 0)}}};
  Ref<TMesh> m = Load(OneTriangle({V(3, 0, 0), V(3, 1, 0), V(3, 0, 1)}, {bone}));
  ASSERT_TRUE(m);
  EntityAnimFlags(m, kNode | kScale);
  TAnimation::AnimateMesh(m, 10, 0, 10);
  EXPECT_NEAR(SkinnedX(m), 4, 1e-5);
}

}  // namespace
}  // namespace kestrel::test
