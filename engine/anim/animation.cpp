#include "animation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <typeinfo>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "../geometry/mesh.h"
#include "../geometry/surface.h"
#include "../math/quaternion.h"
#include "animation_keys.h"
#include "bone.h"

namespace kestrel {

namespace {

// Serial of the posing pass in progress; a bone carries the serial of the last
// pass that posed it, which tells a pass which children it poses itself.
unsigned g_pose_serial = 0;

// Key searches over one kind of key. `len` is the number of frames the track
// really has (ValidLength), so frames outside 0..len-1 count as frames
// without a key, whatever first and last say. The ranges are clipped to the
// track before walking: a frame outside it can never hold a key, and a huge
// sequence range must not turn into a long walk.
class KeyTrack {
 public:
  KeyTrack(const std::vector<int>& flags, std::size_t len, int bit)
      : flags_(flags.data()), hi_(len == 0 ? -1 : static_cast<long long>(len) - 1), bit_(bit) {}

  // Previous key: f, f-1, ... first; then last, last-1, ... down to f+1.
  bool Previous(int f, int first, int last, int& out) const {
    const long long lo = std::max<long long>(first, 0);
    for (long long i = std::min<long long>(f, hi_); i >= lo; --i)
      if (Has(i)) return out = static_cast<int>(i), true;
    const long long lo2 = std::max<long long>(lo, static_cast<long long>(f) + 1);
    for (long long i = std::min<long long>(last, hi_); i >= lo2; --i)
      if (Has(i)) return out = static_cast<int>(i), true;
    return false;
  }

  // Next key: f+1, ... last; then first, ... up to f.
  bool Next(int f, int first, int last, int& out) const {
    const long long top = std::min<long long>(last, hi_);
    for (long long i = std::max<long long>(static_cast<long long>(f) + 1, 0); i <= top; ++i)
      if (Has(i)) return out = static_cast<int>(i), true;
    const long long top2 = std::min<long long>(top, f);
    for (long long i = std::max<long long>(first, 0); i <= top2; ++i)
      if (Has(i)) return out = static_cast<int>(i), true;
    return false;
  }

  // First key in first..last.
  bool FirstIn(int first, int last, int& out) const {
    const long long top = std::min<long long>(last, hi_);
    for (long long i = std::max<long long>(first, 0); i <= top; ++i)
      if (Has(i)) return out = static_cast<int>(i), true;
    return false;
  }

 private:
  bool Has(long long i) const { return (flags_[i] & bit_) != 0; }
  const int* flags_;
  long long hi_;
  int bit_;
};

// atan2 in degrees for the Euler angles of a posed bone. The library's
// atan2 took a third of a bone's posing; this one reduces the argument to
// |t| <= tan(pi/8) and uses a degree-9 odd polynomial, good to about 2e-7
// relative (a few float ulps), which is all a float angle holds.
constexpr float kPiF = 3.14159265358979323846f;
constexpr float kRadToDegF = static_cast<float>(180.0 / 3.14159265358979323846);

inline float AtanReduced(float t) {  // |t| <= 1
  float base = 0.0f;
  if (t > 0.41421356237309503f) {  // tan(pi/8)
    base = kPiF / 4;
    t = (t - 1.0f) / (t + 1.0f);
  } else if (t < -0.41421356237309503f) {
    base = -kPiF / 4;
    t = (t + 1.0f) / (1.0f - t);
  }
  const float z = t * t;
  return base + ((((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z -
                  3.33329491539e-1f) * z * t + t);
}

inline float Atan2DegF(float y, float x) {
  if (!(std::isfinite(x) && std::isfinite(y))) return std::atan2(y, x) * kRadToDegF;
  const float ax = std::fabs(x), ay = std::fabs(y);
  if (ax == 0.0f && ay == 0.0f) return std::atan2(y, x) * kRadToDegF;  // signed zeros
  float a;
  if (ay <= ax) {
    a = AtanReduced(y / x);
    if (x < 0) a += std::signbit(y) ? -kPiF : kPiF;
  } else {
    a = (y > 0 ? kPiF / 2 : -kPiF / 2) - AtanReduced(x / y);
  }
  return a * kRadToDegF;
}

// out := local x parent, the product TMatrix::Multiply computes for
// parent.Multiply(local), in the same order of operations (so the same
// floats), without the copies. Column 3 is the parent's, as there.
// Row i of the result needs row i of `local` only, so `out` may be `local`.
inline void Compose(const TMatrix& local, const TMatrix& parent, TMatrix& out) {
  const float(&l)[4][4] = local.grid;
  const float(&p)[4][4] = parent.grid;
#if defined(__SSE2__)
  // Four columns at once; lane 3 is replaced by the parent's column 3 below.
  const __m128 p0 = _mm_loadu_ps(p[0]), p1 = _mm_loadu_ps(p[1]), p2 = _mm_loadu_ps(p[2]), p3 = _mm_loadu_ps(p[3]);
  const float keep[4] = {p[0][3], p[1][3], p[2][3], p[3][3]};
  for (int i = 0; i < 4; ++i) {
    __m128 r = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(l[i][0]), p0), _mm_mul_ps(_mm_set1_ps(l[i][1]), p1));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(l[i][2]), p2));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(l[i][3]), p3));
    _mm_storeu_ps(out.grid[i], r);
    out.grid[i][3] = keep[i];
  }
