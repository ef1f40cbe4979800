// Collision scenes built from plain meshes, shared by the collision tests, the
// benchmarks' twins and the terrain-walk scene.
//
// AddFacingTriangle orders a triangle's corners so its solid (front) side faces
// a chosen direction, whatever order the caller lists them in; the collision
// code treats only that side as solid. TerrainScene is a character ellipsoid on
// a bumpy height field with a 30 degree ramp and a wall: the world a game's
// first walking character lives in.
#pragma once

#include <cmath>

#include "commands/commands.h"

namespace kestrel::test {

struct P3 {
  float x, y, z;
};

// Adds the triangle (a, b, c) to surf with its front facing `facing` (any
// vector on the wanted side). Returns the triangle count, as AddTriangle does.
inline int AddFacingTriangle(TSurface* surf, P3 a, P3 b, P3 c, P3 facing) {
  const P3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
  const P3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  if (n.x * facing.x + n.y * facing.y + n.z * facing.z < 0) std::swap(b, c);
  const int i = surf->AddVertex(a.x, a.y, a.z);
  surf->AddVertex(b.x, b.y, b.z);
  surf->AddVertex(c.x, c.y, c.z);
  return surf->AddTriangle(i, i + 1, i + 2);
}

// The quad a, b, c, d (in order around it) as two triangles facing `facing`.
inline void AddFacingQuad(TSurface* surf, P3 a, P3 b, P3 c, P3 d, P3 facing) {
  AddFacingTriangle(surf, a, b, c, facing);
  AddFacingTriangle(surf, a, c, d, facing);
}

// A mesh holding one quad, of the given collision type.
inline Ref<TMesh> QuadMesh(P3 a, P3 b, P3 c, P3 d, P3 facing, int type) {
  Ref<TMesh> m = TMesh::CreateMesh();
  AddFacingQuad(m->CreateSurface(), a, b, c, d, facing);
  m->EntityType(type);
  return m;
}

// Height field of n by n cells over [x0, x0 + n * cell] by [z0, z0 + n * cell],
// every cell two triangles facing up.
template <class HeightFn>
Ref<TMesh> HeightFieldMesh(float x0, float z0, int n, float cell, HeightFn height) {
  Ref<TMesh> m = TMesh::CreateMesh();
  TSurface* s = m->CreateSurface();
  for (int r = 0; r <= n; ++r)
    for (int c = 0; c <= n; ++c) {
      const float x = x0 + c * cell, z = z0 + r * cell;
      s->AddVertex(x, height(x, z), z);
    }
  auto at = [n](int r, int c) { return r * (n + 1) + c; };
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      // Corners (x0, z0), (x0, z1), (x1, z1) and (x0, z0), (x1, z1), (x1, z0)
      // are clockwise seen from above: the front faces up.
      s->AddTriangle(at(r, c), at(r + 1, c), at(r + 1, c + 1));
      s->AddTriangle(at(r, c), at(r + 1, c + 1), at(r, c + 1));
    }
  return m;
}

// The walk scene. Ground (type 2): bumps over z in [-10, 10], x in [-10, 10];
// from z = 10 a ramp rises at 30 degrees to z = 20; a wall faces -x at x = 6
// for z in [-10, 10]. The character (type 1) is an ellipsoid 0.5 wide and 1
// high. One rule: the character against the ground by polygons, with the
// response given.
struct TerrainScene {
  static constexpr float kWallX = 6.0f;
  static constexpr float kRadiusX = 0.5f, kRadiusY = 1.0f;
  static constexpr float kSlopeStartZ = 10.0f;

  Ref<TMesh> bumps, ramp, wall;
  Ref<TPivot> character;

  // Zero along the edges z = +-10, so the ramp meets the bumps without a step.
  static float BumpHeight(float x, float z) {
    return 0.25f * std::sin(1.3f * x) * std::sin(1.2566371f * z);
  }
  static float RampHeight(float z) { return (z - kSlopeStartZ) * 0.57735027f; }  // tan 30
  // Ground height under (x, z) in the scene.
  static float GroundHeight(float x, float z) { return z <= kSlopeStartZ ? BumpHeight(x, z) : RampHeight(z); }

  explicit TerrainScene(int response, float start_x = 0, float start_z = -5) {
    bumps = HeightFieldMesh(-10, -10, 80, 0.25f, BumpHeight);
    bumps->EntityType(2);
    ramp = QuadMesh({-10, 0, kSlopeStartZ}, {-10, RampHeight(20), 20}, {10, RampHeight(20), 20},
                    {10, 0, kSlopeStartZ}, {0, 1, -0.57735027f}, 2);
    wall = QuadMesh({kWallX, -2, -10}, {kWallX, 4, -10}, {kWallX, 4, 10}, {kWallX, -2, 10}, {-1, 0, 0}, 2);
    character = TPivot::CreatePivot();
    character->EntityRadius(kRadiusX, kRadiusY);
    character->PositionEntity(start_x, GroundHeight(start_x, start_z) + 1.5f, start_z);
    character->EntityType(1);
    Collisions(1, 2, 2, response);
  }

  // One frame: the step the player asks for plus gravity, then the world update.
  void Frame(float dx, float dz, float gravity = 0.1f) {
    character->TranslateEntity(dx, -gravity, dz);
    UpdateWorld();
  }
  float X() const { return character->EntityX(1); }
  float Y() const { return character->EntityY(1); }
  float Z() const { return character->EntityZ(1); }
};

}  // namespace kestrel::test
