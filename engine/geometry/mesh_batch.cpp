#include "mesh_batch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "../math/matrix.h"
#include "colour_bytes.h"
#include "surface.h"

namespace kestrel {

namespace {

// Room for n more elements after the first `used` of v, which only ever
// grows (doubling), so a steady frame touches the allocator not at all.
template <class T>
T* Room(std::vector<T>& v, std::size_t used, std::size_t n) {
  if (v.size() < used + n) v.resize(std::max(used + n, 2 * v.size()));
  return v.data() + used;
}

// Copies the K floats of each used vertex of src, in order, to out.
template <std::size_t K>
void GatherUsed(const float* src, const std::uint16_t* used, std::size_t nu, float* out) {
  // An element loop of constant length, which the compiler unrolls; a
  // copy call per vertex would cost more than the copy.
  for (std::size_t i = 0; i < nu; ++i, out += K)
    for (std::size_t k = 0; k < K; ++k) out[k] = src[K * used[i] + k];
}

// Whether the triangle a, b, c (world space) faces away from the eye.
inline bool ClearlyBack(const float* a, const float* b, const float* c, const float* eye, float sign) {
  const float e1x = b[0] - a[0], e1y = b[1] - a[1], e1z = b[2] - a[2];
  const float e2x = c[0] - a[0], e2y = c[1] - a[1], e2z = c[2] - a[2];
  const float nx = e1y * e2z - e1z * e2y, ny = e1z * e2x - e1x * e2z, nz = e1x * e2y - e1y * e2x;
  const float dx = eye[0] - a[0], dy = eye[1] - a[1], dz = eye[2] - a[2];
  const float f = sign * (nx * dx + ny * dy + nz * dz);
  if (!(f < 0.0f)) return false;
  // Facing away by more than about half a degree: the driver, deciding on
  // snapped window coordinates, cannot see the front of such a triangle. A
  // triangle nearer to edge-on is left to it.
  const float nn = nx * nx + ny * ny + nz * nz, dd = dx * dx + dy * dy + dz * dz;
  return f * f > TMeshBatch::kBackMargin * TMeshBatch::kBackMargin * nn * dd;
}

}  // namespace

bool TMeshBatch::SetModel(const TMatrix& m) {
  const float* d = m.Data();
  for (int i = 0; i < 16; ++i)
    if (!std::isfinite(d[i])) return false;
  // a[r][c]: row r, column c of the 3 x 3 part as it acts on a column vector.
  const float a00 = d[0], a01 = d[4], a02 = d[8];
  const float a10 = d[1], a11 = d[5], a12 = d[9];
  const float a20 = d[2], a21 = d[6], a22 = d[10];
  const float c00 = a11 * a22 - a12 * a21, c01 = a12 * a20 - a10 * a22, c02 = a10 * a21 - a11 * a20;
  const float det = a00 * c00 + a01 * c01 + a02 * c02;
  if (!std::isfinite(det) || det == 0.0f) return false;
  // The inverse transpose is the cofactor matrix over the determinant.
  const float inv = 1.0f / det;
  normal_[0] = c00 * inv;
  normal_[1] = c01 * inv;
  normal_[2] = c02 * inv;
  normal_[3] = (a02 * a21 - a01 * a22) * inv;
  normal_[4] = (a00 * a22 - a02 * a20) * inv;
  normal_[5] = (a01 * a20 - a00 * a21) * inv;
  normal_[6] = (a01 * a12 - a02 * a11) * inv;
  normal_[7] = (a02 * a10 - a00 * a12) * inv;
  normal_[8] = (a00 * a11 - a01 * a10) * inv;
  for (const float f : normal_)
    if (!std::isfinite(f)) return false;
  for (int i = 0; i < 16; ++i) model_[i] = d[i];
  return true;
}

bool TMeshBatch::Append(const TSurface* s, const TSurface* pos, const TSurface* norm, Arrays arrays,
                        const float* eye, float eye_sign) {
  const int n = s->no_verts;
  const std::size_t nv = static_cast<std::size_t>(n);
  const std::size_t ni = static_cast<std::size_t>(s->no_tris) * 3;
  if (n < 0 || !Fits(n) || s->tris.size() < ni || pos->vert_coords.size() < nv * 3 ||
      norm->vert_norm.size() < nv * 3 || (arrays.colours && s->vert_col.size() < nv * 4) ||
      (arrays.coords0 && s->vert_tex_coords0.size() < nv * 2) ||
      (arrays.coords1 && s->vert_tex_coords1.size() < nv * 2))
    return false;
  const std::uint16_t* t = s->tris.data();

  // Positions into world space, kept aside until the triangles have said
  // which vertices they use.
  if (world_.size() < nv * 3) world_.resize(nv * 3);
  // The matrices in locals: stores through the output pointers could alias
  // the members, and the compiler would load all twelve again per vertex.
  const float m0 = model_[0], m1 = model_[1], m2 = model_[2], m4 = model_[4], m5 = model_[5],
              m6 = model_[6], m8 = model_[8], m9 = model_[9], m10 = model_[10], m12 = model_[12],
              m13 = model_[13], m14 = model_[14];
  const float* p = pos->vert_coords.data();
  float* w = world_.data();
  for (std::size_t v = 0; v < nv; ++v, p += 3, w += 3) {
    const float x = p[0], y = p[1], z = p[2];
    w[0] = m0 * x + m4 * y + m8 * z + m12;
    w[1] = m1 * x + m5 * y + m9 * z + m13;
    w[2] = m2 * x + m6 * y + m10 * z + m14;
  }

  // Triangles, in their order; each vertex a kept triangle uses gets the
  // next number of the batch the first time it is met.
  if (remap_.size() < nv) remap_.resize(nv);
  int* remap = remap_.data();
  std::fill_n(remap, nv, -1);
  const int first_vertex = vertex_count_;
  std::uint16_t* used = Room(used_, 0, nv);
  std::size_t nu = 0;
  std::uint16_t* idx = Room(tris_, index_count_, ni);
  std::size_t kept = 0;
  w = world_.data();
  const float eye_at[3] = {eye ? eye[0] : 0.0f, eye ? eye[1] : 0.0f, eye ? eye[2] : 0.0f};
  for (std::size_t i = 0; i < ni; i += 3) {
    const std::uint16_t c[3] = {t[i], t[i + 1], t[i + 2]};
    // An index past the surface's vertices would reach a neighbour's.
    // Nothing is counted in yet, so refusing here leaves the batch as it was.
    if (c[0] >= n || c[1] >= n || c[2] >= n) return false;
    if (eye && ClearlyBack(w + 3 * c[0], w + 3 * c[1], w + 3 * c[2], eye_at, eye_sign)) continue;
    for (const std::uint16_t v : c) {
      if (remap[v] < 0) {
        remap[v] = first_vertex + static_cast<int>(nu);
        used[nu++] = v;
      }
      idx[kept++] = static_cast<std::uint16_t>(remap[v]);
    }
  }
  index_count_ += kept;

  // The used vertices' arrays, in the order the triangles met them.
  const std::size_t base = static_cast<std::size_t>(vertex_count_);
  const std::uint16_t* const used_end = used + nu;
  GatherUsed<3>(world_.data(), used, nu, Room(coords_, base * 3, nu * 3));
  const float k0 = normal_[0], k1 = normal_[1], k2 = normal_[2], k3 = normal_[3], k4 = normal_[4],
              k5 = normal_[5], k6 = normal_[6], k7 = normal_[7], k8 = normal_[8];
  const float* q = norm->vert_norm.data();
  float* out = Room(normals_, base * 3, nu * 3);
  for (const std::uint16_t* u = used; u != used_end; ++u, out += 3) {
    const float x = q[3 * *u], y = q[3 * *u + 1], z = q[3 * *u + 2];
    out[0] = k0 * x + k1 * y + k2 * z;
    out[1] = k3 * x + k4 * y + k5 * z;
    out[2] = k6 * x + k7 * y + k8 * z;
  }
  if (arrays.colours) GatherColours(s->vert_col.data(), used, nu, base);
  if (arrays.coords0) GatherUsed<2>(s->vert_tex_coords0.data(), used, nu, Room(tex0_, base * 2, nu * 2));
  if (arrays.coords1) GatherUsed<2>(s->vert_tex_coords1.data(), used, nu, Room(tex1_, base * 2, nu * 2));
  vertex_count_ += static_cast<int>(nu);
  return true;
}

void TMeshBatch::GatherColours(const float* src, const std::uint16_t* used, std::size_t nu, std::size_t base) {
  if (colour_bytes_) {
    std::uint8_t* out = Room(colour_b_, base * 4, nu * 4);
    bool exact = true;
    for (std::size_t i = 0; exact && i < nu; ++i) exact = colour_bytes::ToBytes4(src + 4 * used[i], out + 4 * i);
    if (exact) return;
    // Every byte gathered stands for exactly k / 255, so what is gathered so
    // far turns into the floats it came from.
    float* f = Room(colours_, 0, base * 4);
    for (std::size_t i = 0; i < base * 4; ++i) f[i] = colour_bytes::kTable[colour_b_[i]].value;
    colour_bytes_ = false;
  }
  GatherUsed<4>(src, used, nu, Room(colours_, base * 4, nu * 4));
}

void TMeshBatch::Clear() {
  vertex_count_ = 0;
  index_count_ = 0;
  colour_bytes_ = true;
}

}  // namespace kestrel
