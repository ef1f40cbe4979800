// Pixmaps: decoding, format conversion, windows, resizing and masking, with
// no OpenGL context (uploads are covered by the texture tests).
#include "platform/pixmap.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/debug_log.h"
#include "support/image_files.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

using test::Image;
using test::TempDir;

// Red and green ramps, blue constant: every pixel differs from its neighbours,
// so a flipped, shifted or swapped image shows.
Image Ramp(int w, int h, int channels) {
  return test::MakeImage(w, h, channels, [](int x, int y, std::uint8_t* p) {
    p[0] = static_cast<std::uint8_t>(x * 50);
    p[1] = static_cast<std::uint8_t>(y * 100);
    p[2] = 7;
    p[3] = static_cast<std::uint8_t>(255 - x * 40 - y);
  });
}

// 8 x 8 blocks of flat colour, which a JPEG at quality 100 keeps within a
// couple of levels.
Image Blocks() {
  Image img(16, 16, 3);
  img.Fill(0, 0, 8, 8, 250, 10, 10);
  img.Fill(8, 0, 8, 8, 10, 250, 10);
  img.Fill(0, 8, 8, 8, 10, 10, 250);
  img.Fill(8, 8, 8, 8, 128, 128, 128);
  return img;
}

::testing::AssertionResult SameAsImage(TPixmap& p, const Image& img, int tolerance,
                                       bool alpha_from_image) {
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const std::uint8_t* got = p.Row(y) + x * 4;
      const std::uint8_t* want = img.At(x, y);
      const int want_a = alpha_from_image ? want[3] : 255;
      for (int c = 0; c < 4; ++c) {
        const int w = c < 3 ? want[c] : want_a;
        if (std::abs(got[c] - w) > tolerance)
          return ::testing::AssertionFailure()
                 << "pixel (" << x << ", " << y << ") channel " << c << " is " << int(got[c])
                 << ", expected " << w;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

struct DecodeCase {
  const char* name;
  std::vector<unsigned char> bytes;
  Image source;
  int format;
  int tolerance;
};

TEST(PixmapDecode, EachFormatGivesSizePitchFormatAndPixels) {
  const Image rgb = Ramp(5, 3, 3);
  const Image rgba = Ramp(5, 3, 4);
  Image grey = test::MakeImage(5, 3, 3, [](int x, int y, std::uint8_t* p) {
    p[0] = p[1] = p[2] = static_cast<std::uint8_t>(x * 40 + y * 9);
  });
  const DecodeCase cases[] = {
      {"png_rgb.png", test::EncodePng(rgb), rgb, PF_RGBX8888, 0},
      {"png_rgba.png", test::EncodePng(rgba), rgba, PF_RGBA8888, 0},
      {"png_grey.png", test::EncodePng(grey, true), grey, PF_RGBX8888, 0},
      {"bmp24.bmp", test::EncodeBmp(rgb), rgb, PF_RGBX8888, 0},
      {"bmp32.bmp", test::EncodeBmp(rgba), rgba, PF_RGBA8888, 0},
      {"blocks.jpg", test::EncodeJpeg(Blocks()), Blocks(), PF_RGBX8888, 3},
  };
  TempDir dir;
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write(c.name, c.bytes);
    Ref<TPixmap> p = TPixmap::LoadPixmap(path);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Width(), c.source.width);
    EXPECT_EQ(p->Height(), c.source.height);
    EXPECT_EQ(p->Pitch(), c.source.width * 4);
    EXPECT_EQ(p->Format(), c.format);
    EXPECT_EQ(p->BytesPerPixel(), 4);
    EXPECT_EQ(p->HasAlpha(), c.format == PF_RGBA8888);
    EXPECT_TRUE(SameAsImage(*p, c.source, c.tolerance, c.format == PF_RGBA8888));
  }
}

TEST(PixmapDecode, FormatIsRecognisedByContentNotExtension) {
  TempDir dir;
  const std::string path = dir.Write("really_a_bmp.png", test::EncodeBmp(Ramp(3, 2, 3)));
  Ref<TPixmap> p = TPixmap::LoadPixmap(path);
  ASSERT_TRUE(p);
  EXPECT_TRUE(SameAsImage(*p, Ramp(3, 2, 3), 0, false));
}

