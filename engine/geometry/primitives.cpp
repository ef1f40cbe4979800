// The primitive builders of TMesh: cube, sphere, cylinder and cone.
//
// Each shape fits the box -1..+1 on every axis in command-set coordinates and
// is built through the public surface calls, so its layout (vertex order,
// texture coordinates, triangle order) is the one documented for it and the
// fronts face outward (clockwise seen from outside). The longitude of the
// round shapes starts at 90 degrees, on +z, and proceeds toward +x; u runs
// from 1 down to 0 around them.
#include <cmath>

#include "../math/degrees.h"
#include "mesh.h"

namespace kestrel {

Ref<TMesh> TMesh::CreateCube(TEntity* parent) {
  Ref<TMesh> mesh = CreateMesh(parent);
  TSurface* s = mesh->CreateSurface(nullptr);

  // Four vertices per face, so faces keep their own normals and coordinates.
  struct CubeVertex {
    float x, y, z, nx, ny, nz, u, v;
  };
  static constexpr CubeVertex kVerts[24] = {
      {-1, -1, -1, 0, 0, -1, 0, 1}, {-1, 1, -1, 0, 0, -1, 0, 0},  {1, 1, -1, 0, 0, -1, 1, 0},
      {1, -1, -1, 0, 0, -1, 1, 1},  {-1, -1, 1, 0, 0, 1, 1, 1},   {-1, 1, 1, 0, 0, 1, 1, 0},
      {1, 1, 1, 0, 0, 1, 0, 0},     {1, -1, 1, 0, 0, 1, 0, 1},    {-1, -1, 1, 0, -1, 0, 0, 1},
      {-1, 1, 1, 0, 1, 0, 0, 0},    {1, 1, 1, 0, 1, 0, 1, 0},     {1, -1, 1, 0, -1, 0, 1, 1},
      {-1, -1, -1, 0, -1, 0, 0, 0}, {-1, 1, -1, 0, 1, 0, 0, 1},   {1, 1, -1, 0, 1, 0, 1, 1},
      {1, -1, -1, 0, -1, 0, 1, 0},  {-1, -1, 1, -1, 0, 0, 0, 1},  {-1, 1, 1, -1, 0, 0, 0, 0},
      {1, 1, 1, 1, 0, 0, 1, 0},     {1, -1, 1, 1, 0, 0, 1, 1},    {-1, -1, -1, -1, 0, 0, 1, 1},
      {-1, 1, -1, -1, 0, 0, 1, 0},  {1, 1, -1, 1, 0, 0, 0, 0},    {1, -1, -1, 1, 0, 0, 0, 1},
  };
  static constexpr int kTris[12][3] = {
      {0, 1, 2},    {0, 2, 3},     // front, z = -1
      {6, 5, 4},    {7, 6, 4},     // back, z = +1
      {14, 13, 9},  {10, 14, 9},   // top, y = +1
      {8, 12, 15},  {8, 15, 11},   // bottom, y = -1
      {22, 18, 19}, {23, 22, 19},  // right, x = +1
      {16, 17, 21}, {16, 21, 20},  // left, x = -1
  };

  for (const CubeVertex& v : kVerts) s->AddVertex(v.x, v.y, v.z, 0, 0, 0);
  for (int i = 0; i < 24; ++i) s->VertexNormal(i, kVerts[i].nx, kVerts[i].ny, kVerts[i].nz);
  for (int i = 0; i < 24; ++i) s->VertexTexCoords(i, kVerts[i].u, kVerts[i].v, 0, 0);
  for (int i = 0; i < 24; ++i) s->VertexTexCoords(i, kVerts[i].u, kVerts[i].v, 0, 1);
  for (const auto& t : kTris) s->AddTriangle(t[0], t[1], t[2]);
  return mesh;
}

namespace {

constexpr int kMaxSurfaceVertices = 65536;

// A point of the unit sphere at longitude r and polar angle p (from +y).
struct SpherePoint {
  float x, y, z;
};
SpherePoint SphereAt(float r, float p) {
  const float sp = SinDeg(p);
  return {-CosDeg(r) * sp, CosDeg(p), SinDeg(r) * sp};
}

}  // namespace

Ref<TMesh> TMesh::CreateSphere(int segments, TEntity* parent) {
  if (segments < 2 || segments > 100) return nullptr;
  Ref<TMesh> mesh = CreateMesh(parent);
  TSurface* s = mesh->CreateSurface(nullptr);

  const int seg = segments;
  const float d = 360.0f / (2.0f * seg);  // step around and from pole to pole
  const float du = 1.0f / (2.0f * seg);
  const float dv = 1.0f / seg;

  if (seg == 2) {
    // A double pyramid: four faces above the equator, four below.
    float r = 90.0f, u = 1.0f;
    for (int i = 0; i < 4; ++i) {
      const int n = s->AddVertex(0, 1, 0, u - du / 2.0f, 0, 0);
      const int south = s->AddVertex(0, -1, 0, u - du / 2.0f, 1, 0);
      const int a = s->AddVertex(-CosDeg(r), 0, SinDeg(r), u, 0.5f, 0);
      r += d;
      if (r >= 360.0f) r -= 360.0f;
      u -= du;
      const int b = s->AddVertex(-CosDeg(r), 0, SinDeg(r), u, 0.5f, 0);
      s->AddTriangle(n, a, b);
      s->AddTriangle(b, a, south);
    }
    mesh->UpdateNormals();
    return mesh;
  }

  // Caps: one triangle at each pole per column.
  {
    float r = 90.0f, u = 1.0f;
    for (int i = 0; i < 2 * seg; ++i) {
      const int n = s->AddVertex(0, 1, 0, u - du / 2.0f, 0, 0);
      const int south = s->AddVertex(0, -1, 0, u - du / 2.0f, 1, 0);
      const SpherePoint pa = SphereAt(r, d);
      const int a = s->AddVertex(pa.x, pa.y, pa.z, u, dv, 0);
      const int a2 = s->AddVertex(pa.x, -pa.y, pa.z, u, 1.0f - dv, 0);
      r += d;
      u -= du;
      const SpherePoint pb = SphereAt(r, d);
      const int b = s->AddVertex(pb.x, pb.y, pb.z, u, dv, 0);
      const int b2 = s->AddVertex(pb.x, -pb.y, pb.z, u, 1.0f - dv, 0);
      s->AddTriangle(n, a, b);
      s->AddTriangle(b2, a2, south);
    }
  }

  // Bands between the caps: one quad per column and ring. Above 90 segments
  // the sphere has more vertices than 16-bit indices reach (79,600 at 100), so
  // the bands continue in a further surface when one is full.
  {
    float r = 90.0f, u = 1.0f;
    for (int i = 0; i < 2 * seg; ++i) {
      for (int j = 1; j <= seg - 2; ++j) {
        if (s->no_verts + 4 > kMaxSurfaceVertices) s = mesh->CreateSurface(nullptr);
        const float v = j * dv;
        const SpherePoint pa = SphereAt(r, j * d);
        const SpherePoint pb = SphereAt(r, (j + 1) * d);
        const SpherePoint pc = SphereAt(r + d, j * d);
        const SpherePoint pe = SphereAt(r + d, (j + 1) * d);
        const int a = s->AddVertex(pa.x, pa.y, pa.z, u, v, 0);
        const int b = s->AddVertex(pb.x, pb.y, pb.z, u, v + dv, 0);
        s->VertexTexCoords(a, u, v, 0, 1);
        s->VertexTexCoords(b, u, v + dv, 0, 1);
        const int c = s->AddVertex(pc.x, pc.y, pc.z, u - du, v, 0);
        const int e = s->AddVertex(pe.x, pe.y, pe.z, u - du, v + dv, 0);
        s->VertexTexCoords(c, u - du, v, 0, 1);
        s->VertexTexCoords(e, u - du, v + dv, 0, 1);
        s->AddTriangle(c, a, b);
        s->AddTriangle(e, c, b);
      }
      u -= du;
      r += d;
    }
  }

  mesh->UpdateNormals();
  return mesh;
}

Ref<TMesh> TMesh::CreateCylinder(int segments, int solid, TEntity* parent) {
  if (segments < 3 || segments > 100) return nullptr;
  Ref<TMesh> mesh = CreateMesh(parent);
  TSurface* side = mesh->CreateSurface(nullptr);
  TSurface* caps = solid == 1 ? mesh->CreateSurface(nullptr) : nullptr;

  const int seg = segments;
  const float d = 360.0f / seg;
  const float du = 1.0f / seg;

  if (caps) {
    // Two fans sharing their ring positions; planar coordinates from x and z.
    auto ring_vertex = [&](float r, float y) {
      const float x = -CosDeg(r), z = SinDeg(r);
      const float u = x / 2.0f + 0.5f, v = z / 2.0f + 0.5f;
      const int i = caps->AddVertex(x, y, z, u, v, 0);
      caps->VertexTexCoords(i, u, v, 0, 1);
      return i;
    };
    float r = 90.0f;
    const int t0 = ring_vertex(r, 1.0f);
    const int b0 = ring_vertex(r, -1.0f);
    r += d;
    int t1 = ring_vertex(r, 1.0f);
    int b1 = ring_vertex(r, -1.0f);
    for (int i = 1; i <= seg - 2; ++i) {
      r += d;
      const int tn = ring_vertex(r, 1.0f);
      const int bn = ring_vertex(r, -1.0f);
      caps->AddTriangle(t0, t1, tn);
      caps->AddTriangle(bn, b1, b0);
      t1 = tn;
      b1 = bn;
    }
  }

  // Side: a top and a bottom ring of seg + 1 vertices each; the seam has two
  // vertices per height, with u = 1 and u = 0.
  auto ring = [&](float y, float v) {
    float r = 90.0f, u = 1.0f;
    for (int k = 0; k <= seg; ++k) {
      if (k > 0) {
        r += d;
        u -= du;
      }
      const int i = side->AddVertex(-CosDeg(r), y, SinDeg(r), u, v, 0);
      side->VertexTexCoords(i, u, v, 0, 1);
    }
  };
  ring(1.0f, 0.0f);
  ring(-1.0f, 1.0f);
  const int top = 0, bottom = seg + 1;
  for (int k = 1; k <= seg; ++k) {
    side->AddTriangle(top + k, top + k - 1, bottom + k - 1);
    side->AddTriangle(bottom + k, top + k, bottom + k - 1);
  }

  mesh->UpdateNormals();
  return mesh;
}

Ref<TMesh> TMesh::CreateCone(int segments, int solid, TEntity* parent) {
  if (segments < 3 || segments > 100) return nullptr;
  Ref<TMesh> mesh = CreateMesh(parent);
  TSurface* side = mesh->CreateSurface(nullptr);
  TSurface* base = solid == 1 ? mesh->CreateSurface(nullptr) : nullptr;

  const int seg = segments;
  const float d = 360.0f / seg;
  const float du = 1.0f / seg;

  auto side_vertex = [&](float x, float y, float z, float u, float v) {
    const int i = side->AddVertex(x, y, z, u, v, 0);
    side->VertexTexCoords(i, u, v, 0, 1);
    return i;
  };
  auto base_vertex = [&](float r) {
    const float x = -CosDeg(r), z = SinDeg(r);
    const float u = x / 2.0f + 0.5f, v = z / 2.0f + 0.5f;
    const int i = base->AddVertex(x, -1.0f, z, u, v, 0);
    base->VertexTexCoords(i, u, v, 0, 1);
    return i;
  };

  float r = 90.0f, u = 1.0f;
  // One apex vertex per segment, so each face gets its own u at the tip.
  int apex = side_vertex(0, 1, 0, u - du / 2.0f, 0);
  int right = side_vertex(-CosDeg(r), -1, SinDeg(r), u, 1);
  const int q0 = base ? base_vertex(r) : -1;
  r += d;
  int left = side_vertex(-CosDeg(r), -1, SinDeg(r), u - du, 1);
  int q1 = base ? base_vertex(r) : -1;
  side->AddTriangle(left, apex, right);

  for (int i = 1; i <= seg - 1; ++i) {
    right = left;
    u -= du;
    apex = side_vertex(0, 1, 0, u - du / 2.0f, 0);
    r += d;
    left = side_vertex(-CosDeg(r), -1, SinDeg(r), u - du, 1);
    side->AddTriangle(left, apex, right);
    if (base) {
      // The last pass closes on a vertex at q0's place (r = 90 + 360): that
      // triangle has no area, and the fan is seg - 2 real triangles.
      const int qn = base_vertex(r);
      base->AddTriangle(qn, q1, q0);
      q1 = qn;
    }
  }

  mesh->UpdateNormals();
  return mesh;
}

}  // namespace kestrel
