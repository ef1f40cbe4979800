// TQuaternion: rotation routines between quaternions, matrices and Euler angles.
//
// The routines are class functions taking the four components as floats and
// writing results through references; the fields exist for callers that want
// to carry a quaternion around. Quaternions are never normalised here.
#pragma once

#include <cmath>

#include "../core/debug_log.h"
#include "degrees.h"
#include "lanes.h"
#include "matrix.h"

#if KESTREL_LANES_SSE2
#include <emmintrin.h>
#endif

namespace kestrel {

class TQuaternion {
 public:
  float w = 0, x = 0, y = 0, z = 0;

  TQuaternion() { LogDebug("New TQuaternion"); }
  TQuaternion(const TQuaternion& q) : w(q.w), x(q.x), y(q.y), z(q.z) { LogDebug("New TQuaternion"); }
  TQuaternion& operator=(const TQuaternion&) = default;
  ~TQuaternion() { LogDebug("Del TQuaternion"); }

  // QuatToMat and Slerp are defined inline below: bone posing calls both
  // once a bone every frame.

  // Writes the 3x3 rotation block and [3][3] = 1; the translation row is kept.
  // Entries within 0.0001 of zero are snapped to exactly 0.
  static int QuatToMat(float w, float x, float y, float z, TMatrix& mat);
  // Angles in degrees, pitch with the sign that RotateEntity takes.
  static int QuatToEuler(float w, float x, float y, float z, float& pitch, float& yaw, float& roll);
  // Shortest-arc interpolation; returns 1 when the inputs count as equal.
  static int Slerp(float w1, float x1, float y1, float z1, float w2, float x2, float y2, float z2,
                   float& w, float& x, float& y, float& z, float t);
};

inline int TQuaternion::QuatToMat(float w, float x, float y, float z, TMatrix& mat) {
  float(&g)[4][4] = mat.grid;
  const float e00 = 1 - 2 * (y * y + z * z), e01 = 2 * (x * y - w * z), e02 = 2 * (x * z + w * y);
  const float e10 = 2 * (x * y + w * z), e11 = 1 - 2 * (x * x + z * z), e12 = 2 * (y * z - w * x);
  const float e20 = 2 * (x * z - w * y), e21 = 2 * (y * z + w * x), e22 = 1 - 2 * (x * x + y * y);
  // Every entry within 0.0001 of zero, the kept ones included, becomes +0; a
  // NaN is kept. Bone posing runs this once a bone every frame: the SSE form
  // snaps whole rows in registers and stores each row once, so the matrix
  // products that read the rows next never wait on four separate stores.
  // Both forms keep an entry unless -0.0001 < v < 0.0001, so they give the
  // same bits.
#if KESTREL_LANES_SSE2
  const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 limit = _mm_set1_ps(0.0001f);
  const auto store = [&](float* row, __m128 v) {
    _mm_storeu_ps(row, _mm_and_ps(v, _mm_cmpnlt_ps(_mm_and_ps(v, abs_mask), limit)));
  };
  store(g[0], _mm_setr_ps(e00, e01, e02, g[0][3]));
  store(g[1], _mm_setr_ps(e10, e11, e12, g[1][3]));
  store(g[2], _mm_setr_ps(e20, e21, e22, g[2][3]));
  store(g[3], _mm_setr_ps(g[3][0], g[3][1], g[3][2], 1.0f));
#else
  g[0][0] = e00, g[0][1] = e01, g[0][2] = e02;
  g[1][0] = e10, g[1][1] = e11, g[1][2] = e12;
  g[2][0] = e20, g[2][1] = e21, g[2][2] = e22;
  g[3][3] = 1;
  for (auto& row : g)
    for (float& v : row)
      if (v > -0.0001f && v < 0.0001f) v = 0.0f;
#endif
  return 0;
}

inline int TQuaternion::Slerp(float w1, float x1, float y1, float z1, float w2, float x2, float y2, float z2,
                       float& w, float& x, float& y, float& z, float t) {
  if (std::fabs(w1 - w2) < 0.001f && std::fabs(x1 - x2) < 0.001f && std::fabs(y1 - y2) < 0.001f &&
      std::fabs(z1 - z2) < 0.001f) {
    w = w1;
    x = x1;
    y = y1;
    z = z1;
    return 1;
  }
  float d = w1 * w2 + x1 * x2 + y1 * y2 + z1 * z2;
  if (!(d > 0)) {
    w2 = -w2;
    x2 = -x2;
    y2 = -y2;
    z2 = -z2;
    d = -d;
  }
  float k1, k2;
  if (1 - d > 0.0001f) {
    // In radians and single precision: the degrees of the formula cancel
    // out, and the float routines cost a fraction of the double ones.
    const float omega = std::acos(d);
    const float s = std::sin(omega);
    k1 = std::sin((1 - t) * omega) / s;
    k2 = std::sin(t * omega) / s;
  } else {
    k1 = 1 - t;
    k2 = t;
  }
  w = k1 * w1 + k2 * w2;
  x = k1 * x1 + k2 * x2;
  y = k1 * y1 + k2 * y2;
  z = k1 * z1 + k2 * z2;
  return 0;
}

}  // namespace kestrel
