// Every form of every image format the engine reads, written byte by byte
// by the form writers (support/image_forms.h), decoded through the pixmap
// door and compared pixel by pixel with what was written. Then the files
// built to be slow or big: ancillary PNG chunks claiming gigabytes and
// progressive JPEGs with hundreds of scans.
#include "platform/pixmap.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/image_forms.h"

namespace kestrel {
namespace {

using test::BmpForm;
using test::Bytes;
using test::FormPixels;
using test::kFormHeight;
using test::kFormWidth;
using test::PngChunk;
using test::PngForm;
using test::TgaForm;

void Put16Be(Bytes& v, unsigned x) { v.push_back(std::uint8_t(x >> 8)), v.push_back(std::uint8_t(x)); }
void Put32Be(Bytes& v, std::uint32_t x) { Put16Be(v, x >> 16), Put16Be(v, x & 0xFFFF); }

// Compares every pixel; colour is ignored where the wanted alpha is 0 (what a
// fully transparent pixel's colour reads as is not part of any format here).
::testing::AssertionResult Matches(const TPixmap& p, FormPixels& want) {
  if (p.Width() != kFormWidth || p.Height() != kFormHeight)
    return ::testing::AssertionFailure() << "size " << p.Width() << " x " << p.Height();
  if (p.BytesPerPixel() != 4) return ::testing::AssertionFailure() << "format " << p.Format();
  if (want.alpha && !p.HasAlpha()) return ::testing::AssertionFailure() << "alpha lost";
  for (int y = 0; y < kFormHeight; ++y)
    for (int x = 0; x < kFormWidth; ++x) {
      const std::uint8_t* got = p.Row(y) + x * 4;
      const std::uint8_t* w = want.At(x, y);
      for (int c = w[3] == 0 ? 3 : 0; c < 4; ++c)
        if (got[c] != w[c])
          return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") channel " << c
                                               << " is " << int(got[c]) << ", written " << int(w[c]);
    }
  return ::testing::AssertionSuccess();
}

TEST(ImageForms, EveryPngColourTypeAndDepth) {
  for (const PngForm& f : test::PngForms()) {
    const std::string name = "type" + std::to_string(f.type) + "_depth" + std::to_string(f.depth) +
                             (f.trns ? "_trns" : "") + (f.interlace ? "_interlaced" : "") + ".png";
    SCOPED_TRACE(name);
    FormPixels want;
    const Bytes file = test::WritePngForm(f, want);
    Ref<TPixmap> p = TPixmap::DecodePixmap(file, name);
    ASSERT_TRUE(p);
    EXPECT_TRUE(Matches(*p, want));
  }
}

// The rounding of 16-bit samples, on the values where truncating, rounding
// and taking the high byte part ways.
TEST(ImageForms, SixteenBitPngSamplesRoundToTheNearestByte) {
  const struct {
    int sample, byte;
  } rows[] = {{0, 0}, {128, 0}, {129, 1}, {257, 1}, {385, 1}, {386, 2}, {32767, 127}, {32896, 128},
              {65406, 254}, {65407, 255}, {65535, 255}};
  Bytes raw;
  for (const auto& r : rows) raw.push_back(0), Put16Be(raw, static_cast<unsigned>(r.sample));
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(packed_size);
  ASSERT_EQ(compress(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
  packed.resize(packed_size);
  Bytes file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  Put32Be(ihdr, 1), Put32Be(ihdr, static_cast<std::uint32_t>(std::size(rows)));
  ihdr.insert(ihdr.end(), {16, 0, 0, 0, 0});
  PngChunk(file, "IHDR", ihdr);
  PngChunk(file, "IDAT", packed);
  PngChunk(file, "IEND", {});
  Ref<TPixmap> p = TPixmap::DecodePixmap(file, "grey16.png");
  ASSERT_TRUE(p);
  for (int i = 0; i < static_cast<int>(std::size(rows)); ++i)
    EXPECT_EQ(p->Row(i)[0], rows[i].byte) << "sample " << rows[i].sample;
}

TEST(ImageForms, EveryCommonBmpForm) {
  for (const BmpForm& f : test::BmpForms()) {
    const std::string name = std::string(f.name) + ".bmp";
    SCOPED_TRACE(name);
    FormPixels want;
    const Bytes file = test::WriteBmpForm(f, want);
    try {
      Ref<TPixmap> p = TPixmap::DecodePixmap(file, name);
      ASSERT_TRUE(p);
      EXPECT_TRUE(Matches(*p, want));
    } catch (const std::runtime_error& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

TEST(ImageForms, EveryTgaForm) {
  for (const TgaForm& f : test::TgaForms()) {
    const std::string name = std::string(f.name) + ".tga";
    SCOPED_TRACE(name);
    FormPixels want;
    const Bytes file = test::WriteTgaForm(f, want);
    try {
      Ref<TPixmap> p = TPixmap::DecodePixmap(file, name);
      ASSERT_TRUE(p);
      EXPECT_TRUE(Matches(*p, want));
    } catch (const std::runtime_error& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// A TGA has no signature: every prefix of one is either refused or (when it
// is too short to be a TGA header) reported as no image; none decodes.
TEST(ImageForms, TgaPrefixesAreRefused) {
  const std::span<const TgaForm> forms = test::TgaForms();
  for (const TgaForm& f : {forms[0], forms[7], forms[12], forms[13]}) {
    SCOPED_TRACE(f.name);
    FormPixels want;
    Bytes file = test::WriteTgaForm(f, want);
    if (f.footer) file.resize(file.size() - 26);
    for (std::size_t n = 0; n < file.size(); ++n) {
      const Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
      EXPECT_THROW(TPixmap::DecodePixmap(part, "part.tga"), std::runtime_error) << n << " bytes";
    }
  }
}

TEST(ImageForms, GifFirstFrameAndCutGifs) {
  FormPixels want;
  const Bytes gif = test::WriteGifForm(want);
  Ref<TPixmap> p = TPixmap::DecodePixmap(gif, "palette.gif");
  ASSERT_TRUE(p);
  EXPECT_TRUE(Matches(*p, want));
  // Any cut before the end of the image data is refused; only the trailer
  // (the last byte) may be missing.
  for (std::size_t n = 0; n + 1 < gif.size(); ++n) {
    const Bytes part(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(TPixmap::DecodePixmap(part, "part.gif"), std::runtime_error) << n << " bytes";
  }
}

// --- Files made to be slow or big ----------------------------------------------

double SecondsToRefuse(const Bytes& file, const std::string& name, std::string* message) {
  const auto start = std::chrono::steady_clock::now();
  try {
    TPixmap::DecodePixmap(file, name);
    ADD_FAILURE() << name << " decoded";
  } catch (const std::runtime_error& e) {
    *message = e.what();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A 1 x 1 PNG, then an ancillary chunk whose length field claims nearly
// 2 GB, followed by a few bytes: 57 bytes in all.
TEST(ImageLimits, AncillaryChunkClaimingGigabytesIsRefusedAtOnce) {
  for (const char* type : {"tEXt", "zTXt", "iTXt", "pCAL", "sCAL", "sPLT", "iCCP", "eXIf"}) {
    SCOPED_TRACE(type);
    Bytes file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    Put32Be(ihdr, 1), Put32Be(ihdr, 1);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    PngChunk(file, "IHDR", ihdr);
    Put32Be(file, 0x7FFFFFF0u);
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), {'k', 'e', 'y', 0, 0, 'x', 'y', 'z', 'w', 1, 2, 3, 4, 5, 6, 7});
    std::string why;
    const std::string name = std::string("huge_") + type + ".png";
    EXPECT_LT(SecondsToRefuse(file, name, &why), 0.5);
    EXPECT_NE(why.find(name), std::string::npos) << why;
  }
}

// Ancillary chunks the engine does not use are stepped over, whatever they
// hold: a long text chunk, a damaged compressed one and many small ones.
TEST(ImageLimits, UnusedAncillaryChunksDoNotStopAGoodFile) {
  FormPixels want;
  const Bytes good = test::WritePngForm({2, 8, false, false}, want);
  const std::size_t after_ihdr = 8 + 25;
  Bytes extra;
  const std::string key = "Comment";
  Bytes text(key.begin(), key.end());
  text.push_back(0);
  text.resize(text.size() + 300000, 'x');
  PngChunk(extra, "tEXt", text);
  PngChunk(extra, "zTXt", {'k', 0, 0, 0xDE, 0xAD, 0xBE, 0xEF});  // not a zlib stream
  for (int i = 0; i < 2000; ++i) PngChunk(extra, "tEXt", {'k', 0, 'v'});
  Bytes file(good.begin(), good.begin() + after_ihdr);
  file.insert(file.end(), extra.begin(), extra.end());
  file.insert(file.end(), good.begin() + after_ihdr, good.end());
  Ref<TPixmap> p = TPixmap::DecodePixmap(file, "chatty.png");
  ASSERT_TRUE(p);
  EXPECT_TRUE(Matches(*p, want));
}

// A progressive JPEG of a side x side gradient written by libjpeg: one DC
// scan, then for each component (luma last) its 63 AC coefficients in
// `ac_scans_per_component` bands, one scan each.
Bytes ProgressiveJpeg(int ac_scans_per_component, int side = 32) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = static_cast<JDIMENSION>(side), c.image_height = static_cast<JDIMENSION>(side);
  c.input_components = 3, c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  std::vector<jpeg_scan_info> scans;
  scans.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
  const int step = 63 / ac_scans_per_component;
  for (int comp = 2; comp >= 0; --comp)
    for (int k = 1; k <= 63; k += step)
      scans.push_back({1, {comp, 0, 0, 0}, k, std::min(63, k + step - 1), 0, 0});
  c.scan_info = scans.data();
  c.num_scans = static_cast<int>(scans.size());
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(side) * 3);
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < side * 3; ++x) row[x] = static_cast<unsigned char>(x / 64 + c.next_scanline / 64);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(buf, buf + size);
  std::free(buf);
  return out;
}

TEST(ImageLimits, ProgressiveJpegScansAreBounded) {
  // 1 + 3 x 9 scans: well inside what encoders write.
  EXPECT_TRUE(TPixmap::DecodePixmap(ProgressiveJpeg(9), "ten_scans.jpg"));
  std::string why;
  SecondsToRefuse(ProgressiveJpeg(63), "many_scans.jpg", &why);
  EXPECT_NE(why.find("many_scans.jpg"), std::string::npos) << why;
  EXPECT_NE(why.find("progressive scans"), std::string::npos) << why;

  // Thousands of copies of the last scan (a band of luma coefficients, a few
  // bytes for this smooth image): a file of tens of kB that would make
  // libjpeg pass over the 16384 luma blocks 5000 times.
  Bytes jpg = ProgressiveJpeg(9, 1024);
  std::size_t sos = 0;
  for (std::size_t i = 0; i + 1 < jpg.size(); ++i)
    if (jpg[i] == 0xFF && jpg[i + 1] == 0xDA) sos = i;
  ASSERT_GT(sos, 0u);
  const Bytes scan(jpg.begin() + static_cast<std::ptrdiff_t>(sos), jpg.end() - 2);
  Bytes bomb(jpg.begin(), jpg.end() - 2);
  for (int i = 0; i < 5000; ++i) bomb.insert(bomb.end(), scan.begin(), scan.end());
  bomb.insert(bomb.end(), {0xFF, 0xD9});
  EXPECT_LT(SecondsToRefuse(bomb, "repeated_scans.jpg", &why), 0.5);
  EXPECT_NE(why.find("progressive scans"), std::string::npos) << why;
}

}  // namespace
}  // namespace kestrel
