#include "animation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <string>
#include <typeinfo>
#include <vector>

#include "../core/debug_log.h"
#include "../geometry/mesh.h"
#include "../geometry/surface.h"
#include "../math/lanes.h"
#include "../math/quaternion.h"
#include "animation_keys.h"
#include "bone.h"
#include "gltf_rig.h"

// The build's lane variant (math/lanes.h) picks which of the paths below
// are compiled; each says why it gives the same floats as the plain one.
#if KESTREL_LANES_SSE2
#include <emmintrin.h>
#endif
#if KESTREL_LANES_AVX
#include <immintrin.h>
#endif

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

  // Both searches at once. Keys on f and f+1, the usual case of a track
  // keyed on every frame, are what the two searches would find at their
  // first step, so that case skips them.
  bool Around(int f, int first, int last, int& prev, int& next) const {
    if (f >= first && f >= 0 && f < hi_ && f < last && Has(f) && Has(static_cast<long long>(f) + 1)) {
      prev = f, next = f + 1;
      return true;
    }
    return Previous(f, first, last, prev) && Next(f, first, last, next);
  }

  // Last key in first..f and first key in f+1..last: the searches without
  // wrapping, for tracks held at their end keys outside the keyed range.
  bool PreviousIn(int f, int first, int& out) const {
    const long long lo = std::max<long long>(first, 0);
    for (long long i = std::min<long long>(f, hi_); i >= lo; --i)
      if (Has(i)) return out = static_cast<int>(i), true;
    return false;
  }
  bool NextIn(int f, int last, int& out) const {
    const long long top = std::min<long long>(last, hi_);
    for (long long i = std::max<long long>(static_cast<long long>(f) + 1, 0); i <= top; ++i)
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

// atan2 in degrees for the Euler angles of posed bones. The library's atan2
// took a third of a bone's posing. This one divides the smaller magnitude by
// the larger; past tan(pi/8) it uses atan(t) = pi/4 + atan((t-1)/(t+1)),
// written (min - max) / (min + max) so that it is still one division. A
// degree-9 odd polynomial on |t| <= tan(pi/8) is good to about 2e-7 relative
// (a few float ulps), which is all a float angle holds. Reflections then
// undo the octant and y's sign is copied on. Non-finite input and (0, 0),
// with its signed-zero cases, go to the library.
constexpr float kPiF = 3.14159265358979323846f;
constexpr float kRadToDegF = static_cast<float>(180.0 / 3.14159265358979323846);
constexpr float kTanPi8F = 0.41421356237309503f;

inline float AtanPolynomial(float t) {
  const float z = t * t;
  return (((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z * t + t;
}

inline float Atan2DegF(float y, float x) {
  const float ax = std::fabs(x), ay = std::fabs(y);
  if (!(ax < INFINITY && ay < INFINITY) || (ax == 0.0f && ay == 0.0f)) return std::atan2(y, x) * kRadToDegF;
  const float mn = std::min(ax, ay), mx = std::max(ax, ay);
  const bool hi = mn > kTanPi8F * mx;
  const float t = hi ? (mn - mx) / (mx + mn) : mn / mx;
  float r = (hi ? kPiF / 4 : 0.0f) + AtanPolynomial(t);  // in [0, pi/4]
  if (ay > ax) r = kPiF / 2 - r;
  if (x < 0) r = kPiF - r;
  return std::copysign(r, y) * kRadToDegF;
}

// The Euler angles of the bones a posing pass places (QuatToEuler's pitch,
// yaw and roll, read from each bone's rotation block). Their arctangents and
// square root form a long chain of dependent steps that nothing else in the
// pass waits for, so the pass only notes the five entries each bone needs
// and works out all the angles at the end, four bones at a time. Every lane
// runs the operations of Atan2DegF in its order (so the same floats); a
// lane that Atan2DegF would hand to the library (non-finite input, both
// arguments zero) goes through Atan2DegF itself. Nothing reads a bone's
// angles during the pass, so writing them at its end changes nothing
// anyone can see. The arrays grow only when a pass places more bones than
// any before.
class AngleBatch {
 public:
  void Begin(std::size_t bones) {
    const std::size_t padded = (bones + 3) / 4 * 4;
    if (bone_.size() < padded) {
      bone_.resize(padded);
      for (std::vector<float>* a : {&g21_, &g20_, &g22_, &g01_, &g11_}) a->resize(padded);
    }
    count_ = 0;
  }

  void Add(TBone* b, const float (&g)[4][4]) {
    bone_[count_] = b;
    g21_[count_] = g[2][1], g20_[count_] = g[2][0], g22_[count_] = g[2][2];
    g01_[count_] = g[0][1], g11_[count_] = g[1][1];
    ++count_;
  }

  void Finish() {
    std::size_t i = 0;
#if KESTREL_LANES_SSE2
    // Unused lanes of the last group see atan2(0, 1).
    for (std::size_t pad = count_; pad % 4 != 0; ++pad) g21_[pad] = g20_[pad] = g01_[pad] = 0, g22_[pad] = g11_[pad] = 1;
    for (; i < count_; i += 4) {
      const __m128 g20 = _mm_loadu_ps(&g20_[i]), g22 = _mm_loadu_ps(&g22_[i]);
      const __m128 h = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(g20, g20), _mm_mul_ps(g22, g22)));
      alignas(16) float pitch[4], yaw[4], roll[4];
      Atan2Deg4(_mm_loadu_ps(&g21_[i]), h, pitch);
      Atan2Deg4(g20, g22, yaw);
      Atan2Deg4(_mm_loadu_ps(&g01_[i]), _mm_loadu_ps(&g11_[i]), roll);
      for (std::size_t k = 0; k < 4 && i + k < count_; ++k) Store(bone_[i + k], pitch[k], yaw[k], roll[k]);
    }
#endif
    for (; i < count_; ++i) {
      const float h = std::sqrt(g20_[i] * g20_[i] + g22_[i] * g22_[i]);
      Store(bone_[i], Atan2DegF(g21_[i], h), Atan2DegF(g20_[i], g22_[i]), Atan2DegF(g01_[i], g11_[i]));
    }
  }

 private:
  static void Store(TBone* b, float pitch, float yaw, float roll) {
    b->rx = -pitch;
    b->ry = yaw;
    b->rz = roll;
  }

#if KESTREL_LANES_SSE2
  // Atan2DegF on four lanes, step for step the same operations.
  static void Atan2Deg4(__m128 y, __m128 x, float (&out)[4]) {
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 ax = _mm_andnot_ps(sign, x), ay = _mm_andnot_ps(sign, y);
    const __m128 inf = _mm_set1_ps(INFINITY), zero = _mm_setzero_ps();
    const __m128 finite = _mm_and_ps(_mm_cmplt_ps(ax, inf), _mm_cmplt_ps(ay, inf));
    const __m128 both_zero = _mm_and_ps(_mm_cmpeq_ps(ax, zero), _mm_cmpeq_ps(ay, zero));
    const int regular = _mm_movemask_ps(_mm_andnot_ps(both_zero, finite));

    const __m128 mn = _mm_min_ps(ax, ay), mx = _mm_max_ps(ax, ay);
    const __m128 hi = _mm_cmpgt_ps(mn, _mm_mul_ps(_mm_set1_ps(kTanPi8F), mx));
    // hi: (mn - mx) / (mx + mn); else mn / mx (subtracting or adding +0).
    const __m128 t = _mm_div_ps(_mm_sub_ps(mn, _mm_and_ps(hi, mx)), _mm_add_ps(mx, _mm_and_ps(hi, mn)));
    const __m128 z = _mm_mul_ps(t, t);
    __m128 p = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(8.05374449538e-2f), z), _mm_set1_ps(1.38776856032e-1f));
    p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(1.99777106478e-1f));
    p = _mm_sub_ps(_mm_mul_ps(p, z), _mm_set1_ps(3.33329491539e-1f));
    p = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(p, z), t), t);
    __m128 r = _mm_add_ps(_mm_and_ps(hi, _mm_set1_ps(kPiF / 4)), p);
    // c - r as (-r) + c where the reflection applies, r + 0 where not.
    const __m128 swap = _mm_cmpgt_ps(ay, ax);
    r = _mm_add_ps(_mm_xor_ps(r, _mm_and_ps(swap, sign)), _mm_and_ps(swap, _mm_set1_ps(kPiF / 2)));
    const __m128 back = _mm_cmplt_ps(x, zero);
    r = _mm_add_ps(_mm_xor_ps(r, _mm_and_ps(back, sign)), _mm_and_ps(back, _mm_set1_ps(kPiF)));
    r = _mm_or_ps(r, _mm_and_ps(y, sign));
    _mm_store_ps(out, _mm_mul_ps(r, _mm_set1_ps(kRadToDegF)));
    if (regular != 0xF) {
      alignas(16) float ys[4], xs[4];
      _mm_store_ps(ys, y);
      _mm_store_ps(xs, x);
      for (int k = 0; k < 4; ++k)
        if (!(regular & (1 << k))) out[k] = Atan2DegF(ys[k], xs[k]);
    }
  }