// Bytes of a good file with some of it cut or overwritten.
std::vector<unsigned char> Cut(std::vector<unsigned char> v, std::size_t keep) {
  v.resize(keep);
  return v;
}
std::vector<unsigned char> Stomp(std::vector<unsigned char> v, std::size_t from, std::size_t n) {
  for (std::size_t i = from; i < from + n && i < v.size(); ++i) v[i] = static_cast<unsigned char>(0xA5 ^ i);
  return v;
}

TEST(PixmapDecode, BadFilesThrowNamingTheFile) {
  const std::vector<unsigned char> png = test::EncodePng(Ramp(16, 16, 3));
  const std::vector<unsigned char> jpg = test::EncodeJpeg(Blocks());
  const std::vector<unsigned char> bmp = test::EncodeBmp(Ramp(16, 16, 3));
  const std::string text = "just some text, not an image";
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"empty.png", {}},
      {"text.png", std::vector<unsigned char>(text.begin(), text.end())},
      {"signature_only.png", Cut(png, 8)},
      {"half.png", Cut(png, png.size() / 2)},
      {"no_iend.png", Cut(png, png.size() - 6)},
      {"bad_header.png", Stomp(png, 16, 8)},   // IHDR size and CRC
      {"bad_data.png", Stomp(png, png.size() / 2, 16)},
      {"marker_only.jpg", Cut(jpg, 3)},
      {"half.jpg", Cut(jpg, jpg.size() / 2)},
      {"no_eoi.jpg", Cut(jpg, jpg.size() - 2)},
      {"bad_header.jpg", Stomp(jpg, 2, 30)},
      {"header_only.bmp", Cut(bmp, 30)},
      {"half.bmp", Cut(bmp, bmp.size() / 2)},
      {"last_byte.bmp", Cut(bmp, bmp.size() - 1)},
      {"bad_header.bmp", Stomp(bmp, 10, 20)},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write(c.name, c.bytes);
    try {
      Ref<TPixmap> p = TPixmap::LoadPixmap(path);
      ADD_FAILURE() << "decoded a bad file as " << p->Width() << " x " << p->Height();
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(TPixmap::LoadPixmap(dir.File("missing.png")), std::runtime_error);
  EXPECT_THROW(TPixmap::LoadPixmap(dir.path().string()), std::runtime_error);  // a directory
}

// Every prefix of a good file is an incomplete image: each must be refused,
// none may crash or read outside the buffer (the sanitizers watch).
TEST(PixmapDecode, EveryTruncationIsRefused) {
  const struct {
    const char* format;
    std::vector<unsigned char> bytes;
  } files[] = {
      {"png", test::EncodePng(Ramp(9, 7, 4))},
      {"jpeg", test::EncodeJpeg(Blocks())},
      {"bmp", test::EncodeBmp(Ramp(9, 7, 3))},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.format);
    ASSERT_TRUE(TPixmap::DecodePixmap(f.bytes, "whole"));
    int accepted = 0;
    for (std::size_t n = 0; n < f.bytes.size(); ++n) {
      const std::vector<unsigned char> part(f.bytes.begin(), f.bytes.begin() + n);
      try {
        TPixmap::DecodePixmap(part, "part");
        ++accepted;
        ADD_FAILURE() << "accepted the first " << n << " of " << f.bytes.size() << " bytes";
      } catch (const std::runtime_error&) {
      }
      if (accepted > 3) break;
    }
  }
}

