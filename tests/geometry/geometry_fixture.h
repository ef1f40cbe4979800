// Shared by the mesh and primitive tests: the entity fixture (empty world at
// start, everything freed at the end) plus small helpers to build and read
// geometry in command-set coordinates.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "support/entity_fixture.h"
#include "geometry/mesh.h"
#include "geometry/surface.h"

namespace kestrel::test {

class GeometryTest : public EntityTest {};

struct P3 {
  float x, y, z;
};

inline P3 Position(const TSurface* s, int v) { return {s->VertexX(v), s->VertexY(v), s->VertexZ(v)}; }
inline P3 Normal(const TSurface* s, int v) { return {s->VertexNX(v), s->VertexNY(v), s->VertexNZ(v)}; }

inline ::testing::AssertionResult Near(P3 got, P3 want, float tol) {
  if (std::fabs(got.x - want.x) > tol || std::fabs(got.y - want.y) > tol || std::fabs(got.z - want.z) > tol)
    return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << "), expected ("
                                         << want.x << ", " << want.y << ", " << want.z << ")";
  return ::testing::AssertionSuccess();
}

// A quad in the plane z = 0 (public), two triangles, clockwise from -z.
inline TSurface* AddQuad(TMesh* m, float x0, float y0, float x1, float y1, TBrush* brush = nullptr) {
  TSurface* s = m->CreateSurface(brush);
  const int a = s->AddVertex(x0, y0, 0);
  const int b = s->AddVertex(x0, y1, 0);
  const int c = s->AddVertex(x1, y1, 0);
  const int d = s->AddVertex(x1, y0, 0);
  s->AddTriangle(a, b, c);
  s->AddTriangle(a, c, d);
  return s;
}

}  // namespace kestrel::test
