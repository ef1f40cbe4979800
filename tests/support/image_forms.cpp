/*
 * Generates small PNG, BMP, TGA and GIF files from formulas and, in the same pass, records the
 * pixels a correct decoder should return. Each writer derives its samples from Sample or Sample16,
 * stores them in the file's own layout and puts their 8-bit RGBA meaning into want, so a file and
 * its expectation cannot drift apart. The tables at the end list the variants that the PNG, BMP
 * and TGA writers are meant to be run with. The writers keep no state between calls, and a given
 * form yields the same pixels each time.
 */
#include "image_forms.h"

#include <zlib.h>

#include <algorithm>
#include <string>

namespace kestrel::test {

namespace {

// A sample in [0, max] that differs between neighbours and channels.
int Sample(int x, int y, int c, int max) {
  // The unsigned factors keep the sum unsigned, so the remainder is never negative. Example: x =
  // 1, y = 0, c = 0, max = 15 gives 37 % 16 = 5.
  return static_cast<int>((x * 37u + y * 101u + c * 53u + x * y * 7u) % (static_cast<unsigned>(max) + 1));
}

// 16-bit samples spread over the whole range, with both ends.
int Sample16(int x, int y, int c) {
  // The first two pixels hold the extremes in every channel, so the rounding from 16 to 8 bits is
  // exercised at both 0 and 65535.
  if (x == 0 && y == 0) return 0;
  if (x == 1 && y == 0) return 65535;
  return static_cast<int>((x * 7919u + y * 104729u + c * 31337u) & 0xFFFF);
}


// PNG stores numbers high byte first, while BMP, TGA and GIF store them low byte first, hence the
// two pairs of helpers.
void Put16Be(Bytes& v, unsigned x) { v.push_back(std::uint8_t(x >> 8)), v.push_back(std::uint8_t(x)); }
void Put32Be(Bytes& v, std::uint32_t x) { Put16Be(v, x >> 16), Put16Be(v, x & 0xFFFF); }
void Put16Le(Bytes& v, unsigned x) { v.push_back(std::uint8_t(x)), v.push_back(std::uint8_t(x >> 8)); }
void Put32Le(Bytes& v, std::uint32_t x) { Put16Le(v, x & 0xFFFF), Put16Le(v, x >> 16); }

}  // namespace

// 5-bit 16 -> 10000 100|00 -> 132.
int Replicate(int v, int n) {
  // Copies of v are laid down from the top bit, n bits apart, until the byte is full; the last
  // copy may be cut off by a right shift. For n = 5 the shifts are 3 and -2. With n = 0 the shift
  // would never change and the loop would not end, so n must be at least 1.
  int out = 0;
  for (int shift = 8 - n; shift > -n; shift -= n) out |= shift >= 0 ? v << shift : v >> -shift;
  return out & 255;
}

// --- PNG ---------------------------------------------------------------------

void PngChunk(Bytes& out, const char* type, const Bytes& data) {
  // The length counts the data alone, not the type or the CRC, so IEND with no data has length 0.
  Put32Be(out, static_cast<std::uint32_t>(data.size()));
  // Marks where the type begins, because the CRC covers type and data but not the length before
  // them.
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Put32Be(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}


namespace {

// Packs one row of samples (channels per pixel, each `depth` bits) MSB first.
void PackRow(Bytes& out, const std::vector<int>& s, int depth) {
  // 16-bit samples are whole bytes already and go out high byte first, with no bit packing.
  if (depth == 16) {
    for (int v : s) Put16Be(out, static_cast<unsigned>(v));
    return;
  }
  // The depths 1, 2, 4 and 8 all divide 8, so the bit count lands exactly on 8 and no sample
  // straddles two bytes.
  int acc = 0, bits = 0;
  for (int v : s) {
    acc = acc << depth | v, bits += depth;
    if (bits == 8) out.push_back(std::uint8_t(acc)), acc = 0, bits = 0;
  }
  // A partly filled last byte keeps its samples at the high end. Nine 1-bit samples give one full
  // byte and a second with the ninth sample in its top bit.
  if (bits) out.push_back(std::uint8_t(acc << (8 - bits)));
}

}  // namespace

// Samples are made first at the file's own depth, then used twice: converted to 8 bits for want
// and packed unchanged into the image data. For a palette image the samples are indices. The trns
// flag is meant for types 0, 2 and 3, since PNG does not allow a tRNS chunk in the types with an
// alpha channel.
Bytes WritePngForm(const PngForm& f, FormPixels& want) {
  const int channels = f.type == 0 || f.type == 3 ? 1 : f.type == 2 ? 3 : f.type == 4 ? 2 : 4;
  const int max = (1 << f.depth) - 1;
  // An 8-bit palette gets 200 entries rather than 256, so PLTE is shorter than the depth would
  // permit; the indices are drawn from 0 to entries - 1 and stay inside it.
  const int entries = f.type == 3 ? std::min(1 << f.depth, 200) : 0;
  std::vector<std::vector<int>> px(kFormWidth * kFormHeight);
  for (int y = 0; y < kFormHeight; ++y)
    for (int x = 0; x < kFormWidth; ++x)
      for (int c = 0; c < channels; ++c)
        px[y * kFormWidth + x].push_back(f.type == 3 ? Sample(x, y, c, entries - 1)
                                 : f.depth == 16 ? Sample16(x, y, c) : Sample(x, y, c, max));
  const auto palette = [](int i, int c) { return (i * (c == 0 ? 67 : c == 1 ? 29 : 151) + 13 * c + 5) & 255; };
  // With 16 entries the tRNS chunk holds 9 alphas, and indices 9 to 15 must come out as 255.
  const int trns_entries = entries / 2 + 1;  // shorter than the palette: the rest are opaque
  const auto palette_alpha = [&](int i) { return f.trns && i < trns_entries ? (i * 97 + 5) & 255 : 255; };
  // Taken from the pixel at column 2, row 3, so at least one pixel is sure to match and become
  // transparent.
  const std::vector<int> key = px[3 * kFormWidth + 2];  // the colour-key for grey and RGB tRNS
  // 16 bits to 8: the nearest value, v * 255 / 65535 rounded.
  const auto to8 = [&](int v) { return f.depth == 16 ? (v * 255 + 32767) / 65535 : v * 255 / max; };

  // Bit 2 of the type marks the two forms with an alpha channel, 4 and 6.
  want.alpha = (f.type & 4) || f.trns;
  for (int y = 0; y < kFormHeight; ++y)
    for (int x = 0; x < kFormWidth; ++x) {
      const std::vector<int>& s = px[y * kFormWidth + x];
      // The key is compared at full depth across all channels, before the reduction to 8 bits. Two
      // 16-bit colours that round to the same 8-bit colour are therefore still told apart, and a
      // matching pixel keeps its colour with alpha 0.
      const int key_alpha = f.trns && s == key ? 0 : 255;
      switch (f.type) {
        case 0: want.Set(x, y, to8(s[0]), to8(s[0]), to8(s[0]), key_alpha); break;
        case 2: want.Set(x, y, to8(s[0]), to8(s[1]), to8(s[2]), key_alpha); break;
        case 3: want.Set(x, y, palette(s[0], 0), palette(s[0], 1), palette(s[0], 2), palette_alpha(s[0])); break;
        case 4: want.Set(x, y, to8(s[0]), to8(s[0]), to8(s[0]), to8(s[1])); break;
        default: want.Set(x, y, to8(s[0]), to8(s[1]), to8(s[2]), to8(s[3])); break;
      }
    }

  // Image data: filter byte 0 and the packed row, per pass when interlaced
  // (Adam7: origin and step of each of the seven passes).
  static constexpr int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  Bytes raw;
  // Interlaced data is seven reduced images one after the other. Each takes the pixels from its
  // origin at its steps: the second pass starts at column 4 with a step of 8, so in a 9-pixel row
  // it holds just column 4.
  for (int pass = 0; pass < (f.interlace ? 7 : 1); ++pass) {
    const int* p = f.interlace ? kPasses[pass] : nullptr;
    const int x0 = p ? p[0] : 0, y0 = p ? p[1] : 0, dx = p ? p[2] : 1, dy = p ? p[3] : 1;
    for (int y = y0; y < kFormHeight; y += dy) {
      std::vector<int> row;
      for (int x = x0; x < kFormWidth; x += dx) row.insert(row.end(), px[y * kFormWidth + x].begin(), px[y * kFormWidth + x].end());
      // A pass without columns must not leave a filter byte behind. At 9 by 7 each pass has
      // pixels, as the origins go no further than 4.
      if (row.empty()) continue;
      raw.push_back(0);
      // Each row is packed on its own, so it starts on a fresh byte in every pass.
      PackRow(raw, row, f.depth);
    }
  }
  // compressBound gives the largest size the result can have; compress then replaces it with the
  // real size, and the buffer is cut to that.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(packed_size);
  if (compress(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size())) != Z_OK) return {};
  packed.resize(packed_size);

  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  Put32Be(ihdr, kFormWidth), Put32Be(ihdr, kFormHeight);
  // After depth and colour type come compression method 0, filter method 0 and the interlace flag,
  // 1 for Adam7.
  ihdr.insert(ihdr.end(), {std::uint8_t(f.depth), std::uint8_t(f.type), 0, 0, std::uint8_t(f.interlace)});
  PngChunk(out, "IHDR", ihdr);
  const std::string text = "Comment\0made by the form table";
  PngChunk(out, "tEXt", Bytes(text.begin(), text.end()));
  // The value is 45455, a gamma of 1/2.2 times 100000. The pixels in want are not adjusted for it,
  // so a decoder that applied gamma would fail the comparison.
  PngChunk(out, "gAMA", {0, 0, 0xB1, 0x8F});
  // PLTE has to come before tRNS, and both before the first IDAT.
  if (f.type == 3) {
    Bytes plte;
    for (int i = 0; i < entries; ++i)
      for (int c = 0; c < 3; ++c) plte.push_back(std::uint8_t(palette(i, c)));
    PngChunk(out, "PLTE", plte);
  }
  // A palette image stores one alpha byte per entry; grey and RGB store the key as one 16-bit
  // number per channel, whatever the depth.
  if (f.trns) {
    Bytes trns;
    if (f.type == 3)
      for (int i = 0; i < trns_entries; ++i) trns.push_back(std::uint8_t(palette_alpha(i)));
    else
      for (int v : key) Put16Be(trns, static_cast<unsigned>(v));
    PngChunk(out, "tRNS", trns);
  }
  // Two IDAT chunks: the stream may be split anywhere.
  const std::size_t half = packed.size() / 2;
  // The cut falls in the middle of one zlib stream, so a decoder has to join the chunks before
  // inflating or carry its state across them.
  PngChunk(out, "IDAT", Bytes(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(half)));
  PngChunk(out, "IDAT", Bytes(packed.begin() + static_cast<std::ptrdiff_t>(half), packed.end()));
  PngChunk(out, "IEND", {});
  return out;
}



// --- BMP ---------------------------------------------------------------------


namespace {

// A mask is taken to be one unbroken run of bits: 0x07E0 has 6 bits and a shift of 5.
int MaskBits(std::uint32_t m) { return __builtin_popcount(m); }
// Counting trailing zeros is undefined for 0, so an empty mask is answered separately.
int MaskShift(std::uint32_t m) { return m ? __builtin_ctz(m) : 0; }

// Run-length rows, bottom first: runs where two or more pixels repeat,
// absolute runs of three or more literals, end of line, end of bitmap.
Bytes RleRows(const std::vector<std::vector<int>>& rows, bool four) {
  Bytes out;
  for (const std::vector<int>& row : rows) {
    std::size_t i = 0;
    while (i < row.size()) {
      std::size_t run = 1;
      while (i + run < row.size() && row[i + run] == row[i] && run < 255) ++run;
      if (run >= 2) {
        out.push_back(std::uint8_t(run));
        // An RLE4 run alternates between the high and low half of its byte, so both halves hold
        // the same index to give a plain run.
        out.push_back(std::uint8_t(four ? row[i] << 4 | row[i] : row[i]));
        i += run;
        continue;
      }
      // Literals stop just before a pair of equal pixels, which the next turn can write as a run.
      // For 1 2 3 3 the literal part is 1 2.
      std::size_t lit = 1;  // up to the next repeat
      while (i + lit < row.size() && !(i + lit + 1 < row.size() && row[i + lit] == row[i + lit + 1])) ++lit;
      // After a zero byte, 0, 1 and 2 mean end of line, end of bitmap and a position jump, so an
      // absolute run needs at least three pixels. Shorter stretches become runs of length one.
      if (lit < 3) {
        for (std::size_t k = 0; k < lit; ++k)
          out.push_back(1), out.push_back(std::uint8_t(four ? row[i + k] << 4 : row[i + k]));
      } else {
        out.push_back(0), out.push_back(std::uint8_t(lit));
        Bytes data;
        for (std::size_t k = 0; k < lit; ++k) {
          if (!four) data.push_back(std::uint8_t(row[i + k]));
          else if (k % 2 == 0) data.push_back(std::uint8_t(row[i + k] << 4));
          else data.back() |= std::uint8_t(row[i + k]);
        }
        if (data.size() % 2) data.push_back(0);  // absolute runs end on a 16-bit boundary
        out.insert(out.end(), data.begin(), data.end());
      }
      i += lit;
    }
    out.push_back(0), out.push_back(0);
  }
  out.push_back(0), out.push_back(1);
  return out;
}

}  // namespace

// Rows are produced in file order while want is filled by picture position, so top-down and
// bottom-up forms expect the same layout in want. Uncompressed rows go straight into pixels; for
// the run-length forms the indices are kept as well and encoded afterwards. The header comes last
// because it needs the final pixel size.
Bytes WriteBmpForm(const BmpForm& f, FormPixels& want) {
  const bool indexed = f.bits <= 8;
  const int entries = indexed ? 1 << f.bits : 0;
  // The 12-byte OS/2 header is followed by three-byte palette entries; the later headers use four,
  // the last byte being 0.
  const int entry_size = f.header == 12 ? 3 : 4;
  const auto palette = [](int i, int c) { return (i * (c == 0 ? 71 : c == 1 ? 23 : 139) + 40 * c + 9) & 255; };
  // Where pixels repeat, so the run-length forms have runs to encode.
  const auto index_at = [&](int x, int y) { return Sample(x / 2, y, 0, entries - 1); };
  // An alpha mask counts only when the header is large enough to hold it; otherwise the expected
  // alpha stays 255.
  const bool has_alpha = f.a != 0 && f.header >= 108;

  std::vector<std::vector<int>> index_rows;  // file order, for RLE
  Bytes pixels;
  for (int fy = 0; fy < kFormHeight; ++fy) {
    // In a bottom-up file the first stored row is picture row 6, the last one.
    const int y = f.top_down ? fy : kFormHeight - 1 - fy;
    std::vector<int> indices;
    Bytes row;
    int acc = 0, nbits = 0;
    for (int x = 0; x < kFormWidth; ++x) {
      if (indexed) {
        const int i = index_at(x, y);
        indices.push_back(i);
        want.Set(x, y, palette(i, 0), palette(i, 1), palette(i, 2));
        acc = acc << f.bits | i, nbits += f.bits;
        if (nbits == 8) row.push_back(std::uint8_t(acc)), acc = 0, nbits = 0;
      } else if (f.bits == 24) {
        const int r = Sample(x, y, 0, 255), g = Sample(x, y, 1, 255), b = Sample(x, y, 2, 255);
        want.Set(x, y, r, g, b);
        row.insert(row.end(), {std::uint8_t(b), std::uint8_t(g), std::uint8_t(r)});
      } else {
        // Packed by masks: each channel an n-bit value at its mask's place.
        std::uint32_t v = 0;
        int out[4] = {0, 0, 0, 255};
        const std::uint32_t masks[4] = {f.r, f.g, f.b, f.a};
        for (int c = 0; c < 4; ++c) {
          // Skipping an empty mask leaves that channel at its preset value and keeps a zero width
          // away from Replicate.
          if (!masks[c]) continue;
          const int n = MaskBits(masks[c]);
          const int s = Sample(x, y, c, (1 << n) - 1);
          v |= static_cast<std::uint32_t>(s) << MaskShift(masks[c]);
          if (c < 3 || has_alpha) out[c] = Replicate(s, n);
        }
        // Bits outside every mask carry junk the decoder must not read.
        const std::uint32_t all = f.r | f.g | f.b | (has_alpha ? f.a : 0);
        // Odd columns get ones in the unused bits. With the 555 masks that is 0x8000, so both
        // values of the spare bit occur within a row.
        v |= ~all & (f.bits == 16 ? 0xFFFFu : 0xFFFFFFFFu) & (x & 1 ? 0xFFFFFFFFu : 0);
        if (f.bits == 32 && f.compression == 0) v &= 0x00FFFFFFu;  // the fourth byte of BI_RGB is 0
        want.Set(x, y, out[0], out[1], out[2], out[3]);
        if (f.bits == 16) Put16Le(row, v);
        else Put32Le(row, v);
      }
    }
    // Nine 4-bit pixels end in half a byte; the last index moves to the high half. The zeros added
    // next bring the row to a multiple of four bytes.
    if (nbits) row.push_back(std::uint8_t(acc << (8 - nbits)));
    while (row.size() % 4) row.push_back(0);
    index_rows.push_back(indices);
    pixels.insert(pixels.end(), row.begin(), row.end());
  }
  want.alpha = has_alpha;
  // The encoded data replaces the plain rows and drops their four-byte padding, since end-of-line
  // codes separate the rows.
  if (f.compression == 1 || f.compression == 2) pixels = RleRows(index_rows, f.compression == 2);

  // Masks follow a 40-byte header for BITFIELDS; V4 and V5 hold them inside.
  const int extra_masks = f.header == 40 && f.compression == 3 ? 12 : 0;
  // The pixels start after file header, info header, separate masks and palette: 14 + 40 + 256 * 4
  // = 1078 for 8 bits, 14 + 40 + 12 = 66 for 565 with bitfields.
  const std::uint32_t offset = 14 + static_cast<std::uint32_t>(f.header + extra_masks + entries * entry_size);
  Bytes out = {'B', 'M'};
  Put32Le(out, offset + static_cast<std::uint32_t>(pixels.size()));
  Put32Le(out, 0);
  Put32Le(out, offset);
  Put32Le(out, static_cast<std::uint32_t>(f.header));
  // This header has 16-bit sizes and no compression field, so it can describe neither a top-down
  // nor a run-length image.
  if (f.header == 12) {
    Put16Le(out, kFormWidth), Put16Le(out, kFormHeight), Put16Le(out, 1), Put16Le(out, static_cast<unsigned>(f.bits));
  } else {
    Put32Le(out, kFormWidth);
    // A negative height, stored in two's complement, is what tells the reader that the rows run
    // top-down.
    Put32Le(out, static_cast<std::uint32_t>(f.top_down ? -kFormHeight : kFormHeight));
    Put16Le(out, 1), Put16Le(out, static_cast<unsigned>(f.bits));
    Put32Le(out, static_cast<std::uint32_t>(f.compression));
    Put32Le(out, static_cast<std::uint32_t>(pixels.size()));
    Put32Le(out, 2835), Put32Le(out, 2835);
    Put32Le(out, static_cast<std::uint32_t>(entries)), Put32Le(out, 0);
    if (f.header >= 108) {
      Put32Le(out, f.r), Put32Le(out, f.g), Put32Le(out, f.b), Put32Le(out, f.a);
      Put32Le(out, 0x73524742);  // 'sRGB'
      out.resize(out.size() + 36 + 12, 0);  // endpoints, gamma
      // These four words extend the 108-byte header to 124: rendering intent, profile offset,
      // profile size and a reserved word.
      if (f.header == 124) Put32Le(out, 4), Put32Le(out, 0), Put32Le(out, 0), Put32Le(out, 0);
    } else if (f.compression == 3) {
      Put32Le(out, f.r), Put32Le(out, f.g), Put32Le(out, f.b);
    }
  }
  for (int i = 0; i < entries; ++i) {
    out.insert(out.end(), {std::uint8_t(palette(i, 2)), std::uint8_t(palette(i, 1)), std::uint8_t(palette(i, 0))});
    if (entry_size == 4) out.push_back(0);
  }
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}


// --- TGA ---------------------------------------------------------------------


Bytes WriteTgaForm(const TgaForm& f, FormPixels& want) {
  // The low three bits give the kind of image, and bit 3 asks for run-length packets: type 10 is
  // true colour, kind 2, compressed.
  const int kind = f.type & 7;
  const int entries = kind == 1 ? 40 : 0;
  const auto palette = [](int i, int c) { return (i * (c == 0 ? 59 : c == 1 ? 83 : c == 2 ? 19 : 47) + 31 * c + 3) & 255; };
  // A 5-bit channel to 8 bits: v * 255 / 31, rounded down.
  const auto five = [](int v) { return v * 255 / 31; };
  // Pixels repeat in threes along a row, so the run-length forms have runs
  // (and runs that cross from one row into the next).
  const auto sample = [](int x, int y, int c, int max) { return Sample(x / 3, y, c, max); };

  // Each pixel as the bytes the file holds, and what it must decode to.
  const auto pixel_bytes = [&](int x, int y) {
    Bytes b;
    if (kind == 1) {
      const int i = sample(x, y, 0, entries - 1);
      b.push_back(std::uint8_t(i));
      if (f.map_bits == 16) {
        // The palette is cut to 5 bits here exactly as when the map is written below; the two must
        // stay in step. Entry 1 has red 62, stored as 7 and expected back as 57. This widening
        // differs from Replicate: 16 becomes 131 here but 132 there.
        const int r = palette(i, 0) >> 3, g = palette(i, 1) >> 3, bl = palette(i, 2) >> 3;
        want.Set(x, y, five(r), five(g), five(bl));
      } else {
        want.Set(x, y, palette(i, 0), palette(i, 1), palette(i, 2), f.map_bits == 32 ? palette(i, 3) : 255);
      }
    } else if (kind == 3) {
      const int v = sample(x, y, 0, 255);
      b.push_back(std::uint8_t(v));
      want.Set(x, y, v, v, v);
    } else if (f.bits == 16) {
      const int r = sample(x, y, 0, 31), g = sample(x, y, 1, 31), bl = sample(x, y, 2, 31);
      // The top bit is the attribute bit, set on odd columns: it is not alpha.
      Put16Le(b, static_cast<unsigned>((x & 1) << 15 | r << 10 | g << 5 | bl));
      want.Set(x, y, five(r), five(g), five(bl));
    } else {
      const int r = sample(x, y, 0, 255), g = sample(x, y, 1, 255), bl = sample(x, y, 2, 255);
      const int a = f.bits == 32 ? sample(x, y, 3, 255) : 255;
      b.insert(b.end(), {std::uint8_t(bl), std::uint8_t(g), std::uint8_t(r)});
      if (f.bits == 32) b.push_back(std::uint8_t(a));
      want.Set(x, y, r, g, bl, a);
    }
    return b;
  };
  // The loop walks stored positions and translates them to picture positions: in a right-to-left
  // file the first pixel of a row is column 8.
  std::vector<Bytes> stream;  // file order
  for (int fy = 0; fy < kFormHeight; ++fy)
    for (int fx = 0; fx < kFormWidth; ++fx)
      stream.push_back(pixel_bytes(f.right_to_left ? kFormWidth - 1 - fx : fx, f.top ? fy : kFormHeight - 1 - fy));
  want.alpha = f.bits == 32 || (kind == 1 && f.map_bits == 32);

  Bytes data;
  if (f.type & 8) {
    // Run packets where a pixel repeats, raw packets otherwise, 128 at most.
    for (std::size_t i = 0; i < stream.size();) {
      // The search runs over the whole stream and not row by row, so equal pixels at a row's end
      // and the next row's start share one packet.
      std::size_t run = 1;
      while (i + run < stream.size() && stream[i + run] == stream[i] && run < 128) ++run;
      if (run >= 2) {
        // The low seven bits hold the count less one, which is why 128 is the limit. A run of 3 is
        // written as 0x82 and a single pixel value.
        data.push_back(std::uint8_t(0x80 | (run - 1)));
        data.insert(data.end(), stream[i].begin(), stream[i].end());
        i += run;
        continue;
      }
      std::size_t lit = 1;
      while (i + lit < stream.size() && lit < 128 && stream[i + lit] != stream[i + lit - 1] &&
             !(i + lit + 1 < stream.size() && stream[i + lit] == stream[i + lit + 1]))
        ++lit;
      // With the top bit clear the byte announces a raw packet, again as count less one: 4 stands
      // for five pixels.
      data.push_back(std::uint8_t(lit - 1));
      for (std::size_t k = 0; k < lit; ++k) data.insert(data.end(), stream[i + k].begin(), stream[i + k].end());
      i += lit;
    }
  } else {
    for (const Bytes& b : stream) data.insert(data.end(), b.begin(), b.end());
  }

  const std::string id = "form table";
  Bytes out = {std::uint8_t(id.size()), std::uint8_t(kind == 1), std::uint8_t(f.type)};
  // The colour map fields are first index, number of entries and bits per entry; the last two are
  // 0 when there is no map.
  Put16Le(out, 0), Put16Le(out, static_cast<unsigned>(entries)), out.push_back(std::uint8_t(kind == 1 ? f.map_bits : 0));
  Put16Le(out, 0), Put16Le(out, 0), Put16Le(out, kFormWidth), Put16Le(out, kFormHeight);
  out.push_back(std::uint8_t(f.bits));
  // Bit 5 says the rows start at the top, bit 4 that columns start at the right, and the low four
  // bits count the alpha bits per pixel. That count stays 0 for 16-bit pixels, in line with their
  // top bit not being alpha.
  out.push_back(std::uint8_t((f.top ? 0x20 : 0) | (f.right_to_left ? 0x10 : 0) | (f.bits == 32 ? 8 : 0)));
  out.insert(out.end(), id.begin(), id.end());
  // The map belongs between the id text and the pixel data, with the same byte order as the
  // pixels: blue, green, red and then alpha.
  for (int i = 0; i < entries; ++i) {
    if (f.map_bits == 16) {
      Put16Le(out, static_cast<unsigned>((palette(i, 0) >> 3) << 10 | (palette(i, 1) >> 3) << 5 | palette(i, 2) >> 3));
    } else {
      out.insert(out.end(), {std::uint8_t(palette(i, 2)), std::uint8_t(palette(i, 1)), std::uint8_t(palette(i, 0))});
      if (f.map_bits == 32) out.push_back(std::uint8_t(palette(i, 3)));
    }
  }
  out.insert(out.end(), data.begin(), data.end());
  if (f.footer) {
    out.resize(out.size() + 8, 0);  // no extension or developer area
    const char sig[] = "TRUEVISION-XFILE.";
    // sizeof includes the closing zero, which is part of the signature: 8 + 18 bytes make the
    // 26-byte footer.
    out.insert(out.end(), sig, sig + sizeof sig);
  }
  return out;
}




// --- GIF ---------------------------------------------------------------------

// A 16-colour GIF with colour 5 transparent. The LZW data is literal codes
// only: 5-bit codes, with a clear code every 12 so the table never grows to
// the point where the code size changes.
Bytes WriteGifForm(FormPixels& want) {
  const auto palette = [](int i, int c) { return (i * (c == 0 ? 17 : c == 1 ? 91 : 37) + 60 * c) & 255; };
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  Put16Le(out, kFormWidth), Put16Le(out, kFormHeight);
  // 0xF3 has the top bit set for a global table, and its low three bits, 3, give the size as 2 to
  // the power 3 + 1, or 16.
  out.insert(out.end(), {0xF3, 0, 0});  // global table of 16, background 0
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) out.push_back(std::uint8_t(palette(i, c)));
  out.insert(out.end(), {0x21, 0xF9, 4, 0x01, 0, 0, 5, 0});  // transparent index 5
  out.push_back(0x2C);
  Put16Le(out, 0), Put16Le(out, 0), Put16Le(out, kFormWidth), Put16Le(out, kFormHeight);
  out.push_back(0);  // no local table, not interlaced
  // With a code size of 4, codes 0 to 15 are colours, 16 is clear, 17 is end and new table entries
  // start at 18, so codes begin at 5 bits.
  out.push_back(4);  // minimum code size
  std::vector<int> codes;
  for (int y = 0; y < kFormHeight; ++y)
    for (int x = 0; x < kFormWidth; ++x) {
      const int i = Sample(x, y, 0, 15);
      // A group is one clear code and 12 literals, 13 codes in all, and size 0 puts a clear code
      // first. The first literal after a clear adds no entry, so 12 literals fill 18 to 28, short
      // of the 32 that would need 6-bit codes.
      if (codes.size() % 13 == 0) codes.push_back(16);
      codes.push_back(i);
      // The transparent pixel still expects its palette colour: index 5 is 85, 3, 49 with alpha 0.
      want.Set(x, y, palette(i, 0), palette(i, 1), palette(i, 2), i == 5 ? 0 : 255);
    }
  codes.push_back(17);
  Bytes lzw;
  std::uint32_t acc = 0;
  int bits = 0;
  for (int c : codes) {
    // Codes fill each byte from the low end. The first two, 16 and 0, give 0x10 and leave two bits
    // for the next byte.
    acc |= static_cast<std::uint32_t>(c) << bits, bits += 5;
    while (bits >= 8) lzw.push_back(std::uint8_t(acc)), acc >>= 8, bits -= 8;
  }
  if (bits) lzw.push_back(std::uint8_t(acc));
  // GIF data travels in blocks of at most 255 bytes, each led by its length. The 63 pixels, 6
  // clear codes and end code make 350 bits, or 44 bytes, so one block is enough.
  for (std::size_t i = 0; i < lzw.size(); i += 255) {
    const std::size_t n = std::min<std::size_t>(255, lzw.size() - i);
    out.push_back(std::uint8_t(n));
    out.insert(out.end(), lzw.begin() + static_cast<std::ptrdiff_t>(i), lzw.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  // A block of length 0 ends the image data, and 0x3B ends the file.
  out.push_back(0);
  out.push_back(0x3B);
  want.alpha = true;
  return out;
}

// The table is static, so the returned span stays valid after the call; the same holds for the BMP
// and TGA tables.
std::span<const PngForm> PngForms() {
  static const PngForm forms[] = {
      {0, 1, false, false}, {0, 2, false, false}, {0, 4, false, false}, {0, 8, false, false},
      {0, 16, false, false}, {0, 2, true, false}, {0, 8, true, false}, {0, 16, true, false},
      {2, 8, false, false}, {2, 16, false, false}, {2, 8, true, false}, {2, 16, true, false},
      {3, 1, false, false}, {3, 2, false, false}, {3, 4, false, false}, {3, 8, false, false},
      {3, 4, true, false}, {3, 8, true, false},
      {4, 8, false, false}, {4, 16, false, false}, {6, 8, false, false}, {6, 16, false, false},
      {0, 1, false, true}, {3, 4, true, true}, {2, 16, true, true}, {6, 8, false, true},
  };
  return forms;
}

std::span<const BmpForm> BmpForms() {
  // These masks place blue in the lowest byte. The rgba_order form swaps red and blue, so a
  // decoder that assumes the usual order instead of reading the masks shows wrong colours.
  constexpr std::uint32_t R8 = 0xFF0000, G8 = 0xFF00, B8 = 0xFF, A8 = 0xFF000000u;
  static const BmpForm forms[] = {
      {"1bit", 40, 1, 0, 0, 0, 0, 0, false},
      {"4bit", 40, 4, 0, 0, 0, 0, 0, false},
      {"8bit", 40, 8, 0, 0, 0, 0, 0, false},
      {"8bit_top_down", 40, 8, 0, 0, 0, 0, 0, true},
      {"16bit_555", 40, 16, 0, 0x7C00, 0x03E0, 0x001F, 0, false},
      {"16bit_565_bitfields", 40, 16, 3, 0xF800, 0x07E0, 0x001F, 0, false},
      {"16bit_4444_v4", 108, 16, 3, 0x0F00, 0x00F0, 0x000F, 0xF000, false},
      {"24bit", 40, 24, 0, 0, 0, 0, 0, false},
      {"24bit_top_down", 40, 24, 0, 0, 0, 0, 0, true},
      {"32bit", 40, 32, 0, R8, G8, B8, 0, false},
      {"32bit_bitfields", 40, 32, 3, R8, G8, B8, 0, false},
      {"32bit_bitfields_v4_alpha", 108, 32, 3, R8, G8, B8, A8, false},
      {"32bit_rgba_order_v5", 124, 32, 3, 0xFF, 0xFF00, 0xFF0000, A8, true},
      {"os2_8bit", 12, 8, 0, 0, 0, 0, 0, false},
      {"os2_24bit", 12, 24, 0, 0, 0, 0, 0, false},
      {"rle8", 40, 8, 1, 0, 0, 0, 0, false},
      {"rle4", 40, 4, 2, 0, 0, 0, 0, false},
  };
  return forms;
}

// Types 9, 10 and 11 are 1, 2 and 3 with the run-length bit added. The map_bits value is 0 in the
// forms without a colour map.
std::span<const TgaForm> TgaForms() {
  static const TgaForm forms[] = {
      {"map24", 1, 8, 24, false, false, false},
      {"map32", 1, 8, 32, true, false, true},
      {"map16", 1, 8, 16, false, false, false},
      {"true16", 2, 16, 0, false, false, false},
      {"true24", 2, 24, 0, false, false, true},
      {"true24_top", 2, 24, 0, true, false, false},
      {"true24_right_to_left", 2, 24, 0, false, true, false},
      {"true32", 2, 32, 0, false, false, false},
      {"true32_top_right_to_left", 2, 32, 0, true, true, true},
      {"grey8", 3, 8, 0, false, false, false},
      {"grey8_top", 3, 8, 0, true, false, false},
      {"rle_map24", 9, 8, 24, false, false, false},
      {"rle_true16", 10, 16, 0, true, false, false},
      {"rle_true24", 10, 24, 0, false, false, true},
      {"rle_true32", 10, 32, 0, true, false, false},
      {"rle_grey8", 11, 8, 0, false, false, false},
  };
  return forms;
}

}  // namespace kestrel::test