// Single damaged bytes anywhere in the file: the decoder may refuse or decode
// something, but must come back either way, with an image of a sane size.
TEST(PixmapDecode, DamagedBytesNeverCrash) {
  const std::vector<std::vector<unsigned char>> files = {
      test::EncodePng(Ramp(9, 7, 4)), test::EncodeJpeg(Blocks()), test::EncodeBmp(Ramp(9, 7, 3))};
  for (const auto& good : files) {
    for (std::size_t i = 0; i < good.size(); ++i) {
      for (int value : {0x00, 0xFF, good[i] ^ 0x10}) {
        std::vector<unsigned char> bad = good;
        bad[i] = static_cast<unsigned char>(value);
        try {
          Ref<TPixmap> p = TPixmap::DecodePixmap(bad, "damaged");
          ASSERT_TRUE(p);
          EXPECT_GE(p->Width(), 1);
          EXPECT_LE(std::int64_t{p->Width()} * p->Height(), TPixmap::kMaxPixels);
        } catch (const std::runtime_error&) {
        }
      }
    }
  }
}

TEST(PixmapDecode, HeaderClaimingAHugeImageIsRefused) {
  std::vector<unsigned char> bmp = test::EncodeBmp(Ramp(4, 4, 3));
  // width 30000, height 30000 in a file of a few dozen bytes
  bmp[18] = 0x30, bmp[19] = 0x75, bmp[20] = 0, bmp[21] = 0;
  bmp[22] = 0x30, bmp[23] = 0x75, bmp[24] = 0, bmp[25] = 0;
  EXPECT_THROW(TPixmap::DecodePixmap(bmp, "huge.bmp"), std::runtime_error);

  // IHDR width and height (bytes 16..23) set to 30000, with the chunk's CRC
  // recomputed so the header itself reads as valid.
  std::vector<unsigned char> png = test::EncodePng(Ramp(4, 4, 3));
  for (int i : {16, 20}) png[i] = 0, png[i + 1] = 0, png[i + 2] = 0x75, png[i + 3] = 0x30;
  const uLong crc = crc32(crc32(0, nullptr, 0), png.data() + 12, 17);
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
  EXPECT_THROW(TPixmap::DecodePixmap(png, "huge.png"), std::runtime_error);
}

// --- Incomplete files, size bombs and the pixel budget ---------------------------

void PutBe32(std::vector<unsigned char>& v, std::uint32_t x) {
  for (int i = 3; i >= 0; --i) v.push_back(static_cast<unsigned char>(x >> (8 * i)));
}

