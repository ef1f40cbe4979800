// The primitive builders: ranges, exact counts and layouts, outward fronts,
// orientation of the first vertices, and the normals each shape ends with.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "geometry/geometry_fixture.h"

namespace kestrel::test {
namespace {

using PrimitiveTest = GeometryTest;

TEST_F(PrimitiveTest, SegmentCountsOutsideTheRangeGiveNullAndMakeNothing) {
  struct Case {
    const char* name;
    std::function<Ref<TMesh>()> make;
  };
  // Each case holds a function and not a finished mesh, so its builder runs inside the loop and
  // the entity count can be read straight after that one call. The arguments sit just past both
  // ends of the accepted ranges: 2 to 100 for spheres, 3 to 100 for cylinders and cones.
  const Case cases[] = {
      {"sphere 1", [] { return TMesh::CreateSphere(1); }},
      {"sphere 101", [] { return TMesh::CreateSphere(101); }},
      {"cylinder 2", [] { return TMesh::CreateCylinder(2, 1); }},
      {"cylinder 101", [] { return TMesh::CreateCylinder(101, 0); }},
      {"cone 2", [] { return TMesh::CreateCone(2, 1); }},
      {"cone 101", [] { return TMesh::CreateCone(101, 0); }},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.make()) << c.name;
    // The null result is gone by now, so an entity still listed would be one the rejected call had
    // made and left behind. The check needs the list to be empty when the test starts.
    EXPECT_EQ(TEntity::entity_list.Count(), 0) << c.name;
  }
}

// Expected size of one surface. In the vectors below, element i describes surface i + 1 of the
// mesh.
struct SurfaceCount {
  int verts, tris;
};

// Counts worked out from the shapes' construction, not from the builders.
std::vector<SurfaceCount> SphereCounts(int s) {
  // Two segments need their own case: the general formula gives the right 8 triangles but 24
  // vertices, while the double pyramid has four groups of four, which makes 16.
  if (s == 2) return {{16, 8}};
  // The caps take 12 * s vertices and 4 * s triangles; the bands between them add four vertices
  // and two triangles per quad, over 2 * s * (s - 2) quads. For s = 8 that is 96 + 384 = 480
  // vertices and 32 + 192 = 224 triangles.
  return {{12 * s + 8 * s * (s - 2), 4 * s * (s - 1)}};
}
std::vector<SurfaceCount> CylinderCounts(int s, bool solid) {
  // The side is two rings of s + 1 vertices, the extra one closing the seam with a different u.
  // For s = 8 this gives 18 vertices and 16 triangles.
  std::vector<SurfaceCount> c{{2 * (s + 1), 2 * s}};
  // Both caps share one surface. A cap of s corners without a centre vertex takes s - 2 triangles,
  // so s = 8 gives 16 vertices and 12 triangles.
  if (solid) c.push_back({2 * s, 2 * (s - 2)});
  return c;
}
std::vector<SurfaceCount> ConeCounts(int s, bool solid) {
  // One apex vertex per segment plus a ring of s + 1: for s = 8, 8 + 9 = 17 vertices and 8
  // triangles.
  std::vector<SurfaceCount> c{{2 * s + 1, s}};
  // The base repeats its first corner at the end, hence s + 1 vertices and one triangle more than
  // the s - 2 an outline of s corners needs.
  if (solid) c.push_back({s + 1, s - 1});
  return c;
}

TEST_F(PrimitiveTest, EachShapeHasTheCountsOfItsConstruction) {
  struct Case {
    std::string name;
    Ref<TMesh> mesh;
    std::vector<SurfaceCount> want;
  };
  std::vector<Case> cases;
  cases.push_back({"cube", TMesh::CreateCube(), {{24, 12}}});
  // 90 is the largest segment count whose vertices still fit one surface with 16-bit indices:
  // 1,080 + 63,360 = 64,440, while 91 would need 65,884. A larger sphere would not match the
  // single entry SphereCounts returns.
  for (int s : {2, 3, 8, 90})
    cases.push_back({"sphere " + std::to_string(s), TMesh::CreateSphere(s), SphereCounts(s)});
  for (int s : {3, 8, 100})
    for (int solid : {0, 1})
      cases.push_back({"cylinder " + std::to_string(s) + "/" + std::to_string(solid),
                       TMesh::CreateCylinder(s, solid), CylinderCounts(s, solid)});
  for (int s : {3, 8, 100})
    for (int solid : {0, 1})
      cases.push_back({"cone " + std::to_string(s) + "/" + std::to_string(solid), TMesh::CreateCone(s, solid),
                       ConeCounts(s, solid)});
  // The solid argument is not treated as a truth value: 2 gives the same single surface as 0.
  cases.push_back({"cylinder solid 2 means hollow", TMesh::CreateCylinder(8, 2), CylinderCounts(8, false)});

  // The figures the shapes are known by.
  EXPECT_EQ(SphereCounts(8)[0].verts, 480);
  EXPECT_EQ(SphereCounts(8)[0].tris, 224);

  for (const Case& c : cases) {
    ASSERT_TRUE(c.mesh) << c.name;
    // This has to stop the test on a mismatch, because the loop below fetches a surface for each
    // expected entry.
    ASSERT_EQ(c.mesh->CountSurfaces(), static_cast<int>(c.want.size())) << c.name;
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      // Surfaces are numbered from 1, the expected entries from 0.
      TSurface* s = c.mesh->GetSurface(static_cast<int>(i) + 1);
      EXPECT_EQ(s->CountVertices(), c.want[i].verts) << c.name << ", surface " << i + 1;
      EXPECT_EQ(s->CountTriangles(), c.want[i].tris) << c.name << ", surface " << i + 1;
    }
    EXPECT_EQ(c.mesh->EntityClass(), "Mesh");
  }
}

