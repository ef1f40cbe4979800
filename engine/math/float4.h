// F4 and M4: four floats (and four yes/no lanes) worked on in lockstep, for
// the collision kernel's inner loops (three triangle edges, or one corner of
// several triangles, at a time).
//
// Every operation is the IEEE single-precision operation of the scalar code,
// lane by lane: +, -, *, / and sqrt are correctly rounded either way, so a
// value computed here has the same bits as the scalar expression written in
// the same order. Min and Max are spelled as the comparisons std::min and
// std::max make, NaN included, so a lane picks what the scalar code would.
// The compiler must not fuse a multiply and an add (the project builds with
// ISO C++, where GCC keeps them apart).
//
// SSE2 (every x86-64) is used when the build's lane variant has it (see
// lanes.h); otherwise a plain four-float loop gives the same results, bit
// for bit. Plain values: no allocation, no state.
#pragma once

#include <cmath>

#include "lanes.h"

#if KESTREL_LANES_SSE2
#include <emmintrin.h>
#endif

namespace kestrel {

#if KESTREL_LANES_SSE2

struct M4 {
  __m128 v;
  friend M4 operator&(M4 a, M4 b) { return {_mm_and_ps(a.v, b.v)}; }
  friend M4 operator|(M4 a, M4 b) { return {_mm_or_ps(a.v, b.v)}; }
  friend M4 operator~(M4 a) { return {_mm_xor_ps(a.v, _mm_castsi128_ps(_mm_set1_epi32(-1)))}; }
  // Bit k set when lane k is.
  int Bits() const { return _mm_movemask_ps(v); }
};

struct F4 {
  __m128 v;
  F4() : v(_mm_setzero_ps()) {}
  F4(__m128 x) : v(x) {}
  explicit F4(float s) : v(_mm_set1_ps(s)) {}
  F4(float a, float b, float c, float d) : v(_mm_setr_ps(a, b, c, d)) {}
  // Four floats from memory, no alignment needed.
  static F4 Load(const float* p) { return {_mm_loadu_ps(p)}; }
  float Lane(int k) const {
    alignas(16) float out[4];
    _mm_store_ps(out, v);
    return out[k];
  }
  void Store(float* out) const { _mm_storeu_ps(out, v); }

  friend F4 operator+(F4 a, F4 b) { return {_mm_add_ps(a.v, b.v)}; }
  friend F4 operator-(F4 a, F4 b) { return {_mm_sub_ps(a.v, b.v)}; }
  friend F4 operator*(F4 a, F4 b) { return {_mm_mul_ps(a.v, b.v)}; }
  friend F4 operator/(F4 a, F4 b) { return {_mm_div_ps(a.v, b.v)}; }
  friend F4 operator-(F4 a) { return {_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))}; }
  friend F4 Sqrt(F4 a) { return {_mm_sqrt_ps(a.v)}; }
  // std::min(a, b): b when b < a, else a.
  friend F4 Min(F4 a, F4 b) { return {_mm_min_ps(b.v, a.v)}; }
  // std::max(a, b): b when a < b, else a.
  friend F4 Max(F4 a, F4 b) { return {_mm_max_ps(b.v, a.v)}; }

  friend M4 operator<(F4 a, F4 b) { return {_mm_cmplt_ps(a.v, b.v)}; }
  friend M4 operator>(F4 a, F4 b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
  friend M4 operator<=(F4 a, F4 b) { return {_mm_cmple_ps(a.v, b.v)}; }
  friend M4 operator>=(F4 a, F4 b) { return {_mm_cmpge_ps(a.v, b.v)}; }
  friend M4 operator==(F4 a, F4 b) { return {_mm_cmpeq_ps(a.v, b.v)}; }
  // Unordered: true when either lane is NaN, like the scalar !=.
  friend M4 operator!=(F4 a, F4 b) { return {_mm_cmpneq_ps(a.v, b.v)}; }
  // Lanes of a where m is set, of b elsewhere.
  friend F4 Select(M4 m, F4 a, F4 b) { return {_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v))}; }
  // Lane 3 set to 0, the others kept.
  F4 Xyz() const { return {_mm_and_ps(v, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)))}; }
  // The largest and smallest of the four lanes; for lanes without NaN.
  float HMax() const {
    const __m128 m = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_cvtss_f32(_mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1))));
  }
  float HMin() const {
    const __m128 m = _mm_min_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_cvtss_f32(_mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1))));
  }
  // Lane k copied to all four lanes.
  template <int k>
  F4 Splat() const {
    return {_mm_shuffle_ps(v, v, _MM_SHUFFLE(k, k, k, k))};
  }
  // Lanes picked by number: result lane 0 is lane a, and so on.
  template <int a, int b, int c, int d>
  F4 Pick() const {
    return {_mm_shuffle_ps(v, v, _MM_SHUFFLE(d, c, b, a))};
  }
  float First() const { return _mm_cvtss_f32(v); }
  // Rows to columns: afterwards a holds the four lanes 0, b the lanes 1, ...
  friend void Transpose(F4& a, F4& b, F4& c, F4& d) { _MM_TRANSPOSE4_PS(a.v, b.v, c.v, d.v); }
};

#else

struct M4 {
  bool v[4];
  friend M4 operator&(M4 a, M4 b) { return {{a.v[0] && b.v[0], a.v[1] && b.v[1], a.v[2] && b.v[2], a.v[3] && b.v[3]}}; }
  friend M4 operator|(M4 a, M4 b) { return {{a.v[0] || b.v[0], a.v[1] || b.v[1], a.v[2] || b.v[2], a.v[3] || b.v[3]}}; }
  friend M4 operator~(M4 a) { return {{!a.v[0], !a.v[1], !a.v[2], !a.v[3]}}; }
  int Bits() const { return int(v[0]) | int(v[1]) << 1 | int(v[2]) << 2 | int(v[3]) << 3; }
};