#else
  float r[4][3];
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 3; ++c) r[i][c] = l[i][0] * p[0][c] + l[i][1] * p[1][c] + l[i][2] * p[2][c] + l[i][3] * p[3][c];
  for (int i = 0; i < 4; ++i) {
    out.grid[i][0] = r[i][0];
    out.grid[i][1] = r[i][1];
    out.grid[i][2] = r[i][2];
    out.grid[i][3] = p[i][3];
  }
#endif
}

bool IsAnimatedMesh(TEntity* ent, TMesh*& mesh) {
  if (!ent || ent->anim == 0) return false;
  mesh = dynamic_cast<TMesh*>(ent);
  return mesh != nullptr;
}

// The bind rotation in the form the key tracks store rotations in: the file's
// (w, x, y, z) mirrored to (-w, x, y, -z). Posing with the unmirrored rest
// quaternion would turn a bone without rotation keys away from its bind pose.
inline void RestRotation(const TBone* b, float& w, float& x, float& y, float& z) {
  w = -b->n_qw;
  x = b->n_qx;
  y = b->n_qy;
  z = -b->n_qz;
}

// Steps 6 to 9 of posing: matrices, Euler angles and position fields, the
// pose relative to the mesh, the skinning matrix, and the bone's followers.
void PlaceBone(TBone* b, float px, float py, float pz, float qw, float qx, float qy, float qz) {
  TMatrix& m = b->mat;
  TQuaternion::QuatToMat(qw, qx, qy, qz, m);
  // The Euler angles QuatToEuler would give, read from the rotation just built
  // (QuatToEuler builds the same matrix again).
  const float(&g)[4][4] = m.grid;
  const float pitch = Atan2DegF(g[2][1], std::sqrt(g[2][0] * g[2][0] + g[2][2] * g[2][2]));
  const float yaw = Atan2DegF(g[2][0], g[2][2]);
  const float roll = Atan2DegF(g[0][1], g[1][1]);
  m.grid[3][0] = px;
  m.grid[3][1] = py;
  m.grid[3][2] = pz;
  b->rx = -pitch;
  b->ry = yaw;
  b->rz = roll;
  b->px = px;
  b->py = py;
  b->pz = pz;

  b->mat2.Overwrite(m);
  if (TEntity* parent = b->parent) {
    Compose(m, parent->mat, m);
    if (typeid(*parent) == typeid(TBone)) Compose(b->mat2, static_cast<TBone*>(parent)->mat2, b->mat2);
  }
  Compose(b->inv_mat, b->mat2, b->tform_mat);

  // Entities attached to the bone follow it. Child bones posed by this same
  // pass are skipped: their own step sets their matrices and their followers'.
  if (!b->child_list.IsEmpty()) {
    for (TEntity* c : b->child_list) {
      if (typeid(*c) == typeid(TBone) && static_cast<TBone*>(c)->pose_serial == g_pose_serial) continue;
      c->mat.Overwrite(m);
      c->UpdateMat(0);
      if (!c->child_list.IsEmpty()) TEntity::UpdateChildren(c);
    }
  }
}

void StampBones(TMesh* mesh) {
  ++g_pose_serial;
  if (g_pose_serial == 0) ++g_pose_serial;  // 0 is what a fresh bone carries
  for (const Ref<TBone>& b : mesh->bones)
    if (b) b->pose_serial = g_pose_serial;
}

}  // namespace

