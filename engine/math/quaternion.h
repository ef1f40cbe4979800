// TQuaternion: rotation routines between quaternions, matrices and Euler angles.
//
// The routines are class functions taking the four components as floats and
// writing results through references; the fields exist for callers that want
// to carry a quaternion around. Quaternions are never normalised here.
#pragma once

#include "../platform/debug_log.h"
#include "matrix.h"

namespace kestrel {

class TQuaternion {
 public:
  float w = 0, x = 0, y = 0, z = 0;

  TQuaternion() { DebugLog("New TQuaternion"); }
  TQuaternion(const TQuaternion& q) : w(q.w), x(q.x), y(q.y), z(q.z) { DebugLog("New TQuaternion"); }
  TQuaternion& operator=(const TQuaternion&) = default;
  ~TQuaternion() { DebugLog("Del TQuaternion"); }

  // Writes the 3x3 rotation block and [3][3] = 1; the translation row is kept.
  // Entries within 0.0001 of zero are snapped to exactly 0.
  static int QuatToMat(float w, float x, float y, float z, TMatrix& mat);
  // Angles in degrees, pitch with the sign that RotateEntity takes.
  static int QuatToEuler(float w, float x, float y, float z, float& pitch, float& yaw, float& roll);
  // Shortest-arc interpolation; returns 1 when the inputs count as equal.
  static int Slerp(float w1, float x1, float y1, float z1, float w2, float x2, float y2, float z2,
                   float& w, float& x, float& y, float& z, float t);
};

}  // namespace kestrel
