// TriangleSweep: one sweep step (segment and radius) set up once, then tested
// against many triangles. HitTriangle is this with a single triangle; a mesh
// tree query keeps one for all the triangles it reaches.
//
// The corners come as four-float lanes (x, y, z, anything), already in the
// segment's frame. The arithmetic is HitTriangle's, operation for operation,
// so a triangle gives the same bits whichever way it is tested.
// Plain value: no allocation; it refers to the segment it was made from,
// which must outlive it.
#pragma once

#include "float4.h"
#include "kernel_math.h"
#include "sweep.h"

namespace kestrel {

class TriangleSweep {
 public:
  TriangleSweep(const Segment& seg, float r);

  // HitTriangle (hit, segment, r, p0, p1, p2) for corners in lanes 0 to 2.
  bool Hit(SweepHit& hit, F4 p0, F4 p1, F4 p2) const;

  // Hit in two steps. Face reads nothing of the hit, so the faces of several
  // triangles can be worked out side by side first:
  //   Hit (hit, p0, p1, p2) = Rest (hit, p0, p1, p2, Face (p0, p1, p2)).
  struct FaceResult {
    F4 n;      // unit face normal
    float nd;  // n.d: the triangle faces the motion when negative
    float t;   // face-plane time
  };
  FaceResult Face(F4 p0, F4 p1, F4 p2) const;
  bool Rest(SweepHit& hit, F4 p0, F4 p1, F4 p2, const FaceResult& f) const;

 private:
  bool Edges(SweepHit& hit, F4 p0, F4 p1, F4 p2, F4 n, float t) const;

  const Segment& seg_;
  float r_;
  F4 o_, d_;        // the segment, x y z in lanes 0 to 2
  V4 o3_, d3_;      // each coordinate in all lanes
  F4 rr_;           // r * r in all lanes
};

}  // namespace kestrel
