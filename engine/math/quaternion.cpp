#include "quaternion.h"

#include <cmath>

#include "degrees.h"

namespace kestrel {

int TQuaternion::QuatToMat(float w, float x, float y, float z, TMatrix& mat) {
  float(&g)[4][4] = mat.grid;
  g[0][0] = 1 - 2 * (y * y + z * z);
  g[0][1] = 2 * (x * y - w * z);
  g[0][2] = 2 * (x * z + w * y);
  g[1][0] = 2 * (x * y + w * z);
  g[1][1] = 1 - 2 * (x * x + z * z);
  g[1][2] = 2 * (y * z - w * x);
  g[2][0] = 2 * (x * z - w * y);
  g[2][1] = 2 * (y * z + w * x);
  g[2][2] = 1 - 2 * (x * x + y * y);
  g[3][3] = 1;
  for (auto& row : g)
    for (float& v : row)
      if (v > -0.0001f && v < 0.0001f) v = 0.0f;
  return 0;
}

int TQuaternion::QuatToEuler(float w, float x, float y, float z, float& pitch, float& yaw, float& roll) {
  TMatrix m;
  QuatToMat(w, x, y, z, m);
  const float(&g)[4][4] = m.grid;
  pitch = ATan2Deg(g[2][1], std::sqrt(g[2][0] * g[2][0] + g[2][2] * g[2][2]));
  yaw = ATan2Deg(g[2][0], g[2][2]);
  roll = ATan2Deg(g[0][1], g[1][1]);
  return 0;
}

int TQuaternion::Slerp(float w1, float x1, float y1, float z1, float w2, float x2, float y2, float z2,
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
    float omega = ACosDeg(d);
    float s = SinDeg(omega);
    k1 = SinDeg((1 - t) * omega) / s;
    k2 = SinDeg(t * omega) / s;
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
