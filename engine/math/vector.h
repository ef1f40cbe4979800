// TVector: a 3D vector of 32-bit floats with its own arithmetic.
//
// A plain value: methods return new vectors and leave the receiver alone,
// except Normalize and SetLength, which work in place. Construction and
// destruction announce themselves on the debug-log hook ("New TVector",
// "Del TVector"); with no handler installed that is one branch.
#pragma once

#include "../core/debug_log.h"

namespace kestrel {

class TVector {
 public:
  static constexpr float EPSILON = 0.0001f;  // tolerance of Compare

  float x = 0, y = 0, z = 0;

  TVector() { LogDebug("New TVector"); }
  TVector(float x_, float y_, float z_) : x(x_), y(y_), z(z_) { LogDebug("New TVector"); }
  TVector(const TVector& v) : x(v.x), y(v.y), z(v.z) { LogDebug("New TVector"); }
  TVector& operator=(const TVector&) = default;
  ~TVector() { LogDebug("Del TVector"); }

  static TVector Create(float x, float y, float z) { return TVector(x, y, z); }
  TVector Copy() const { return *this; }
  TVector Add(const TVector& v) const { return {x + v.x, y + v.y, z + v.z}; }
  TVector Subtract(const TVector& v) const { return {x - v.x, y - v.y, z - v.z}; }
  TVector Multiply(float f) const { return {x * f, y * f, z * f}; }
  TVector Divide(float f) const { return {x / f, y / f, z / f}; }  // no check for zero
  float Dot(const TVector& v) const { return x * v.x + y * v.y + z * v.z; }
  TVector Cross(const TVector& v) const {
    return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x};
  }
  // In place; a zero vector becomes non-finite (no guard, as callers rely on speed).
  int Normalize();
  float Length() const;
  float SquaredLength() const { return x * x + y * y + z * z; }
  // Normalises in place, then scales to len.
  float SetLength(float len);
  // Sort order: x, then y, then z, components within EPSILON counting as equal.
  int Compare(const TVector& o) const;

  // Yaw of a direction: +z is 0, +x is -90, -x is +90.
  static float VectorYaw(float x, float y, float z);
  // Pitch of a direction: up is -90, level 0, down +90.
  static float VectorPitch(float x, float y, float z);
};

}  // namespace kestrel
