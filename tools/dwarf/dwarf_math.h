// Small vector and quaternion helpers for the dwarf generator.
//
// Everything here works in the model file's own frame: x to the dwarf's
// right, y up, z the way he faces. Rotations follow the right-hand rule on
// those coordinates taken as plain numbers (a positive turn about y carries
// +z towards +x). How the file stores a rotation is the writer's business
// (see dwarf_model.cpp); this header knows nothing about files.
#pragma once

#include <cmath>

namespace kestrel::dwarf {

constexpr float kPi = 3.14159265358979f;

inline float Radians(float degrees) { return degrees * kPi / 180.0f; }

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(float s, Vec3 a) { return a * s; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Normalize(Vec3 a) {
  const float l = Length(a);
  return l > 1e-12f ? a * (1.0f / l) : Vec3{0, 1, 0};
}
inline Vec3 Lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }

struct Quat {
  float w = 1, x = 0, y = 0, z = 0;
};

inline Quat operator*(Quat a, Quat b) {
  return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
          a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

inline Quat AxisAngle(Vec3 axis, float degrees) {
  const Vec3 n = Normalize(axis);
  const float h = Radians(degrees) * 0.5f;
  const float s = std::sin(h);
  return {std::cos(h), n.x * s, n.y * s, n.z * s};
}

inline Quat Conjugate(Quat q) { return {q.w, -q.x, -q.y, -q.z}; }

inline Vec3 Rotate(Quat q, Vec3 v) {
  const Quat p{0, v.x, v.y, v.z};
  const Quat r = q * p * Conjugate(q);
  return {r.x, r.y, r.z};
}

}  // namespace kestrel::dwarf
