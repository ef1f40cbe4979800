/*
 * Euler angles are read off the matrix that QuatToMat builds, so entries it snapped to zero reach
 * ATan2Deg as exact zeros.
 */
#include "quaternion.h"

#include <cmath>

#include "degrees.h"

namespace kestrel {

int TQuaternion::QuatToEuler(float w, float x, float y, float z, float& pitch, float& yaw, float& roll) {
  TMatrix m;
  QuatToMat(w, x, y, z, m);
  const float(&g)[4][4] = m.grid;
  pitch = ATan2Deg(g[2][1], std::sqrt(g[2][0] * g[2][0] + g[2][2] * g[2][2]));
  yaw = ATan2Deg(g[2][0], g[2][2]);
  roll = ATan2Deg(g[0][1], g[1][1]);
  return 0;
}

}  // namespace kestrel
