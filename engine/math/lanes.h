// Which SIMD the hot paths are built with: the four-float lanes, quaternion
// to matrix, bone posing and skinning. One build setting chooses it, the
// CMake cache variable KESTREL_LANES, which reaches the code as at most one
// of two definitions on the library (public, as inline headers branch on
// it too):
//   auto    neither defined: SSE2 wherever the compiler targets it, and
//           skinning takes AVX at run time on processors that have it.
//   sse2    KESTREL_SSE2_LANES: SSE2, never AVX.
//   scalar  KESTREL_SCALAR_LANES: the plain loops everywhere.
// Each path's comment says why its variants give the same floats, so a
// variant is a choice of speed only. The tests build and run all three.
//
// Code includes this header and tests KESTREL_LANES_SSE2 and
// KESTREL_LANES_AVX (0 or 1) rather than __SSE2__ itself.
#pragma once

#if defined(KESTREL_SCALAR_LANES) && defined(KESTREL_SSE2_LANES)
#error "KESTREL_SCALAR_LANES and KESTREL_SSE2_LANES both defined: choose one lane variant"
#endif
#if defined(KESTREL_SSE2_LANES) && !defined(__SSE2__)
#error "KESTREL_SSE2_LANES asks for SSE2 on a target without it"
#endif

#if defined(__SSE2__) && !defined(KESTREL_SCALAR_LANES)
#define KESTREL_LANES_SSE2 1
#else
#define KESTREL_LANES_SSE2 0
#endif

// The AVX code is compiled with a per-function target attribute and chosen
// by a processor check, so it needs GCC or Clang on x86-64, not -mavx.
#if KESTREL_LANES_SSE2 && !defined(KESTREL_SSE2_LANES) && defined(__x86_64__) && defined(__GNUC__)
#define KESTREL_LANES_AVX 1
#else
#define KESTREL_LANES_AVX 0
#endif

namespace kestrel {

// The variant this file was compiled with: "scalar", "sse2", or "sse2+avx"
// (AVX taken where the processor has it).
inline constexpr const char* kLanes = KESTREL_LANES_AVX ? "sse2+avx" : KESTREL_LANES_SSE2 ? "sse2" : "scalar";

// kLanes as the library was compiled. Code built against the library sees the
// same unless it was compiled without the library's definitions, which would
// give its inline paths another variant than the library's.
const char* LibraryLanes();

}  // namespace kestrel