int TAnimation::AnimateMesh(TEntity* ent, float frame, int first, int last) {
  TMesh* mesh;
  if (!IsAnimatedMesh(ent, mesh)) return 0;
  mesh->anim_render = 1;

  if (frame > last) frame = static_cast<float>(last);
  if (!(frame >= first)) frame = static_cast<float>(first);  // a NaN frame too
  const int f = static_cast<int>(frame);

  StampBones(mesh);
  for (const Ref<TBone>& ref : mesh->bones) {
    TBone* b = ref.get();
    if (!b) continue;
    const TAnimationKeys* k = b->keys.get();

    float px = b->n_px, py = b->n_py, pz = b->n_pz;
    float qw, qx, qy, qz;
    RestRotation(b, qw, qx, qy, qz);

    if (k) {
      int prev, next;
      const KeyTrack pos(k->flags, k->ValidLength(TAnimationKeys::kPosition), TAnimationKeys::kPosition);
      if (pos.Previous(f, first, last, prev) && pos.Next(f, first, last, next)) {
        const float pd = frame - static_cast<float>(prev);
        const float nd = static_cast<float>(next) - frame;
        const float total = pd + nd;
        px = k->px[prev], py = k->py[prev], pz = k->pz[prev];
        if (total != 0.0f) {
          px += (k->px[next] - px) * pd / total;
          py += (k->py[next] - py) * pd / total;
          pz += (k->pz[next] - pz) * pd / total;
        }
      }
      const KeyTrack rot(k->flags, k->ValidLength(TAnimationKeys::kRotation), TAnimationKeys::kRotation);
      if (rot.Previous(f, first, last, prev) && rot.Next(f, first, last, next)) {
        const float pd = frame - static_cast<float>(prev);
        const float nd = static_cast<float>(next) - frame;
        const float total = pd + nd;
        qw = k->qw[prev], qx = k->qx[prev], qy = k->qy[prev], qz = k->qz[prev];
        if (total != 0.0f) {
          TQuaternion::Slerp(qw, qx, qy, qz, k->qw[next], k->qx[next], k->qy[next], k->qz[next], qw, qx, qy,
                             qz, pd * (1.0f / total));
        }
      }
    }

    b->kx = px, b->ky = py, b->kz = pz;
    b->kqw = qw, b->kqx = qx, b->kqy = qy, b->kqz = qz;
    PlaceBone(b, px, py, pz, qw, qx, qy, qz);
  }

  VertexDeform(mesh);
  return 0;
}

int TAnimation::AnimateMesh2(TEntity* ent, float t, int first, int last) {
  TMesh* mesh;
  if (!IsAnimatedMesh(ent, mesh)) return 0;
  mesh->anim_render = 1;

  StampBones(mesh);
  for (const Ref<TBone>& ref : mesh->bones) {
    TBone* b = ref.get();
    if (!b) continue;
    const TAnimationKeys* k = b->keys.get();
    const float sum = t + (1.0f - t);

    float px = b->n_px, py = b->n_py, pz = b->n_pz;
    float qw, qx, qy, qz;
    RestRotation(b, qw, qx, qy, qz);
    int key;
    if (k && KeyTrack(k->flags, k->ValidLength(TAnimationKeys::kPosition), TAnimationKeys::kPosition)
                 .FirstIn(first, last, key)) {
      px = b->kx, py = b->ky, pz = b->kz;
      if (sum != 0.0f) {
        px += (k->px[key] - px) * t / sum;
        py += (k->py[key] - py) * t / sum;
        pz += (k->pz[key] - pz) * t / sum;
      }
    }
    if (k && KeyTrack(k->flags, k->ValidLength(TAnimationKeys::kRotation), TAnimationKeys::kRotation)
                 .FirstIn(first, last, key)) {
      qw = b->kqw, qx = b->kqx, qy = b->kqy, qz = b->kqz;
      if (sum != 0.0f)
        TQuaternion::Slerp(qw, qx, qy, qz, k->qw[key], k->qx[key], k->qy[key], k->qz[key], qw, qx, qy, qz,
                           (1.0f / sum) * t);
    }
    PlaceBone(b, px, py, pz, qw, qx, qy, qz);
  }

  VertexDeform(mesh);
  return 0;
}

