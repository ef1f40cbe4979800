// Posing and skinning give the bits of the plain formulas in whichever lane
// variant the build chose (math/lanes.h): the bone products are those of
// TMatrix::Multiply, and a skinned vertex is the weighted sum in the order
// the skinning code documents. The tests in skinning_test.cpp and
// playback_test.cpp check the same results against hand-worked values with
// a tolerance; these catch a vector path that drifts by a rounding from the
// plain one. Every variant is built and runs them (scripts/test).
#include <bit>
#include <cstdint>

#include "anim_fixtures.h"
#include "math/lanes.h"
#include "math/matrix.h"
#include "math/quaternion.h"

namespace kestrel::test {
namespace {

::testing::AssertionResult SameBits(float got, float want) {
  if (std::bit_cast<std::uint32_t>(got) == std::bit_cast<std::uint32_t>(want))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " (0x" << std::hex << std::bit_cast<std::uint32_t>(got)
                                       << ") where the plain formula gives " << want << " (0x"
                                       << std::bit_cast<std::uint32_t>(want) << ")";
}

void ExpectSameMatrix(const TMatrix& got, const TMatrix& want, const std::string& what) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(SameBits(got.grid[r][c], want.grid[r][c])) << what << " [" << r << "][" << c << "]";
}

// Four bones: a chain a > b > c (c's pose compounds two parents) and d beside
// a, each keyed at frames 0 and 1 with rotations and positions that round.
b3d::Node KeyedBone(const std::string& name, float phase) {
  const float c = std::cos(phase), s = std::sin(phase);
  b3d::Node n = BoneNode(name, {{0, 1}});
  n.position = {0.3f * phase, 1.7f - phase, 0.45f};
  n.key_chunks = {
      b3d::KeyChunk{1, {PosKey(0, 0.3f * phase, 1.7f - phase, 0.45f), PosKey(1, 0.7f + phase, -0.2f, 1.3f * phase)}},
      b3d::KeyChunk{4, {RotKey(0, c, s * 0.6f, s * 0.8f, 0), RotKey(1, s, 0.36f * c, -0.48f * c, 0.8f * c)}}};
  return n;
}

class LanesTest : public AnimTest {
 protected:
  // The mesh of the bone tests, with `quads` quads whose vertices all have
  // different coordinates, posed between its two keys.
  Ref<TMesh> Posed(int quads) {
    b3d::Node c = KeyedBone("c", 2.9f);
    b3d::Node b = KeyedBone("b", 1.3f);
    b.children.push_back(c);
    b3d::Node a = KeyedBone("a", 0.4f);
    a.children.push_back(b);
    b3d::Mesh strip = QuadStrip(quads);
    for (std::size_t i = 0; i < strip.vertices.size(); ++i) {
      const float k = static_cast<float>(i);
      strip.vertices[i].x += 0.013f * k, strip.vertices[i].y -= 0.021f * k, strip.vertices[i].z = 0.37f - 0.05f * k;
    }
    b3d::Node root = MeshNode("root", strip);
    root.position = {2.5f, -1.25f, 0.75f};
    root.rotation = {0.9f, 0.1f, std::sqrt(1 - 0.81f - 0.01f - 0.04f), 0.2f};
    root.animation = b3d::Animation{0, 1, 30};
    root.children = {a, KeyedBone("d", 4.1f)};
    b3d::Model model;
    model.roots.push_back(root);
    Ref<TMesh> m = Load(model);
    if (m) TAnimation::AnimateMesh(m, 0.37f, 0, 1);
    return m;
  }
};

TEST_F(LanesTest, BoneMatricesAreThePlainProductsBitForBit) {
  Ref<TMesh> m = Posed(1);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->bones.size(), 4u);
  // Twice: the second pass starts from matrices the first one wrote.
  for (float frame : {0.37f, 0.81f}) {
    TAnimation::AnimateMesh(m, frame, 0, 1);
    for (const Ref<TBone>& b : m->bones) {
      SCOPED_TRACE(b->name + " at frame " + std::to_string(frame));
      // The bone's own pose: its rotation block, its position in row 3.
      TMatrix local;
      TQuaternion::QuatToMat(b->kqw, b->kqx, b->kqy, b->kqz, local);
      local.grid[3][0] = b->kx, local.grid[3][1] = b->ky, local.grid[3][2] = b->kz;
      TEntity* parent = b->parent;
      ASSERT_TRUE(parent);
      const bool under_bone = dynamic_cast<TBone*>(parent) != nullptr;
      TMatrix mat2 = local;
      if (under_bone) {
        mat2 = static_cast<TBone*>(parent)->mat2;
        mat2.Multiply(local);
      }
      TMatrix mat = parent->mat;
      mat.Multiply(local);
      TMatrix tform = b->mat2;
      tform.Multiply(b->inv_mat);
      ExpectSameMatrix(b->mat2, mat2, "mat2");
      ExpectSameMatrix(b->mat, mat, "mat");
      ExpectSameMatrix(b->tform_mat, tform, "tform_mat");
    }
  }
  // c really compounds its parents' turns: not its local pose alone.
  TMatrix c_local;
  TQuaternion::QuatToMat(m->bones[2]->kqw, m->bones[2]->kqx, m->bones[2]->kqy, m->bones[2]->kqz, c_local);
  EXPECT_GT(std::fabs(m->bones[2]->mat2.grid[0][0] - c_local.grid[0][0]), 1e-3f);
}

