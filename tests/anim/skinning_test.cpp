// Posing and skinning: key interpolation into bone matrices, the skinning
// sum over weighted bones, bones without keys, followers of bones, and
// weight normalisation. Expected positions are worked out by hand from the
// fixture in the file's coordinates (z as written; surfaces store -z).
#include "anim_fixtures.h"
#include "commands/commands.h"
#include "entity/pivot.h"
#include "math/quaternion.h"

namespace kestrel::test {
namespace {

// Skinned position of vertex v of the first skinning surface, in the
// file's coordinates.
std::array<float, 3> Skinned(TMesh* m, int v) {
  const TSurface* a = m->anim_surf_list.First();
  return {a->vert_coords[3 * v], a->vert_coords[3 * v + 1], -a->vert_coords[3 * v + 2]};
}

void ExpectNear(const std::array<float, 3>& got, std::array<float, 3> want, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << what << " axis " << i;
}

// One quad with vertices (0,0,0), (0,1,0), (1,1,0), (1,0,0) and the given
// bones under the mesh.
b3d::Model Skinned(std::vector<b3d::Node> bones, int frames = 1) {
  b3d::Node root = MeshNode("root", QuadStrip(1));
  root.animation = b3d::Animation{0, frames, 30};
  root.children = std::move(bones);
  b3d::Model m;
  m.roots.push_back(root);
  return m;
}

TEST_F(AnimTest, VertexBetweenTwoBonesLandsAtTheAverage) {
  // Bones at the origin and at (10, 0, 0). At frame 1 the first is moved by
  // (0, 2, 0) and the second by (0, 0, 4); vertex 1 at (0, 1, 0) with 0.5
  // each lands at the average (0, 2, 2); vertex 2 follows the first alone.
  b3d::Node a = BoneNode("a", {{1, 0.5f}, {2, 1.0f}});
  a.key_chunks = {b3d::KeyChunk{1, {PosKey(0, 0, 0, 0), PosKey(1, 0, 2, 0)}}};
  b3d::Node b = BoneNode("b", {{1, 0.5f}});
  b.position = {10, 0, 0};
  b.key_chunks = {b3d::KeyChunk{1, {PosKey(0, 10, 0, 0), PosKey(1, 10, 0, 4)}}};
  Ref<TMesh> m = Load(Skinned({a, b}));
  ASSERT_TRUE(m);
  TAnimation::AnimateMesh(m, 0, 0, 1);
  ExpectNear(Skinned(m, 1), {0, 1, 0}, "rest");
  TAnimation::AnimateMesh(m, 1, 0, 1);
  ExpectNear(Skinned(m, 1), {0, 2, 2}, "two bones");
  ExpectNear(Skinned(m, 2), {1, 3, 0}, "one bone");
  // Half way: the keys interpolate linearly.
  TAnimation::AnimateMesh(m, 0.5f, 0, 1);
  ExpectNear(Skinned(m, 1), {0, 1.5f, 1}, "half way");
  // Vertices without influence keep the rest position copied at load.
  ExpectNear(Skinned(m, 0), {0, 0, 0}, "no influence");
  ExpectNear(Skinned(m, 3), {1, 0, 0}, "no influence");
  // The rest pose itself is never written.
  EXPECT_FLOAT_EQ(m->GetSurface(1)->VertexY(1), 1);
  EXPECT_EQ(m->anim_render, 1);
  EXPECT_NE(m->anim_surf_list.First()->reset_vbo & TSurface::kResetCoords, 0);
}

TEST_F(AnimTest, RotationKeysTurnVerticesAboutTheBone) {
  // Half a turn about y (w = 0, y = 1) at frame 1 maps (x, y, z) relative
  // to the bone at (1, 0, 0) to (-x, y, -z).
  b3d::Node a = BoneNode("a", {{0, 1}, {1, 1}, {2, 1}, {3, 1}});
  a.position = {1, 0, 0};
  a.key_chunks = {b3d::KeyChunk{4, {RotKey(0, 1, 0, 0, 0), RotKey(1, 0, 0, 1, 0)}}};
  Ref<TMesh> m = Load(Skinned({a}));
  ASSERT_TRUE(m);
  TAnimation::AnimateMesh(m, 1, 0, 1);
  ExpectNear(Skinned(m, 0), {2, 0, 0}, "v0");
  ExpectNear(Skinned(m, 1), {2, 1, 0}, "v1");
  ExpectNear(Skinned(m, 2), {1, 1, 0}, "v2");
  TBone* b = m->bones[0];
  EXPECT_NEAR(b->EntityYaw(), 180, 1e-3);
  EXPECT_NEAR(std::fabs(b->kqy), 1, 1e-6);
}

// EntityBounds follows the pose the mesh is drawn with, then the mesh's own
// place and scale. The half turn above puts the quad at x 1 .. 2 (rest: 0 .. 1);
// scaled 2 and moved to (0, 0, 5) that is x 2 .. 4, y 0 .. 2, z 5.
TEST_F(AnimTest, EntityBoundsFollowTheCurrentPose) {
  b3d::Node a = BoneNode("a", {{0, 1}, {1, 1}, {2, 1}, {3, 1}});
  a.position = {1, 0, 0};
  a.key_chunks = {b3d::KeyChunk{4, {RotKey(0, 1, 0, 0, 0), RotKey(1, 0, 0, 1, 0)}}};
  Ref<TMesh> m = Load(Skinned({a}));
  ASSERT_TRUE(m);
  ScaleEntity(m, 2, 2, 2);
  PositionEntity(m, 0, 0, 5);
  struct Pose {
    float time;
    float min_x, max_x;
  };
  for (const Pose p : {Pose{0, 0, 2}, Pose{1, 2, 4}}) {
    SCOPED_TRACE("frame " + std::to_string(p.time));
    SetAnimTime(m, p.time);
    const Bounds b = EntityBounds(m);
    EXPECT_NEAR(b.min_x, p.min_x, 1e-4);
    EXPECT_NEAR(b.max_x, p.max_x, 1e-4);
    EXPECT_NEAR(b.min_y, 0, 1e-4);
    EXPECT_NEAR(b.max_y, 2, 1e-4);
    EXPECT_NEAR(b.min_z, 5, 1e-4);
    EXPECT_NEAR(b.max_z, 5, 1e-4);
  }
}

TEST_F(AnimTest, BonesWithoutKeysHoldTheirBindPose) {
  // A bind rotation about x and no keys at all: posing keeps every vertex
  // where it was bound, whatever the rotation.
  const float s = std::sqrt(0.5f);
  b3d::Node a = BoneNode("a", {{0, 1}, {1, 1}, {2, 1}, {3, 1}});
  a.position = {0.5f, 0.5f, 2};
  a.rotation = {s, s, 0, 0};
  b3d::Node c = BoneNode("c");
  c.rotation = {s, 0, s, 0};
  a.children.push_back(c);
  Ref<TMesh> m = Load(Skinned({a}));
  ASSERT_TRUE(m);
  TAnimation::AnimateMesh(m, 1, 0, 1);
  for (int v = 0; v < 4; ++v) {
    const TSurface* rest = m->GetSurface(1);
    ExpectNear(Skinned(m, v), {rest->VertexX(v), rest->VertexY(v), rest->VertexZ(v)}, "bind pose");
  }
  for (const Ref<TBone>& b : m->bones)
    for (int r = 0; r < 4; ++r)
      for (int col = 0; col < 3; ++col) EXPECT_NEAR(b->tform_mat.grid[r][col], r == col ? 1 : 0, 1e-5) << b->name;
}

TEST_F(AnimTest, ChildBonesFollowTheirParentsAndSoDoAttachedEntities) {
  // Parent bone at (0, 5, 0), child bone 5 above it; only the parent moves
  // (to (3, 5, 0) at frame 1). Vertex 2, weighted to the child, moves by 3.
  b3d::Node child = BoneNode("child", {{2, 1}});
  child.position = {0, 5, 0};
  b3d::Node parent = BoneNode("parent");
  parent.position = {0, 5, 0};
  parent.key_chunks = {b3d::KeyChunk{1, {PosKey(0, 0, 5, 0), PosKey(1, 3, 5, 0)}}};
  parent.children.push_back(child);
  Ref<TMesh> m = Load(Skinned({parent}));
  ASSERT_TRUE(m);
  m->PositionEntity(100, 0, 0);
  TBone* c = m->bones[1];
  Ref<TPivot> follower = TPivot::CreatePivot(c);
  follower->PositionEntity(0, 1, 0);
  Ref<TPivot> deeper = TPivot::CreatePivot(follower);

  TAnimation::AnimateMesh(m, 1, 0, 1);
  ExpectNear(Skinned(m, 2), {4, 1, 0}, "child-weighted vertex");
  // World positions: the mesh at x = 100, child bone at (103, 10, 0).
  EXPECT_NEAR(c->EntityX(1), 103, 1e-4);
  EXPECT_NEAR(c->EntityY(1), 10, 1e-4);
  EXPECT_NEAR(follower->EntityX(1), 103, 1e-4);
  EXPECT_NEAR(follower->EntityY(1), 11, 1e-4);
  EXPECT_NEAR(deeper->EntityY(1), 11, 1e-4);
  // mat2 is relative to the mesh: the mesh's own position is not in it.
  EXPECT_NEAR(c->mat2.grid[3][0], 3, 1e-5);
  EXPECT_NEAR(c->mat2.grid[3][1], 10, 1e-5);
}

TEST_F(AnimTest, BlendingStartsFromTheLastInterpolatedPose) {
  b3d::Node a = BoneNode("a", {{0, 1}});
  a.key_chunks = {b3d::KeyChunk{5, {}}};
  for (int f = 0; f <= 4; ++f) {
    b3d::Key k = PosKey(f, static_cast<float>(f), 0, 0);
    a.key_chunks[0].keys.push_back(k);
  }
  Ref<TMesh> m = Load(Skinned({a}, 4));
  ASSERT_TRUE(m);
  TAnimation::AnimateMesh(m, 1, 0, 4);
  TBone* b = m->bones[0];
  // Towards the first key of 3..4 (x = 3): a quarter of the way from 1.
  TAnimation::AnimateMesh2(m, 0.25f, 3, 4);
  EXPECT_FLOAT_EQ(b->px, 1.5f);
  EXPECT_FLOAT_EQ(b->kx, 1);  // the blend leaves the last interpolation alone
  TAnimation::AnimateMesh2(m, 1, 3, 4);
  EXPECT_FLOAT_EQ(b->px, 3);
  ExpectNear(Skinned(m, 0), {3, 0, 0}, "blended vertex");
}

TEST_F(AnimTest, NormaliseWeightsRescalesOnlySumsAwayFromOne) {
  b3d::Node a = BoneNode("a", {{0, 0.2f}, {1, 0.995f}, {3, 0.3f}});
  b3d::Node b = BoneNode("b", {{0, 0.2f}, {3, 0.3f}});
  Ref<TMesh> m = Load(Skinned({a, b}));
  ASSERT_TRUE(m);
  TAnimation::NormaliseWeights(m);
  const TSurface* s = m->anim_surf_list.First();
  EXPECT_FLOAT_EQ((*s->vert_weight1)[0], 0.5f);
  EXPECT_FLOAT_EQ((*s->vert_weight2)[0], 0.5f);
  EXPECT_FLOAT_EQ((*s->vert_weight1)[1], 0.995f);  // within 0.01 of 1
  EXPECT_FLOAT_EQ((*s->vert_weight1)[2], 0);       // sum 0 stays
  EXPECT_FLOAT_EQ((*s->vert_weight1)[3], 0.5f);
}

TEST_F(AnimTest, BadBoneNumbersAndShortArraysAreSkipped) {
  b3d::Node a = BoneNode("a", {{0, 1}, {1, 0.5f}});
  a.key_chunks = {b3d::KeyChunk{1, {PosKey(0, 0, 0, 0), PosKey(1, 0, 2, 0)}}};
  Ref<TMesh> m = Load(Skinned({a}));
  ASSERT_TRUE(m);
  TSurface* s = m->anim_surf_list.First();
  (*s->vert_bone2_no)[1] = 9;  // names no bone of the mesh
  (*s->vert_weight2)[1] = 0.5f;
  s->no_verts = 1000;  // more than any array holds
  TAnimation::AnimateMesh(m, 1, 0, 1);
  ExpectNear(Skinned(m, 0), {0, 2, 0}, "bone 1 only");
  ExpectNear(Skinned(m, 1), {0, 1.5f, 0}, "the unknown bone adds nothing");
  m->bones[0] = nullptr;
  TAnimation::AnimateMesh(m, 0, 0, 1);  // a null bone poses nothing and skins nothing
  ExpectNear(Skinned(m, 0), {0, 0, 0}, "null bone");
}

}  // namespace
}  // namespace kestrel::test