// One PNG chunk: length, type, data and the CRC of type and data.
void PngChunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data) {
  PutBe32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBe32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// An 8-bit RGB PNG whose header says w x h but whose (complete, valid) zlib
// stream holds only `rows` rows of grey; `cut` keeps that many bytes of the
// compressed data, so the stream itself stops early.
std::vector<unsigned char> HandPng(int w, int h, int rows, std::size_t cut = SIZE_MAX) {
  std::vector<unsigned char> raw;
  for (int y = 0; y < rows; ++y) {
    raw.push_back(0);  // filter: none
    for (int x = 0; x < w * 3; ++x) raw.push_back(static_cast<unsigned char>(x * 7 + y));
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> packed(packed_size);
  EXPECT_EQ(compress(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
  packed.resize(std::min<std::size_t>(packed_size, cut));
  std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<unsigned char> ihdr;
  PutBe32(ihdr, static_cast<std::uint32_t>(w));
  PutBe32(ihdr, static_cast<std::uint32_t>(h));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  PngChunk(out, "IHDR", ihdr);
  PngChunk(out, "IDAT", packed);
  PngChunk(out, "IEND", {});
  return out;
}

// A JPEG with its frame header's size replaced (the first SOFn marker).
std::vector<unsigned char> JpegClaiming(std::vector<unsigned char> jpg, int w, int h) {
  for (std::size_t i = 2; i + 9 < jpg.size(); ++i) {
    if (jpg[i] == 0xFF && (jpg[i + 1] == 0xC0 || jpg[i + 1] == 0xC2)) {
      jpg[i + 5] = static_cast<unsigned char>(h >> 8), jpg[i + 6] = static_cast<unsigned char>(h);
      jpg[i + 7] = static_cast<unsigned char>(w >> 8), jpg[i + 8] = static_cast<unsigned char>(w);
      return jpg;
    }
  }
  ADD_FAILURE() << "no frame header";
  return jpg;
}

// The first `keep` bytes of a JPEG followed by an end-of-image marker: the
// entropy-coded data stops at a marker before the last row.
std::vector<unsigned char> JpegEndingEarly(std::vector<unsigned char> jpg, std::size_t keep) {
  jpg.resize(keep);
  jpg.push_back(0xFF);
  jpg.push_back(0xD9);
  return jpg;
}

std::vector<unsigned char> BmpClaiming(std::vector<unsigned char> bmp, std::int32_t w, std::int32_t h) {
  for (int i = 0; i < 4; ++i) {
    bmp[18 + i] = static_cast<unsigned char>(static_cast<std::uint32_t>(w) >> (8 * i));
    bmp[22 + i] = static_cast<unsigned char>(static_cast<std::uint32_t>(h) >> (8 * i));
  }
  return bmp;
}

// An 8-bit run-length BMP of w x h with a two-colour palette and the given
// run-length data.
std::vector<unsigned char> Rle8Bmp(std::int32_t w, std::int32_t h, const std::vector<unsigned char>& data) {
  auto put32 = [](std::vector<unsigned char>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<unsigned char>(x >> (8 * i)));
  };
  const std::uint32_t offset = 14 + 40 + 2 * 4;
  std::vector<unsigned char> v = {'B', 'M'};
  put32(v, offset + static_cast<std::uint32_t>(data.size()));
  put32(v, 0);
  put32(v, offset);
  put32(v, 40);
  put32(v, static_cast<std::uint32_t>(w));
  put32(v, static_cast<std::uint32_t>(h));
  v.insert(v.end(), {1, 0, 8, 0});  // planes, bits
  put32(v, 1);                      // BI_RLE8
  put32(v, static_cast<std::uint32_t>(data.size()));
  put32(v, 2835);
  put32(v, 2835);
  put32(v, 2);  // colours used
  put32(v, 0);
  put32(v, 0x000000FF);  // palette 0: red (BGRx)
  put32(v, 0x0000FF00);  // palette 1: green
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

// Restores the pixel budget however the test leaves.
struct BudgetGuard {
  std::int64_t saved = TPixmap::PixelBudget();
  ~BudgetGuard() { TPixmap::SetPixelBudget(saved); }
};

// Each row: a file whose data cannot fill the size it declares, or whose
// header claims a size no small file can hold. Each must be refused with the
// file's name and the reason, before a pixel is allocated for the claimed size.
TEST(PixmapDecode, IncompleteFilesAndSizeBombsAreRefused) {
  const std::vector<unsigned char> jpg = test::EncodeJpeg(Ramp(64, 64, 3), 90);
  const std::vector<unsigned char> small_jpg = test::EncodeJpeg(Blocks());
  const std::vector<unsigned char> bmp = test::EncodeBmp(Ramp(4, 4, 3));
  const std::vector<unsigned char> rle_rows = {4, 0, 0, 0, 4, 1, 0, 0};  // two rows, then nothing
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
    const char* reason;  // part of the message
  } cases[] = {
      {"ends_at_marker.jpg", JpegEndingEarly(jpg, jpg.size() * 6 / 10), "premature end of data segment"},
      {"ends_mid_data.jpg", Cut(jpg, jpg.size() * 6 / 10), "Premature end of JPEG file"},
      {"rows_missing.png", HandPng(16, 32, 16), "image data"},
      {"stream_cut.png", HandPng(16, 16, 16, 40), "image data"},
      {"rle_without_end.bmp", Rle8Bmp(4, 4, rle_rows), "datastream"},
      {"bomb_16k.jpg", JpegClaiming(small_jpg, 16384, 16384), "pixel budget"},
      {"bomb_8k.jpg", JpegClaiming(small_jpg, 8192, 8192), "too short"},
      {"bomb_64k.jpg", JpegClaiming(small_jpg, 65000, 65000), "out of range"},
      {"bomb_16k.png", HandPng(16384, 16384, 1), "pixel budget"},
      {"bomb_8k.png", HandPng(8192, 8192, 1), "too short"},
      {"bomb_100k.png", HandPng(100000, 100000, 1), "IHDR"},
      {"bomb_16k.bmp", BmpClaiming(bmp, 16384, 16384), "pixel budget"},
      {"bomb_100k.bmp", BmpClaiming(bmp, 100000, -100000), "out of range"},
      {"bomb_16k_rle.bmp", Rle8Bmp(16384, 16384, {0, 1}), "pixel budget"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write(c.name, c.bytes);
    try {
      Ref<TPixmap> p = TPixmap::LoadPixmap(path);
      ADD_FAILURE() << "decoded as " << p->Width() << " x " << p->Height();
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.name), std::string::npos) << what;
      EXPECT_NE(what.find(c.reason), std::string::npos) << what;
    }
  }
  // The same makers with nothing missing give files that load, so each row
  // above fails for its fault, not for the way it was made.
  for (const auto& good : {jpg, HandPng(16, 32, 32),
                           Rle8Bmp(4, 4, {4, 0, 0, 0, 4, 1, 0, 0, 4, 0, 0, 0, 4, 1, 0, 1})}) {
    Ref<TPixmap> p = TPixmap::DecodePixmap(good, "complete");
    ASSERT_TRUE(p);
    EXPECT_GE(p->Width(), 4);
  }
}

// The budget is the largest pixel count a decoded file may have: an image of
// exactly the budget loads, one pixel over is refused, in every format; the
// largest header-plausible image under the default budget still loads.
TEST(PixmapDecode, PixelBudgetBoundsDecodedImages) {
  BudgetGuard restore;
  EXPECT_EQ(TPixmap::PixelBudget(), TPixmap::kDefaultPixelBudget);
  const Image img = Ramp(24, 10, 3);
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
  } files[] = {
      {"budget.png", test::EncodePng(img)},
      {"budget.jpg", test::EncodeJpeg(img)},
      {"budget.bmp", test::EncodeBmp(img)},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(TPixmap::SetPixelBudget(240), 240);
    Ref<TPixmap> p = TPixmap::DecodePixmap(f.bytes, f.name);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Width() * p->Height(), 240);
    TPixmap::SetPixelBudget(239);
    try {
      TPixmap::DecodePixmap(f.bytes, f.name);
      ADD_FAILURE() << "decoded over the budget";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("24 x 10 is over the pixel budget of 239"), std::string::npos)
          << e.what();
    }
  }
}

