// TMatrix: a 4x4 affine transform, row-major with points as row vectors.
//
// grid[r][c] is element r*4 + c; rows 0 to 2 are the images of the x, y and z
// axes and row 3 is the translation, so the 16 floats are OpenGL's layout and
// go to glLoadMatrixf unchanged. A.Multiply(B) makes A = B x A: B acts first.
// Every operation but LoadIdentity, Copy and Overwrite touches columns 0 to 2
// only and treats column 3 as (0, 0, 0, 1).
//
// A new matrix is all zeros, not the identity. The in-place operations
// allocate nothing; they run for every entity on every transform change.
#pragma once

#include "../core/debug_log.h"

namespace kestrel {

class TMatrix {
 public:
  float grid[4][4] = {};

  TMatrix() { LogDebug("New TMatrix"); }
  TMatrix(const TMatrix& m) { Overwrite(m); LogDebug("New TMatrix"); }
  TMatrix& operator=(const TMatrix& m) {
    Overwrite(m);
    return *this;
  }
  ~TMatrix() { LogDebug("Del TMatrix"); }

  int LoadIdentity();
  TMatrix Copy() const { return *this; }
  int Overwrite(const TMatrix& m);
  // Rigid-body inverse: exact for rotation plus translation, wrong with scale.
  TMatrix Inverse() const;
  int Multiply(const TMatrix& m);
  int Translate(float x, float y, float z);
  int Scale(float x, float y, float z);
  // Roll acts first on a row vector, then pitch, then yaw.
  int Rotate(float pitch, float yaw, float roll);
  int RotatePitch(float angle);
  int RotateYaw(float angle);
  int RotateRoll(float angle);

  const float* Data() const { return &grid[0][0]; }
};

}  // namespace kestrel