#endif

  std::vector<TBone*> bone_;
  std::vector<float> g21_, g20_, g22_, g01_, g11_;
  std::size_t count_ = 0;
};

AngleBatch g_angles;

// out := local x parent, the product TMatrix::Multiply computes for
// parent.Multiply(local), in the same order of operations (so the same
// floats), without the copies. Column 3 is the parent's, as there.
// Row i of the result needs row i of `local` only, so `out` may be `local`.
// Each row is stored whole: the next bone's product loads these rows, and a
// row written in pieces would stall that load.
inline void Compose(const TMatrix& local, const TMatrix& parent, TMatrix& out) {
  const float(&l)[4][4] = local.grid;
  const float(&p)[4][4] = parent.grid;
#if KESTREL_LANES_SSE2
  const __m128 p0 = _mm_loadu_ps(p[0]), p1 = _mm_loadu_ps(p[1]), p2 = _mm_loadu_ps(p[2]), p3 = _mm_loadu_ps(p[3]);
  const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
  const __m128 pw[4] = {_mm_andnot_ps(xyz, p0), _mm_andnot_ps(xyz, p1), _mm_andnot_ps(xyz, p2),
                        _mm_andnot_ps(xyz, p3)};
  for (int i = 0; i < 4; ++i) {
    const __m128 li = _mm_loadu_ps(l[i]);
    __m128 r = _mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(li, li, 0x00), p0), _mm_mul_ps(_mm_shuffle_ps(li, li, 0x55), p1));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(li, li, 0xAA), p2));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(li, li, 0xFF), p3));
    _mm_storeu_ps(out.grid[i], _mm_or_ps(_mm_and_ps(r, xyz), pw[i]));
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

