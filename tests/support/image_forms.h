// Image files of every form the engine reads, written byte by byte from
// each format's rules (no encoder library involved), together with the
// pixels each must decode to: the independent side of the decoding tests and
// seeds for the image fuzz target.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kestrel::test {

using Bytes = std::vector<std::uint8_t>;

constexpr int kFormWidth = 9, kFormHeight = 7;  // odd, so every row needs padding somewhere

// What a decoded file must hold: rows top first, RGBA.
struct FormPixels {
  Bytes rgba = Bytes(kFormWidth * kFormHeight * 4);
  bool alpha = false;  // the form carries transparency
  std::uint8_t* At(int x, int y) { return &rgba[(y * kFormWidth + x) * 4]; }
  void Set(int x, int y, int r, int g, int b, int a = 255) {
    std::uint8_t* p = At(x, y);
    p[0] = static_cast<std::uint8_t>(r), p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(b), p[3] = static_cast<std::uint8_t>(a);
  }
};

struct PngForm {
  int type, depth;
  bool trns, interlace;
};

struct BmpForm {
  const char* name;
  int header;  // 12 (OS/2), 40, 108 (V4) or 124 (V5)
  int bits;
  int compression;  // 0 none, 1 RLE8, 2 RLE4, 3 BITFIELDS
  std::uint32_t r, g, b, a;  // masks for BITFIELDS (and 16-bit defaults)
  bool top_down;
};

struct TgaForm {
  const char* name;
  int type;      // 1 colour-mapped, 2 true colour, 3 grey; +8 run-length
  int bits;      // per pixel
  int map_bits;  // per colour-map entry
  bool top, right_to_left, footer;
};

// One PNG chunk: length, type, data and the CRC of type and data.
void PngChunk(Bytes& out, const char* type, const Bytes& data);
// The widening of an n-bit value to 8 bits by repeating its bit pattern.
int Replicate(int v, int n);

// Each writer returns the file and fills `want`; empty on an internal fault.
// PNG: tEXt and gAMA chunks before the data, which is split over two IDATs.
Bytes WritePngForm(const PngForm& f, FormPixels& want);
Bytes WriteBmpForm(const BmpForm& f, FormPixels& want);
Bytes WriteTgaForm(const TgaForm& f, FormPixels& want);
// A 16-colour GIF with colour 5 transparent.
Bytes WriteGifForm(FormPixels& want);

// The forms the decoding tests cover, by format.
std::span<const PngForm> PngForms();
std::span<const BmpForm> BmpForms();
std::span<const TgaForm> TgaForms();

}  // namespace kestrel::test