TEST(PixmapDecode, PixelBudgetRefusesNonsenseAndCapsAtTheLargestImage) {
  BudgetGuard restore;
  std::vector<std::string> errors;
  SetDebugLogHandler(
      [](LogLevel level, std::string_view line, void* user) {
        if (level == LogLevel::kError) static_cast<std::vector<std::string>*>(user)->emplace_back(line);
      },
      &errors);
  TPixmap::SetPixelBudget(1000);
  EXPECT_EQ(TPixmap::SetPixelBudget(0), 1000);
  EXPECT_EQ(TPixmap::SetPixelBudget(-5), 1000);
  EXPECT_EQ(TPixmap::PixelBudget(), 1000);
  EXPECT_EQ(TPixmap::SetPixelBudget(std::int64_t{1} << 40), TPixmap::kMaxPixels);
  EXPECT_EQ(TPixmap::PixelBudget(), TPixmap::kMaxPixels);
  SetDebugLogHandler(&StderrLogHandler, nullptr);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("SetImagePixelBudget"), std::string::npos) << errors[0];
}

// --- Blank pixmaps, conversion, windows -------------------------------------------

TEST(Pixmap, CreateGivesZeroedTightPixmapOrNullForBadSizes) {
  Ref<TPixmap> p = TPixmap::CreatePixmap(3, 2, PF_RGB888);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Pitch(), 9);
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 9; ++i) EXPECT_EQ(p->Row(y)[i], 0);
  EXPECT_FALSE(TPixmap::CreatePixmap(0, 2));
  EXPECT_FALSE(TPixmap::CreatePixmap(2, -1));
  EXPECT_FALSE(TPixmap::CreatePixmap(TPixmap::kMaxSide + 1, 1));
  EXPECT_FALSE(TPixmap::CreatePixmap(2, 2, PF_NONE));
}