// What a block of four vertices hangs on. The vector paths take a block whose
// four vertices hang on one valid bone alone (AVX two such blocks at once);
// every other block goes vertex by vertex.
enum class Block {
  kOneBone,       // bone `bone`, one weight each, slot 2 empty
  kOneBoneGap,    // the same with slots 3 and 4 filled after the empty slot 2: never read
  kAlmost,        // bone `bone`, but the last vertex on bone 1
  kMixed,         // two to four slots per vertex
  kPastTheTable,  // bone `bone` names no bone of the mesh (5, -1)
  kUnskinned,     // slot 1 empty on vertices 0 and 2: those keep what they held
};

struct Layout {
  Block kind;
  int bone;
};

// Pairs of one-bone blocks, one-bone blocks before and after the others,
// every bone number, the last block cut short by the vertex count.
constexpr Layout kLayout[] = {
    {Block::kOneBone, 1},      {Block::kOneBone, 2},    {Block::kOneBone, 4},     {Block::kMixed, 0},
    {Block::kOneBone, 3},      {Block::kAlmost, 2},     {Block::kOneBoneGap, 4},  {Block::kOneBone, 4},
    {Block::kPastTheTable, 5}, {Block::kOneBone, 1},    {Block::kPastTheTable, -1}, {Block::kUnskinned, 0},
    {Block::kMixed, 0},        {Block::kOneBone, 3},    {Block::kOneBone, 2},     {Block::kOneBone, 1},
};
constexpr int kBlocks = sizeof(kLayout) / sizeof(kLayout[0]);

TEST_F(LanesTest, SkinnedVerticesAreThePlainWeightedSumBitForBit) {
  Ref<TMesh> m = Posed(kBlocks);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->bones.size(), 4u);
  TSurface* s = m->anim_surf_list.First();
  const int total = 4 * kBlocks;
  ASSERT_EQ(s->no_verts, total);
  std::vector<int>* no[4] = {&s->vert_bone1_no->data, &s->vert_bone2_no->data, &s->vert_bone3_no->data,
                             &s->vert_bone4_no->data};
  std::vector<float>* weight[4] = {&s->vert_weight1->data, &s->vert_weight2->data, &s->vert_weight3->data,
                                   &s->vert_weight4->data};
  for (int k = 0; k < kBlocks; ++k) {
    for (int i = 0; i < 4; ++i) {
      const int v = 4 * k + i;
      for (int slot = 0; slot < 4; ++slot) (*no[slot])[v] = 0, (*weight[slot])[v] = 0;
      // Weights that round when multiplied, some negative or above 1.
      const float w = 0.3f + 0.173f * static_cast<float>((v * 7) % 11) - (v % 5 == 0 ? 0.9f : 0.0f);
      (*weight[0])[v] = w;
      switch (kLayout[k].kind) {
        case Block::kOneBone:
        case Block::kPastTheTable:
          (*no[0])[v] = kLayout[k].bone;
          break;
        case Block::kOneBoneGap:
          (*no[0])[v] = kLayout[k].bone;
          (*no[2])[v] = 1, (*weight[2])[v] = 0.5f;
          (*no[3])[v] = 2, (*weight[3])[v] = 0.25f;
          break;
        case Block::kAlmost:
          (*no[0])[v] = i == 3 ? 1 : kLayout[k].bone;
          break;
        case Block::kMixed:
          for (int slot = 0; slot <= (v % 3) + 1; ++slot) {
            (*no[slot])[v] = 1 + (v + slot) % 4;
            (*weight[slot])[v] = w * static_cast<float>(slot + 1) * 0.37f;
          }
          break;
        case Block::kUnskinned:
          if (i % 2 == 1) (*no[0])[v] = 1 + i / 2, (*no[1])[v] = 4, (*weight[1])[v] = 0.6f;
          break;
      }
    }
  }
  // The last three vertices are past the count: left alone, and a one-bone
  // block among them must not be taken whole.
  s->no_verts = total - 3;
  // What every vertex held before: kept where nothing is written.
  for (float& x : s->vert_coords) x = 1234.5f;
  const std::vector<float> before(s->vert_coords.begin(), s->vert_coords.end());

  TAnimation::AnimateMesh(m, 0.37f, 0, 1);

  const std::vector<float>& rest = m->GetSurface(1)->vert_coords;
  static const float kNone[4][4] = {};
  for (int v = 0; v < total; ++v) {
    float want[3] = {before[3 * v], before[3 * v + 1], before[3 * v + 2]};
    if (v < total - 3 && (*no[0])[v] != 0) {
      const float x = rest[3 * v], y = rest[3 * v + 1], z = rest[3 * v + 2];
      want[0] = want[1] = want[2] = 0;
      for (int slot = 0; slot < 4; ++slot) {
        const int n = (*no[slot])[v];
        if (n == 0) break;
        const float(*g)[4] = n >= 1 && n <= 4 ? m->bones[n - 1]->tform_mat.grid : kNone;
        const float w = (*weight[slot])[v];
        for (int c = 0; c < 3; ++c) want[c] += w * (x * g[0][c] + y * g[1][c] + z * g[2][c] + g[3][c]);
      }
    }
    for (int c = 0; c < 3; ++c)
      EXPECT_TRUE(SameBits(s->vert_coords[3 * v + c], want[c]))
          << "vertex " << v << " (block " << v / 4 << ") axis " << c << ", lanes " << kLanes;
  }
  // Not a vacuous match: the one-bone and mixed blocks moved.
  for (int v : {0, 13, 30, 60})
    EXPECT_GT(std::fabs(s->vert_coords[3 * v] - rest[3 * v]), 1e-2f) << "vertex " << v;
}

}  // namespace
}  // namespace kestrel::test