int TAnimation::VertexDeform(TMesh* mesh) {
  if (!mesh || !mesh->surf_list) return 0;

  // The skinning matrices side by side, 16 floats a bone (rows 0 to 3,
  // columns 0 to 2, the fourth lane 0), entry 0 all zeros: a bone number
  // that names no bone of the mesh (past the array, or a null slot) reads
  // entry 0 and adds nothing. Kept between calls; it grows only when a mesh
  // with more bones than any before is skinned.
  static std::vector<float> packed;
  const std::size_t no_bones = mesh->bones.size();
  if (packed.size() < 16 * (no_bones + 1)) packed.resize(16 * (no_bones + 1));
  std::fill_n(packed.begin(), 16, 0.0f);
  for (std::size_t b = 0; b < no_bones; ++b) {
    float* dst = packed.data() + 16 * (b + 1);
    if (const TBone* bone = mesh->bones[b].get()) {
      const float(&g)[4][4] = bone->tform_mat.grid;
      for (int r = 0; r < 4; ++r) {
        dst[4 * r] = g[r][0];
        dst[4 * r + 1] = g[r][1];
        dst[4 * r + 2] = g[r][2];
        dst[4 * r + 3] = 0.0f;
      }
    } else {
      std::fill_n(dst, 16, 0.0f);
    }
  }
  const float* mats = packed.data();
  const unsigned max_no = static_cast<unsigned>(no_bones);

  auto rest_link = mesh->surf_list->FirstLink();
  for (auto anim_link = mesh->anim_surf_list.FirstLink(); anim_link && rest_link;
       anim_link = anim_link->NextLink(), rest_link = rest_link->NextLink()) {
    TSurface* a = anim_link->Value();
    const TSurface* s = rest_link->Value();
    a->reset_vbo |= TSurface::kResetCoords;
    if (!a->vert_bone1_no || !a->vert_bone2_no || !a->vert_bone3_no || !a->vert_bone4_no ||
        !a->vert_weight1 || !a->vert_weight2 || !a->vert_weight3 || !a->vert_weight4)
      continue;

    // Every array read or written below has at least n entries.
    std::size_t n = a->no_verts > 0 ? static_cast<std::size_t>(a->no_verts) : 0;
    n = std::min({n, s->vert_coords.size() / 3, a->vert_coords.size() / 3, a->vert_bone1_no->size(),
                  a->vert_bone2_no->size(), a->vert_bone3_no->size(), a->vert_bone4_no->size(),
                  a->vert_weight1->size(), a->vert_weight2->size(), a->vert_weight3->size(),
                  a->vert_weight4->size()});
    const int* const bone_no[4] = {a->vert_bone1_no->data.data(), a->vert_bone2_no->data.data(),
                                   a->vert_bone3_no->data.data(), a->vert_bone4_no->data.data()};
    const float* const weight[4] = {a->vert_weight1->data.data(), a->vert_weight2->data.data(),
                                    a->vert_weight3->data.data(), a->vert_weight4->data.data()};
    const float* rest = s->vert_coords.data();
    float* out = a->vert_coords.data();

    // Each slot adds w x ((x, y, z, 1) x matrix), summed left to right as
    // x*g0 + y*g1 + z*g2 + g3; slots after the first empty one are not read.
    for (std::size_t v = 0; v < n; ++v) {
      if (bone_no[0][v] == 0) continue;
      const float x = rest[3 * v], y = rest[3 * v + 1], z = rest[3 * v + 2];
#if defined(__SSE2__)
      const __m128 vx = _mm_set1_ps(x), vy = _mm_set1_ps(y), vz = _mm_set1_ps(z);
      __m128 acc = _mm_setzero_ps();
      for (int slot = 0; slot < 4; ++slot) {
        const unsigned no = static_cast<unsigned>(bone_no[slot][v]);
        if (no == 0) break;
        const float* g = mats + 16 * (no <= max_no ? no : 0u);
        __m128 t = _mm_add_ps(_mm_mul_ps(vx, _mm_loadu_ps(g)), _mm_mul_ps(vy, _mm_loadu_ps(g + 4)));
        t = _mm_add_ps(_mm_add_ps(t, _mm_mul_ps(vz, _mm_loadu_ps(g + 8))), _mm_loadu_ps(g + 12));
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(weight[slot][v]), t));
      }
      alignas(16) float r[4];
      _mm_store_ps(r, acc);
      out[3 * v] = r[0];
      out[3 * v + 1] = r[1];
      out[3 * v + 2] = r[2];
#else
      float ox = 0, oy = 0, oz = 0;
      for (int slot = 0; slot < 4; ++slot) {
        const unsigned no = static_cast<unsigned>(bone_no[slot][v]);
        if (no == 0) break;
        const float* g = mats + 16 * (no <= max_no ? no : 0u);
        const float w = weight[slot][v];
        ox += w * (x * g[0] + y * g[4] + z * g[8] + g[12]);
        oy += w * (x * g[1] + y * g[5] + z * g[9] + g[13]);
        oz += w * (x * g[2] + y * g[6] + z * g[10] + g[14]);
      }
      out[3 * v] = ox;
      out[3 * v + 1] = oy;
      out[3 * v + 2] = oz;
#endif
    }
  }
  return 0;
}