TEST(Pixmap, ConvertRGBAFromEveryFormat) {
  const struct {
    int format;
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> out;
  } cases[] = {
      {PF_I8, {9}, {9, 9, 9, 255}},
      {PF_A8, {9}, {255, 255, 255, 9}},
      {PF_RGB888, {1, 2, 3}, {1, 2, 3, 255}},
      {PF_BGR888, {1, 2, 3}, {3, 2, 1, 255}},
      {PF_BGRA8888, {1, 2, 3, 4}, {3, 2, 1, 4}},
      {PF_RGBX8888, {1, 2, 3, 255}, {1, 2, 3, 255}},
      {PF_RGBA8888, {1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    Ref<TPixmap> p = TPixmap::CreatePixmap(2, 1, c.format);
    std::copy(c.in.begin(), c.in.end(), p->Row(0) + c.in.size());  // second pixel
    Ref<TPixmap> q = p->ConvertRGBA();
    ASSERT_TRUE(q);
    EXPECT_EQ(q->Format(), PF_RGBA8888);
    EXPECT_EQ(std::vector<std::uint8_t>(q->Row(0) + 4, q->Row(0) + 8), c.out);
  }
}

TEST(Pixmap, ConvertRGBAOfRgbxSharesThePixels) {
  Ref<TPixmap> x = TPixmap::CreatePixmap(2, 2, PF_RGBX8888);
  Ref<TPixmap> a = x->ConvertRGBA();
  EXPECT_EQ(a->Pixels(), x->Pixels());
  EXPECT_EQ(a->Format(), PF_RGBA8888);
  Ref<TPixmap> rgba = TPixmap::CreatePixmap(2, 2, PF_RGBA8888);
  EXPECT_EQ(rgba->ConvertRGBA().get(), rgba.get());
}

TEST(Pixmap, WindowSharesPixelsKeepsPitchAndOutlivesOtherHandles) {
  Ref<TPixmap> parent = TPixmap::CreatePixmap(4, 3, PF_RGBA8888);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) parent->Row(y)[x * 4] = static_cast<std::uint8_t>(10 * y + x);
  Ref<TPixmap> w = parent->Window(1, 1, 2, 2);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->IsWindow());
  EXPECT_EQ(w->Width(), 2);
  EXPECT_EQ(w->Height(), 2);
  EXPECT_EQ(w->Pitch(), 16);
  EXPECT_EQ(w->Row(0)[0], 11);
  EXPECT_EQ(w->Row(1)[4], 22);
  w->Row(0)[4] = 99;  // pixel (2, 1) of the parent
  EXPECT_EQ(parent->Row(1)[8], 99);

  // A window of a window still addresses the original.
  Ref<TPixmap> inner = w->Window(1, 1, 1, 1);
  EXPECT_EQ(inner->Row(0)[0], 22);

  parent = nullptr;  // the window keeps the pixels alive (ASan would see a use after free)
  EXPECT_EQ(w->Row(1)[0], 21);
}

TEST(Pixmap, WindowOutsideThePixmapIsNull) {
  Ref<TPixmap> p = TPixmap::CreatePixmap(4, 3);
  EXPECT_TRUE(p->Window(0, 0, 4, 3));
  EXPECT_FALSE(p->Window(3, 0, 2, 1));
  EXPECT_FALSE(p->Window(0, 2, 1, 2));
  EXPECT_FALSE(p->Window(-1, 0, 1, 1));
  EXPECT_FALSE(p->Window(0, 0, 0, 1));
}

// --- Resize ---------------------------------------------------------------------

std::vector<int> Grey(TPixmap& p) {
  std::vector<int> v;
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x) v.push_back(p.Row(y)[x]);
  return v;
}

