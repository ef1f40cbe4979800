// TMeshBatch without OpenGL: what gathered surfaces turn into (world-space
// positions, normals that still light correctly under uneven and mirrored
// scales, offset indices), which triangles the eye test leaves out, and the
// inputs it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "geometry/mesh_batch.h"
#include "geometry/surface.h"
#include "math/matrix.h"

namespace kestrel::test {
namespace {

// A surface with the given stored positions (x, y, z per vertex, as the
// driver reads them), one normal for every vertex and the given triangles.
Ref<TSurface> MakeSurface(const std::vector<float>& coords, const std::vector<std::uint16_t>& tris,
                          float nx = 0, float ny = 0, float nz = 1) {
  Ref<TSurface> ref = MakeRef<TSurface>();
  TSurface& s = *ref;
  s.no_verts = static_cast<int>(coords.size() / 3);
  s.no_tris = static_cast<int>(tris.size() / 3);
  s.vert_coords = coords;
  s.tris = tris;
  for (int v = 0; v < s.no_verts; ++v) {
    s.vert_norm.insert(s.vert_norm.end(), {nx, ny, nz});
    s.vert_col.insert(s.vert_col.end(), {0.1f * v, 0.2f, 0.3f, 1.0f});
    s.vert_tex_coords0.insert(s.vert_tex_coords0.end(), {1.0f * v, 2.0f});
    s.vert_tex_coords1.insert(s.vert_tex_coords1.end(), {3.0f, 4.0f * v});
  }
  return ref;
}

// A matrix from its 3 x 3 part (rows as it acts on a column vector) and a
// translation, in TMatrix's layout (grid[column][row]).
TMatrix MakeMatrix(const float a[3][3], float tx, float ty, float tz) {
  TMatrix m;
  m.LoadIdentity();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.grid[c][r] = a[r][c];
  m.grid[3][0] = tx;
  m.grid[3][1] = ty;
  m.grid[3][2] = tz;
  return m;
}

TEST(MeshBatch, PositionsGoToWorldSpaceAndNormalsThroughTheInverseTranspose) {
  struct Case {
    const char* name;
    float a[3][3];
    float normal_in[3];
    float normal_out[3];  // up to length: the driver normalises
  };
  const Case cases[] = {
      // A plain product with the matrix would stretch (1, 1, 0) to (2, 1, 0).
      {"uneven scale", {{2, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 1, 0}, {0.5f, 1, 0}},
      {"mirrored x", {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 0, 0}, {-1, 0, 0}},
      {"quarter turn about z", {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {1, 0, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ref<TSurface> s = MakeSurface({1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2}, c.normal_in[0], c.normal_in[1],
                                   c.normal_in[2]);
    TMeshBatch batch;
    ASSERT_TRUE(batch.SetModel(MakeMatrix(c.a, 10, 20, 30)));
    ASSERT_TRUE(batch.Append(s.get(), s.get(), s.get(), {}));
    ASSERT_EQ(batch.IndexCount(), 3);
    for (int v = 0; v < 3; ++v) {
      const float* p = &s->vert_coords[3 * v];
      for (int r = 0; r < 3; ++r) {
        const float want = c.a[r][0] * p[0] + c.a[r][1] * p[1] + c.a[r][2] * p[2] + (10.0f * (r + 1));
        EXPECT_FLOAT_EQ(batch.Coords()[3 * v + r], want) << "vertex " << v << " axis " << r;
        EXPECT_NEAR(batch.Normals()[3 * v + r], c.normal_out[r], 1e-6f) << "vertex " << v << " axis " << r;
      }
    }
  }
}

TEST(MeshBatch, LaterSurfacesIndexPastEarlierOnesAndCarryTheirArrays) {
  const Ref<TSurface> first = MakeSurface({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
  const Ref<TSurface> second = MakeSurface({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 0, 2, 3});
  const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  TMeshBatch batch;
  ASSERT_TRUE(batch.SetModel(MakeMatrix(identity, 0, 0, 0)));
  TMeshBatch::Arrays arrays;
  arrays.colours = arrays.coords0 = arrays.coords1 = true;
  ASSERT_TRUE(batch.Append(first.get(), first.get(), first.get(), arrays));
  ASSERT_TRUE(batch.Append(second.get(), second.get(), second.get(), arrays));
  const std::vector<std::uint16_t> want = {0, 1, 2, 3, 4, 5, 3, 5, 6};
  ASSERT_EQ(batch.IndexCount(), static_cast<int>(want.size()));
  EXPECT_EQ(std::vector<std::uint16_t>(batch.Tris(), batch.Tris() + want.size()), want);
  // Vertex 4 of the batch is vertex 1 of the second surface. Its colours
  // are no whole numbers of 255ths, so they stay floats.
  ASSERT_FALSE(batch.ColoursAreBytes());
  EXPECT_FLOAT_EQ(static_cast<const float*>(batch.Colours())[4 * 4], 0.1f);
  EXPECT_FLOAT_EQ(batch.TexCoords(0)[2 * 4], 1.0f);
  EXPECT_FLOAT_EQ(batch.TexCoords(1)[2 * 4 + 1], 4.0f);

  batch.Clear();
  EXPECT_TRUE(batch.IsEmpty());
  ASSERT_TRUE(batch.Append(first.get(), first.get(), first.get(), {}));
  EXPECT_EQ(batch.Tris()[2], 2) << "a cleared batch numbers from 0 again";
}

TEST(MeshBatch, ColoursGoAsBytesUntilOneCannot) {
  const Ref<TSurface> a = MakeSurface({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
  const Ref<TSurface> b = MakeSurface({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
  const Ref<TSurface> odd = MakeSurface({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
  for (int v = 0; v < 3; ++v) {
    a->VertexColor(v, 255.0f, 128.0f, 16.0f * v, 1.0f);
    b->VertexColor(v, 0.0f, 130.0f, 1.0f, 170.0f / 255.0f);
    odd->VertexColor(v, 10.0f, 20.0f, 40.0f, v == 2 ? 0.5f : 1.0f);  // alpha 0.5 is 127.5 / 255
  }
  const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  TMeshBatch::Arrays arrays;
  arrays.colours = true;
  TMeshBatch batch;
  ASSERT_TRUE(batch.SetModel(MakeMatrix(identity, 0, 0, 0)));
  ASSERT_TRUE(batch.Append(a.get(), a.get(), a.get(), arrays));
  ASSERT_TRUE(batch.Append(b.get(), b.get(), b.get(), arrays));
  ASSERT_TRUE(batch.ColoursAreBytes());
  const auto* bytes = static_cast<const std::uint8_t*>(batch.Colours());
  const std::vector<std::uint8_t> want_bytes = {255, 128, 0, 255, 255, 128, 16,  255, 255, 128, 32,  255,
                                                0,   130, 1, 170, 0,   130, 1,   170, 0,   130, 1,   170};
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + want_bytes.size()), want_bytes);

  // One colour that bytes cannot hold turns the whole batch into floats,
  // each the very value its surface holds.
  ASSERT_TRUE(batch.Append(odd.get(), odd.get(), odd.get(), arrays));
  ASSERT_FALSE(batch.ColoursAreBytes());
  const auto* floats = static_cast<const float*>(batch.Colours());
  const TSurface* order[] = {a.get(), b.get(), odd.get()};
  for (int i = 0; i < 9; ++i)
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(floats[4 * i + k], order[i / 3]->vert_col[4 * (i % 3) + k]) << "vertex " << i << " part " << k;

  batch.Clear();
  ASSERT_TRUE(batch.Append(b.get(), b.get(), b.get(), arrays));
  EXPECT_TRUE(batch.ColoursAreBytes()) << "a cleared batch starts in bytes again";
}

TEST(MeshBatch, TrianglesClearlyFacingAwayFromTheEyeAreLeftOutWithTheirVertices) {
  // Triangle 0 faces +z (seen counter-clockwise from +z); triangle 1, on
  // vertices of its own, is the same turned round.
  const Ref<TSurface> s = MakeSurface({0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 0, 0, 5, 1, 0, 6, 0, 0}, {0, 1, 2, 3, 4, 5});
  const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  struct Case {
    const char* name;
    float eye[3];
    float sign;
    int indices;
  };
  const Case cases[] = {
      {"eye in front of triangle 0", {0, 0, 10}, 1, 3},
      {"eye behind it", {0, 0, -10}, 1, 3},
      {"the same, facing turned by the sign", {0, 0, 10}, -1, 3},
      // 1 unit off a plane seen from 1,000 units: too near edge-on to decide here.
      {"nearly edge-on", {1000, 0, 1}, 1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMeshBatch batch;
    ASSERT_TRUE(batch.SetModel(MakeMatrix(identity, 0, 0, 0)));
    ASSERT_TRUE(batch.Append(s.get(), s.get(), s.get(), {}, c.eye, c.sign));
    ASSERT_EQ(batch.IndexCount(), c.indices);
    if (c.indices == 3) {
      // The kept triangle's vertices, and only they, are in the batch.
      EXPECT_EQ(batch.Tris()[0], 0);
      EXPECT_EQ(batch.Tris()[1], 1);
      EXPECT_EQ(batch.Tris()[2], 2);
      const Ref<TSurface> one = MakeSurface({0, 0, 0}, {0, 0, 0});
      ASSERT_TRUE(batch.Append(one.get(), one.get(), one.get(), {}));
      EXPECT_EQ(batch.Tris()[3], 3) << "the next surface numbers on from the kept vertices";
    }
  }
}

TEST(MeshBatch, RefusesWhatCannotBeGatheredAndKeepsWhatItHas) {
  TMeshBatch batch;
  const float zero_x[3][3] = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  EXPECT_FALSE(batch.SetModel(MakeMatrix(zero_x, 0, 0, 0))) << "a mesh scaled to 0 on an axis";
  const float nan_axis[3][3] = {{1, 0, 0}, {0, std::numeric_limits<float>::quiet_NaN(), 0}, {0, 0, 1}};
  EXPECT_FALSE(batch.SetModel(MakeMatrix(nan_axis, 0, 0, 0)));
  const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  ASSERT_TRUE(batch.SetModel(MakeMatrix(identity, 0, 0, 0)));

  const Ref<TSurface> good = MakeSurface({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
  ASSERT_TRUE(batch.Append(good.get(), good.get(), good.get(), {}));

  Ref<TSurface> past_end = MakeSurface({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 3});
  Ref<TSurface> short_normals = MakeSurface({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
  short_normals->vert_norm.resize(6);
  Ref<TSurface> short_coords = MakeSurface({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
  short_coords->vert_tex_coords1.clear();
  TMeshBatch::Arrays set1;
  set1.coords1 = true;
  EXPECT_FALSE(batch.Append(past_end.get(), past_end.get(), past_end.get(), {})) << "an index past the vertices";
  EXPECT_FALSE(batch.Append(short_normals.get(), short_normals.get(), short_normals.get(), {}));
  EXPECT_FALSE(batch.Append(short_coords.get(), short_coords.get(), short_coords.get(), set1));
  EXPECT_EQ(batch.IndexCount(), 3) << "a refused surface adds nothing";

  // 16-bit indices: the batch holds at most kMaxVertices vertices. With the
  // three above, these bring it to one short of that.
  const int n = TMeshBatch::kMaxVertices - 4;
  std::vector<float> many(3 * static_cast<std::size_t>(n), 0.0f);
  std::vector<std::uint16_t> all;
  for (int v = 0; v < n; ++v) all.push_back(static_cast<std::uint16_t>(v));
  const Ref<TSurface> fills = MakeSurface(many, all);
  ASSERT_TRUE(batch.Append(fills.get(), fills.get(), fills.get(), {}));
  EXPECT_TRUE(batch.Fits(1));
  EXPECT_FALSE(batch.Fits(2));
  EXPECT_FALSE(batch.Append(good.get(), good.get(), good.get(), {})) << "full: the caller draws first";
  EXPECT_EQ(batch.IndexCount(), 3 + n);
  EXPECT_EQ(batch.Tris()[3 + n - 1], TMeshBatch::kMaxVertices - 2);
}

}  // namespace
}  // namespace kestrel::test
