// NextCodePoint: one step of UTF-8 decoding for the text overlay.
//
// Does: reads the code point at `*p` and moves `*p` past it. Anything that is
// not well-formed UTF-8 (a stray continuation byte, a truncated sequence, an
// overlong form, a surrogate, a value past U+10FFFF) reads as U+FFFD and
// skips only the bytes that could have started a valid sequence (the
// "maximal subpart" rule), so one bad byte never swallows the good text after
// it. Never reads at or past `end`. Allocates nothing.
#pragma once

namespace kestrel {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Requires *p < end.
inline char32_t NextCodePoint(const char** p, const char* end) {
  const auto* s = reinterpret_cast<const unsigned char*>(*p);
  const auto* e = reinterpret_cast<const unsigned char*>(end);
  const unsigned char b0 = s[0];
  if (b0 < 0x80) {
    *p += 1;
    return b0;
  }
  int extra = 0;
  char32_t cp = 0;
  // Bounds of the second byte, which rule out overlongs and surrogates early.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong below U+0800
    if (b0 == 0xED) hi = 0x9F;  // U+D800..U+DFFF are surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong below U+10000
    if (b0 == 0xF4) hi = 0x8F;  // past U+10FFFF
  } else {
    *p += 1;  // continuation byte without a lead, C0, C1 or F5..FF
    return kReplacementChar;
  }
  const unsigned char* q = s + 1;
  for (int i = 0; i < extra; ++i, ++q) {
    if (q >= e) {
      *p = reinterpret_cast<const char*>(q);
      return kReplacementChar;
    }
    const unsigned char lower = i == 0 ? lo : 0x80, upper = i == 0 ? hi : 0xBF;
    if (*q < lower || *q > upper) {
      *p = reinterpret_cast<const char*>(q);  // the bad byte starts the next read
      return kReplacementChar;
    }
    cp = (cp << 6) | (*q & 0x3F);
  }
  *p = reinterpret_cast<const char*>(q);
  return cp;
}

}  // namespace kestrel
