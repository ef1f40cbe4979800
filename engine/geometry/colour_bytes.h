// Vertex colours as bytes, where that loses nothing.
//
// Why: surfaces keep their colours as floats 0 to 1, and nearly every colour
// was given as a whole number 0 to 255 (VertexColor, the model formats), so
// it is k / 255. Such colours can reach the driver as four bytes a vertex
// instead of sixteen, and the driver widens byte k back to k / 255. It may
// widen by multiplying rather than dividing (k times 1 / 255, or k / 256
// times 256 / 255), and both land one float step off the quotient for 126 of
// the 256 values; on Mesa's software rasteriser, bytes of those values moved
// a pixel by a step. So only the 130 values the three ways agree on go as
// bytes, and one colour outside them keeps the whole array in floats.
//
// Cost: a multiply, a rounding and two table look-ups per component.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrel::colour_bytes {

// k / 255 as a float, and whether widening byte k gives exactly that.
struct Entry {
  float value;
  bool widens_exactly;
};
inline constexpr std::array<Entry, 256> kTable = [] {
  std::array<Entry, 256> t{};
  const float reciprocal = 1.0f / 255.0f;
  const float stretch = 256.0f / 255.0f;
  for (int k = 0; k < 256; ++k) {
    const float f = static_cast<float>(k);
    const float value = f / 255.0f;
    t[static_cast<std::size_t>(k)] = {value, f * reciprocal == value && f / 256.0f * stretch == value};
  }
  return t;
}();

// The byte for c when c is k / 255 for a k the driver widens exactly;
// false otherwise (NaN included).
inline bool ToByte(float c, std::uint8_t& out) {
  if (!(c >= 0.0f && c <= 1.0f)) return false;
  const int k = static_cast<int>(c * 255.0f + 0.5f);
  out = static_cast<std::uint8_t>(k);
  const Entry& e = kTable[static_cast<std::size_t>(k)];
  return e.widens_exactly && e.value == c;
}

// The four components of one colour; false when any is not exact, with
// `out` partly written.
inline bool ToBytes4(const float* c, std::uint8_t* out) {
  return ToByte(c[0], out[0]) & ToByte(c[1], out[1]) & ToByte(c[2], out[2]) & ToByte(c[3], out[3]);
}

}  // namespace kestrel::colour_bytes