struct F4 {
  float v[4];
  F4() : v{0, 0, 0, 0} {}
  explicit F4(float s) : v{s, s, s, s} {}
  F4(float a, float b, float c, float d) : v{a, b, c, d} {}
  static F4 Load(const float* p) { return {p[0], p[1], p[2], p[3]}; }
  float Lane(int k) const { return v[k]; }
  void Store(float* out) const {
    for (int k = 0; k < 4; ++k) out[k] = v[k];
  }

  template <typename Op>
  static F4 Map(F4 a, F4 b, Op op) {
    return {op(a.v[0], b.v[0]), op(a.v[1], b.v[1]), op(a.v[2], b.v[2]), op(a.v[3], b.v[3])};
  }
  template <typename Op>
  static M4 Test(F4 a, F4 b, Op op) {
    return {{op(a.v[0], b.v[0]), op(a.v[1], b.v[1]), op(a.v[2], b.v[2]), op(a.v[3], b.v[3])}};
  }
  friend F4 operator+(F4 a, F4 b) { return Map(a, b, [](float x, float y) { return x + y; }); }
  friend F4 operator-(F4 a, F4 b) { return Map(a, b, [](float x, float y) { return x - y; }); }
  friend F4 operator*(F4 a, F4 b) { return Map(a, b, [](float x, float y) { return x * y; }); }
  friend F4 operator/(F4 a, F4 b) { return Map(a, b, [](float x, float y) { return x / y; }); }
  friend F4 operator-(F4 a) { return {-a.v[0], -a.v[1], -a.v[2], -a.v[3]}; }
  friend F4 Sqrt(F4 a) { return {std::sqrt(a.v[0]), std::sqrt(a.v[1]), std::sqrt(a.v[2]), std::sqrt(a.v[3])}; }
  friend F4 Min(F4 a, F4 b) { return Map(a, b, [](float x, float y) { return y < x ? y : x; }); }
  friend F4 Max(F4 a, F4 b) { return Map(a, b, [](float x, float y) { return x < y ? y : x; }); }

  friend M4 operator<(F4 a, F4 b) { return Test(a, b, [](float x, float y) { return x < y; }); }
  friend M4 operator>(F4 a, F4 b) { return Test(a, b, [](float x, float y) { return x > y; }); }
  friend M4 operator<=(F4 a, F4 b) { return Test(a, b, [](float x, float y) { return x <= y; }); }
  friend M4 operator>=(F4 a, F4 b) { return Test(a, b, [](float x, float y) { return x >= y; }); }
  friend M4 operator==(F4 a, F4 b) { return Test(a, b, [](float x, float y) { return x == y; }); }
  friend M4 operator!=(F4 a, F4 b) { return Test(a, b, [](float x, float y) { return x != y; }); }
  friend F4 Select(M4 m, F4 a, F4 b) {
    return {m.v[0] ? a.v[0] : b.v[0], m.v[1] ? a.v[1] : b.v[1], m.v[2] ? a.v[2] : b.v[2], m.v[3] ? a.v[3] : b.v[3]};
  }
  F4 Xyz() const { return {v[0], v[1], v[2], 0.0f}; }
  // Lanes 0 and 2, 1 and 3, then the two winners, each pair in the order the
  // SSE form hands it to maxps or minps, so that of two equal lanes (0 and
  // -0) the same one wins.
  float HMax() const { return Larger(Larger(v[0], v[2]), Larger(v[1], v[3])); }
  float HMin() const { return Smaller(Smaller(v[0], v[2]), Smaller(v[1], v[3])); }
  template <int k>
  F4 Splat() const {
    return F4(v[k]);
  }
  template <int a, int b, int c, int d>
  F4 Pick() const {
    return {v[a], v[b], v[c], v[d]};
  }
  float First() const { return v[0]; }
  friend void Transpose(F4& a, F4& b, F4& c, F4& d) {
    const F4 r0 = a, r1 = b, r2 = c, r3 = d;
    a = {r0.v[0], r1.v[0], r2.v[0], r3.v[0]};
    b = {r0.v[1], r1.v[1], r2.v[1], r3.v[1]};
    c = {r0.v[2], r1.v[2], r2.v[2], r3.v[2]};
    d = {r0.v[3], r1.v[3], r2.v[3], r3.v[3]};
  }

 private:
  // maxps and minps: the first when it is strictly larger (smaller), else
  // the second.
  static float Larger(float a, float b) { return a > b ? a : b; }
  static float Smaller(float a, float b) { return a < b ? a : b; }
};

#endif

inline F4 operator+(F4 a, float b) { return a + F4(b); }
inline F4 operator-(F4 a, float b) { return a - F4(b); }
inline F4 operator*(F4 a, float b) { return a * F4(b); }
inline F4 operator-(float a, F4 b) { return F4(a) - b; }
inline F4 operator*(float a, F4 b) { return F4(a) * b; }

// Three lanes of vectors, one vector per lane, kept as x, y, z rows.
struct V4 {
  F4 x, y, z;
};

inline V4 operator+(const V4& a, const V4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V4 operator-(const V4& a, const V4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline F4 Dot(const V4& a, const V4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V4 Cross(const V4& a, const V4& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace kestrel
