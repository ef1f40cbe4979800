/*
 * Builds and changes affine transforms by combining rows. Each new operation is applied ahead of
 * what the matrix already holds, so Translate, Scale and the rotations work along its current axes
 * and the order of calls matters.
 */
#include "matrix.h"

#include <cstring>

#include "degrees.h"

namespace kestrel {

int TMatrix::LoadIdentity() {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) grid[r][c] = r == c ? 1.0f : 0.0f;
  return 0;
}

int TMatrix::Overwrite(const TMatrix& m) {
  if (&m != this) std::memcpy(grid, m.grid, sizeof grid);
  return 0;
}

TMatrix TMatrix::Inverse() const {
  TMatrix r;
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 3; ++c) r.grid[i][c] = grid[c][i];
  // Minus the old translation's dot product with each axis row, so (5, 0, 0) under an identity
  // rotation becomes (-5, 0, 0).
  for (int c = 0; c < 3; ++c)
    r.grid[3][c] = -(grid[3][0] * grid[c][0] + grid[3][1] * grid[c][1] + grid[3][2] * grid[c][2]);
  r.grid[0][3] = r.grid[1][3] = r.grid[2][3] = 0.0f;
  r.grid[3][3] = 1.0f;
  return r;
}

int TMatrix::Multiply(const TMatrix& m) {
  // Holds the whole product until grid can be overwritten, since every result row reads all four
  // old rows; m may also be this matrix.
  float out[4][3];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c)
      out[r][c] = m.grid[r][0] * grid[0][c] + m.grid[r][1] * grid[1][c] + m.grid[r][2] * grid[2][c] +
                  m.grid[r][3] * grid[3][c];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) grid[r][c] = out[r][c];
  return 0;
}

int TMatrix::Translate(float x, float y, float z) {
  // After Scale(2, 2, 2) on an identity, Translate(1, 0, 0) moves by 2 in x.
  for (int c = 0; c < 3; ++c) grid[3][c] += x * grid[0][c] + y * grid[1][c] + z * grid[2][c];
  return 0;
}

int TMatrix::Scale(float x, float y, float z) {
  for (int c = 0; c < 3; ++c) {
    grid[0][c] *= x;
    grid[1][c] *= y;
    grid[2][c] *= z;
  }
  return 0;
}

// new row a = c*row a + s*row b, new row b = -s*row a + c*row b
static void RotateRows(float (&g)[4][4], int a, int b, float angle) {
  float c = CosDeg(angle), s = SinDeg(angle);
  for (int i = 0; i < 3; ++i) {
    // Both are saved first because row b needs row a's old value.
    float ra = g[a][i], rb = g[b][i];
    g[a][i] = c * ra + s * rb;
    g[b][i] = -s * ra + c * rb;
  }
}

int TMatrix::RotatePitch(float angle) {
  RotateRows(grid, 1, 2, angle);
  return 0;
}

int TMatrix::RotateYaw(float angle) {
  // new row 0 = c*row 0 - s*row 2, new row 2 = s*row 0 + c*row 2
  RotateRows(grid, 0, 2, -angle);
  return 0;
}

int TMatrix::RotateRoll(float angle) {
  RotateRows(grid, 0, 1, angle);
  return 0;
}

int TMatrix::Rotate(float pitch, float yaw, float roll) {
  RotateYaw(yaw);
  RotatePitch(pitch);
  RotateRoll(roll);
  return 0;
}

}  // namespace kestrel
