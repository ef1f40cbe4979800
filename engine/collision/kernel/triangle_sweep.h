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

#include "../../math/float4.h"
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

inline TriangleSweep::FaceResult TriangleSweep::Face(F4 p0, F4 p1, F4 p2) const {
  // n = normalize((p1 - p0) x (p2 - p0)), each lane one coordinate.
  const F4 e1 = p1 - p0, e2 = p2 - p0;
  const F4 c = e1.Pick<1, 2, 0, 3>() * e2.Pick<2, 0, 1, 3>() - e1.Pick<2, 0, 1, 3>() * e2.Pick<1, 2, 0, 3>();
  const F4 cc = c * c;
  const F4 n = c / Sqrt(cc + cc.Pick<1, 1, 1, 1>() + cc.Pick<2, 2, 2, 2>()).Splat<0>();
  // n.d, n.p0 and n.o at once, each summed x + y, then + z.
  F4 rx = n * d_, ry = n * p0, rz = n * o_, rw;
  Transpose(rx, ry, rz, rw);
  const F4 dots = rx + ry + rz;
  const float nd = dots.First();
  const float D = -dots.Lane(1) - r_;
  // Only read when nd < 0.
  return {n, nd, -(dots.Lane(2) + D) / nd};
}

}  // namespace kestrel