TEST_F(PrimitiveTest, LargeSpheresSpillIntoASecondSurfaceInsteadOfWrappingIndices) {
  // 100 segments make 79,600 vertices: more than 16-bit indices can name.
  Ref<TMesh> m = TMesh::CreateSphere(100);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->CountVertices(), 12 * 100 + 8 * 100 * 98);
  EXPECT_EQ(m->CountTriangles(), 4 * 100 * 99);
  ASSERT_GE(m->CountSurfaces(), 2);
  for (int i = 1; i <= m->CountSurfaces(); ++i) {
    TSurface* s = m->GetSurface(i);
    // 65,536 vertices is the exact limit, since their indices run from 0 to 65,535.
    EXPECT_LE(s->no_verts, 65536);
    // Every triangle's corners lie on the unit sphere: no index wrapped round.
    for (int t = 0; t < s->no_tris; t += 97) {
      for (int k = 0; k < 3; ++k) {
        const P3 p = Position(s, s->TriangleVertex(t, k));
        EXPECT_NEAR(p.x * p.x + p.y * p.y + p.z * p.z, 1.0f, 1e-4f);
      }
    }
  }
}

TEST_F(PrimitiveTest, CubeLayoutIsTheDocumentedOne) {
  struct V {
    float x, y, z, nx, ny, nz, u, v;
  };
  // Each of the 8 corners appears three times, once per adjoining face, so that every copy can
  // keep its own flat normal. The row number is the vertex index, so reordering rows breaks both
  // the checks and the triangle list below.
  const V table[24] = {
      {-1, -1, -1, 0, 0, -1, 0, 1}, {-1, 1, -1, 0, 0, -1, 0, 0}, {1, 1, -1, 0, 0, -1, 1, 0},
      {1, -1, -1, 0, 0, -1, 1, 1},  {-1, -1, 1, 0, 0, 1, 1, 1},  {-1, 1, 1, 0, 0, 1, 1, 0},
      {1, 1, 1, 0, 0, 1, 0, 0},     {1, -1, 1, 0, 0, 1, 0, 1},   {-1, -1, 1, 0, -1, 0, 0, 1},
      {-1, 1, 1, 0, 1, 0, 0, 0},    {1, 1, 1, 0, 1, 0, 1, 0},    {1, -1, 1, 0, -1, 0, 1, 1},
      {-1, -1, -1, 0, -1, 0, 0, 0}, {-1, 1, -1, 0, 1, 0, 0, 1},  {1, 1, -1, 0, 1, 0, 1, 1},
      {1, -1, -1, 0, -1, 0, 1, 0},  {-1, -1, 1, -1, 0, 0, 0, 1}, {-1, 1, 1, -1, 0, 0, 0, 0},
      {1, 1, 1, 1, 0, 0, 1, 0},     {1, -1, 1, 1, 0, 0, 1, 1},   {-1, -1, -1, -1, 0, 0, 1, 1},
      {-1, 1, -1, -1, 0, 0, 1, 0},  {1, 1, -1, 1, 0, 0, 0, 0},   {1, -1, -1, 1, 0, 0, 0, 1},
  };
  // Two triangles per face. Corners are compared position by position, so a triple that starts at
  // another corner fails even if it names the same triangle.
  const int tris[12][3] = {{0, 1, 2},   {0, 2, 3},   {6, 5, 4},    {7, 6, 4},    {14, 13, 9}, {10, 14, 9},
                           {8, 12, 15}, {8, 15, 11}, {22, 18, 19}, {23, 22, 19}, {16, 17, 21}, {16, 21, 20}};
  Ref<TMesh> m = TMesh::CreateCube();
  TSurface* s = m->GetSurface(1);
  for (int i = 0; i < 24; ++i) {
    const V& v = table[i];
    EXPECT_TRUE(Near(Position(s, i), {v.x, v.y, v.z}, 0)) << "vertex " << i;
    EXPECT_TRUE(Near(Normal(s, i), {v.nx, v.ny, v.nz}, 0)) << "flat normal of vertex " << i;
    for (int set : {0, 1}) {
      EXPECT_FLOAT_EQ(s->VertexU(i, set), v.u) << "vertex " << i << " set " << set;
      EXPECT_FLOAT_EQ(s->VertexV(i, set), v.v) << "vertex " << i << " set " << set;
    }
  }
  for (int t = 0; t < 12; ++t)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(s->TriangleVertex(t, k), tris[t][k]) << t << "," << k;
  // The raw array holds z with the opposite sign to the one Position reports: the table lists
  // vertex 0 at z = -1. Code that reads vert_coords directly must allow for this.
  EXPECT_FLOAT_EQ(s->vert_coords[2], 1) << "vertex 0 is stored with z = +1";
  EXPECT_FLOAT_EQ(m->MeshWidth(), 2);
  EXPECT_FLOAT_EQ(m->MeshHeight(), 2);
  EXPECT_FLOAT_EQ(m->MeshDepth(), 2);
}