namespace kestrel::test {
namespace {

TEST_F(AnimTest, PosedBoneAnglesAgreeWithTheQuaternionRoutines) {
  // Seven bones (more than one group of four, the last group partly empty)
  // with rotation keys on every frame, spread over all quadrants, each bone
  // out of phase with the others; one more bone is turned a quarter about x
  // for good, where roll is atan2(0, 0). Every bone's stored angles must be
  // QuatToEuler's of its interpolated rotation.
  const int frames = 64;
  b3d::Node root = MeshNode("root", QuadStrip(1));
  root.animation = b3d::Animation{0, frames, 30};
  for (int bone = 0; bone < 7; ++bone) {
    b3d::Node a = BoneNode("b" + std::to_string(bone), {{0, 1}});
    a.key_chunks = {b3d::KeyChunk{4, {}}};
    for (int f = 0; f <= frames; ++f) {
      const float t = 0.37f * static_cast<float>(f) + 0.9f * static_cast<float>(bone);
      a.key_chunks[0].keys.push_back(RotKey(f, std::cos(t), std::sin(t) * std::cos(2.1f * t),
                                            std::sin(t) * std::sin(2.1f * t) * 0.6f,
                                            std::sin(t) * std::sin(2.1f * t) * 0.8f));
    }
    root.children.push_back(a);
  }
  b3d::Node upright = BoneNode("upright");
  upright.key_chunks = {b3d::KeyChunk{4, {RotKey(0, std::sqrt(0.5f), std::sqrt(0.5f), 0, 0)}}};
  root.children.push_back(upright);
  b3d::Model model;
  model.roots.push_back(root);
  Ref<TMesh> m = Load(model);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->bones.size(), 8u);
  // Angles near +-180 may come out on either side of the cut.
  auto close = [](float got, float want) {
    float d = std::fabs(got - want);
    return std::min(d, std::fabs(360 - d)) < 2e-3f;
  };
  for (float f = 0; f <= static_cast<float>(frames); f += 0.25f) {
    TAnimation::AnimateMesh(m, f, 0, frames);
    for (const Ref<TBone>& b : m->bones) {
      float pitch, yaw, roll;
      TQuaternion::QuatToEuler(b->kqw, b->kqx, b->kqy, b->kqz, pitch, yaw, roll);
      EXPECT_TRUE(close(b->rx, -pitch)) << b->name << " at " << f << ": " << b->rx << " vs " << -pitch;
      EXPECT_TRUE(close(b->ry, yaw)) << b->name << " at " << f << ": " << b->ry << " vs " << yaw;
      EXPECT_TRUE(close(b->rz, roll)) << b->name << " at " << f << ": " << b->rz << " vs " << roll;
    }
  }
  EXPECT_NEAR(m->bones[7]->EntityRoll(), 0.0f, 1e-6f);
  EXPECT_NEAR(std::fabs(m->bones[7]->EntityPitch()), 90.0f, 1e-3f);
}

TEST_F(AnimTest, SkinningMatchesTheWeightedSumWhateverTheLayoutOfInfluences) {
  // Six quads, four vertices each, laid out for every way of skinning:
  //   0-3   bone a alone, weight 1          (four vertices on one bone...)
  //   4-7   bone b alone, mixed weights     (...next to four more)
  //   8-11  bone c, vertex 10 also on a     (a block that is not one bone)
  //   12-15 a bone number naming no bone   (set after loading)
  //   16-19 bone c alone                    (four on one bone, no partner)
  //   20-23 a, a, b, b; only 22 vertices counted, so 20 and 21 end the
  //         surface and 22 and 23 keep their rest positions.
  auto keyed = [](const std::string& name, std::vector<b3d::Influence> inf, float phase) {
    b3d::Node n = BoneNode(name, std::move(inf));
    n.key_chunks = {b3d::KeyChunk{1, {PosKey(0, phase, 0, 0), PosKey(1, phase, 1 + phase, -phase)}},
                    b3d::KeyChunk{4, {RotKey(0, 1, 0, 0, 0), RotKey(1, std::cos(phase), 0, std::sin(phase), 0.3f)}}};
    return n;
  };
  b3d::Node a = keyed("a", {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {10, 0.3f}, {20, 1}, {21, 1}}, 0.4f);
  b3d::Node b = keyed("b", {{4, 0.5f}, {5, 0.25f}, {6, 1}, {7, 0.75f}, {22, 1}, {23, 1}}, 1.1f);
  b3d::Node c = keyed("c", {{8, 1}, {9, 1}, {10, 0.7f}, {11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1},
                                {16, 0.9f}, {17, 1}, {18, 0.8f}, {19, 1}}, 2.3f);
  b.children.push_back(c);  // c hangs under b, so its pose compounds
  b3d::Mesh strip = QuadStrip(6);
  for (std::size_t i = 0; i < strip.vertices.size(); ++i) {  // no two vertices share a coordinate
    const float k = static_cast<float>(i);
    strip.vertices[i].x += 0.013f * k, strip.vertices[i].y += 0.021f * k, strip.vertices[i].z = 0.05f * k;
  }
  b3d::Node root = MeshNode("root", strip);
  root.animation = b3d::Animation{0, 1, 30};
  root.children = {a, b};
  b3d::Model model;
  model.roots.push_back(root);
  Ref<TMesh> m = Load(model);
  ASSERT_TRUE(m);
  TSurface* s = m->anim_surf_list.First();
  ASSERT_EQ(s->no_verts, 24);
  for (int v = 12; v < 16; ++v) (*s->vert_bone1_no)[v] = 99;
  s->no_verts = 22;
  const std::vector<float> before(s->vert_coords.begin(), s->vert_coords.end());

  TAnimation::AnimateMesh(m, 0.5f, 0, 1);

  const TSurface* rest = m->GetSurface(1);
  const std::vector<int>* numbers[4] = {&s->vert_bone1_no->data, &s->vert_bone2_no->data, &s->vert_bone3_no->data,
                                        &s->vert_bone4_no->data};
  const std::vector<float>* weights[4] = {&s->vert_weight1->data, &s->vert_weight2->data, &s->vert_weight3->data,
                                          &s->vert_weight4->data};
  for (int v = 0; v < 24; ++v) {
    float want[3] = {before[3 * v], before[3 * v + 1], before[3 * v + 2]};
    if (v < 22) {
      const float x = rest->vert_coords[3 * v], y = rest->vert_coords[3 * v + 1], z = rest->vert_coords[3 * v + 2];
      want[0] = want[1] = want[2] = 0;
      for (int slot = 0; slot < 4; ++slot) {
        const int no = (*numbers[slot])[v];
        if (no == 0) break;
        if (no > static_cast<int>(m->bones.size())) continue;
        const auto& g = m->bones[no - 1]->tform_mat.grid;
        const float w = (*weights[slot])[v];
        for (int i = 0; i < 3; ++i) want[i] += w * (x * g[0][i] + y * g[1][i] + z * g[2][i] + g[3][i]);
      }
    }
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(s->vert_coords[3 * v + i], want[i], 1e-5f) << "vertex " << v << " axis " << i;
  }
  // The bones really moved the vertices: none of the skinned ones is at rest.
  for (int v : {0, 5, 9, 10, 17, 20})
    EXPECT_GT(std::fabs(s->vert_coords[3 * v + 1] - rest->vert_coords[3 * v + 1]), 0.1f) << "vertex " << v;
  for (int v = 12; v < 16; ++v) EXPECT_EQ(s->vert_coords[3 * v], 0.0f) << "vertex " << v << " names no bone";
}

}  // namespace
}  // namespace kestrel::test
