// Float3, Segment and RowTransform: the collision kernel's own small arithmetic.
//
// Everything here is 32-bit float and evaluated in a fixed order, so the same
// inputs give the same bits whether a triangle is reached through a mesh tree
// or tested directly; contact ties between candidates depend on that.
// These are plain values: no allocation, no logging, no shared state.
//
// RowTransform uses row vectors like TMatrix: a point p maps to
// p.x*i + p.y*j + p.z*k + v. Nothing guards against a singular transform;
// its inverse is then non-finite and the queries built on it find nothing.
#pragma once

#include <cmath>

namespace kestrel {

struct Float3 {
  float x = 0, y = 0, z = 0;
};

inline Float3 operator+(Float3 a, Float3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Float3 operator-(Float3 a, Float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Float3 operator-(Float3 a) { return {-a.x, -a.y, -a.z}; }
inline Float3 operator*(Float3 a, float f) { return {a.x * f, a.y * f, a.z * f}; }
inline bool operator==(Float3 a, Float3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

inline float Dot(Float3 a, Float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Float3 Cross(Float3 a, Float3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(Float3 a) { return std::sqrt(Dot(a, a)); }
// A zero vector gives non-finite components; callers either rule that out or
// let the comparisons that follow fail on NaN.
inline Float3 Normalize(Float3 a) {
  const float len = Length(a);
  return {a.x / len, a.y / len, a.z / len};
}

// A straight sweep: the point at time t is o + d*t, t running 0 to 1.
struct Segment {
  Float3 o, d;
  Float3 At(float t) const { return o + d * t; }
};

struct RowTransform {
  Float3 i{1, 0, 0}, j{0, 1, 0}, k{0, 0, 1};
  Float3 v{0, 0, 0};

  Float3 ApplyLinear(Float3 p) const {
    return {p.x * i.x + p.y * j.x + p.z * k.x,
            p.x * i.y + p.y * j.y + p.z * k.y,
            p.x * i.z + p.y * j.z + p.z * k.z};
  }
  Float3 Apply(Float3 p) const { return ApplyLinear(p) + v; }

  float Determinant() const { return Dot(i, Cross(j, k)); }

  // Cofactors over the determinant; the translation is -(v through the inverse).
  RowTransform Inverse() const {
    const float det = Determinant();
    const Float3 c0 = Cross(j, k), c1 = Cross(k, i), c2 = Cross(i, j);
    RowTransform r;
    r.i = {c0.x / det, c1.x / det, c2.x / det};
    r.j = {c0.y / det, c1.y / det, c2.y / det};
    r.k = {c0.z / det, c1.z / det, c2.z / det};
    r.v = -r.ApplyLinear(v);
    return r;
  }

  // first, then second: p -> second.Apply(first.Apply(p)).
  static RowTransform Compose(const RowTransform& first, const RowTransform& second) {
    RowTransform r;
    r.i = second.ApplyLinear(first.i);
    r.j = second.ApplyLinear(first.j);
    r.k = second.ApplyLinear(first.k);
    r.v = second.Apply(first.v);
    return r;
  }
};

}  // namespace kestrel