// Every triangle with area faces away from the centre of the shape.
void ExpectFrontsFaceOut(TMesh* m, const std::string& name) {
  for (int i = 1; i <= m->CountSurfaces(); ++i) {
    TSurface* s = m->GetSurface(i);
    for (int t = 0; t < s->no_tris; ++t) {
      const float n[3] = {s->TriangleNX(t), s->TriangleNY(t), s->TriangleNZ(t)};
      const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      // A triangle without area has no facing to test, such as the one that closes the cone's
      // base.
      if (len < 1e-6f) continue;
      float c[3] = {0, 0, 0};
      for (int k = 0; k < 3; ++k) {
        const P3 p = Position(s, s->TriangleVertex(t, k));
        c[0] += p.x / 3, c[1] += p.y / 3, c[2] += p.z / 3;
      }
      // The vector from the origin to the triangle's middle serves as the outward direction, which
      // works because these shapes are convex around the origin. For the cube's first triangle the
      // middle is (-1/3, 1/3, -1); a normal along -z gives a positive product, a reversed one a
      // negative.
      EXPECT_GT(n[0] * c[0] + n[1] * c[1] + n[2] * c[2], 0) << name << ", surface " << i << ", triangle " << t;
    }
  }
}

TEST_F(PrimitiveTest, FrontsFaceOutward) {
  // The mesh returned by the builder is a temporary that lasts until the call ends, so the helper
  // may use the raw pointer but must not keep it.
  ExpectFrontsFaceOut(TMesh::CreateCube(), "cube");
  for (int s : {2, 3, 8}) ExpectFrontsFaceOut(TMesh::CreateSphere(s), "sphere " + std::to_string(s));
  // Solid shapes are used here so that the caps and the cone's base are tested along with the
  // sides.
  for (int s : {3, 8}) ExpectFrontsFaceOut(TMesh::CreateCylinder(s, 1), "cylinder " + std::to_string(s));
  for (int s : {3, 8}) ExpectFrontsFaceOut(TMesh::CreateCone(s, 1), "cone " + std::to_string(s));
}

