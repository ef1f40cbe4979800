#include "sweep.h"

#include <algorithm>
#include <cmath>

#include "../../math/float4.h"
#include "../../math/matrix.h"
#include "col_tree.h"
#include "triangle_sweep.h"

namespace kestrel {

namespace {

// A contact may put the centre this far behind the step's origin, measured
// along the normal: a mover left touching a surface by the previous response
// must still find it.
constexpr float kBehindTolerance = 0.001f;
// Responses park the mover this far in front of the contact plane.
constexpr float kPlaneGap = 0.001f;
constexpr float kParallelPlanes = 0.999999f;
constexpr float kMinSlide = 0.000001f;
constexpr int kMaxHits = 10;

struct Plane {
  Float3 normal;
  float offset;
  bool Inside(Float3 p) const { return Dot(normal, p) + offset >= 0; }
};

// The plane through A, B, C, facing (B - A) x (C - A).
Plane PlaneThrough(Float3 a, Float3 b, Float3 c) {
  const Float3 n = Normalize(Cross(b - a, c - a));
  return {n, -Dot(n, a)};
}

// The edge plane of edge a -> b of a face with normal n: through (a + n, b, a),
// facing into the face.
Plane EdgePlane(Float3 a, Float3 b, Float3 n) { return PlaneThrough(a + n, b, a); }

// Smaller root of a*t^2 + b*t + c with disc = b^2 - 4ac >= 0.
float SmallerRoot(float a, float b, float disc) {
  const float s = std::sqrt(disc);
  const float t0 = (-b - s) / (2 * a);
  const float t1 = (-b + s) / (2 * a);
  return std::min(t0, t1);
}

// Method 3: the segment carried into the box's frame (rows of the transform
// scaled to unit length), the box unscaled, the normal turned back.
bool HitOrientedBox(SweepHit& hit, const Segment& seg, float r, const RowTransform& tf,
                    Float3 box_min, Float3 box_max) {
  const Float3 ei = Normalize(tf.i), ej = Normalize(tf.j), ek = Normalize(tf.k);
  const Float3 rel = seg.o - tf.v;
  const Segment local{{Dot(rel, ei), Dot(rel, ej), Dot(rel, ek)},
                      {Dot(seg.d, ei), Dot(seg.d, ej), Dot(seg.d, ek)}};
  if (!HitBox(hit, local, r, box_min, box_max)) return false;
  const Float3 n = hit.normal;
  hit.normal = ei * n.x + ej * n.y + ek * n.z;
  return true;
}

bool Dispatch(SweepState& state, const Segment& seg, float r, SweepHit& hit,
              const RowTransform& tf, const ColTreeData* tree, int method) {
  switch (method) {
    case kMethodSphere:
      return HitSphere(hit, seg, r, tf.v, state.target_radius);
    case kMethodPolygon:
      return tree != nullptr && HitTree(tree, seg, r, tf, hit);
    case kMethodBox:
      return HitOrientedBox(hit, seg, r, tf, state.target_box_min, state.target_box_max);
    default:
      return false;
  }
}

void RecordTest(SweepResult& result, const SweepHit& hit) {
  result.normal = hit.normal;
  result.time = hit.time;
  result.surface_number = hit.surface_number;
  result.triangle_index = hit.triangle_index;
}

}  // namespace

bool AcceptHit(SweepHit& hit, const Segment& seg, float t, Float3 n) {
  const float nd = Dot(n, seg.d);
  if (!(t <= hit.time)) return false;
  if (!(nd < 0)) return false;
  if (!(-t * nd >= -kBehindTolerance)) return false;
  hit.time = t;
  hit.normal = n;
  return true;
}

bool HitSphere(SweepHit& hit, const Segment& seg, float r, Float3 centre, float target_radius) {
  const float a = Dot(seg.d, seg.d);
  if (a == 0) return false;
  const Float3 q = seg.o - centre;
  const float b = 2 * Dot(seg.d, q);
  const float rr = r + target_radius;
  const float c = Dot(q, q) - rr * rr;
  const float disc = b * b - 4 * a * c;
  if (disc < 0) return false;
  const float t = SmallerRoot(a, b, disc);
  if (t > hit.time) return false;
  return AcceptHit(hit, seg, t, Normalize(q + seg.d * t));
}

bool HitEdge(SweepHit& hit, const Segment& seg, float r, Float3 a, Float3 b, Float3 n, Float3 m) {
  const Float3 q = seg.o - a;
  const float u0 = Dot(q, m), w0 = Dot(q, n);
  const float du = Dot(seg.d, m), dw = Dot(seg.d, n);

  // The infinite cylinder of radius r around the edge line.
  const float A = du * du + dw * dw;
  if (A == 0) return false;
  const float B = 2 * (u0 * du + w0 * dw);
  const float C = u0 * u0 + w0 * w0 - r * r;
  const float disc = B * B - 4 * A * C;
  if (disc < 0) return false;
  float t = SmallerRoot(A, B, disc);
  if (t > hit.time) return false;

  // The edge direction is only needed past the early rejection. Normalize
  // divides by the same length, so e and edge_len agree bit for bit.
  const Float3 edge = b - a;
  const float edge_len = Length(edge);
  const Float3 e{edge.x / edge_len, edge.y / edge_len, edge.z / edge_len};
  const float s0 = Dot(q, e), ds = Dot(seg.d, e);
  float s = s0 + ds * t;
  // Beyond the end: the end vertex is the next edge's start vertex.
  if (s > edge_len) return false;
  if (s < 0) {
    // Before the start: the sphere around vertex a.
    const float A2 = A + ds * ds;
    if (A2 == 0) return false;
    const float B2 = 2 * (u0 * du + w0 * dw + s0 * ds);
    const float C2 = s0 * s0 + u0 * u0 + w0 * w0 - r * r;
    const float disc2 = B2 * B2 - 4 * A2 * C2;
    if (disc2 < 0) return false;
    t = SmallerRoot(A2, B2, disc2);
    if (t > hit.time) return false;
    s = s0 + ds * t;
  } else {
    s = 0;
  }
  const Float3 normal = Normalize(m * (u0 + du * t) + e * s + n * (w0 + dw * t));
  return AcceptHit(hit, seg, t, normal);
}

TriangleSweep::TriangleSweep(const Segment& seg, float r)
    : seg_(seg),
      r_(r),
      o_(seg.o.x, seg.o.y, seg.o.z, 0),
      d_(seg.d.x, seg.d.y, seg.d.z, 0),
      o3_{F4(seg.o.x), F4(seg.o.y), F4(seg.o.z)},
      d3_{F4(seg.d.x), F4(seg.d.y), F4(seg.d.z)},
      rr_(r * r) {}

bool TriangleSweep::Rest(SweepHit& hit, F4 p0, F4 p1, F4 p2, const FaceResult& f) const {
  // Back side, edge-on, or a degenerate triangle (NaN normal).
  if (!(f.nd < 0)) return false;
  if (f.t > hit.time) return false;
  return Edges(hit, p0, p1, p2, f.n, f.t);
}

bool TriangleSweep::Hit(SweepHit& hit, F4 p0, F4 p1, F4 p2) const { return Rest(hit, p0, p1, p2, Face(p0, p1, p2)); }

// The triangle test past its face-plane rejection, with the three edge planes
// and the three edge tests worked side by side, one edge per lane. Each lane
// repeats, operation for operation, what EdgePlane and HitEdge compute for its
// edge, so the numbers are those of the one-edge-at-a-time code; only the
// decisions that read the hit's time are then taken one edge after another, in
// edge order, as HitEdge would take them.
bool TriangleSweep::Edges(SweepHit& hit, F4 p0, F4 p1, F4 p2, F4 n, float t) const {
  // Lane k holds edge k: p0 -> p1, p1 -> p2, p2 -> p0; lane 3 repeats edge 0.
  V4 a{p0, p1, p2};
  F4 a3 = p0;
  Transpose(a.x, a.y, a.z, a3);
  const V4 b{a.x.Pick<1, 2, 0, 1>(), a.y.Pick<1, 2, 0, 1>(), a.z.Pick<1, 2, 0, 1>()};
  const V4 nn{n.Splat<0>(), n.Splat<1>(), n.Splat<2>()};

  // Edge planes through (a + n, b, a).
  const V4 an = a + nn;
  const V4 c = Cross(b - an, a - an);
  const F4 clen = Sqrt(Dot(c, c));
  const V4 m{c.x / clen, c.y / clen, c.z / clen};
  const F4 offset = -Dot(m, an);
  const F4 x = o_ + d_ * F4(t);
  const M4 inside = (Dot(m, V4{x.Splat<0>(), x.Splat<1>(), x.Splat<2>()}) + offset) >= F4(0.0f);
  if ((inside.Bits() & 7) == 7) {
    alignas(16) float nv[4];
    n.Store(nv);
    return AcceptHit(hit, seg_, t, {nv[0], nv[1], nv[2]});
  }
  if (!(r_ > 0)) return false;

  // The cylinders of radius r around the edge lines.
  const V4& o = o3_;
  const V4& d = d3_;
  const V4 q = o - a;
  const F4 u0 = Dot(q, m), w0 = Dot(q, nn);
  const F4 du = Dot(d, m), dw = Dot(d, nn);
  const F4 A = du * du + dw * dw;
  const F4 B = 2.0f * (u0 * du + w0 * dw);
  const F4 C = u0 * u0 + w0 * w0 - rr_;
  const F4 disc = B * B - 4.0f * A * C;
  const F4 two_a = 2.0f * A;
  const F4 root = Sqrt(disc);
  // SmallerRoot: std::min((-B - s) / 2A, (-B + s) / 2A).
  const F4 tc = Min((-B - root) / two_a, (-B + root) / two_a);
  // A lane that fails against the hit's time now fails against any later,
  // smaller time too.
  M4 live = ~(A == F4(0.0f)) & ~(disc < F4(0.0f)) & ~(tc > F4(hit.time));

  const V4 edge = b - a;
  const F4 edge_len = Sqrt(Dot(edge, edge));
  const V4 e{edge.x / edge_len, edge.y / edge_len, edge.z / edge_len};
  const F4 s0 = Dot(q, e), ds = Dot(d, e);
  const F4 sc = s0 + ds * tc;
  live = live & ~(sc > edge_len);

  // Lanes whose contact falls before the edge's start: the sphere around it.
  // Worked out for every lane, side by side with the cylinder: a branch on
  // which lanes need it would wait for the cylinder's root, and guess wrong
  // often.
  const M4 vertex = sc < F4(0.0f);
  const F4 A2 = A + ds * ds;
  const F4 B2 = 2.0f * (u0 * du + w0 * dw + s0 * ds);
  const F4 C2 = s0 * s0 + u0 * u0 + w0 * w0 - rr_;
  const F4 disc2 = B2 * B2 - 4.0f * A2 * C2;
  const F4 two_a2 = 2.0f * A2;
  const F4 root2 = Sqrt(disc2);
  const F4 t2 = Min((-B2 - root2) / two_a2, (-B2 + root2) / two_a2);
  live = live & (~vertex | (~(A2 == F4(0.0f)) & ~(disc2 < F4(0.0f))));
  const F4 tv = Select(vertex, t2, tc);
  const F4 sv = Select(vertex, s0 + ds * t2, F4(0.0f));

  const F4 cu = u0 + du * tv, cw = w0 + dw * tv;
  const V4 g{m.x * cu + e.x * sv + nn.x * cw, m.y * cu + e.y * sv + nn.y * cw, m.z * cu + e.z * sv + nn.z * cw};
  const F4 glen = Sqrt(Dot(g, g));
  const V4 normal{g.x / glen, g.y / glen, g.z / glen};
  const F4 gd = Dot(normal, d);
  // AcceptHit's checks that do not read the hit's time.
  live = live & (gd < F4(0.0f)) & ((-tv * gd) >= F4(-kBehindTolerance));
  const int bits = live.Bits();

  // The time checks, in HitEdge's order, edge after edge against the hit as
  // it stands (t <= time implies the earlier !(t > time) on the same t).
  // Selects rather than branches: which edges pass is hard to guess.
  alignas(16) float tcs[4], tvs[4];
  tc.Store(tcs);
  tv.Store(tvs);
  float time = hit.time;
  int chosen = -1;
  for (int k = 0; k < 3; ++k) {
    const bool ok = (bits >> k & 1) & !(tcs[k] > time) & (tvs[k] <= time);
    time = ok ? tvs[k] : time;
    chosen = ok ? k : chosen;
  }
  if (chosen < 0) return false;
  alignas(16) float nx[4], ny[4], nz[4];
  normal.x.Store(nx);
  normal.y.Store(ny);
  normal.z.Store(nz);
  hit.time = time;
  hit.normal = {nx[chosen], ny[chosen], nz[chosen]};
  return true;
}

bool HitTriangle(SweepHit& hit, const Segment& seg, float r, Float3 p0, Float3 p1, Float3 p2) {
  return TriangleSweep(seg, r).Hit(hit, F4(p0.x, p0.y, p0.z, 0), F4(p1.x, p1.y, p1.z, 0), F4(p2.x, p2.y, p2.z, 0));
}

bool HitBox(SweepHit& hit, const Segment& seg, float r, Float3 box_min, Float3 box_max) {
  // Corner c: bit 1 selects max x, bit 2 max y, bit 4 max z.
  Float3 corner[8];
  for (int c = 0; c < 8; ++c) {
    corner[c] = {(c & 1) ? box_max.x : box_min.x, (c & 2) ? box_max.y : box_min.y,
                 (c & 4) ? box_max.z : box_min.z};
  }
  // Faces wound so (c1 - c0) x (c2 - c0) points out: -z, +x, +z, -x, +y, -y.
  static constexpr int kFaces[6][4] = {{2, 3, 1, 0}, {3, 7, 5, 1}, {7, 6, 4, 5},
                                       {6, 2, 0, 4}, {6, 7, 3, 2}, {0, 1, 5, 4}};
  bool found = false;
  for (const auto& f : kFaces) {
    const Float3 c0 = corner[f[0]], c1 = corner[f[1]], c2 = corner[f[2]], c3 = corner[f[3]];
    const Float3 n = Normalize(Cross(c1 - c0, c2 - c0));
    const float nd = Dot(n, seg.d);
    if (!(nd < 0)) continue;  // faces away, or a flat box's empty face (NaN normal)
    const float D = -Dot(n, c0) - r;
    const float t = -(Dot(n, seg.o) + D) / nd;
    // This front face's plane lies beyond the best contact, so the box cannot be
    // reached earlier. An earlier face of this box may already hold the hit,
    // though: report that rather than "no improvement".
    if (t > hit.time) return found;
    const Plane e0 = EdgePlane(c0, c1, n);
    const Plane e1 = EdgePlane(c1, c2, n);
    const Plane e2 = EdgePlane(c2, c3, n);
    const Plane e3 = EdgePlane(c3, c0, n);
    const Float3 x = seg.At(t);
    if (e0.Inside(x) && e1.Inside(x) && e2.Inside(x) && e3.Inside(x)) {
      found = AcceptHit(hit, seg, t, n) || found;
    } else if (r > 0) {
      const bool h0 = HitEdge(hit, seg, r, c0, c1, n, e0.normal);
      const bool h1 = HitEdge(hit, seg, r, c1, c2, n, e1.normal);
      const bool h2 = HitEdge(hit, seg, r, c2, c3, n, e2.normal);
      const bool h3 = HitEdge(hit, seg, r, c3, c0, n, e3.normal);
      found = h0 || h1 || h2 || h3 || found;
    }
  }
  return found;
}

SweepState SweepBegin(Float3 dest, Float3 src, Float3 radii) {
  SweepState s;
  s.dest = dest;
  s.src = src;
  s.radii = radii;
  s.start = src;
  s.radius = radii.x;
  s.y_scale = 1;
  s.inv_y_scale = 1;
  s.y_transform = RowTransform{};
  if (radii.x != radii.y) {
    s.y_scale = radii.x / radii.y;
    s.y_transform.j.y = s.y_scale;
    s.inv_y_scale = 1 / s.y_scale;
    s.src.y *= s.y_scale;
    s.dest.y *= s.y_scale;
  }
  s.target_radius = 1.0f;
  s.target_box_min = {1, 1, 1};
  s.target_box_max = {1, 1, 1};
  const Float3 motion = s.dest - s.src;
  s.segment = {s.src, motion};
  s.dir = motion;
  s.td = Length(motion);
  s.td_xz = std::sqrt(motion.x * motion.x + motion.z * motion.z);
  s.plane_count = 0;
  s.hits = 0;
  return s;
}

void SweepSetTarget(SweepState& state, float radius, Float3 box_min, Float3 box_max) {
  state.target_radius = radius;
  state.target_box_min = box_min;
  state.target_box_max = box_max;
}

bool SweepTest(SweepState& state, SweepHit& hit, const RowTransform& transform,
               const ColTreeData* tree, int method) {
  RowTransform tf = transform;
  if (state.y_scale != 1) {
    // Ellipsoid space: the candidate's y stretched like the mover's.
    tf.i.y *= state.y_scale;
    tf.j.y *= state.y_scale;
    tf.k.y *= state.y_scale;
    tf.v.y *= state.y_scale;
  }
  const bool improved = Dispatch(state, state.segment, state.radius, hit, tf, tree, method);
  if (improved) RecordTest(state.result, hit);
  return improved;
}

bool PickTest(SweepState& state, const Segment& segment, float radius, SweepHit& hit,
              const RowTransform& transform, const ColTreeData* tree, int method) {
  const bool improved = Dispatch(state, segment, radius, hit, transform, tree, method);
  if (improved) {
    RecordTest(state.result, hit);
    state.result.impact = segment.At(hit.time) - hit.normal * radius;
  }
  return improved;
}

bool SweepRespond(SweepState& s, const SweepHit& hit, int response) {
  s.hits += 1;
  const float t = hit.time;
  const Float3 n = hit.normal;
  const Float3 o = s.segment.o, d = s.segment.d;
  const Float3 p = o + d * t;  // centre at contact

  Float3 impact = p - n * s.radius;
  impact.y *= s.inv_y_scale;
  s.result.impact = impact;
  if (s.hits >= kMaxHits) return false;

  // The contact plane, pushed back so the mover rests just in front of it.
  const Plane P{n, -Dot(n, p) - kPlaneGap};
  const float tp = -(Dot(n, o) + P.offset) / Dot(n, d);
  if (tp > 0) {
    s.src = o + d * tp;
    s.td *= (1 - tp);
    s.td_xz *= (1 - tp);
  }
  if (response == kResponseStop) {
    s.dest = s.src;
    return false;
  }

  const Float3 projected = s.dest - n * (Dot(n, s.dest) + P.offset);
  if (s.plane_count == 0) {
    s.dest = projected;
  } else if (s.plane_count == 1) {
    const Plane Q{s.planes[0].normal, s.planes[0].offset};
    if (!Q.Inside(projected)) {
      if (std::fabs(Dot(Q.normal, n)) >= kParallelPlanes) {
        // Squeezed between two facing planes: no way forward.
        s.hits = kMaxHits;
        return false;
      }
      // Slide along the crease: the point of the line where P and Q meet that
      // is nearest to the unprojected destination.
      const Float3 u = Normalize(Cross(n, Q.normal));
      const Float3 w = Cross(n, u);
      const Float3 a = n * -P.offset;
      const Float3 b = a + w * (-(Dot(Q.normal, a) + Q.offset) / Dot(Q.normal, w));
      s.dest = b + u * (Dot(s.dest - b, u) / Dot(u, u));
    } else {
      s.dest = projected;
      s.plane_count = 0;
    }
  } else {
    const Plane Q0{s.planes[0].normal, s.planes[0].offset};
    const Plane Q1{s.planes[1].normal, s.planes[1].offset};
    if (!Q0.Inside(projected) || !Q1.Inside(projected)) {
      s.dest = s.src;
      return false;
    }
    s.dest = projected;
    s.plane_count = 0;
  }

  Float3 delta = s.dest - s.src;
  if (Dot(s.dir, delta) <= 0) {
    s.dest = s.src;
    return false;
  }
  if (response == kResponseSlide) {
    const float len = Length(delta);
    if (len <= kMinSlide) {
      s.dest = s.src;
      return false;
    }
    if (len > s.td) delta = delta * (s.td / len);
  } else if (response == kResponseSlideNoSlopes) {
    const float len = std::sqrt(delta.x * delta.x + delta.z * delta.z);
    if (len <= kMinSlide) {
      s.dest = s.src;
      return false;
    }
    if (len > s.td_xz) delta = delta * (s.td_xz / len);
  }

  s.segment = {s.src, delta};
  s.dest = s.src + delta;
  if (s.plane_count == 2) {  // not reachable by the branches above; keep the newest
    s.planes[0] = s.planes[1];
    s.plane_count = 1;
  }
  s.planes[s.plane_count++] = {P.normal, P.offset};
  return true;
}

bool SweepFinish(SweepState& s) {
  if (s.hits == 0) return false;
  if (s.hits < kMaxHits) {
    Float3 f = s.dest;
    f.y *= s.inv_y_scale;
    s.result.final_position = f;
  } else {
    s.result.final_position = s.start;
  }
  return true;
}

RowTransform TransformForKernel(const TMatrix& mat) {
  const auto& g = mat.grid;
  RowTransform t;
  t.i = {g[0][0], g[0][1], -g[0][2]};
  t.j = {g[1][0], g[1][1], -g[1][2]};
  t.k = {-g[2][0], -g[2][1], g[2][2]};
  t.v = {g[3][0], g[3][1], -g[3][2]};
  return t;
}

}  // namespace kestrel