// Compose(local, parent_a, out_a) and Compose(local, parent_b, out_b) in one
// pass over the rows of `local`, which out_b may be (never out_a).
inline void ComposeTwo(const TMatrix& local, const TMatrix& parent_a, TMatrix& out_a, const TMatrix& parent_b,
                       TMatrix& out_b) {
#if KESTREL_LANES_SSE2
  const float(&a)[4][4] = parent_a.grid;
  const float(&b)[4][4] = parent_b.grid;
  const __m128 a0 = _mm_loadu_ps(a[0]), a1 = _mm_loadu_ps(a[1]), a2 = _mm_loadu_ps(a[2]), a3 = _mm_loadu_ps(a[3]);
  const __m128 b0 = _mm_loadu_ps(b[0]), b1 = _mm_loadu_ps(b[1]), b2 = _mm_loadu_ps(b[2]), b3 = _mm_loadu_ps(b[3]);
  const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
  const __m128 aw[4] = {_mm_andnot_ps(xyz, a0), _mm_andnot_ps(xyz, a1), _mm_andnot_ps(xyz, a2),
                        _mm_andnot_ps(xyz, a3)};
  const __m128 bw[4] = {_mm_andnot_ps(xyz, b0), _mm_andnot_ps(xyz, b1), _mm_andnot_ps(xyz, b2),
                        _mm_andnot_ps(xyz, b3)};
  for (int i = 0; i < 4; ++i) {
    const __m128 li = _mm_loadu_ps(local.grid[i]);
    const __m128 l0 = _mm_shuffle_ps(li, li, 0x00), l1 = _mm_shuffle_ps(li, li, 0x55);
    const __m128 l2 = _mm_shuffle_ps(li, li, 0xAA), l3 = _mm_shuffle_ps(li, li, 0xFF);
    __m128 ra = _mm_add_ps(_mm_mul_ps(l0, a0), _mm_mul_ps(l1, a1));
    __m128 rb = _mm_add_ps(_mm_mul_ps(l0, b0), _mm_mul_ps(l1, b1));
    ra = _mm_add_ps(_mm_add_ps(ra, _mm_mul_ps(l2, a2)), _mm_mul_ps(l3, a3));
    rb = _mm_add_ps(_mm_add_ps(rb, _mm_mul_ps(l2, b2)), _mm_mul_ps(l3, b3));
    _mm_storeu_ps(out_a.grid[i], _mm_or_ps(_mm_and_ps(ra, xyz), aw[i]));
    _mm_storeu_ps(out_b.grid[i], _mm_or_ps(_mm_and_ps(rb, xyz), bw[i]));
  }
#else
  Compose(local, parent_a, out_a);
  Compose(local, parent_b, out_b);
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

// --- Scale options ---------------------------------------------------------
// Kept apart from the posing loops so that the options stay a few calls there.

// A node scale of 0 (or not a number) has no inverse, so a bind pose with it
// would turn every vertex of the bone into NaN; such a component counts as 1.
inline float UsableScale(float v) { return v != 0.0f && std::isfinite(v) ? v : 1.0f; }

// The scale of a bone that has no scale key to give: its node scale with
// kNodeScale, else 1 (the engine's rule without options).
inline void RestScale(const TBone* b, int flags, float (&s)[3]) {
  if ((flags & TAnimation::kNodeScale) != 0) {
    s[0] = UsableScale(b->n_sx), s[1] = UsableScale(b->n_sy), s[2] = UsableScale(b->n_sz);
  } else {
    s[0] = s[1] = s[2] = 1.0f;
  }
}

// The inverse of an affine matrix whose 3 x 3 block may scale
// (TMatrix::Inverse assumes a rotation). The block's inverse is its cofactor
// matrix transposed over the determinant; the translation row goes back
// through it. A block without an inverse falls back to TMatrix::Inverse.
TMatrix AffineInverse(const TMatrix& m) {
  const float(&g)[4][4] = m.grid;
  float c[3][3];
  for (int r = 0; r < 3; ++r) {
    const float* a = g[(r + 1) % 3];
    const float* b = g[(r + 2) % 3];
    c[r][0] = a[1] * b[2] - a[2] * b[1];
    c[r][1] = a[2] * b[0] - a[0] * b[2];
    c[r][2] = a[0] * b[1] - a[1] * b[0];
  }
  const float det = g[0][0] * c[0][0] + g[0][1] * c[0][1] + g[0][2] * c[0][2];
  if (det == 0.0f || !std::isfinite(det)) return m.Inverse();
  TMatrix r = m.Inverse();  // for the fourth column and corner
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.grid[i][j] = c[j][i] / det;
  for (int j = 0; j < 3; ++j)
    r.grid[3][j] = -(g[3][0] * r.grid[0][j] + g[3][1] * r.grid[1][j] + g[3][2] * r.grid[2][j]);
  return r;
}

// The bind pose with node scales, relative to the mesh, and its inverse:
// built like the loader's bind pose, with each bone's local matrix scaled
// before its parent's is applied. Worked out once per bone, parents first.
void EnsureScaledBind(TBone* b) {
  if (b->scaled_bind_ready) return;
  TMatrix& m = b->scaled_bind;
  TQuaternion::QuatToMat(-b->n_qw, b->n_qx, b->n_qy, -b->n_qz, m);
  m.grid[3][0] = b->n_px;
  m.grid[3][1] = b->n_py;
  m.grid[3][2] = b->n_pz;
  m.Scale(UsableScale(b->n_sx), UsableScale(b->n_sy), UsableScale(b->n_sz));
  if (auto* pb = dynamic_cast<TBone*>(b->parent)) {
    EnsureScaledBind(pb);
    TMatrix p(pb->scaled_bind);
    p.Multiply(m);
    m.Overwrite(p);
  }
  b->inv_scaled_bind = AffineInverse(m);
  b->scaled_bind_ready = true;
}

// The pose's scale from the scale keys around `frame` (kScaleKeys): linear
// between the keys on either side, the nearest key where there is only one
// side, the rest scale where the range has no scale key.
void KeyedScale(const TBone* b, const TAnimationKeys* k, int flags, float frame, int f, int first, int last,
                float (&s)[3]) {
  int prev = 0, next = 0;
  bool has_prev = false, has_next = false;
  if (k) {
    const KeyTrack track(k->flags, k->ValidLength(TAnimationKeys::kScale), TAnimationKeys::kScale);
    has_prev = track.PreviousIn(f, first, prev);
    has_next = track.NextIn(f, last, next);
  }
  if (!has_prev && !has_next) return RestScale(b, flags, s);
  if (!has_prev) prev = next;
  if (!has_next) next = prev;
  s[0] = k->sx[prev], s[1] = k->sy[prev], s[2] = k->sz[prev];
  if (next == prev) return;
  const float pd = frame - static_cast<float>(prev);
  const float total = pd + (static_cast<float>(next) - frame);
  if (total == 0.0f) return;
  s[0] += (k->sx[next] - s[0]) * pd / total;
  s[1] += (k->sy[next] - s[1]) * pd / total;
  s[2] += (k->sz[next] - s[2]) * pd / total;
}

// The scale of a pose at `frame` under the options.
inline void PoseScale(const TBone* b, const TAnimationKeys* k, int flags, float frame, int f, int first, int last,
                      float (&s)[3]) {
  if ((flags & TAnimation::kScaleKeys) != 0) return KeyedScale(b, k, flags, frame, f, first, last, s);
  RestScale(b, flags, s);
}

// The scale of a blend step (AnimateMesh2): from the last pose's scale to
// the first scale key of the range, as positions blend.
void BlendScale(const TBone* b, const TAnimationKeys* k, int flags, float t, int first, int last, float (&s)[3]) {
  int key;
  if ((flags & TAnimation::kScaleKeys) == 0 || !k ||
      !KeyTrack(k->flags, k->ValidLength(TAnimationKeys::kScale), TAnimationKeys::kScale).FirstIn(first, last, key))
    return RestScale(b, flags, s);
  s[0] = b->ksx, s[1] = b->ksy, s[2] = b->ksz;
  const float sum = t + (1.0f - t);
  if (sum == 0.0f) return;
  s[0] += (k->sx[key] - s[0]) * t / sum;
  s[1] += (k->sy[key] - s[1]) * t / sum;
  s[2] += (k->sz[key] - s[2]) * t / sum;
}

// What a pose needs from the options, worked out once per pose.
struct PoseOptions {
  int flags = 0;
  bool scaled = false;  // a scale enters the bones' matrices

  explicit PoseOptions(int f) : flags(f), scaled((f & (TAnimation::kScaleKeys | TAnimation::kNodeScale)) != 0) {}

  // The inverse bind pose skinning starts from.
  const TMatrix& InverseBind(TBone* b) const {
    if ((flags & TAnimation::kNodeScale) == 0) return b->inv_mat;
    EnsureScaledBind(b);
    return b->inv_scaled_bind;
  }
};

// The placing half of posing a bone: its matrices and position fields, the
// pose relative to the mesh, the skinning matrix and the bone's followers.
// `scale` (null: none) scales the local matrix before it is translated, and
// becomes the bone's scale fields. The Euler angles are noted for g_angles,
// which writes them when the pass ends.
void PlaceBone(TBone* b, float px, float py, float pz, float qw, float qx, float qy, float qz, const float* scale,
               const TMatrix& inv_bind) {
  TMatrix& m = b->mat;
  TQuaternion::QuatToMat(qw, qx, qy, qz, m);
  g_angles.Add(b, m.grid);
  if (scale) {
    m.Scale(scale[0], scale[1], scale[2]);
    b->sx = scale[0], b->sy = scale[1], b->sz = scale[2];
  }
#if KESTREL_LANES_SSE2
  _mm_storeu_ps(m.grid[3], _mm_setr_ps(px, py, pz, m.grid[3][3]));
#else
  m.grid[3][0] = px;
  m.grid[3][1] = py;
  m.grid[3][2] = pz;
#endif
  b->px = px;
  b->py = py;
  b->pz = pz;

  // m holds the local pose until the last product turns it into the world one.
  TEntity* parent = b->parent;
  if (parent && typeid(*parent) == typeid(TBone)) {
    ComposeTwo(m, static_cast<TBone*>(parent)->mat2, b->mat2, parent->mat, m);
  } else {
    b->mat2.Overwrite(m);
    if (parent) Compose(m, parent->mat, m);
  }
  Compose(inv_bind, b->mat2, b->tform_mat);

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

// Opens a posing pass over the mesh's bones; g_angles.Finish() closes it.
void StampBones(TMesh* mesh) {
  g_angles.Begin(mesh->bones.size());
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
  if (mesh->gltf_pose && TGltfPose::Pose(mesh, frame, first, last)) return 0;
  const int f = static_cast<int>(frame);
  const PoseOptions options(PoseFlags(mesh));

  StampBones(mesh);
  for (const Ref<TBone>& ref : mesh->bones) {
    TBone* b = ref.get();
    if (!b) continue;
    const TAnimationKeys* k = b->keys.get();

    float scale[3] = {1.0f, 1.0f, 1.0f};
    if (options.scaled) PoseScale(b, k, options.flags, frame, f, first, last, scale);
    b->ksx = scale[0], b->ksy = scale[1], b->ksz = scale[2];

    float px = b->n_px, py = b->n_py, pz = b->n_pz;
    float qw, qx, qy, qz;
    RestRotation(b, qw, qx, qy, qz);

    if (k) {
      int prev, next;
      const KeyTrack pos(k->flags, k->ValidLength(TAnimationKeys::kPosition), TAnimationKeys::kPosition);
      if (pos.Around(f, first, last, prev, next)) {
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
      if (rot.Around(f, first, last, prev, next)) {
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
    PlaceBone(b, px, py, pz, qw, qx, qy, qz, options.scaled ? scale : nullptr, options.InverseBind(b));
  }
  g_angles.Finish();

  VertexDeform(mesh);
  return 0;
}

int TAnimation::AnimateMesh2(TEntity* ent, float t, int first, int last) {
  TMesh* mesh;
  if (!IsAnimatedMesh(ent, mesh)) return 0;
  mesh->anim_render = 1;
  if (mesh->gltf_pose && TGltfPose::Blend(mesh, t, first, last)) return 0;
  const PoseOptions options(PoseFlags(mesh));

  StampBones(mesh);
  for (const Ref<TBone>& ref : mesh->bones) {
    TBone* b = ref.get();
    if (!b) continue;
    const TAnimationKeys* k = b->keys.get();
    const float sum = t + (1.0f - t);
    float scale[3] = {1.0f, 1.0f, 1.0f};
    if (options.scaled) BlendScale(b, k, options.flags, t, first, last, scale);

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
    PlaceBone(b, px, py, pz, qw, qx, qy, qz, options.scaled ? scale : nullptr, options.InverseBind(b));
  }
  g_angles.Finish();

  VertexDeform(mesh);
  return 0;
}

namespace {

// The skinning matrices of the mesh being deformed, in the two layouts the
// skinning loops read. Entry 0 is all zeros: a bone number that names no
// bone of the mesh (past the table, or a null slot) reads entry 0 and adds
// nothing. Kept between calls; they grow only when a mesh with more bones
// than any before is skinned.
//   rows:  16 floats a bone, rows 0 to 3 of tform_mat, columns 0 to 2 and a
//          fourth lane of 0 (one vertex at a time). Filled for every bone.
//   splat: 48 floats a bone, each of the twelve entries [r][c] repeated four
//          times, ordered by column then row (four vertices at a time).
//          Filled from `rows` when a block first needs the bone: most
//          bones of a large skeleton never drive a block of their own.
struct SkinTables {
  std::vector<float> rows;
  std::vector<float> splat;
  std::vector<unsigned> splat_serial;  // == serial when the bone's splat is current
  unsigned serial = 0;

  void Fill(const TMesh* mesh) {
    const std::size_t no_bones = mesh->bones.size();
    if (rows.size() < 16 * (no_bones + 1)) {
      rows.resize(16 * (no_bones + 1));
      splat.resize(48 * (no_bones + 1));
      splat_serial.resize(no_bones + 1);
    }
    if (++serial == 0) {  // wrapped: no stale entry may look current
      std::fill(splat_serial.begin(), splat_serial.end(), 0u);
      std::fill(normal_splat_serial.begin(), normal_splat_serial.end(), 0u);
#if KESTREL_LANES_AVX
      pair_serial = 0;
#endif
      serial = 1;
    }
    std::fill_n(rows.begin(), 16, 0.0f);
    for (std::size_t b = 0; b < no_bones; ++b) {
      float* row = rows.data() + 16 * (b + 1);
      const TBone* bone = mesh->bones[b].get();
      if (!bone) {
        std::fill_n(row, 16, 0.0f);
        continue;
      }
      const float(&g)[4][4] = bone->tform_mat.grid;
#if KESTREL_LANES_SSE2
      const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
      for (int r = 0; r < 4; ++r) _mm_storeu_ps(row + 4 * r, _mm_and_ps(_mm_loadu_ps(g[r]), xyz));
#else
      for (int r = 0; r < 4; ++r) {
        row[4 * r] = g[r][0];
        row[4 * r + 1] = g[r][1];
        row[4 * r + 2] = g[r][2];
        row[4 * r + 3] = 0.0f;
      }
#endif
    }
  }

  // The splat entry of bone number `no` (1 to the bone count).
  const float* Splat(unsigned no) { return SplatOf(rows, splat, splat_serial, no); }

  // With kSkinNormals: each bone's normal matrix (its tform_mat's upper 3 x 3,
  // or that block's inverse transpose when it scales unevenly) in the layouts
  // of `rows` and `splat`, row 3 all zeros. Filled after Fill, in the same
  // deformation.
  std::vector<float> normal_rows;
  std::vector<float> normal_splat;
  std::vector<unsigned> normal_splat_serial;

  void FillNormals(const TMesh* mesh) {
    const std::size_t no_bones = mesh->bones.size();
    if (normal_rows.size() < 16 * (no_bones + 1)) {
      normal_rows.resize(16 * (no_bones + 1));
      normal_splat.resize(48 * (no_bones + 1));
      normal_splat_serial.resize(no_bones + 1);
    }
    std::fill_n(normal_rows.begin(), 16, 0.0f);
    for (std::size_t b = 0; b < no_bones; ++b) {
      float* row = normal_rows.data() + 16 * (b + 1);
      std::fill_n(row, 16, 0.0f);
      if (const TBone* bone = mesh->bones[b].get()) NormalMatrix(bone->tform_mat.grid, row);
    }
  }

  const float* NormalSplat(unsigned no) { return SplatOf(normal_rows, normal_splat, normal_splat_serial, no); }

#if KESTREL_LANES_AVX
  // With kSkinNormals on processors with AVX: 32 floats a bone, each row of
  // `rows` followed by the same row of `normal_rows`, so that one 256-bit
  // product moves a vertex's position and its normal together. Built when
  // a deformation first skins a vertex one at a time (bones 0..max_no).
  std::vector<float> pair_rows;
  unsigned pair_serial = 0;

  const float* PairRows(unsigned max_no) {
    if (pair_serial != serial) {
      const std::size_t len = 32 * (static_cast<std::size_t>(max_no) + 1);
      if (pair_rows.size() < len) pair_rows.resize(len);
      for (std::size_t b = 0; b <= max_no; ++b)
        for (std::size_t r = 0; r < 4; ++r) {
          std::copy_n(rows.data() + 16 * b + 4 * r, 4, pair_rows.data() + 32 * b + 8 * r);
          std::copy_n(normal_rows.data() + 16 * b + 4 * r, 4, pair_rows.data() + 32 * b + 8 * r + 4);
        }
      pair_serial = serial;
    }
    return pair_rows.data();
  }
#endif

  // With kNormaliseWeights: the weights a surface is skinned with, each
  // vertex's divided by their sum unless that is 1 or 0 (or not a number).
  // Only the slots skinning reads (up to the first empty one) count.
  std::vector<float> weights[4];

  void NormaliseInto(const int* const (&no)[4], const float* const (&w)[4], std::size_t n) {
    if (weights[0].size() < n)
      for (std::vector<float>& a : weights) a.resize(n);
    for (std::size_t v = 0; v < n; ++v) {
      float sum = 0.0f;
      int used = 0;
      for (; used < 4 && no[used][v] != 0; ++used) sum += w[used][v];
      const bool rescale = sum != 1.0f && sum != 0.0f && std::isfinite(sum);
      for (int k = 0; k < 4; ++k) weights[k][v] = rescale && k < used ? w[k][v] / sum : w[k][v];
    }
  }

 private:
  // The rotation-and-scale block of a skinning matrix as normals need it:
  // itself when it scales evenly (its rows orthogonal and of one length,
  // within float rounding), else its inverse transpose, whose rows are the
  // cofactor rows (cross products of the block's rows) over the determinant.
  // A block without an inverse is used as it is.
  static void NormalMatrix(const float (&g)[4][4], float* out) {
    const auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const float l0 = dot(g[0], g[0]), l1 = dot(g[1], g[1]), l2 = dot(g[2], g[2]);
    const float tol = 1e-4f * std::max({l0, l1, l2});
    const bool even = std::fabs(l0 - l1) <= tol && std::fabs(l0 - l2) <= tol && std::fabs(dot(g[0], g[1])) <= tol &&
                      std::fabs(dot(g[0], g[2])) <= tol && std::fabs(dot(g[1], g[2])) <= tol;
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) out[4 * r + k] = g[r][k];
    if (even) return;
    float c[3][3];
    for (int r = 0; r < 3; ++r) {
      const float* a = g[(r + 1) % 3];
      const float* b = g[(r + 2) % 3];
      c[r][0] = a[1] * b[2] - a[2] * b[1];
      c[r][1] = a[2] * b[0] - a[0] * b[2];
      c[r][2] = a[0] * b[1] - a[1] * b[0];
    }
    const float det = dot(g[0], c[0]);
    if (det == 0.0f || !std::isfinite(det)) return;
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) out[4 * r + k] = c[r][k] / det;
  }

  // The splat entry of bone `no` built from `from` when this deformation has
  // not built it yet.
  const float* SplatOf(const std::vector<float>& from, std::vector<float>& to, std::vector<unsigned>& built,
                       unsigned no) const {
    float* sp = to.data() + 48 * no;
    if (built[no] != serial) {
      const float* row = from.data() + 16 * no;
#if KESTREL_LANES_SSE2
      for (int r = 0; r < 4; ++r) {
        const __m128 v = _mm_loadu_ps(row + 4 * r);
        _mm_store_ps(sp + 4 * r, _mm_shuffle_ps(v, v, 0x00));
        _mm_store_ps(sp + 16 + 4 * r, _mm_shuffle_ps(v, v, 0x55));
        _mm_store_ps(sp + 32 + 4 * r, _mm_shuffle_ps(v, v, 0xAA));
      }
#else
      for (int col = 0; col < 3; ++col)
        for (int r = 0; r < 4; ++r) std::fill_n(sp + 16 * col + 4 * r, 4, row[4 * r + col]);
#endif
      built[no] = serial;
    }
    return sp;
  }
};

SkinTables g_skin;

// One skinning surface's arrays, every one at least `n` entries long.
// Each slot adds w x ((x, y, z, 1) x matrix), summed left to right as
// x*g0 + y*g1 + z*g2 + g3 onto a sum that starts at 0; slots after the first
// empty one are not read. Both ways of skinning below do exactly that.
struct SkinJob {
  const int* bone_no[4];
  const float* weight[4];
  const float* rest;
  float* out;
  std::size_t n;
  unsigned max_no;  // bone numbers above it name no bone
  // With kSkinNormals: rest normals in, skinned normals out (both n long).
  const float* rest_norm = nullptr;
  float* out_norm = nullptr;

  // Vertices from..to-1, one at a time.
  void Vertices(std::size_t from, std::size_t to) const {
    const float* rows = g_skin.rows.data();
    for (std::size_t v = from; v < to; ++v) {
      if (bone_no[0][v] == 0) continue;
#if KESTREL_LANES_SSE2
      const __m128 vx = _mm_set1_ps(rest[3 * v]), vy = _mm_set1_ps(rest[3 * v + 1]),
                   vz = _mm_set1_ps(rest[3 * v + 2]);
      __m128 acc = _mm_setzero_ps();
      for (int slot = 0; slot < 4; ++slot) {
        const unsigned no = static_cast<unsigned>(bone_no[slot][v]);
        if (no == 0) break;
        const float* g = rows + 16 * (no <= max_no ? no : 0u);
        __m128 t = _mm_add_ps(_mm_mul_ps(vx, _mm_loadu_ps(g)), _mm_mul_ps(vy, _mm_loadu_ps(g + 4)));
        t = _mm_add_ps(_mm_add_ps(t, _mm_mul_ps(vz, _mm_loadu_ps(g + 8))), _mm_loadu_ps(g + 12));
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(weight[slot][v]), t));
      }
      // Three single stores: at a 12-byte stride an 8-byte store often
      // straddles two cache lines, which measured slower.
      alignas(16) float r[4];
      _mm_store_ps(r, acc);
      out[3 * v] = r[0];
      out[3 * v + 1] = r[1];
      out[3 * v + 2] = r[2];
#else
      const float x = rest[3 * v], y = rest[3 * v + 1], z = rest[3 * v + 2];
      float ox = 0, oy = 0, oz = 0;
      for (int slot = 0; slot < 4; ++slot) {
        const unsigned no = static_cast<unsigned>(bone_no[slot][v]);
        if (no == 0) break;
        const float* g = rows + 16 * (no <= max_no ? no : 0u);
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

  // The bone number when vertices v..v+3 all hang on that one bone alone,
  // the common case of rigid parts (a quad's corners); 0 otherwise.
  unsigned BlockBone(std::size_t v) const {
#if KESTREL_LANES_SSE2
    if (bone_no[1][v] != 0) return 0;
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bone_no[0] + v));
    const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bone_no[1] + v));
    const __m128i alone = _mm_and_si128(_mm_cmpeq_epi32(b1, _mm_shuffle_epi32(b1, 0)),
                                        _mm_cmpeq_epi32(b2, _mm_setzero_si128()));
    const unsigned first = static_cast<unsigned>(_mm_cvtsi128_si32(b1));
    // first - 1 wraps for 0 and for negative numbers: 1..max_no only.
    if (_mm_movemask_epi8(alone) != 0xFFFF || first - 1u >= max_no) return 0;
    return first;
#else
    (void)v;
    return 0;
#endif
  }

#if KESTREL_LANES_SSE2
  // Vertices v..v+3 on the bone whose splat entry is g: coordinates turned
  // into x, y and z vectors, one matrix for all four, and turned back.
  void Block(std::size_t v, const float* g) const {
    const float* p = rest + 3 * v;
    const __m128 l0 = _mm_loadu_ps(p), l1 = _mm_loadu_ps(p + 4), l2 = _mm_loadu_ps(p + 8);
    // l0 = x0 y0 z0 x1, l1 = y1 z1 x2 y2, l2 = z2 x3 y3 z3
    const __m128 px = _mm_shuffle_ps(l0, _mm_shuffle_ps(l1, l2, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0));
    const __m128 py = _mm_shuffle_ps(_mm_shuffle_ps(l0, l1, _MM_SHUFFLE(0, 0, 1, 1)),
                                     _mm_shuffle_ps(l1, l2, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 pz = _mm_shuffle_ps(_mm_shuffle_ps(l0, l1, _MM_SHUFFLE(1, 1, 2, 2)),
                                     _mm_shuffle_ps(l2, l2, _MM_SHUFFLE(3, 3, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 w = _mm_loadu_ps(weight[0] + v);
    __m128 o[3];
    for (int col = 0; col < 3; ++col) {
      const float* gc = g + 16 * col;
      __m128 t = _mm_add_ps(_mm_mul_ps(px, _mm_load_ps(gc)), _mm_mul_ps(py, _mm_load_ps(gc + 4)));
      t = _mm_add_ps(_mm_add_ps(t, _mm_mul_ps(pz, _mm_load_ps(gc + 8))), _mm_load_ps(gc + 12));
      o[col] = _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(w, t));
    }
    const __m128 ox = o[0], oy = o[1], oz = o[2];
    float* q = out + 3 * v;
    _mm_storeu_ps(q, _mm_shuffle_ps(_mm_shuffle_ps(ox, oy, _MM_SHUFFLE(0, 0, 0, 0)),
                                    _mm_shuffle_ps(oz, ox, _MM_SHUFFLE(1, 1, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(q + 4, _mm_shuffle_ps(_mm_shuffle_ps(oy, oz, _MM_SHUFFLE(1, 1, 1, 1)),
                                        _mm_shuffle_ps(ox, oy, _MM_SHUFFLE(2, 2, 2, 2)), _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(q + 8, _mm_shuffle_ps(_mm_shuffle_ps(oz, ox, _MM_SHUFFLE(3, 3, 2, 2)),
                                        _mm_shuffle_ps(oy, oz, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0)));
  }
#endif

#if KESTREL_LANES_AVX
  // Block(v, ga) and Block(v + 4, gb) in the two halves of 256-bit
  // registers: every step works within a half, so each half takes exactly
  // the steps Block takes. Only on processors with AVX (see Run).
  __attribute__((target("avx"))) static __m256 both(const float* lo, const float* hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
  }

  __attribute__((target("avx"))) void BlockPair(std::size_t v, const float* ga, const float* gb) const {
    const float* p = rest + 3 * v;
    const __m256 l0 = both(p, p + 12), l1 = both(p + 4, p + 16), l2 = both(p + 8, p + 20);
    const __m256 px =
        _mm256_shuffle_ps(l0, _mm256_shuffle_ps(l1, l2, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0));
    const __m256 py = _mm256_shuffle_ps(_mm256_shuffle_ps(l0, l1, _MM_SHUFFLE(0, 0, 1, 1)),
                                        _mm256_shuffle_ps(l1, l2, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 pz = _mm256_shuffle_ps(_mm256_shuffle_ps(l0, l1, _MM_SHUFFLE(1, 1, 2, 2)),
                                        _mm256_shuffle_ps(l2, l2, _MM_SHUFFLE(3, 3, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 w = _mm256_loadu_ps(weight[0] + v);
    __m256 o[3];
    for (int col = 0; col < 3; ++col) {
      const float* a = ga + 16 * col;
      const float* b = gb + 16 * col;
      __m256 t = _mm256_add_ps(_mm256_mul_ps(px, both(a, b)), _mm256_mul_ps(py, both(a + 4, b + 4)));
      t = _mm256_add_ps(_mm256_add_ps(t, _mm256_mul_ps(pz, both(a + 8, b + 8))), both(a + 12, b + 12));
      o[col] = _mm256_add_ps(_mm256_setzero_ps(), _mm256_mul_ps(w, t));
    }
    const __m256 ox = o[0], oy = o[1], oz = o[2];
    const __m256 r0 = _mm256_shuffle_ps(_mm256_shuffle_ps(ox, oy, _MM_SHUFFLE(0, 0, 0, 0)),
                                        _mm256_shuffle_ps(oz, ox, _MM_SHUFFLE(1, 1, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 r1 = _mm256_shuffle_ps(_mm256_shuffle_ps(oy, oz, _MM_SHUFFLE(1, 1, 1, 1)),
                                        _mm256_shuffle_ps(ox, oy, _MM_SHUFFLE(2, 2, 2, 2)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 r2 = _mm256_shuffle_ps(_mm256_shuffle_ps(oz, ox, _MM_SHUFFLE(3, 3, 2, 2)),
                                        _mm256_shuffle_ps(oy, oz, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
    float* q = out + 3 * v;
    _mm_storeu_ps(q, _mm256_castps256_ps128(r0));
    _mm_storeu_ps(q + 4, _mm256_castps256_ps128(r1));
    _mm_storeu_ps(q + 8, _mm256_castps256_ps128(r2));
    _mm_storeu_ps(q + 12, _mm256_extractf128_ps(r0, 1));
    _mm_storeu_ps(q + 16, _mm256_extractf128_ps(r1, 1));
    _mm_storeu_ps(q + 20, _mm256_extractf128_ps(r2, 1));
  }
#endif

  // Vertices from..to-1 with their normals, in one pass over the slots. The
  // positions take exactly the steps of Vertices (so the same floats). Each
  // slot adds w x (n x normal matrix) to the normal, summed as
  // nx*g0 + ny*g1 + nz*g2 onto a sum that starts at 0; the sum is then
  // scaled by 1 / sqrt of its squared length (x*x + y*y + z*z), or, when
  // that is 0 (or not a number), the rest normal is kept. The scalar build
  // takes the correctly rounded 1 / sqrt; the lane builds take InvLength,
  // the same to within a few units in the last place, in every path (one at
  // a time, FinishNormals, the blocks), so a vertex's normal does not depend
  // on which path skinned it beyond that.
  void VerticesWithNormals(std::size_t from, std::size_t to) const {
#if KESTREL_LANES_SSE2
    const float* rows = g_skin.rows.data();
    const float* nrows = g_skin.normal_rows.data();
    for (std::size_t v0 = from; v0 < to; v0 += 4) {
      NormalSums sums;
      for (std::size_t v = v0; v < std::min(v0 + 4, to); ++v) {
        if (bone_no[0][v] == 0) continue;
        const float* rn = rest_norm + 3 * v;
        const __m128 vx = _mm_set1_ps(rest[3 * v]), vy = _mm_set1_ps(rest[3 * v + 1]),
                     vz = _mm_set1_ps(rest[3 * v + 2]);
        const __m128 nx = _mm_set1_ps(rn[0]), ny = _mm_set1_ps(rn[1]), nz = _mm_set1_ps(rn[2]);
        __m128 acc = _mm_setzero_ps(), nacc = _mm_setzero_ps();
        for (int slot = 0; slot < 4; ++slot) {
          const unsigned no = static_cast<unsigned>(bone_no[slot][v]);
          if (no == 0) break;
          const unsigned row = 16 * (no <= max_no ? no : 0u);
          const float* g = rows + row;
          const float* gn = nrows + row;
          const __m128 w = _mm_set1_ps(weight[slot][v]);
          __m128 t = _mm_add_ps(_mm_mul_ps(vx, _mm_loadu_ps(g)), _mm_mul_ps(vy, _mm_loadu_ps(g + 4)));
          t = _mm_add_ps(_mm_add_ps(t, _mm_mul_ps(vz, _mm_loadu_ps(g + 8))), _mm_loadu_ps(g + 12));
          acc = _mm_add_ps(acc, _mm_mul_ps(w, t));
          const __m128 tn = _mm_add_ps(
              _mm_add_ps(_mm_mul_ps(nx, _mm_loadu_ps(gn)), _mm_mul_ps(ny, _mm_loadu_ps(gn + 4))),
              _mm_mul_ps(nz, _mm_loadu_ps(gn + 8)));
          nacc = _mm_add_ps(nacc, _mm_mul_ps(w, tn));
        }
        alignas(16) float r[4];
        _mm_store_ps(r, acc);
        out[3 * v] = r[0];
        out[3 * v + 1] = r[1];
        out[3 * v + 2] = r[2];
        sums.Add(v, nacc);
      }
      FinishNormals(sums);
    }
#else
    const float* rows = g_skin.rows.data();
    const float* nrows = g_skin.normal_rows.data();
    for (std::size_t v = from; v < to; ++v) {
      if (bone_no[0][v] == 0) continue;
      const float* rn = rest_norm + 3 * v;
      const float x = rest[3 * v], y = rest[3 * v + 1], z = rest[3 * v + 2];
      float px = 0, py = 0, pz = 0, ox = 0, oy = 0, oz = 0;
      for (int slot = 0; slot < 4; ++slot) {
        const unsigned no = static_cast<unsigned>(bone_no[slot][v]);
        if (no == 0) break;
        const unsigned row = 16 * (no <= max_no ? no : 0u);
        const float* g = rows + row;
        const float* gn = nrows + row;
        const float w = weight[slot][v];
        px += w * (x * g[0] + y * g[4] + z * g[8] + g[12]);
        py += w * (x * g[1] + y * g[5] + z * g[9] + g[13]);
        pz += w * (x * g[2] + y * g[6] + z * g[10] + g[14]);
        ox += w * (rn[0] * gn[0] + rn[1] * gn[4] + rn[2] * gn[8]);
        oy += w * (rn[0] * gn[1] + rn[1] * gn[5] + rn[2] * gn[9]);
        oz += w * (rn[0] * gn[2] + rn[1] * gn[6] + rn[2] * gn[10]);
      }
      out[3 * v] = px;
      out[3 * v + 1] = py;
      out[3 * v + 2] = pz;
      float* o = out_norm + 3 * v;
      const float len2 = ox * ox + oy * oy + oz * oz;
      if (len2 > 0.0f && len2 < INFINITY) {
        const float inv = 1.0f / std::sqrt(len2);
        o[0] = ox * inv, o[1] = oy * inv, o[2] = oz * inv;
      } else {
        o[0] = rn[0], o[1] = rn[1], o[2] = rn[2];
      }
    }
#endif
  }

#if KESTREL_LANES_SSE2
  // 1 / sqrt(len2) in every lane. When every lane is a normal float (the
  // usual case) the hardware estimate and one Newton step, within a few
  // units in the last place of the correctly rounded value: a square root
  // and a division per four vertices otherwise cost as much as skinning
  // their positions. Lanes of zero, denormal or infinite length take the
  // correctly rounded square root and division, so the callers' fallbacks
  // see what they expect.
  static __m128 InvLength(__m128 len2) {
    const __m128 normal =
        _mm_and_ps(_mm_cmpge_ps(len2, _mm_set1_ps(FLT_MIN)), _mm_cmplt_ps(len2, _mm_set1_ps(INFINITY)));
    if (_mm_movemask_ps(normal) != 15) return _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(len2));
    return InvLengthEstimate(len2);
  }

  // The fast half of InvLength: only for lanes of normal, finite length.
  static __m128 InvLengthEstimate(__m128 len2) {
    const __m128 y = _mm_rsqrt_ps(len2);
    const __m128 hxyy = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), len2), y), y);
    return _mm_mul_ps(y, _mm_sub_ps(_mm_set1_ps(1.5f), hxyy));
  }
#endif

#if KESTREL_LANES_AVX
  // InvLength for eight lanes.
  __attribute__((target("avx"))) static __m256 InvLength(__m256 len2) {
    const __m256 normal = _mm256_and_ps(_mm256_cmp_ps(len2, _mm256_set1_ps(FLT_MIN), _CMP_GE_OQ),
                                        _mm256_cmp_ps(len2, _mm256_set1_ps(INFINITY), _CMP_LT_OQ));
    if (_mm256_movemask_ps(normal) != 255) return _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_sqrt_ps(len2));
    return InvLengthEstimate(len2);
  }

  // The fast half of InvLength: only for lanes of normal, finite length.
  __attribute__((target("avx"))) static __m256 InvLengthEstimate(__m256 len2) {
    const __m256 y = _mm256_rsqrt_ps(len2);
    const __m256 hxyy = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), len2), y), y);
    return _mm256_mul_ps(y, _mm256_sub_ps(_mm256_set1_ps(1.5f), hxyy));
  }
#endif

#if KESTREL_LANES_SSE2
  // The normal sums of up to four vertices, waiting to be scaled together.
  struct NormalSums {
    alignas(16) float x[4] = {0, 0, 0, 0};
    alignas(16) float y[4] = {0, 0, 0, 0};
    alignas(16) float z[4] = {0, 0, 0, 0};
    std::size_t vertex[4] = {0, 0, 0, 0};
    int count = 0;
    void Add(std::size_t v, __m128 sum) {
      alignas(16) float q[4];
      _mm_store_ps(q, sum);
      x[count] = q[0], y[count] = q[1], z[count] = q[2];
      vertex[count++] = v;
    }
  };

  // Scales the waiting sums to unit length, four lanes at a time (a square
  // root and a division cost the same for one lane as for four).
  void FinishNormals(const NormalSums& s) const {
    if (s.count == 0) return;
    const __m128 x = _mm_load_ps(s.x), y = _mm_load_ps(s.y), z = _mm_load_ps(s.z);
    const __m128 len2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
    const __m128 inv = InvLength(len2);
    alignas(16) float l[4], ox[4], oy[4], oz[4];
    _mm_store_ps(l, len2);
    _mm_store_ps(ox, _mm_mul_ps(x, inv));
    _mm_store_ps(oy, _mm_mul_ps(y, inv));
    _mm_store_ps(oz, _mm_mul_ps(z, inv));
    for (int k = 0; k < s.count; ++k) {
      float* o = out_norm + 3 * s.vertex[k];
      if (l[k] > 0.0f && l[k] < INFINITY) {
        o[0] = ox[k], o[1] = oy[k], o[2] = oz[k];
      } else {
        const float* rn = rest_norm + 3 * s.vertex[k];
        o[0] = rn[0], o[1] = rn[1], o[2] = rn[2];
      }
    }
  }
#endif

#if KESTREL_LANES_SSE2
  // The normals of VerticesWithNormals for vertices v..v+3 on the bone whose
  // normal splat entry is g, four at a time as Block does for positions.
  void BlockNormals(std::size_t v, const float* g) const {
    const float* p = rest_norm + 3 * v;
    const __m128 l0 = _mm_loadu_ps(p), l1 = _mm_loadu_ps(p + 4), l2 = _mm_loadu_ps(p + 8);
    const __m128 px = _mm_shuffle_ps(l0, _mm_shuffle_ps(l1, l2, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0));
    const __m128 py = _mm_shuffle_ps(_mm_shuffle_ps(l0, l1, _MM_SHUFFLE(0, 0, 1, 1)),
                                     _mm_shuffle_ps(l1, l2, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 pz = _mm_shuffle_ps(_mm_shuffle_ps(l0, l1, _MM_SHUFFLE(1, 1, 2, 2)),
                                     _mm_shuffle_ps(l2, l2, _MM_SHUFFLE(3, 3, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 w = _mm_loadu_ps(weight[0] + v);
    __m128 o[3];
    for (int col = 0; col < 3; ++col) {
      const float* gc = g + 16 * col;
      const __m128 t = _mm_add_ps(_mm_add_ps(_mm_mul_ps(px, _mm_load_ps(gc)), _mm_mul_ps(py, _mm_load_ps(gc + 4))),
                                  _mm_mul_ps(pz, _mm_load_ps(gc + 8)));
      o[col] = _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(w, t));
    }
    const __m128 len2 =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(o[0], o[0]), _mm_mul_ps(o[1], o[1])), _mm_mul_ps(o[2], o[2]));
    const __m128 ok = _mm_and_ps(_mm_cmpgt_ps(len2, _mm_setzero_ps()), _mm_cmplt_ps(len2, _mm_set1_ps(INFINITY)));
    const __m128 inv = InvLength(len2);
    const __m128 ox = _mm_or_ps(_mm_and_ps(ok, _mm_mul_ps(o[0], inv)), _mm_andnot_ps(ok, px));
    const __m128 oy = _mm_or_ps(_mm_and_ps(ok, _mm_mul_ps(o[1], inv)), _mm_andnot_ps(ok, py));
    const __m128 oz = _mm_or_ps(_mm_and_ps(ok, _mm_mul_ps(o[2], inv)), _mm_andnot_ps(ok, pz));
    float* q = out_norm + 3 * v;
    _mm_storeu_ps(q, _mm_shuffle_ps(_mm_shuffle_ps(ox, oy, _MM_SHUFFLE(0, 0, 0, 0)),
                                    _mm_shuffle_ps(oz, ox, _MM_SHUFFLE(1, 1, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(q + 4, _mm_shuffle_ps(_mm_shuffle_ps(oy, oz, _MM_SHUFFLE(1, 1, 1, 1)),
                                        _mm_shuffle_ps(ox, oy, _MM_SHUFFLE(2, 2, 2, 2)), _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(q + 8, _mm_shuffle_ps(_mm_shuffle_ps(oz, ox, _MM_SHUFFLE(3, 3, 2, 2)),
                                        _mm_shuffle_ps(oy, oz, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0)));
  }
#endif

#if KESTREL_LANES_AVX
  // The three x, y, z lane vectors of four vertices stored back interleaved,
  // twelve floats from q.
  static void StoreInterleaved(float* q, __m128 ox, __m128 oy, __m128 oz) {
    _mm_storeu_ps(q, _mm_shuffle_ps(_mm_shuffle_ps(ox, oy, _MM_SHUFFLE(0, 0, 0, 0)),
                                    _mm_shuffle_ps(oz, ox, _MM_SHUFFLE(1, 1, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(q + 4, _mm_shuffle_ps(_mm_shuffle_ps(oy, oz, _MM_SHUFFLE(1, 1, 1, 1)),
                                        _mm_shuffle_ps(ox, oy, _MM_SHUFFLE(2, 2, 2, 2)), _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(q + 8, _mm_shuffle_ps(_mm_shuffle_ps(oz, ox, _MM_SHUFFLE(3, 3, 2, 2)),
                                        _mm_shuffle_ps(oy, oz, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0)));
  }

  // VerticesWithNormals(v0, v0 + 4) with each slot's position and normal in
  // the two halves of one 256-bit product (g_skin.PairRows). The
  // normal half adds the zero row 3 after its three products, which leaves
  // the sum's float unchanged (a sum starting at +0 never holds -0), so
  // both halves take exactly the steps of VerticesWithNormals. The four
  // sums are normalised together straight from registers.
  __attribute__((target("avx"))) void QuadWithNormals(std::size_t v0) const {
    const float* pairs = g_skin.PairRows(max_no);
    __m128 sum[4];
    int active = 0;  // bit k: vertex v0 + k hangs on a bone
    for (int k = 0; k < 4; ++k) {
      const std::size_t v = v0 + static_cast<std::size_t>(k);
      sum[k] = _mm_setzero_ps();
      if (bone_no[0][v] == 0) continue;
      active |= 1 << k;
      const float* p = rest + 3 * v;
      const float* rn = rest_norm + 3 * v;
      const __m256 x = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(p[0])), _mm_set1_ps(rn[0]), 1);
      const __m256 y = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(p[1])), _mm_set1_ps(rn[1]), 1);
      const __m256 z = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(p[2])), _mm_set1_ps(rn[2]), 1);
      __m256 acc = _mm256_setzero_ps();
      for (int slot = 0; slot < 4; ++slot) {
        const unsigned no = static_cast<unsigned>(bone_no[slot][v]);
        if (no == 0) break;
        const float* g = pairs + 32 * (no <= max_no ? no : 0u);
        __m256 t = _mm256_add_ps(_mm256_mul_ps(x, _mm256_loadu_ps(g)), _mm256_mul_ps(y, _mm256_loadu_ps(g + 8)));
        t = _mm256_add_ps(_mm256_add_ps(t, _mm256_mul_ps(z, _mm256_loadu_ps(g + 16))), _mm256_loadu_ps(g + 24));
        acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(weight[slot][v]), t));
      }
      alignas(16) float r[4];
      _mm_store_ps(r, _mm256_castps256_ps128(acc));
      out[3 * v] = r[0];
      out[3 * v + 1] = r[1];
      out[3 * v + 2] = r[2];
      sum[k] = _mm256_extractf128_ps(acc, 1);
    }
    if (active == 0) return;
    _MM_TRANSPOSE4_PS(sum[0], sum[1], sum[2], sum[3]);
    const __m128 x = sum[0], y = sum[1], z = sum[2];
    const __m128 len2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
    const __m128 ok = _mm_and_ps(_mm_cmpgt_ps(len2, _mm_setzero_ps()), _mm_cmplt_ps(len2, _mm_set1_ps(INFINITY)));
    const __m128 inv = InvLength(len2);
    const __m128 ox = _mm_mul_ps(x, inv), oy = _mm_mul_ps(y, inv), oz = _mm_mul_ps(z, inv);
    if (active == 15 && _mm_movemask_ps(ok) == 15) return StoreInterleaved(out_norm + 3 * v0, ox, oy, oz);
    // Some vertex on no bone, or a sum of no length: lane by lane.
    alignas(16) float l[4], nx[4], ny[4], nz[4];
    _mm_store_ps(l, len2);
    _mm_store_ps(nx, ox);
    _mm_store_ps(ny, oy);
    _mm_store_ps(nz, oz);
    for (int k = 0; k < 4; ++k) {
      if ((active & (1 << k)) == 0) continue;
      float* o = out_norm + 3 * (v0 + static_cast<std::size_t>(k));
      if (l[k] > 0.0f && l[k] < INFINITY) {
        o[0] = nx[k], o[1] = ny[k], o[2] = nz[k];
      } else {
        const float* rn = rest_norm + 3 * (v0 + static_cast<std::size_t>(k));
        o[0] = rn[0], o[1] = rn[1], o[2] = rn[2];
      }
    }
  }

  // BlockNormals(v, ga) and BlockNormals(v + 4, gb) in the two halves of
  // 256-bit registers, as BlockPair does for positions.
  __attribute__((target("avx"))) void BlockNormalsPair(std::size_t v, const float* ga, const float* gb) const {
    const float* p = rest_norm + 3 * v;
    const __m256 l0 = both(p, p + 12), l1 = both(p + 4, p + 16), l2 = both(p + 8, p + 20);
    const __m256 px =
        _mm256_shuffle_ps(l0, _mm256_shuffle_ps(l1, l2, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0));
    const __m256 py = _mm256_shuffle_ps(_mm256_shuffle_ps(l0, l1, _MM_SHUFFLE(0, 0, 1, 1)),
                                        _mm256_shuffle_ps(l1, l2, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 pz = _mm256_shuffle_ps(_mm256_shuffle_ps(l0, l1, _MM_SHUFFLE(1, 1, 2, 2)),
                                        _mm256_shuffle_ps(l2, l2, _MM_SHUFFLE(3, 3, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 w = _mm256_loadu_ps(weight[0] + v);
    __m256 o[3];
    for (int col = 0; col < 3; ++col) {
      const float* a = ga + 16 * col;
      const float* b = gb + 16 * col;
      const __m256 t = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(px, both(a, b)), _mm256_mul_ps(py, both(a + 4, b + 4))),
                                     _mm256_mul_ps(pz, both(a + 8, b + 8)));
      o[col] = _mm256_add_ps(_mm256_setzero_ps(), _mm256_mul_ps(w, t));
    }
    const __m256 len2 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(o[0], o[0]), _mm256_mul_ps(o[1], o[1])),
                                      _mm256_mul_ps(o[2], o[2]));
    const __m256 normal = _mm256_and_ps(_mm256_cmp_ps(len2, _mm256_set1_ps(FLT_MIN), _CMP_GE_OQ),
                                        _mm256_cmp_ps(len2, _mm256_set1_ps(INFINITY), _CMP_LT_OQ));
    __m256 ox, oy, oz;
    if (_mm256_movemask_ps(normal) == 255) {  // every lane scales: no fallback to pick
      const __m256 inv = InvLengthEstimate(len2);
      ox = _mm256_mul_ps(o[0], inv), oy = _mm256_mul_ps(o[1], inv), oz = _mm256_mul_ps(o[2], inv);
    } else {
      const __m256 ok = _mm256_and_ps(_mm256_cmp_ps(len2, _mm256_setzero_ps(), _CMP_GT_OQ),
                                      _mm256_cmp_ps(len2, _mm256_set1_ps(INFINITY), _CMP_LT_OQ));
      const __m256 inv = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_sqrt_ps(len2));
      ox = _mm256_or_ps(_mm256_and_ps(ok, _mm256_mul_ps(o[0], inv)), _mm256_andnot_ps(ok, px));
      oy = _mm256_or_ps(_mm256_and_ps(ok, _mm256_mul_ps(o[1], inv)), _mm256_andnot_ps(ok, py));
      oz = _mm256_or_ps(_mm256_and_ps(ok, _mm256_mul_ps(o[2], inv)), _mm256_andnot_ps(ok, pz));
    }
    // Back to x, y, z order in both halves at once, as BlockPair does.
    const __m256 r0 = _mm256_shuffle_ps(_mm256_shuffle_ps(ox, oy, _MM_SHUFFLE(0, 0, 0, 0)),
                                        _mm256_shuffle_ps(oz, ox, _MM_SHUFFLE(1, 1, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 r1 = _mm256_shuffle_ps(_mm256_shuffle_ps(oy, oz, _MM_SHUFFLE(1, 1, 1, 1)),
                                        _mm256_shuffle_ps(ox, oy, _MM_SHUFFLE(2, 2, 2, 2)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 r2 = _mm256_shuffle_ps(_mm256_shuffle_ps(oz, ox, _MM_SHUFFLE(3, 3, 2, 2)),
                                        _mm256_shuffle_ps(oy, oz, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
    float* q = out_norm + 3 * v;
    _mm_storeu_ps(q, _mm256_castps256_ps128(r0));
    _mm_storeu_ps(q + 4, _mm256_castps256_ps128(r1));
    _mm_storeu_ps(q + 8, _mm256_castps256_ps128(r2));
    _mm_storeu_ps(q + 12, _mm256_extractf128_ps(r0, 1));
    _mm_storeu_ps(q + 16, _mm256_extractf128_ps(r1, 1));
    _mm_storeu_ps(q + 20, _mm256_extractf128_ps(r2, 1));
  }
#endif

  // Run with normals too, block by block, so that each block's bone numbers
  // and weights are read from memory once for both.
  void RunWithNormals() const {
#if KESTREL_LANES_AVX
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) return RunWithNormalsAvx();
#endif
    std::size_t v = 0;
    for (; v + 4 <= n; v += 4) {
      const unsigned a = BlockBone(v);
      if (a == 0) {
        VerticesWithNormals(v, v + 4);
        continue;
      }
#if KESTREL_LANES_SSE2
      Block(v, g_skin.Splat(a));
      BlockNormals(v, g_skin.NormalSplat(a));
#endif
    }
    VerticesWithNormals(v, n);
  }

#if KESTREL_LANES_AVX
  // RunWithNormals with the positions of two one-bone blocks at a time, as
  // RunAvx does them.
  __attribute__((target("avx"))) void RunWithNormalsAvx() const {
    std::size_t v = 0;
    while (v + 4 <= n) {
      const unsigned a = BlockBone(v);
      if (a == 0) {
        QuadWithNormals(v);
        v += 4;
        continue;
      }
      const unsigned b = v + 8 <= n ? BlockBone(v + 4) : 0;
      if (b != 0) {
        BlockPair(v, g_skin.Splat(a), g_skin.Splat(b));
        BlockNormalsPair(v, g_skin.NormalSplat(a), g_skin.NormalSplat(b));
        v += 8;
      } else {
        Block(v, g_skin.Splat(a));
        BlockNormals(v, g_skin.NormalSplat(a));
        v += 4;
      }
    }
    VerticesWithNormals(v, n);
  }
#endif

  void Run() const {
#if KESTREL_LANES_AVX
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) return RunAvx();
#endif
    std::size_t v = 0;
    for (; v + 4 <= n; v += 4) {
      const unsigned a = BlockBone(v);
      if (a == 0) {
        Vertices(v, v + 4);
        continue;
      }
#if KESTREL_LANES_SSE2
      Block(v, g_skin.Splat(a));
#endif
    }
    Vertices(v, n);
  }

#if KESTREL_LANES_AVX
  // Run with two blocks at a time where both are one-bone blocks; the whole
  // loop is built for AVX so that the steps it shares with Run inline here.
  __attribute__((target("avx"))) void RunAvx() const {
    std::size_t v = 0;
    while (v + 4 <= n) {
      const unsigned a = BlockBone(v);
      if (a == 0) {
        Vertices(v, v + 4);
        v += 4;
        continue;
      }
      const unsigned b = v + 8 <= n ? BlockBone(v + 4) : 0;
      if (b != 0) {
        BlockPair(v, g_skin.Splat(a), g_skin.Splat(b));
        v += 8;
      } else {
        Block(v, g_skin.Splat(a));
        v += 4;
      }
    }
    Vertices(v, n);
  }
#endif
};

// The skinning surface's normal array, made the length of its vertices and
// filled with the rest normals when it is not (its first pose with normals):
// vertices that no bone moves keep those.
void PrepareSkinnedNormals(TSurface* a, const TSurface* s) {
  const std::size_t len = 3 * static_cast<std::size_t>(std::max(a->no_verts, 0));
  if (a->vert_norm.size() == len) return;
  a->vert_norm.assign(len, 0.0f);
  std::copy_n(s->vert_norm.begin(), std::min(len, s->vert_norm.size()), a->vert_norm.begin());
}

// Without kSkinNormals the renderer lights the rest normals again: a
// skinning surface's normals are dropped (once; they stay empty after).
void DropSkinnedNormals(TSurface* a) {
  if (a->vert_norm.empty()) return;
  std::vector<float>().swap(a->vert_norm);
  a->reset_vbo |= TSurface::kResetNormals;
}

}  // namespace

int TAnimation::VertexDeform(TMesh* mesh) {
  if (!mesh || !mesh->surf_list) return 0;

  const int flags = PoseFlags(mesh);
  const bool normals = (flags & kSkinNormals) != 0;
  g_skin.Fill(mesh);
  if (normals) g_skin.FillNormals(mesh);
  auto rest_link = mesh->surf_list->FirstLink();
  for (auto anim_link = mesh->anim_surf_list.FirstLink(); anim_link && rest_link;
       anim_link = anim_link->NextLink(), rest_link = rest_link->NextLink()) {
    TSurface* a = anim_link->Value();
    const TSurface* s = rest_link->Value();
    a->reset_vbo |= TSurface::kResetCoords;
    if (normals) {
      PrepareSkinnedNormals(a, s);
      a->reset_vbo |= TSurface::kResetNormals;
    } else {
      DropSkinnedNormals(a);
    }
    if (!a->vert_bone1_no || !a->vert_bone2_no || !a->vert_bone3_no || !a->vert_bone4_no ||
        !a->vert_weight1 || !a->vert_weight2 || !a->vert_weight3 || !a->vert_weight4)
      continue;

    std::size_t n = a->no_verts > 0 ? static_cast<std::size_t>(a->no_verts) : 0;
    n = std::min({n, s->vert_coords.size() / 3, a->vert_coords.size() / 3, a->vert_bone1_no->size(),
                  a->vert_bone2_no->size(), a->vert_bone3_no->size(), a->vert_bone4_no->size(),
                  a->vert_weight1->size(), a->vert_weight2->size(), a->vert_weight3->size(),
                  a->vert_weight4->size()});
    SkinJob job{{a->vert_bone1_no->data.data(), a->vert_bone2_no->data.data(), a->vert_bone3_no->data.data(),
                 a->vert_bone4_no->data.data()},
                {a->vert_weight1->data.data(), a->vert_weight2->data.data(), a->vert_weight3->data.data(),
                 a->vert_weight4->data.data()},
                s->vert_coords.data(),
                a->vert_coords.data(),
                n,
                static_cast<unsigned>(mesh->bones.size())};
    if ((flags & kNormaliseWeights) != 0) {
      g_skin.NormaliseInto(job.bone_no, job.weight, n);
      for (int k = 0; k < 4; ++k) job.weight[k] = g_skin.weights[k].data();
    }
    if (!normals) {
      job.Run();
      continue;
    }
    const std::size_t with_normals = std::min({n, s->vert_norm.size() / 3, a->vert_norm.size() / 3});
    job.n = with_normals;
    job.rest_norm = s->vert_norm.data();
    job.out_norm = a->vert_norm.data();
    job.RunWithNormals();
    // Vertices past the rest normals (a surface whose normal array is
    // short) still take their positions.
    if (with_normals < n) job.Vertices(with_normals, n);
  }
  return 0;
}

float TAnimation::PosedVertex(TMesh* mesh, int surface, int vid, int axis) {
  if (!mesh || !mesh->surf_list) return 0.0f;
  const TSurface* s = mesh->GetSurface(surface);
  if (!s) {
    LogError("PosedVertex: ", "the mesh has no surface " + std::to_string(surface));
    return 0.0f;
  }
  if (vid < 0 || vid >= s->no_verts || static_cast<std::size_t>(vid) * 3 + 2 >= s->vert_coords.size()) {
    LogError("PosedVertex: ", "surface " + std::to_string(surface) + " has no vertex " + std::to_string(vid));
    return 0.0f;
  }
  const std::size_t at = static_cast<std::size_t>(vid) * 3 + static_cast<std::size_t>(axis);
  // The skinning surface paired with s by position, as the renderer pairs them.
  if (mesh->anim != 0 && mesh->anim_render != 0) {
    int n = 1;
    for (TSurface* a : mesh->anim_surf_list) {
      if (n++ != surface) continue;
      if (vid < a->no_verts && at < a->vert_coords.size()) return a->vert_coords[at];
      break;
    }
  }
  return s->vert_coords[at];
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

int TAnimation::anim_flags = 0;

int TAnimation::AnimFlags(int flags) {
  if ((flags & ~kAllOptions) != 0) {
    LogError("AnimFlags: flags ", std::to_string(flags) + " has bits outside 0..15");
    return 0;
  }
  anim_flags = flags;
  return 0;
}

int TAnimation::EntityAnimFlags(TEntity* ent, int flags) {
  if (!ent) {
    LogError("EntityAnimFlags: null entity");
    return 0;
  }
  auto* mesh = dynamic_cast<TMesh*>(ent);
  if (!mesh) {
    LogError("EntityAnimFlags: entity is not a mesh (class ", ent->class_name + ")");
    return 0;
  }
  if (flags != -1 && (flags & ~kAllOptions) != 0) {
    LogError("EntityAnimFlags: flags ", std::to_string(flags) + " is neither -1 nor made of bits 0..15");
    return 0;
  }
  mesh->anim_flags = flags;
  return 0;
}

int TAnimation::PoseFlags(const TMesh* mesh) { return mesh->anim_flags >= 0 ? mesh->anim_flags : anim_flags; }

int TAnimation::UpdateAnimations(float speed) {
  for (TEntity* e : TEntity::entity_list) UpdateAnimation(e, speed);
  return 0;
}

}  // namespace kestrel