TEST_F(PrimitiveTest, RoundShapesStartOnPlusZAndTurnTowardPlusX) {
  struct Case {
    const char* name;
    Ref<TMesh> mesh;
    int first, next;  // first side vertex and the one after it round the axis
  };
  // The starting index differs because poles and apexes come first: two poles in the spheres, one
  // apex in the cone, none in the cylinder.
  const Case cases[] = {
      {"sphere 2", TMesh::CreateSphere(2), 2, 3},
      {"sphere 8", TMesh::CreateSphere(8), 2, 4},
      {"cylinder", TMesh::CreateCylinder(8, 0), 0, 1},
      {"cone", TMesh::CreateCone(8, 0), 1, 2},
  };
  for (const Case& c : cases) {
    TSurface* s = c.mesh->GetSurface(1);
    const P3 a = Position(s, c.first), b = Position(s, c.next);
    EXPECT_NEAR(a.x, 0, 1e-6) << c.name;
    EXPECT_GT(a.z, 0) << c.name;
    // Just the sign of x is tested, since the step round the axis varies: 90 degrees for the
    // two-segment sphere, 45 for the cylinder.
    EXPECT_GT(b.x, 0) << c.name;
    EXPECT_FLOAT_EQ(s->VertexU(c.first, 0), 1.0f) << c.name << ": u starts at 1";
  }
}

TEST_F(PrimitiveTest, SphereOfTwoSegmentsIsADoublePyramid) {
  Ref<TMesh> m = TMesh::CreateSphere(2);
  TSurface* s = m->GetSurface(1);
  // First group: north, south, then the equator at 90 and 180 degrees.
  EXPECT_TRUE(Near(Position(s, 0), {0, 1, 0}, 0));
  EXPECT_TRUE(Near(Position(s, 1), {0, -1, 0}, 0));
  EXPECT_TRUE(Near(Position(s, 2), {0, 0, 1}, 1e-6f));
  EXPECT_TRUE(Near(Position(s, 3), {1, 0, 0}, 1e-6f));
  // The pole takes the u halfway between its group's equator vertices: (1 + 0.75) / 2 = 0.875.
  EXPECT_FLOAT_EQ(s->VertexU(0, 0), 0.875f);
  EXPECT_FLOAT_EQ(s->VertexV(1, 0), 1.0f);
  EXPECT_FLOAT_EQ(s->VertexU(3, 0), 0.75f);
  EXPECT_FLOAT_EQ(s->VertexV(3, 0), 0.5f);
  // The fourth group wraps back to the start: 360 is reduced to 0.
  EXPECT_TRUE(Near(Position(s, 15), {0, 0, 1}, 1e-6f));
  for (int v = 0; v < 16; ++v) EXPECT_FLOAT_EQ(s->VertexU(v, 1), 0) << "set 1 unused";
  // Smoothed: each pole has one normal along its axis.
  EXPECT_TRUE(Near(Normal(s, 0), {0, 1, 0}, 1e-6f));
  // Vertex 5 is the south pole of the second group. A single sloping face would tilt its normal;
  // the vertical result needs the faces of all four groups to be combined at the shared position.
  EXPECT_TRUE(Near(Normal(s, 5), {0, -1, 0}, 1e-6f));
}

TEST_F(PrimitiveTest, SphereNormalsPointOutFromTheCentre) {
  Ref<TMesh> m = TMesh::CreateSphere(8);
  TSurface* s = m->GetSurface(1);
  for (int v = 0; v < s->no_verts; ++v) {
    const P3 p = Position(s, v), n = Normal(s, v);
    EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-5f) << v;
    // Both vectors have length 1, so the product is the cosine of the angle between them; 0.98
    // allows about 11 degrees.
    EXPECT_GT(n.x * p.x + n.y * p.y + n.z * p.z, 0.98f) << v;
  }
  // A band vertex carries its coordinates in both sets; cap vertices only in set 0.
  const int band = 12 * 8;
  // The caps fill the first 12 * 8 = 96 vertices, so index 96 is the first band vertex. Its v of
  // 1/8 is one of eight rows down from the pole.
  EXPECT_FLOAT_EQ(s->VertexU(band, 1), s->VertexU(band, 0));
  EXPECT_FLOAT_EQ(s->VertexV(band, 1), 1.0f / 8);
  EXPECT_FLOAT_EQ(s->VertexU(2, 1), 0);
}