int TAnimation::NormaliseWeights(TMesh* mesh) {
  if (!mesh) return 0;
  for (TSurface* a : mesh->anim_surf_list) {
    if (!a->vert_weight1 || !a->vert_weight2 || !a->vert_weight3 || !a->vert_weight4) continue;
    std::size_t n = a->no_verts > 0 ? static_cast<std::size_t>(a->no_verts) : 0;
    n = std::min({n, a->vert_weight1->size(), a->vert_weight2->size(), a->vert_weight3->size(),
                  a->vert_weight4->size()});
    float* w1 = a->vert_weight1->data.data();
    float* w2 = a->vert_weight2->data.data();
    float* w3 = a->vert_weight3->data.data();
    float* w4 = a->vert_weight4->data.data();
    for (std::size_t v = 0; v < n; ++v) {
      const float sum = w1[v] + w2[v] + w3[v] + w4[v];
      if (sum < 0.99f || sum > 1.01f) {
        const float scale = sum == 0.0f ? 1.0f : 1.0f / sum;
        w1[v] *= scale;
        w2[v] *= scale;
        w3[v] *= scale;
        w4[v] *= scale;
      }
    }
  }
  return 0;
}

int TAnimation::UpdateAnimation(TEntity* ent, float speed) {
  if (!ent || ent->anim == 0 || ent->anim_update != 1) return 0;
  const int seq = ent->anim_seq;
  if (seq < 0 || static_cast<std::size_t>(seq) >= ent->anim_seqs_first.size() ||
      static_cast<std::size_t>(seq) >= ent->anim_seqs_last.size())
    return 0;
  const int first = ent->anim_seqs_first[static_cast<std::size_t>(seq)];
  const int last = ent->anim_seqs_last[static_cast<std::size_t>(seq)];

  if (ent->anim_trans > 0) {
    --ent->anim_trans;
    const bool ending = ent->anim_trans == 1;
    if (ent->anim_trans > 0) {
      ent->anim_time = (1.0f - ent->anim_time) / static_cast<float>(ent->anim_trans) + ent->anim_time;
      AnimateMesh2(ent, ent->anim_time, first, last);
      if (ending) ent->anim_time = static_cast<float>(first);
      return 0;
    }
  }

  AnimateMesh(ent, ent->anim_time, first, last);
  if (ent->anim_mode == 0) ent->anim_update = 0;

  const float d = ent->anim_speed * speed;
  switch (ent->anim_mode) {
    case 1:
      ent->anim_time += d;
      if (ent->anim_time > last) ent->anim_time = first + (ent->anim_time - last);
      break;
    case 2:
      if (ent->anim_dir == 1) {
        ent->anim_time += d;
        if (ent->anim_time > last) {
          ent->anim_time -= d;
          ent->anim_dir = -1;
        }
      }
      if (ent->anim_dir == -1) {
        ent->anim_time -= d;
        if (ent->anim_time < first) {
          ent->anim_time += d;
          ent->anim_dir = 1;
        }
      }
      break;
    case 3:
      ent->anim_time += d;
      if (ent->anim_time > last) {
        ent->anim_time = static_cast<float>(last);
        ent->anim_mode = 0;
      }
      break;
    default:
      break;
  }
  return 0;
}

int TAnimation::UpdateAnimations(float speed) {
  for (TEntity* e : TEntity::entity_list) UpdateAnimation(e, speed);
  return 0;
}

}  // namespace kestrel