Ref<TPixmap> GreyPixmap(int w, int h, const std::vector<int>& values) {
  Ref<TPixmap> p = TPixmap::CreatePixmap(w, h, PF_I8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p->Row(y)[x] = static_cast<std::uint8_t>(values[std::size_t(y) * w + x]);
  return p;
}

TEST(PixmapResize, HandDerivedValues) {
  const struct {
    const char* what;
    int sw, sh;
    std::vector<int> src;
    int dw, dh;
    std::vector<int> want;
  } cases[] = {
      // 2 x 2 blocks averaged, rounded: (0+10+40+50)/4 = 25, (20+30+60+70)/4 = 45.
      {"halve both", 4, 2, {0, 10, 20, 30, 40, 50, 60, 70}, 2, 1, {25, 45}},
      // pairs averaged, halves rounded up: (0+11)/2 = 5.5 -> 6
      {"halve width", 4, 1, {0, 11, 20, 30}, 2, 1, {6, 25}},
      {"halve height", 1, 2, {3, 8}, 1, 1, {6}},
      // centres at -0.25, 0.25, 0.75, 1.25 of the source: 0, a quarter, three quarters, 100
      {"double width", 2, 1, {0, 100}, 4, 1, {0, 25, 75, 100}},
      {"constant up", 1, 1, {77}, 3, 2, {77, 77, 77, 77, 77, 77}},
      {"same size", 2, 2, {1, 2, 3, 4}, 2, 2, {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<TPixmap> out = GreyPixmap(c.sw, c.sh, c.src)->Resize(c.dw, c.dh);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Width(), c.dw);
    EXPECT_EQ(out->Height(), c.dh);
    EXPECT_EQ(out->Format(), PF_I8);
    EXPECT_EQ(out->Pitch(), c.dw);
    EXPECT_EQ(Grey(*out), c.want);
  }
}

// The RGBA halving has a vector loop and a scalar tail: compare both with the
// plain formula on random pixels, at widths that use each.
TEST(PixmapResize, RgbaHalvingMatchesTheRoundedAverage) {
  std::mt19937 rng(11);
  for (int out_w : {1, 3, 4, 13, 64}) {
    SCOPED_TRACE(out_w);
    Ref<TPixmap> src = TPixmap::CreatePixmap(out_w * 2, 6, PF_RGBA8888);
    for (int y = 0; y < 6; ++y)
      for (int i = 0; i < out_w * 8; ++i) src->Row(y)[i] = static_cast<std::uint8_t>(rng());
    Ref<TPixmap> half = src->Resize(out_w, 3);
    ASSERT_TRUE(half);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < out_w; ++x)
        for (int c = 0; c < 4; ++c) {
          const std::uint8_t* a = src->Row(2 * y) + 8 * x + c;
          const std::uint8_t* b = src->Row(2 * y + 1) + 8 * x + c;
          const int want = (a[0] + a[4] + b[0] + b[4] + 2) / 4;
          ASSERT_EQ(half->Row(y)[4 * x + c], want) << x << "," << y << " channel " << c;
        }
  }
}

TEST(PixmapResize, ReadsAWindowNotItsParent) {
  Ref<TPixmap> parent = GreyPixmap(4, 2, {0, 10, 20, 30, 40, 50, 60, 70});
  Ref<TPixmap> right = parent->Window(2, 0, 2, 2);
  EXPECT_EQ(Grey(*right->Resize(1, 1)), std::vector<int>({45}));
  EXPECT_EQ(Grey(*right->Resize(4, 2)), std::vector<int>({20, 23, 28, 30, 60, 63, 68, 70}));
}

TEST(PixmapResize, OddSizesStayInsideTheSource) {
  Ref<TPixmap> p = TPixmap::CreatePixmap(3, 5, PF_RGBA8888);
  std::fill(p->Pixels(), p->Pixels() + 3 * 5 * 4, std::uint8_t{200});
  for (auto [w, h] : {std::pair{5, 3}, {1, 7}, {4, 4}, {2, 2}, {1, 1}, {64, 64}}) {
    Ref<TPixmap> r = p->Resize(w, h);
    ASSERT_TRUE(r);
    for (int y = 0; y < h; ++y)
      for (int i = 0; i < w * 4; ++i) ASSERT_EQ(r->Row(y)[i], 200) << w << "x" << h;
  }
  EXPECT_FALSE(p->Resize(0, 4));
}

// --- Mask ---------------------------------------------------------------------------

std::vector<int> RgbaAt(TPixmap& p, int x, int y) {
  const std::uint8_t* q = p.Row(y) + x * 4;
  return {q[0], q[1], q[2], q[3]};
}

TEST(PixmapMask, KeyPixelsTakeTheirNeighboursAverageAndAlphaZero) {
  // . = black (the key)
  //   .        (30,60,90)   .
  //   (10,20,30)   .        (50,100,150)
  //   .            .        .
  Ref<TPixmap> p = TPixmap::CreatePixmap(3, 3, PF_RGB888);
  auto set = [&](int x, int y, int r, int g, int b) {
    std::uint8_t* q = p->Row(y) + x * 3;
    q[0] = std::uint8_t(r), q[1] = std::uint8_t(g), q[2] = std::uint8_t(b);
  };
  set(1, 0, 30, 60, 90);
  set(0, 1, 10, 20, 30);
  set(2, 1, 50, 100, 150);
  Ref<TPixmap> m = p->MaskColor(0, 0, 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Format(), PF_RGBA8888);
  using V = std::vector<int>;
  EXPECT_EQ(RgbaAt(*m, 1, 0), V({30, 60, 90, 255}));
  EXPECT_EQ(RgbaAt(*m, 0, 1), V({10, 20, 30, 255}));
  EXPECT_EQ(RgbaAt(*m, 1, 1), V({30, 60, 90, 0}));    // all three coloured neighbours
  EXPECT_EQ(RgbaAt(*m, 0, 0), V({20, 40, 60, 0}));    // corner: two of its three neighbours
  EXPECT_EQ(RgbaAt(*m, 2, 0), V({40, 80, 120, 0}));
  EXPECT_EQ(RgbaAt(*m, 0, 2), V({10, 20, 30, 0}));
  EXPECT_EQ(RgbaAt(*m, 1, 2), V({30, 60, 90, 0}));
  EXPECT_EQ(RgbaAt(*m, 2, 2), V({50, 100, 150, 0}));
}

TEST(PixmapMask, AverageTruncatesAndAlphaOfOthersBecomesOpaque) {
  Ref<TPixmap> p = TPixmap::CreatePixmap(3, 1, PF_RGBA8888);
  const std::uint8_t px[12] = {1, 2, 4, 9, 0, 0, 0, 200, 2, 2, 1, 30};
  std::copy(px, px + 12, p->Row(0));
  Ref<TPixmap> m = p->MaskColor(0, 0, 0);
  using V = std::vector<int>;
  EXPECT_EQ(RgbaAt(*m, 0, 0), V({1, 2, 4, 255}));
  EXPECT_EQ(RgbaAt(*m, 1, 0), V({1, 2, 2, 0}));  // (3, 4, 5) / 2 truncated
  EXPECT_EQ(RgbaAt(*m, 2, 0), V({2, 2, 1, 255}));
}

TEST(PixmapMask, AllKeyGivesTransparentBlackAndOtherKeysWork) {
  Ref<TPixmap> black = TPixmap::CreatePixmap(2, 2, PF_RGBX8888);
  Ref<TPixmap> m = black->MaskColor(0, 0, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(RgbaAt(*m, x, y), std::vector<int>({0, 0, 0, 0}));

  Ref<TPixmap> p = TPixmap::CreatePixmap(2, 1, PF_RGB888);
  const std::uint8_t px[6] = {255, 0, 255, 0, 0, 0};
  std::copy(px, px + 6, p->Row(0));
  Ref<TPixmap> k = p->MaskColor(255, 0, 255);
  EXPECT_EQ(RgbaAt(*k, 0, 0), std::vector<int>({0, 0, 0, 0}));  // its only neighbour is black
  EXPECT_EQ(RgbaAt(*k, 1, 0), std::vector<int>({0, 0, 0, 255}));
}

}  // namespace
}  // namespace kestrel