TEST_F(PrimitiveTest, CylinderSideIsSmoothAndCapsStayFlat) {
  Ref<TMesh> m = TMesh::CreateCylinder(8, 1);
  TSurface* side = m->GetSurface(1);
  // Each ring vertex sums two triangles of the quad on one side and one of
  // the other, so its normal is horizontal and close to, not exactly, radial.
  for (int v = 0; v < side->no_verts; ++v) {
    const P3 p = Position(side, v), n = Normal(side, v);
    EXPECT_NEAR(n.y, 0, 1e-6) << "side vertex " << v;
    EXPECT_NEAR(n.x * n.x + n.z * n.z, 1, 1e-5) << "side vertex " << v;
    // With eight sides the neighbouring faces lie 22.5 degrees to either side of the radius.
    // Weighting them two to one tilts the normal by about 8 degrees, a cosine near 0.99, which
    // passes.
    EXPECT_GT(n.x * p.x + n.z * p.z, 0.98f) << "side vertex " << v;
  }
  // The seam: two vertices at each height, u = 1 and u = 0.
  EXPECT_TRUE(Near(Position(side, 0), Position(side, 8), 1e-6f));
  EXPECT_FLOAT_EQ(side->VertexU(0, 0), 1);
  EXPECT_NEAR(side->VertexU(8, 0), 0, 1e-6);
  // Each ring has 8 + 1 vertices, so index 9 is the first of the bottom ring.
  EXPECT_FLOAT_EQ(side->VertexV(9, 1), 1) << "bottom ring, set 1";

  TSurface* caps = m->GetSurface(2);
  for (int v = 0; v < caps->no_verts; ++v) {
    const P3 p = Position(caps, v);
    // Using the vertex's own y as the expected normal covers both caps in one loop: +1 at the top,
    // -1 at the bottom.
    EXPECT_TRUE(Near(Normal(caps, v), {0, p.y, 0}, 1e-6f)) << "cap vertex " << v;
    // Cap coordinates are a flat projection along y that maps -1..1 to 0..1, so x = 1, z = 0 gives
    // u = 1 and v = 0.5. Reading u from set 0 and v from set 1 touches both sets.
    EXPECT_NEAR(caps->VertexU(v, 0), p.x / 2 + 0.5f, 1e-6) << v;
    EXPECT_NEAR(caps->VertexV(v, 1), p.z / 2 + 0.5f, 1e-6) << v;
  }
}

TEST_F(PrimitiveTest, ConeBaseClosesWithAFlatTriangle) {
  Ref<TMesh> m = TMesh::CreateCone(8, 1);
  TSurface* base = m->GetSurface(2);
  ASSERT_EQ(base->no_tris, 7);
  const int last = base->no_tris - 1;
  EXPECT_NEAR(base->TriangleNY(last), 0, 1e-5) << "the closing triangle has no area";
  // The closing triangle is left out because its normal has no downward part to measure.
  for (int t = 0; t < last; ++t) EXPECT_LT(base->TriangleNY(t), -1e-3) << "real base triangles face down";
  EXPECT_TRUE(Near(Position(base, base->no_verts - 1), Position(base, 0), 1e-5f));
  for (int v = 0; v < base->no_verts; ++v) EXPECT_TRUE(Near(Normal(base, v), {0, -1, 0}, 1e-5f)) << v;

  TSurface* side = m->GetSurface(1);
  // Apex vertices: one per segment, u in the middle of its segment.
  EXPECT_TRUE(Near(Position(side, 0), {0, 1, 0}, 0));
  // The first of eight segments spans u from 1 to 0.875, so its middle is 0.9375.
  EXPECT_FLOAT_EQ(side->VertexU(0, 0), 1 - 1.0f / 16);
  // The first segment stores its apex and two ring vertices, so the second segment's apex lands at
  // index 3.
  EXPECT_TRUE(Near(Position(side, 3), {0, 1, 0}, 0));
  // Side normals lean outward and up.
  for (int v = 1; v < side->no_verts; ++v) {
    const P3 p = Position(side, v), n = Normal(side, v);
    // Apex vertices lie on the axis, where x and z are 0 and the outward product below could not
    // be positive.
    if (p.y > 0) continue;
    EXPECT_GT(n.y, 0) << v;
    EXPECT_GT(n.x * p.x + n.z * p.z, 0) << v;
  }
}

}  // namespace
}  // namespace kestrel::test
