// TSurface without OpenGL: storage conventions, growth, accessors, upload
// flags and the two rebuilding class functions.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/surface.h"
#include "material/brush.h"
#include "material/texture.h"

namespace kestrel::test {
namespace {

// The accessor would read 3 even if neither side negated z, so the raw array is checked too: the
// caller's 3 lies there as -3. AddVertex returns the new vertex's index, here 0.
TEST(Surface, FreshVertexStoresZNegatedAndOpaqueWhite) {
  TSurface s;
  EXPECT_EQ(s.AddVertex(1, 2, 3, 0.5f, 0.25f, 9), 0);
  EXPECT_EQ(s.CountVertices(), 1);
  EXPECT_FLOAT_EQ(s.VertexX(0), 1);
  EXPECT_FLOAT_EQ(s.VertexY(0), 2);
  EXPECT_FLOAT_EQ(s.VertexZ(0), 3);
  EXPECT_FLOAT_EQ(s.vert_coords[2], -3);  // stored for OpenGL's frame
  EXPECT_FLOAT_EQ(s.VertexRed(0), 255);
  EXPECT_FLOAT_EQ(s.VertexGreen(0), 255);
  EXPECT_FLOAT_EQ(s.VertexBlue(0), 255);
  EXPECT_FLOAT_EQ(s.VertexAlpha(0), 1);
  EXPECT_FLOAT_EQ(s.VertexU(0, 0), 0.5f);
  EXPECT_FLOAT_EQ(s.VertexV(0, 0), 0.25f);
  EXPECT_FLOAT_EQ(s.VertexW(0, 0), 0);  // w is never kept
  EXPECT_FLOAT_EQ(s.VertexU(0, 1), 0);
  EXPECT_FLOAT_EQ(s.VertexV(0, 1), 0);
  EXPECT_FLOAT_EQ(s.VertexNX(0), 0);
  EXPECT_FLOAT_EQ(s.VertexNY(0), 0);
  EXPECT_FLOAT_EQ(s.VertexNZ(0), 0);
  EXPECT_EQ(s.reset_vbo, -1) << "a new surface has everything to upload";
}

// The vertex arrays double as soon as the count reaches the capacity, not when it would pass it.
// Vertex 2 fills a capacity of 2 and takes it to 4, vertex 4 takes it to 8 and vertex 8 to 16, so
// one slot is spare after each call.
TEST(Surface, CapacitiesDoubleAndArraysKeepTheirWidths) {
  TSurface s;
  // Capacity after the n-th AddVertex, n = 1..9.
  const int expected[] = {2, 4, 4, 8, 8, 8, 8, 16, 16};
  for (int n = 1; n <= 9; ++n) {
    s.AddVertex(static_cast<float>(n), 0, 0);
    ASSERT_EQ(s.vert_array_size, expected[n - 1]) << "after vertex " << n;
    EXPECT_GT(s.vert_array_size, s.no_verts);
    const std::size_t cap = static_cast<std::size_t>(s.vert_array_size);
    // Sizes are in floats and include the spare slots: with three vertices the capacity is 4, so
    // positions hold 12 floats and colours 16. All five arrays must grow together, because one
    // vertex index addresses them all.
    EXPECT_EQ(s.vert_coords.size(), cap * 3);
    EXPECT_EQ(s.vert_tex_coords0.size(), cap * 2);
    EXPECT_EQ(s.vert_tex_coords1.size(), cap * 2);
    EXPECT_EQ(s.vert_norm.size(), cap * 3);
    EXPECT_EQ(s.vert_col.size(), cap * 4);
  }
  // Growth kept every earlier vertex.
  for (int n = 1; n <= 9; ++n) EXPECT_FLOAT_EQ(s.VertexX(n - 1), static_cast<float>(n));

  for (int n = 1; n <= 5; ++n) {
    s.AddTriangle(0, 1, 2);
    EXPECT_GT(s.tri_array_size, s.no_tris);
    EXPECT_EQ(s.tris.size(), static_cast<std::size_t>(s.tri_array_size) * 3);
  }
  EXPECT_EQ(s.tri_array_size, 8);
}

TEST(Surface, TrianglesAreStoredReversedAndReadBackAsGiven) {
  TSurface s;
  for (int i = 0; i < 4; ++i) s.AddVertex(0, 0, 0);
  s.reset_vbo = 0;
  EXPECT_EQ(s.AddTriangle(0, 1, 2), 1) << "returns the new count";
  // 1 and 2 are the flags that VertexCoords and VertexTexCoords set as well; 4 for normals and 8
  // for colours stay clear. The reset to 0 above keeps the marks of a new surface out of this
  // check.
  EXPECT_EQ(s.reset_vbo, 1 | 2 | 16);
  EXPECT_EQ(s.AddTriangle(3, 1, 0), 2);
  // The raw indices show the reversal, which the accessor hides by turning the corners round
  // again: corner 0 is read from the last of the three slots.
  EXPECT_EQ((std::vector<int>{s.tris[0], s.tris[1], s.tris[2]}), (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(s.TriangleVertex(0, 0), 0);
  EXPECT_EQ(s.TriangleVertex(0, 1), 1);
  EXPECT_EQ(s.TriangleVertex(0, 2), 2);
  EXPECT_EQ(s.TriangleVertex(1, 0), 3);
  EXPECT_EQ(s.TriangleVertex(1, 2), 0);
  EXPECT_EQ(s.CountTriangles(), 2);
}

// Three vertices leave a capacity of 4, so index 3 lies inside the arrays but names no vertex: the
// limit is no_verts, not the array size. A refusal returns 0, which cannot be mistaken for
// success, as that returns a count of at least 1.
TEST(Surface, TriangleNamingAMissingVertexIsRefused) {
  TSurface s;
  s.AddVertex(0, 0, 0);
  s.AddVertex(1, 0, 0);
  s.AddVertex(0, 1, 0);
  EXPECT_EQ(s.AddTriangle(0, 1, 3), 0);
  EXPECT_EQ(s.AddTriangle(-1, 1, 2), 0);
  EXPECT_EQ(s.CountTriangles(), 0);
  EXPECT_EQ(s.AddTriangle(0, 1, 2), 1);
}

// With one vertex the capacity is 2, so a setter that checked only the array size would quietly
// write index 1 into the spare slot. Refused writes leave reset_vbo at 0 as well, so they ask for
// no upload.
TEST(Surface, OutOfRangeVerticesAreIgnoredAndReadAsZero) {
  TSurface s;
  s.AddVertex(1, 2, 3);
  s.reset_vbo = 0;
  s.VertexCoords(1, 9, 9, 9);
  s.VertexCoords(-1, 9, 9, 9);
  s.VertexNormal(5, 1, 1, 1);
  s.VertexColor(1, 0, 0, 0, 0);
  EXPECT_FLOAT_EQ(s.VertexX(0), 1);
  EXPECT_FLOAT_EQ(s.VertexRed(0), 255);
  EXPECT_EQ(s.reset_vbo, 0);
  EXPECT_FLOAT_EQ(s.VertexX(1), 0);
  EXPECT_FLOAT_EQ(s.VertexZ(-3), 0);
  EXPECT_FLOAT_EQ(s.VertexU(7, 0), 0);
  EXPECT_EQ(s.TriangleVertex(0, 0), 0);
  EXPECT_FLOAT_EQ(s.TriangleNZ(0), 0);
}

TEST(Surface, ColoursAreStoredAsFractionsAndAlphaUnchanged) {
  TSurface s;
  s.AddVertex(0, 0, 0);
  s.VertexColor(0, 255, 128, 0, 0.5f);
  EXPECT_FLOAT_EQ(s.vert_col[0], 1.0f);
  EXPECT_FLOAT_EQ(s.vert_col[1], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(s.vert_col[2], 0.0f);
  EXPECT_FLOAT_EQ(s.vert_col[3], 0.5f);
  // The value was divided by 255 when stored and is multiplied back here, so a tolerance covers
  // the rounding.
  EXPECT_NEAR(s.VertexGreen(0), 128.0f, 1e-4f);
  EXPECT_FLOAT_EQ(s.VertexAlpha(0), 0.5f);
}

TEST(Surface, SettersStoreConvertedValuesAndMarkTheirBuffer) {
  struct Case {
    const char* name;
    void (*set)(TSurface&);
    int flag;
  };
  const Case cases[] = {
      {"coords", [](TSurface& s) { s.VertexCoords(0, 4, 5, 6); }, 1},
      {"normal", [](TSurface& s) { s.VertexNormal(0, 0.6f, 0, 0.8f); }, 4},
      {"colour", [](TSurface& s) { s.VertexColor(0, 51, 102, 153, 0.25f); }, 8},
      {"set 0", [](TSurface& s) { s.VertexTexCoords(0, 0.3f, 0.7f, 5, 0); }, 2},
      {"set 1", [](TSurface& s) { s.VertexTexCoords(0, 0.1f, 0.9f, 5, 1); }, 2},
      {"set 2", [](TSurface& s) { s.VertexTexCoords(0, 0.1f, 0.9f, 5, 2); }, 2},
  };
  // Each case gets a fresh surface with its flags cleared, since a new one starts at -1 and would
  // hide what the setter marks. A set number of 2 still marks flag 2, though no coordinates are
  // stored for it.
  for (const Case& c : cases) {
    TSurface s;
    s.AddVertex(1, 2, 3, 0.5f, 0.5f);
    s.reset_vbo = 0;
    c.set(s);
    EXPECT_EQ(s.reset_vbo, c.flag) << c.name;
  }

  TSurface s;
  s.AddVertex(1, 2, 3, 0.5f, 0.5f);
  s.VertexCoords(0, 4, 5, 6);
  EXPECT_FLOAT_EQ(s.vert_coords[2], -6);
  EXPECT_FLOAT_EQ(s.VertexZ(0), 6);
  s.VertexNormal(0, 0.6f, 0, 0.8f);
  EXPECT_FLOAT_EQ(s.vert_norm[2], -0.8f);
  EXPECT_FLOAT_EQ(s.VertexNZ(0), 0.8f);
  EXPECT_FLOAT_EQ(s.VertexNX(0), 0.6f);
  s.VertexTexCoords(0, 0.1f, 0.9f, 0, 1);
  EXPECT_FLOAT_EQ(s.VertexU(0, 1), 0.1f);
  EXPECT_FLOAT_EQ(s.VertexV(0, 1), 0.9f);
  EXPECT_FLOAT_EQ(s.VertexU(0, 0), 0.5f) << "set 1 leaves set 0 alone";
  // Set 2 does not exist: nothing is written anywhere.
  s.VertexTexCoords(0, 0.77f, 0.77f, 0, 2);
  EXPECT_FLOAT_EQ(s.VertexU(0, 0), 0.5f);
  EXPECT_FLOAT_EQ(s.VertexU(0, 1), 0.1f);
  EXPECT_FLOAT_EQ(s.VertexU(0, 2), 0.0f);
  EXPECT_FLOAT_EQ(s.VertexV(0, 2), 0.0f);
}

// Face normal by a separate formula: (p1 - p0) x (p2 - p1) in doubles.
void ExpectFaceNormal(float p[3][3], const char* what) {
  // The corners go in through AddVertex, so the negated z and the reversed corner order must both
  // cancel out for the result to match this formula in the caller's own coordinates.
  TSurface s;
  for (int k = 0; k < 3; ++k) s.AddVertex(p[k][0], p[k][1], p[k][2]);
  s.AddTriangle(0, 1, 2);
  double a[3], b[3];
  for (int k = 0; k < 3; ++k) {
    a[k] = double(p[1][k]) - p[0][k];
    b[k] = double(p[2][k]) - p[1][k];
  }
  EXPECT_NEAR(s.TriangleNX(0), a[1] * b[2] - a[2] * b[1], 1e-4) << what;
  EXPECT_NEAR(s.TriangleNY(0), a[2] * b[0] - a[0] * b[2], 1e-4) << what;
  EXPECT_NEAR(s.TriangleNZ(0), a[0] * b[1] - a[1] * b[0], 1e-4) << what;
}

TEST(Surface, FaceNormalPointsToTheClockwiseSide) {
  // The edges are (0, 1, 0) and (1, -1, 0), which gives z = 0 * -1 - 1 * 1 = -1.
  TSurface s;
  s.AddVertex(0, 0, 0);
  s.AddVertex(0, 1, 0);
  s.AddVertex(1, 0, 0);
  s.AddTriangle(0, 1, 2);
  // Seen from -z this triangle runs clockwise: its normal faces that camera.
  EXPECT_FLOAT_EQ(s.TriangleNX(0), 0);
  EXPECT_FLOAT_EQ(s.TriangleNY(0), 0);
  EXPECT_FLOAT_EQ(s.TriangleNZ(0), -1);

  // No component of this result is zero: the edges (-3, -1.5, 1) and (5, -1.5, -6) give (10.5,
  // -13, 12), so a swapped axis or a lost sign shows up.
  float general[3][3] = {{1, 2, 3}, {-2, 0.5f, 4}, {3, -1, -2}};
  ExpectFaceNormal(general, "general triangle");
  float floor[3][3] = {{0, 0, 0}, {0, 0, 2}, {2, 0, 0}};  // clockwise from above
  ExpectFaceNormal(floor, "floor");
  TSurface f;
  for (auto& p : floor) f.AddVertex(p[0], p[1], p[2]);
  f.AddTriangle(0, 1, 2);
  EXPECT_FLOAT_EQ(f.TriangleNY(0), 4) << "a floor added clockwise from above faces up, length twice its area";
}

TEST(Surface, ClearSurfaceEmptiesWhatItIsToldAndMarksEverything) {
  TSurface s;
  for (int i = 0; i < 5; ++i) s.AddVertex(float(i), 0, 0);
  s.AddTriangle(0, 1, 2);
  s.AddTriangle(2, 3, 4);
  s.vert_bone1_no = MakeRef<TSharedArray<int>>(6);

  s.reset_vbo = 0;
  // The first argument clears vertices and the second triangles; each works without the other.
  s.ClearSurface(0, 1);
  EXPECT_EQ(s.no_tris, 0);
  EXPECT_TRUE(s.tris.empty());
  EXPECT_EQ(s.tri_array_size, 1);
  EXPECT_EQ(s.no_verts, 5) << "vertices kept";
  EXPECT_EQ(s.reset_vbo, -1);

  // The triangles went first, so none is left naming a vertex that this call removes.
  s.reset_vbo = 0;
  s.ClearSurface(1, 0);
  EXPECT_EQ(s.no_verts, 0);
  // The capacity goes back to 1 although the arrays are empty. Growth doubles it, which would get
  // nowhere from 0; the AddVertex at the end of this test takes it to 2.
  EXPECT_EQ(s.vert_array_size, 1);
  EXPECT_TRUE(s.vert_coords.empty());
  EXPECT_TRUE(s.vert_col.empty());
  EXPECT_TRUE(s.vert_norm.empty());
  EXPECT_TRUE(s.vert_tex_coords0.empty());
  EXPECT_TRUE(s.vert_tex_coords1.empty());
  EXPECT_EQ(s.reset_vbo, -1);
  ASSERT_TRUE(s.vert_bone1_no);
  EXPECT_EQ(s.vert_bone1_no->size(), 6u) << "skinning arrays are not the surface's to clear";

  s.reset_vbo = 0;
  s.ClearSurface(0, 0);
  EXPECT_EQ(s.reset_vbo, -1);

  // The surface grows again from scratch.
  EXPECT_EQ(s.AddVertex(7, 8, 9), 0);
  EXPECT_EQ(s.vert_array_size, 2);
  EXPECT_FLOAT_EQ(s.VertexZ(0), 9);
}

TEST(Surface, CopyIsDeepWithItsOwnBrushAndNoBuffers) {
  TSurface s;
  s.AddVertex(1, 2, 3, 0.1f, 0.2f);
  s.AddVertex(4, 5, 6);
  s.AddVertex(7, 8, 9);
  s.VertexColor(1, 10, 20, 30, 0.4f);
  s.VertexNormal(2, 0, 1, 0);
  s.AddTriangle(0, 1, 2);
  s.vmin = 3;
  s.vmax = 11;
  s.brush->red = 0.25f;
  s.brush->tex_frame = 2;
  s.vert_weight1 = MakeRef<TSharedArray<float>>(4);
  (*s.vert_weight1)[1] = 0.5f;
  s.vbo_id[0] = 77;  // pretend buffers exist
  // The source differs from a fresh surface in vbo_id, reset_vbo and alpha_enable, so a copy that
  // took over any of these would be caught below.
  s.reset_vbo = 0;
  s.alpha_enable = 1;

  Ref<TSurface> c = s.Copy();
  // A surface deletes its buffers when destroyed, so the invented name must be gone before s
  // leaves scope.
  s.vbo_id[0] = 0;
  EXPECT_EQ(c->no_verts, 3);
  EXPECT_EQ(c->no_tris, 1);
  EXPECT_FLOAT_EQ(c->VertexZ(2), 9);
  EXPECT_FLOAT_EQ(c->VertexAlpha(1), 0.4f);
  EXPECT_FLOAT_EQ(c->VertexNY(2), 1);
  EXPECT_FLOAT_EQ(c->VertexU(0, 0), 0.1f);
  EXPECT_EQ(c->TriangleVertex(0, 2), 2);
  EXPECT_EQ(c->vert_array_size, s.vert_array_size);
  EXPECT_EQ(c->tri_array_size, s.tri_array_size);
  EXPECT_EQ(c->vmin, 3);
  EXPECT_EQ(c->vmax, 11);
  EXPECT_EQ(c->vbo_id[0], 0u);
  EXPECT_EQ(c->reset_vbo, -1);
  EXPECT_EQ(c->alpha_enable, 0);
  ASSERT_TRUE(c->brush);
  EXPECT_NE(c->brush.get(), s.brush.get());
  EXPECT_FLOAT_EQ(c->brush->red, 0.25f);
  EXPECT_EQ(c->brush->tex_frame, 2);
  ASSERT_TRUE(c->vert_weight1);
  EXPECT_NE(c->vert_weight1.get(), s.vert_weight1.get()) << "a surface copy owns its skinning data";
  EXPECT_FLOAT_EQ((*c->vert_weight1)[1], 0.5f);
  // An array the source never had stays null instead of becoming an empty one.
  EXPECT_FALSE(c->vert_bone1_no);

  // Editing either side leaves the other alone.
  c->VertexCoords(0, -1, -1, -1);
  c->brush->red = 1;
  EXPECT_FLOAT_EQ(s.VertexX(0), 1);
  EXPECT_FLOAT_EQ(s.brush->red, 0.25f);
}

TEST(Surface, PaintSurfaceCopiesValuesButNotTheFrame) {
  Ref<TTexture> tex = MakeRef<TTexture>();
  Ref<TBrush> b = MakeRef<TBrush>();
  b->red = 0.5f;
  b->alpha = 0.25f;
  b->shine = 0.75f;
  b->blend = 3;
  b->fx = 16;
  b->name = "paint";
  b->no_texs = 2;
  b->tex[1] = tex;
  b->tex_frame = 4;

  TSurface s;
  s.brush->tex_frame = 1;
  TBrush* own = s.brush;
  s.PaintSurface(b);
  EXPECT_EQ(s.brush.get(), own) << "painted into, not replaced";
  EXPECT_FLOAT_EQ(s.brush->red, 0.5f);
  EXPECT_FLOAT_EQ(s.brush->alpha, 0.25f);
  EXPECT_FLOAT_EQ(s.brush->shine, 0.75f);
  EXPECT_EQ(s.brush->blend, 3);
  EXPECT_EQ(s.brush->fx, 16);
  EXPECT_EQ(s.brush->name, "paint");
  EXPECT_EQ(s.brush->no_texs, 2);
  EXPECT_EQ(s.brush->tex[1].get(), tex.get()) << "textures are shared";
  EXPECT_EQ(s.brush->tex_frame, 1);

  b->red = 0;  // later changes to the brush stay out of the surface
  EXPECT_FLOAT_EQ(s.brush->red, 0.5f);

  // Without a brush PaintSurface makes one. Its red is 0 because b was changed just above, and its
  // frame is the 0 of a new brush, not the 4 of b.
  TSurface bare;
  bare.brush = nullptr;
  bare.PaintSurface(b);
  ASSERT_TRUE(bare.brush);
  EXPECT_FLOAT_EQ(bare.brush->red, 0.0f);
  EXPECT_EQ(bare.brush->tex_frame, 0);
}

TEST(Surface, CompareOrdersByBlending) {
  // Both start with alpha_enable at 0 and compare equal. A blended surface counts as greater, so
  // an ascending sort puts opaque surfaces first.
  TSurface a, b;
  Ref<TBrush> not_a_surface = MakeRef<TBrush>();
  EXPECT_EQ(a.Compare(&b), 0);
  a.alpha_enable = 1;
  EXPECT_EQ(a.Compare(&b), 1);
  EXPECT_EQ(b.Compare(&a), -1);
  EXPECT_EQ(a.Compare(not_a_surface.get()), 0);
  EXPECT_EQ(a.Compare(nullptr), 0);
}

// A strip of five vertices with distinct attributes.
void FillStrip(TSurface& s) {
  // Each attribute has its own factor, so a mixed-up array shows: vertex 3 is at (3, 13, 23) with
  // normal (3, -3, 6), colour (30, 60, 90) and coordinates (0.3, 0.6) and (0.9, 1.2). Alpha is 0.5
  // rather than the default 1, so that losing it is visible.
  for (int i = 0; i < 5; ++i) {
    const float f = static_cast<float>(i);
    s.AddVertex(f, 10 + f, 20 + f, 0.1f * f, 0.2f * f);
    s.VertexNormal(i, f, -f, 2 * f);
    s.VertexColor(i, 10 * f, 20 * f, 30 * f, 0.5f);
    s.VertexTexCoords(i, 0.3f * f, 0.4f * f, 0, 1);
  }
}

TEST(Surface, RemoveTriKeepsTheOthersInOrderAndEveryVertex) {
  TSurface only;
  FillStrip(only);
  only.AddTriangle(0, 1, 2);
  TSurface::RemoveTri(&only, 0);
  EXPECT_EQ(only.no_tris, 0);
  EXPECT_EQ(only.no_verts, 5);

  TSurface s;
  FillStrip(s);
  s.AddTriangle(0, 1, 2);
  s.AddTriangle(1, 3, 2);
  s.AddTriangle(2, 3, 4);
  s.reset_vbo = 0;
  // Triangle 2 moves down to index 1, so an index past the removed triangle no longer names the
  // same one.
  TSurface::RemoveTri(&s, 1);
  ASSERT_EQ(s.no_tris, 2);
  EXPECT_EQ(s.no_verts, 5);
  const int want[2][3] = {{0, 1, 2}, {2, 3, 4}};
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(s.TriangleVertex(t, k), want[t][k]) << t << "," << k;
  EXPECT_EQ(s.reset_vbo, -1);
}

TEST(Surface, RemoveVertsDropsUnusedVerticesAndRenumbers) {
  TSurface s;
  FillStrip(s);
  s.AddTriangle(4, 1, 3);  // vertices 0 and 2 are unused
  TSurface::RemoveVerts(&s);
  ASSERT_EQ(s.no_verts, 3);
  ASSERT_EQ(s.no_tris, 1);
  // Maps each new index to its old one, from which the expected attributes are worked out: new
  // vertex 1 was vertex 3, so its x must be 3 and its z 23.
  const int old_of[3] = {1, 3, 4};  // kept in their old order
  for (int n = 0; n < 3; ++n) {
    const float f = static_cast<float>(old_of[n]);
    EXPECT_FLOAT_EQ(s.VertexX(n), f) << n;
    EXPECT_FLOAT_EQ(s.VertexY(n), 10 + f);
    EXPECT_FLOAT_EQ(s.VertexZ(n), 20 + f);
    EXPECT_FLOAT_EQ(s.VertexNX(n), f);
    EXPECT_FLOAT_EQ(s.VertexNY(n), -f);
    EXPECT_FLOAT_EQ(s.VertexNZ(n), 2 * f);
    EXPECT_NEAR(s.VertexRed(n), 10 * f, 1e-3);
    EXPECT_NEAR(s.VertexGreen(n), 20 * f, 1e-3);
    EXPECT_NEAR(s.VertexBlue(n), 30 * f, 1e-3);
    EXPECT_FLOAT_EQ(s.VertexAlpha(n), 1.0f) << "alpha is not carried over";
    EXPECT_FLOAT_EQ(s.VertexU(n, 0), 0.1f * f);
    EXPECT_FLOAT_EQ(s.VertexV(n, 0), 0.2f * f);
    EXPECT_FLOAT_EQ(s.VertexU(n, 1), 0.3f * f);
    EXPECT_FLOAT_EQ(s.VertexV(n, 1), 0.4f * f);
  }
  // The triangle still names the same corners: old 4, 1, 3 are now 2, 0, 1.
  EXPECT_EQ(s.TriangleVertex(0, 0), 2);
  EXPECT_EQ(s.TriangleVertex(0, 1), 0);
  EXPECT_EQ(s.TriangleVertex(0, 2), 1);

  // With no triangles no vertex is in use, so all five go. A surface must therefore have its
  // triangles before RemoveVerts runs.
  TSurface no_tris;
  FillStrip(no_tris);
  TSurface::RemoveVerts(&no_tris);
  EXPECT_EQ(no_tris.no_verts, 0);
}

TEST(Surface, FreeVBOWithoutBuffersDoesNothing) {
  TSurface s;
  s.AddVertex(0, 0, 0);
  // A zero vbo_id[0] stands for no buffers, so FreeVBO has nothing to delete. The pending flag 4
  // must survive the call, or the stale normals would be forgotten before the next upload.
  s.reset_vbo = 4;
  EXPECT_EQ(s.FreeVBO(), 0);
  EXPECT_EQ(s.vbo_id[0], 0u);
  EXPECT_EQ(s.reset_vbo, 4);
}

}  // namespace
}  // namespace kestrel::test
