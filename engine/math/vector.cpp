/*
 * Measures, rescales and orders vectors, and turns directions into angles in degrees.
 */
#include "vector.h"

#include <cmath>

#include "degrees.h"

namespace kestrel {

int TVector::Normalize() {
  float d = 1.0f / std::sqrt(x * x + y * y + z * z);
  x *= d;
  y *= d;
  z *= d;
  return 0;
}

float TVector::Length() const { return std::sqrt(x * x + y * y + z * z); }

float TVector::SetLength(float len) {
  Normalize();
  x *= len;
  y *= len;
  z *= len;
  return 0.0f;
}

// The first component differing by more than EPSILON decides: (1, 9, 0) against (1.00005, 2, 0)
// falls through to y and returns 1.
int TVector::Compare(const TVector& o) const {
  if (x - o.x > EPSILON) return 1;
  if (o.x - x > EPSILON) return -1;
  if (y - o.y > EPSILON) return 1;
  if (o.y - y > EPSILON) return -1;
  if (z - o.z > EPSILON) return 1;
  if (o.z - z > EPSILON) return -1;
  return 0;
}

float TVector::VectorYaw(float x, float, float z) { return ATan2Deg(-x, z); }

float TVector::VectorPitch(float x, float y, float z) {
  // Level (0, 0, 1) gives 90 - 90 = 0.
  float r = ATan2Deg(std::sqrt(x * x + z * z), y) - 90.0f;
  if (r >= -0.0001f && r <= 0.0001f) r = 0.0f;
  return r;
}

}  // namespace kestrel
