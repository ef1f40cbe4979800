// Textures against a real OpenGL context: what reaches the driver (sizes,
// mipmap levels, texels of frames, masks and generated alpha), the file
// search, the cache and the failure paths.
#include "material/texture.h"

#include "platform/gl.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "commands/commands.h"
#include "material/brush.h"
#include "core/debug_log.h"
#include "platform/files.h"
#include "support/gl_fixture.h"
#include "support/image_files.h"
#include "support/temp_dir.h"
#include "support/world_reset.h"

namespace kestrel {
namespace {

using test::Image;

struct Texel {
  int r, g, b, a;
  bool operator==(const Texel&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Texel& t) {
  return os << "(" << t.r << ", " << t.g << ", " << t.b << ", " << t.a << ")";
}

class TextureTest : public test::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    // Each test starts from an empty world without rules (start-up would add
    // the default one) and works in its own directory, where the bare-name
    // search looks.
    test::ResetWorld();
    std::filesystem::current_path(dir_.path());
    listed_before_ = TTexture::tex_list.Count();
    SetDebugLogHandler(&TextureTest::Collect, &log_);
  }
  void TearDown() override {
    SetDebugLogHandler(&StderrLogHandler);
    test::ResetWorld();
  }

  static void Collect(LogLevel, std::string_view line, void* user) {
    // Constructor and destructor lines are not what these tests look for.
    if (line.starts_with("New ") || line.starts_with("Del ")) return;
    static_cast<std::vector<std::string>*>(user)->emplace_back(line);
  }

  std::string Write(const std::string& name, const std::vector<unsigned char>& bytes) {
    return dir_.Write(name, bytes);
  }

  static void LevelSize(unsigned name, int level, int* w, int* h) {
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, h);
    glBindTexture(GL_TEXTURE_2D, 0);
  }

  // Texels of one level, rows in upload order (the image's top row first).
  static std::vector<Texel> Texels(unsigned name, int level = 0) {
    int w = 0, h = 0;
    LevelSize(name, level, &w, &h);
    std::vector<std::uint8_t> raw(std::size_t(w) * h * 4);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    std::vector<Texel> t;
    for (std::size_t i = 0; i < raw.size(); i += 4) t.push_back({raw[i], raw[i + 1], raw[i + 2], raw[i + 3]});
    return t;
  }

  static ::testing::AssertionResult AllTexels(unsigned name, Texel want, int tolerance = 0) {
    const std::vector<Texel> t = Texels(name);
    if (t.empty()) return ::testing::AssertionFailure() << "texture " << name << " has no level 0";
    for (std::size_t i = 0; i < t.size(); ++i) {
      const Texel& g = t[i];
      if (std::abs(g.r - want.r) > tolerance || std::abs(g.g - want.g) > tolerance ||
          std::abs(g.b - want.b) > tolerance || std::abs(g.a - want.a) > tolerance)
        return ::testing::AssertionFailure() << "texel " << i << " is " << g << ", expected " << want;
    }
    return ::testing::AssertionSuccess();
  }

  test::TempDir dir_;
  test::CwdGuard cwd_;
  std::vector<std::string> log_;
  int listed_before_ = 0;
};

Image Flat(int w, int h, int r, int g, int b) {
  Image img(w, h, 3);
  img.Fill(0, 0, w, h, r, g, b);
  return img;
}

// --- Sizes and mipmaps ------------------------------------------------------------

TEST_F(TextureTest, DefaultFilterMakesFlags9AndAMipmapChainClearedFiltersDoNot) {
  Write("wall.png", test::EncodePng(Flat(64, 32, 9, 9, 9)));
  TTexture::TextureFilter("", 9);  // what graphics start-up registers
  Ref<TTexture> mipped = TTexture::LoadTexture("wall.png", 0);
  ASSERT_TRUE(mipped);
  EXPECT_EQ(mipped->flags, 9);
  // 64x32, 32x16, 16x8, 8x4, 4x2, 2x1, 1x1: levels 0 to 6.
  EXPECT_EQ(mipped->no_mipmaps, 6);
  int w = 0, h = 0;
  LevelSize(mipped->gltex[0], 6, &w, &h);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);
  LevelSize(mipped->gltex[0], 5, &w, &h);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);

  TTexture::ClearTextureFilters();
  Ref<TTexture> plain = TTexture::LoadTexture("wall.png", 0);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->flags, 0);
  EXPECT_EQ(plain->no_mipmaps, 0);
  LevelSize(plain->gltex[0], 0, &w, &h);
  EXPECT_EQ(w, 64);
  LevelSize(plain->gltex[0], 1, &w, &h);
  EXPECT_EQ(w, 0);  // no level 1 was uploaded
}

TEST_F(TextureTest, NonPowerOfTwoImageIsScaledUpToPowersOfTwo) {
  Write("odd.png", test::EncodePng(Flat(100, 60, 40, 80, 120)));
  Ref<TTexture> t = TTexture::LoadTexture("odd.png", 0);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->TextureWidth(), 128);
  EXPECT_EQ(t->TextureHeight(), 64);
  int w = 0, h = 0;
  LevelSize(t->gltex[0], 0, &w, &h);
  EXPECT_EQ(w, 128);
  EXPECT_EQ(h, 64);
  EXPECT_TRUE(AllTexels(t->gltex[0], {40, 80, 120, 255}));
  // The decoded image is kept at its own size.
  EXPECT_EQ(t->pixmap->Width(), 100);
}

TEST_F(TextureTest, MipmapChainHasEveryLevelAndAveragedTexels) {
  // Columns alternate 0 and 200: every level below the first is 100 grey.
  Write("stripes.png", test::EncodePng(test::MakeImage(256, 256, 3, [](int x, int, std::uint8_t* p) {
          p[0] = p[1] = p[2] = (x % 2) ? 200 : 0;
        })));
  Ref<TTexture> t = TTexture::LoadTexture("stripes.png", TTexture::kMipmapped);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->no_mipmaps, 8);
  for (int level = 0; level <= 8; ++level) {
    int w = 0, h = 0;
    LevelSize(t->gltex[0], level, &w, &h);
    EXPECT_EQ(w, 256 >> level) << "level " << level;
    EXPECT_EQ(h, 256 >> level) << "level " << level;
  }
  int w = 0, h = 0;
  LevelSize(t->gltex[0], 9, &w, &h);
  EXPECT_EQ(w, 0);
  const std::vector<Texel> level1 = Texels(t->gltex[0], 1);
  ASSERT_EQ(level1.size(), 128u * 128u);
  for (const Texel& x : level1) ASSERT_EQ(x, (Texel{100, 100, 100, 255}));
  EXPECT_EQ(Texels(t->gltex[0], 8), std::vector<Texel>({{100, 100, 100, 255}}));
}

TEST_F(TextureTest, NonSquareChainHalvesOnlySidesAboveOne) {
  Write("wide.png", test::EncodePng(Flat(8, 2, 1, 2, 3)));
  Ref<TTexture> t = TTexture::LoadTexture("wide.png", TTexture::kMipmapped);
  ASSERT_TRUE(t);
  // 8x2, 4x1, 2x1, 1x1
  EXPECT_EQ(t->no_mipmaps, 3);
  const int want[4][2] = {{8, 2}, {4, 1}, {2, 1}, {1, 1}};
  for (int level = 0; level < 4; ++level) {
    int w = 0, h = 0;
    LevelSize(t->gltex[0], level, &w, &h);
    EXPECT_EQ(w, want[level][0]);
    EXPECT_EQ(h, want[level][1]);
  }
}

TEST(TexturePow2, SmallestPowerOfTwoNotBelow) {
  const int cases[][2] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 4}, {60, 64}, {64, 64}, {65, 128}, {100, 128}};
  for (const auto& c : cases) EXPECT_EQ(TTexture::Pow2Size(c[0]), c[1]) << c[0];
}

// --- Frame sheets -----------------------------------------------------------------

// A 4 x 2 sheet of 32 x 32 cells; cell (c, r) is one flat colour.
Texel CellColour(int c, int r) { return {c * 60 + 10, r * 100 + 20, 77, 255}; }
Image Sheet(int cell_w, int cell_h, int across, int down) {
  Image img(cell_w * across, cell_h * down, 3);
  for (int r = 0; r < down; ++r)
    for (int c = 0; c < across; ++c) {
      const Texel t = CellColour(c, r);
      img.Fill(c * cell_w, r * cell_h, cell_w, cell_h, t.r, t.g, t.b);
    }
  return img;
}

TEST_F(TextureTest, FrameSheetTakesCellsLeftToRightThenTopToBottom) {
  Write("sheet.png", test::EncodePng(Sheet(32, 32, 4, 2)));
  Ref<TTexture> t = TTexture::LoadAnimTexture("sheet.png", 0, 32, 32, 5, 3);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->no_frames, 3);
  ASSERT_EQ(t->gltex.size(), 3u);
  EXPECT_EQ(t->TextureWidth(), 32);
  EXPECT_EQ(t->TextureHeight(), 32);
  const int cells[3][2] = {{1, 1}, {2, 1}, {3, 1}};
  for (int f = 0; f < 3; ++f) {
    SCOPED_TRACE(f);
    EXPECT_NE(t->gltex[f], 0u);
    int w = 0, h = 0;
    LevelSize(t->gltex[f], 0, &w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    EXPECT_TRUE(AllTexels(t->gltex[f], CellColour(cells[f][0], cells[f][1])));
  }
  // The row length was put back: an ordinary upload afterwards is not skewed.
  GLint row = -1;
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row);
  EXPECT_EQ(row, 0);
}

TEST_F(TextureTest, FramesPastTheLastCellWrapToTheFirst) {
  Write("sheet.png", test::EncodePng(Sheet(32, 32, 4, 2)));
  Ref<TTexture> t = TTexture::LoadAnimTexture("sheet.png", 0, 32, 32, 6, 4);
  ASSERT_TRUE(t);
  const int cells[4][2] = {{2, 1}, {3, 1}, {0, 0}, {1, 0}};
  for (int f = 0; f < 4; ++f) EXPECT_TRUE(AllTexels(t->gltex[f], CellColour(cells[f][0], cells[f][1]))) << f;
  // A first frame beyond the sheet starts at its cell modulo the sheet.
  Ref<TTexture> u = TTexture::LoadAnimTexture("sheet.png", 0, 32, 32, 9, 1);
  ASSERT_TRUE(u);
  EXPECT_TRUE(AllTexels(u->gltex[0], CellColour(1, 0)));
}

TEST_F(TextureTest, NonPowerOfTwoFramesAreScaledEach) {
  Write("strip.png", test::EncodePng(Sheet(24, 20, 3, 1)));
  Ref<TTexture> t = TTexture::LoadAnimTexture("strip.png", 0, 24, 20, 0, 3);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->TextureWidth(), 32);
  EXPECT_EQ(t->TextureHeight(), 32);
  // Each frame resized from its own window: no colour of the next cell bleeds in.
  for (int f = 0; f < 3; ++f) EXPECT_TRUE(AllTexels(t->gltex[f], CellColour(f, 0))) << f;
}

TEST_F(TextureTest, FrameLayoutsThatDoNotFitAreRefused) {
  Write("sheet.png", test::EncodePng(Sheet(32, 32, 4, 2)));
  const struct {
    int w, h, first, count;
  } cases[] = {{256, 32, 0, 1}, {32, 65, 0, 1}, {32, 32, -1, 1}, {32, 32, 0, 0}, {-32, 32, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " from " << c.first << " x" << c.count);
    FlushDebugLog();  // every case's refusal is heard, not counted as a repeat
    log_.clear();
    EXPECT_FALSE(TTexture::LoadAnimTexture("sheet.png", 0, c.w, c.h, c.first, c.count));
    EXPECT_EQ(TTexture::tex_list.Count(), listed_before_);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_TRUE(log_[0].starts_with("ERROR: ")) << log_[0];
  }
  // A zero side means the whole image in that direction.
  Ref<TTexture> rows = TTexture::LoadAnimTexture("sheet.png", 0, 0, 32, 1, 1);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->TextureWidth(), 128);
}

// --- Alpha and masking ----------------------------------------------------------------

TEST_F(TextureTest, AlphaFromBrightnessOnlyForImagesWithoutAlpha) {
  Write("rgb.png", test::EncodePng(Flat(4, 4, 30, 60, 91)));
  Image rgba(4, 4, 4);
  rgba.Fill(0, 0, 4, 4, 30, 60, 91, 77);
  Write("rgba.png", test::EncodePng(rgba));
  Write("rgb.bmp", test::EncodeBmp(Flat(4, 4, 30, 60, 91)));

  // (30 + 60 + 91) / 3 = 60.33, truncated.
  EXPECT_TRUE(AllTexels(TTexture::LoadTexture("rgb.png", TTexture::kAlpha)->gltex[0], {30, 60, 91, 60}));
  EXPECT_TRUE(AllTexels(TTexture::LoadTexture("rgb.bmp", TTexture::kAlpha)->gltex[0], {30, 60, 91, 60}));
  EXPECT_TRUE(AllTexels(TTexture::LoadTexture("rgba.png", TTexture::kAlpha)->gltex[0], {30, 60, 91, 77}));
  EXPECT_TRUE(AllTexels(TTexture::LoadTexture("rgb.png", 0)->gltex[0], {30, 60, 91, 255}));
  EXPECT_TRUE(AllTexels(TTexture::LoadTexture("rgba.png", 0)->gltex[0], {30, 60, 91, 77}));
}

TEST_F(TextureTest, MaskedTexturesHaveTransparentBlackWithNeighbourColour) {
  Image img = Flat(4, 4, 200, 100, 50);
  img.Set(1, 1, 0, 0, 0);
  img.Set(2, 1, 100, 0, 250);
  Write("masked.png", test::EncodePng(img));
  Ref<TTexture> t = TTexture::LoadTexture("masked.png", TTexture::kMasked);
  ASSERT_TRUE(t);
  const std::vector<Texel> texels = Texels(t->gltex[0]);
  ASSERT_EQ(texels.size(), 16u);
  // (1, 1): seven neighbours of (200, 100, 50) and one of (100, 0, 250):
  // (1500, 700, 600) / 8 = (187, 87, 75), truncated.
  EXPECT_EQ(texels[1 * 4 + 1], (Texel{187, 87, 75, 0}));
  EXPECT_EQ(texels[1 * 4 + 2], (Texel{100, 0, 250, 255}));
  EXPECT_EQ(texels[0], (Texel{200, 100, 50, 255}));
  EXPECT_EQ(texels[15], (Texel{200, 100, 50, 255}));

  // Alpha generation runs first, then the mask sets every other pixel opaque.
  Ref<TTexture> both = TTexture::LoadTexture("masked.png", TTexture::kMasked | TTexture::kAlpha);
  EXPECT_EQ(Texels(both->gltex[0])[0], (Texel{200, 100, 50, 255}));
}

// --- Formats through the loader ----------------------------------------------------------

// A 16 x 16 uncompressed 24-bit TGA of one colour: header, then BGR pixels.
std::vector<unsigned char> FlatTga(int r, int g, int b) {
  std::vector<unsigned char> v = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 16, 0, 24, 0};
  for (int i = 0; i < 16 * 16; ++i)
    v.insert(v.end(), {static_cast<unsigned char>(b), static_cast<unsigned char>(g), static_cast<unsigned char>(r)});
  return v;
}

TEST_F(TextureTest, PngJpegBmpAndTgaAllLoad) {
  Image blocks(16, 16, 3);
  blocks.Fill(0, 0, 16, 16, 10, 250, 10);
  Write("a.png", test::EncodePng(blocks));
  Write("a.jpg", test::EncodeJpeg(blocks));
  Write("a.bmp", test::EncodeBmp(blocks));
  Write("a.tga", FlatTga(10, 250, 10));
  for (const char* name : {"a.png", "a.jpg", "a.bmp", "a.tga"}) {
    SCOPED_TRACE(name);
    Ref<TTexture> t = TTexture::LoadTexture(name, 0);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->TextureWidth(), 16);
    EXPECT_TRUE(AllTexels(t->gltex[0], {10, 250, 10, 255}, 3));
    EXPECT_EQ(t->file, name);
  }
}

// --- Failures --------------------------------------------------------------------------------

TEST_F(TextureTest, BadFilesGiveNullALogLineAndNoListEntry) {
  const std::vector<unsigned char> png = test::EncodePng(Flat(16, 16, 1, 2, 3));
  const std::vector<unsigned char> jpg = test::EncodeJpeg(Flat(16, 16, 1, 2, 3));
  const std::vector<unsigned char> bmp = test::EncodeBmp(Flat(16, 16, 1, 2, 3));
  auto cut = [](std::vector<unsigned char> v, std::size_t n) { v.resize(n); return v; };
  auto corrupt = [](std::vector<unsigned char> v, std::size_t from) {
    for (std::size_t i = from; i < v.size() && i < from + 24; ++i) v[i] = static_cast<unsigned char>(i * 37);
    return v;
  };
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
  } files[] = {
      {"empty.png", {}},          {"empty.jpg", {}},          {"empty.bmp", {}},
      {"short.png", cut(png, png.size() / 2)},
      {"short.jpg", cut(jpg, jpg.size() / 2)},
      {"short.bmp", cut(bmp, bmp.size() / 2)},
      {"corrupt.png", corrupt(png, 12)},
      {"corrupt.jpg", corrupt(jpg, 2)},
      {"corrupt.bmp", corrupt(bmp, 2)},
      {"short.tga", cut(FlatTga(1, 2, 3), 18 + 16 * 16 * 3 - 1)},
      {"header_only.gif", {'G', 'I', 'F', '8', '9', 'a', 16, 0, 16, 0, 0, 0, 0}},
  };
  for (const auto& f : files) Write(f.name, f.bytes);
  std::vector<std::string> names = {"missing.png", "missing.jpg", "missing.bmp"};
  for (const auto& f : files) names.push_back(f.name);

  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    log_.clear();
    for (int flags : {0, TTexture::kMipmapped | TTexture::kMasked | TTexture::kAlpha}) {
      Ref<TTexture> given = MakeRef<TTexture>();
      // Each call's refusal is heard, not counted as a repeat of the one before.
      FlushDebugLog();
      EXPECT_FALSE(TTexture::LoadTexture(name, flags));
      FlushDebugLog();
      EXPECT_FALSE(TTexture::LoadAnimTexture(name, flags, 8, 8, 0, 4, given));
      EXPECT_FALSE(TTexture::tex_list.Contains(given));
      EXPECT_EQ(given->file, "");  // a texture handed in is left as it was
    }
    EXPECT_EQ(TTexture::tex_list.Count(), listed_before_);
    ASSERT_EQ(log_.size(), 4u);
    for (const std::string& line : log_) {
      EXPECT_TRUE(line.starts_with("ERROR: ")) << line;
      EXPECT_NE(line.find(name), std::string::npos) << line;
    }
  }
}

// --- File search ---------------------------------------------------------------------------

TEST_F(TextureTest, MissingDirectoryFallsBackToTheBareNameInTheWorkingDirectory) {
  Write("brick.png", test::EncodePng(Flat(8, 8, 5, 6, 7)));
  const std::string cwd = CurrentDir();
  for (const char* asked : {"no/such/dir/brick.png", "C:\\art\\textures\\brick.png", "..\\x/y\\brick.png"}) {
    SCOPED_TRACE(asked);
    Ref<TTexture> t = TTexture::LoadTexture(asked, 0);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->file, "brick.png");
    EXPECT_EQ(t->TextureName(), cwd + "/brick.png");
  }
  EXPECT_TRUE(log_.empty());

  std::string name = "no/such/dir/brick.png";
  EXPECT_EQ(TTexture::FileFind(name), 1);
  EXPECT_EQ(name, "brick.png");
  name = "brick.png";
  EXPECT_EQ(TTexture::FileFind(name), 1);
  EXPECT_EQ(name, "brick.png");
}

TEST_F(TextureTest, NameThatOpensAsGivenIsKept) {
  std::filesystem::create_directory(dir_.path() / "sub");
  Write("sub/stone.png", test::EncodePng(Flat(8, 8, 5, 6, 7)));
  Ref<TTexture> t = TTexture::LoadTexture("sub/stone.png", 0);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->file, "sub/stone.png");
  EXPECT_EQ(t->TextureName(), CurrentDir() + "/sub/stone.png");
}

// The line keeps its fixed start and the bare name, then names every place
// looked in, absolute, so a user can tell which folder was meant.
TEST_F(TextureTest, FileNotFoundLogsTheBareNameAndThePlacesSearched) {
  const std::string cwd = CurrentDir();
  std::string name = "art\\sub/missing.png";
  EXPECT_EQ(TTexture::FileFind(name), 0);
  EXPECT_EQ(log_, std::vector<std::string>({"ERROR: Cannot find texture: missing.png (searched " + cwd +
                                            "/art/sub/missing.png and " + cwd + "/missing.png)"}));
  log_.clear();
  EXPECT_FALSE(TTexture::LoadTexture("models/gone.jpg", 0));
  EXPECT_EQ(log_, std::vector<std::string>({"ERROR: Cannot find texture: gone.jpg (searched " + cwd +
                                            "/models/gone.jpg and " + cwd + "/gone.jpg)"}));
  // A directory is not a texture file; a bare name is one place, named once.
  std::filesystem::create_directory(dir_.path() / "folder.png");
  log_.clear();
  EXPECT_FALSE(TTexture::LoadTexture("folder.png", 0));
  EXPECT_EQ(log_, std::vector<std::string>({"ERROR: Cannot find texture: folder.png (searched " + cwd + "/folder.png)"}));
}

TEST(TextureFileAbs, RelativeNamesJoinTheWorkingDirectoryAndSlashesTurn) {
  const std::string cwd = CurrentDir();
  const struct {
    std::string in, out;
  } cases[] = {
      {"a.png", cwd + "/a.png"},
      {"sub\\a.png", cwd + "/sub/a.png"},
      {"C:\\art\\a.png", "C:/art/a.png"},
      {"/abs/a.png", "/abs/a.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(TTexture::FileAbs(c.in), c.out) << c.in;
}

// --- Cache, setters, freeing -----------------------------------------------------------------

TEST_F(TextureTest, SameFileLoadedTwiceMakesTwoTexturesAndTexInListFindsTheFirst) {
  Write("grass.png", test::EncodePng(Flat(8, 8, 5, 6, 7)));
  Ref<TTexture> a = TTexture::LoadTexture("grass.png", 0);
  Ref<TTexture> b = TTexture::LoadTexture("grass.png", 0);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  EXPECT_NE(a->gltex[0], b->gltex[0]);
  EXPECT_EQ(TTexture::tex_list.Count(), listed_before_ + 2);

  // A probe with the same settings but another coordinate set still matches.
  Ref<TTexture> probe = MakeRef<TTexture>();
  probe->file = "grass.png";
  probe->coords = 1;
  EXPECT_EQ(probe->TexInList().get(), a.get());

  // Each compared field on its own breaks the match.
  const auto miss = [&](auto change) {
    Ref<TTexture> p = MakeRef<TTexture>();
    p->file = "grass.png";
    change(*p);
    return !p->TexInList();
  };
  EXPECT_TRUE(miss([](TTexture& t) { t.file = "Grass.png"; }));
  EXPECT_TRUE(miss([](TTexture& t) { t.flags = 1; }));
  EXPECT_TRUE(miss([](TTexture& t) { t.blend = 3; }));
  EXPECT_TRUE(miss([](TTexture& t) { t.ScaleTexture(2, 1); }));
  EXPECT_TRUE(miss([](TTexture& t) { t.ScaleTexture(1, 2); }));
  EXPECT_TRUE(miss([](TTexture& t) { t.PositionTexture(0.5f, 0); }));
  EXPECT_TRUE(miss([](TTexture& t) { t.PositionTexture(0, 0.5f); }));
  EXPECT_TRUE(miss([](TTexture& t) { t.RotateTexture(10); }));

  // Once a changes its transform, b is the first match.
  a->RotateTexture(45);
  EXPECT_EQ(probe->TexInList().get(), b.get());
}

TEST(TextureSetters, StoreWhatTheRendererNeeds) {
  Ref<TTexture> t = MakeRef<TTexture>();
  EXPECT_EQ(t->ScaleTexture(2, 4), 0);
  EXPECT_FLOAT_EQ(t->u_scale, 0.5f);
  EXPECT_FLOAT_EQ(t->v_scale, 0.25f);
  EXPECT_EQ(t->PositionTexture(0.25f, 0), 0);
  EXPECT_FLOAT_EQ(t->u_pos, -0.25f);
  EXPECT_FLOAT_EQ(t->v_pos, 0.0f);
  EXPECT_EQ(t->RotateTexture(30), 0);
  EXPECT_FLOAT_EQ(t->angle, 30);
  EXPECT_EQ(t->TextureBlend(3), 0);
  EXPECT_EQ(t->blend, 3);
  EXPECT_EQ(t->TextureCoords(1), 0);
  EXPECT_EQ(t->coords, 1);
  // A zero scale has no reciprocal; that axis keeps its value.
  t->ScaleTexture(0, 8);
  EXPECT_FLOAT_EQ(t->u_scale, 0.5f);
  EXPECT_FLOAT_EQ(t->v_scale, 0.125f);
}

TEST_F(TextureTest, FreeTextureDeletesNamesAndLeavesHoldersAValidObject) {
  Write("sheet.png", test::EncodePng(Sheet(32, 32, 4, 2)));
  Ref<TTexture> t = TTexture::LoadAnimTexture("sheet.png", 0, 32, 32, 0, 3);
  ASSERT_TRUE(t);
  const std::vector<unsigned> names = t->gltex;
  for (unsigned n : names) EXPECT_TRUE(glIsTexture(n));

  Ref<TBrush> brush = TBrush::CreateBrush();
  brush->BrushTexture(t, 2, 0);
  TTexture* raw = t.get();
  t = nullptr;  // the brush and the list hold it now

  EXPECT_EQ(FreeTexture(raw), nullptr);
  for (unsigned n : names) EXPECT_FALSE(glIsTexture(n)) << n;
  EXPECT_FALSE(TTexture::tex_list.Contains(raw));
  EXPECT_FALSE(raw->pixmap);
  // Still the brush's texture, still readable; its names are 0 for every
  // frame the brush may ask for.
  EXPECT_EQ(TTexture::GetBrushTexture(brush, 0).get(), raw);
  EXPECT_EQ(raw->TextureWidth(), 32);
  ASSERT_EQ(raw->gltex.size(), 3u);
  EXPECT_EQ(raw->GLName(brush->tex_frame), 0u);
  EXPECT_EQ(raw->FreeTexture(), 0);  // twice is harmless
}

TEST_F(TextureTest, LoadingIntoAGivenTextureReusesItAndReleasesItsOldNames) {
  Write("one.png", test::EncodePng(Flat(8, 8, 1, 1, 1)));
  Write("two.png", test::EncodePng(Flat(16, 16, 2, 2, 2)));
  Ref<TTexture> t = TTexture::LoadTexture("one.png", 0);
  ASSERT_TRUE(t);
  const unsigned old_name = t->gltex[0];
  Ref<TTexture> again = TTexture::LoadTexture("two.png", 0, t);
  EXPECT_EQ(again.get(), t.get());
  EXPECT_EQ(t->file, "two.png");
  EXPECT_EQ(t->TextureWidth(), 16);
  EXPECT_FALSE(glIsTexture(old_name));
  EXPECT_TRUE(AllTexels(t->gltex[0], {2, 2, 2, 255}));
  EXPECT_EQ(TTexture::tex_list.Count(), listed_before_ + 1);  // listed once
}

// --- Blank textures -------------------------------------------------------------------------

TEST_F(TextureTest, CreateTextureMakesBlankFramesWithoutFilters) {
  TTexture::TextureFilter("", 4);  // filters are for loaded files only
  Ref<TTexture> t = TTexture::CreateTexture(16, 8, TTexture::kMipmapped, 3);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->flags, TTexture::kMipmapped);
  EXPECT_EQ(t->no_frames, 3);
  ASSERT_EQ(t->gltex.size(), 3u);
  EXPECT_EQ(t->pixmap->Width(), 48);
  EXPECT_EQ(t->pixmap->Height(), 8);
  EXPECT_EQ(t->file, "");
  EXPECT_EQ(t->file_abs, "");
  EXPECT_EQ(t->no_mipmaps, 4);  // 16x8, 8x4, 4x2, 2x1, 1x1
  EXPECT_TRUE(TTexture::tex_list.Contains(t));
  for (unsigned n : t->gltex) {
    int w = 0, h = 0;
    LevelSize(n, 0, &w, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    EXPECT_TRUE(AllTexels(n, {0, 0, 0, 0}));
  }
  EXPECT_NE(t->gltex[0], t->gltex[1]);

  Ref<TTexture> odd = CreateTexture(20, 10);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->TextureWidth(), 32);
  EXPECT_EQ(odd->TextureHeight(), 16);
}

TEST_F(TextureTest, CreateTextureRefusesEmptySizesAndFrameCounts) {
  for (auto [w, h, frames] : {std::tuple{0, 8, 1}, {8, 0, 1}, {8, 8, 0}, {-4, 8, 1}, {30000, 2, 3}}) {
    EXPECT_FALSE(TTexture::CreateTexture(w, h, 0, frames)) << w << " " << h << " " << frames;
  }
  EXPECT_EQ(TTexture::tex_list.Count(), listed_before_);
}

// --- The context's size limit ------------------------------------------------------------

bool Mentions(const std::vector<std::string>& log, std::initializer_list<std::string> parts) {
  for (const std::string& line : log) {
    bool all = true;
    for (const std::string& p : parts) all = all && line.find(p) != std::string::npos;
    if (all) return true;
  }
  return false;
}

// A blank texture over the limit is refused outright (it would be drawn into
// texel for texel), before its pixels are allocated; at the limit it is made.
TEST_F(TextureTest, CreateTextureOverTheContextLimitIsRefusedWithTheSizeAndLimit) {
  const int limit = TTexture::MaxTextureSize();
  GLint gl_limit = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &gl_limit);
  ASSERT_EQ(limit, gl_limit);
  ASSERT_LE(limit, 16384) << "the cases below assume a limit of at most 16384";
  const std::string l = std::to_string(limit);
  for (auto [w, h] : {std::pair{32768, 8192}, {limit + 1, 4}, {4, limit * 2}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    log_.clear();
    EXPECT_FALSE(CreateTexture(w, h));
    EXPECT_TRUE(Mentions(log_, {"CreateTexture", "limit of " + l})) << (log_.empty() ? "" : log_[0]);
  }
  EXPECT_TRUE(Mentions(log_, {"4 x " + std::to_string(limit * 2)}));
  EXPECT_EQ(TTexture::tex_list.Count(), listed_before_);

  Ref<TTexture> edge = CreateTexture(limit, 2, 0);
  ASSERT_TRUE(edge);
  int w = 0, h = 0;
  LevelSize(edge->gltex[0], 0, &w, &h);
  EXPECT_EQ(w, limit);
  EXPECT_EQ(TextureWidth(edge), limit);
}

// A loaded image whose power-of-two size is over the limit is scaled down to
// it: the texture reports the size really uploaded, the picture keeps its
// layout (red left half, green right half), and a warning names both sizes.
TEST_F(TextureTest, LoadedImageOverTheContextLimitIsScaledDownToIt) {
  const int limit = TTexture::MaxTextureSize();
  ASSERT_GT(limit, 0);
  const int wide = limit + 1;  // rounds up to twice the limit
  Write("wide.png", test::EncodePng(test::MakeImage(wide, 2, 3, [wide](int x, int, std::uint8_t* p) {
          p[0] = x < wide / 2 ? 255 : 0;
          p[1] = x < wide / 2 ? 0 : 255;
          p[2] = 0;
        })));
  for (int flags : {0, int{TTexture::kMipmapped}}) {
    SCOPED_TRACE(flags);
    FlushDebugLog();  // the second load's warning is heard, not counted as a repeat
    log_.clear();
    Ref<TTexture> t = LoadTexture("wide.png", flags);
    ASSERT_TRUE(t);
    EXPECT_EQ(TextureWidth(t), limit);
    EXPECT_EQ(TextureHeight(t), 2);
    int w = 0, h = 0;
    LevelSize(t->gltex[0], 0, &w, &h);
    EXPECT_EQ(w, limit);
    EXPECT_EQ(h, 2);
    const std::vector<Texel> texels = Texels(t->gltex[0]);
    ASSERT_EQ(texels.size(), std::size_t(limit) * 2);
    EXPECT_EQ(texels.front(), (Texel{255, 0, 0, 255}));
    EXPECT_EQ(texels[std::size_t(limit) - 1], (Texel{0, 255, 0, 255}));
    EXPECT_TRUE(Mentions(log_, {"LoadTexture", "wide.png", std::to_string(limit * 2) + " x 2",
                                "limit of " + std::to_string(limit), "scaled down to " + std::to_string(limit)}))
        << (log_.empty() ? "no log line" : log_[0]);
    int levels = 0;  // halvings from the limit down to 1
    for (int side = limit; side > 1; side /= 2) ++levels;
    EXPECT_EQ(t->no_mipmaps, flags ? levels : 0);
  }
}

// The budget reaches loading through the command: a file over it gives null,
// an error naming the file and the budget, and no texture.
TEST_F(TextureTest, ImagePixelBudgetCommandRefusesLargerFiles) {
  const int saved = ImagePixelBudget();
  Write("budget.png", test::EncodePng(Flat(16, 16, 1, 2, 3)));
  EXPECT_EQ(SetImagePixelBudget(255), 255);
  EXPECT_FALSE(LoadTexture("budget.png"));
  EXPECT_TRUE(Mentions(log_, {"budget.png", "16 x 16 is over the pixel budget of 255"}));
  EXPECT_EQ(TTexture::tex_list.Count(), listed_before_);
  EXPECT_EQ(SetImagePixelBudget(256), 256);
  EXPECT_TRUE(LoadTexture("budget.png"));
  EXPECT_EQ(SetImagePixelBudget(saved), saved);
  EXPECT_EQ(ImagePixelBudget(), 1 << 26);
}

// --- Commands ------------------------------------------------------------------------------------

TEST_F(TextureTest, CommandsForwardToTheTexture) {
  Write("cmd.png", test::EncodePng(Sheet(16, 16, 2, 1)));
  Ref<TTexture> t = LoadTexture("cmd.png", 0);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->flags, 0);
  EXPECT_EQ(TextureWidth(t), 32);
  EXPECT_EQ(TextureHeight(t), 16);
  EXPECT_EQ(TextureName(t), CurrentDir() + "/cmd.png");
  ScaleTexture(t, 4, 2);
  PositionTexture(t, 1, 2);
  RotateTexture(t, 90);
  TextureBlend(t, 5);
  TextureCoords(t, 1);
  EXPECT_FLOAT_EQ(t->u_scale, 0.25f);
  EXPECT_FLOAT_EQ(t->v_pos, -2.0f);
  EXPECT_FLOAT_EQ(t->angle, 90.0f);
  EXPECT_EQ(t->blend, 5);
  EXPECT_EQ(t->coords, 1);

  Ref<TTexture> anim = LoadAnimTexture("cmd.png", 0, 16, 16, 1, 1);
  ASSERT_TRUE(anim);
  EXPECT_TRUE(AllTexels(anim->gltex[0], CellColour(1, 0)));
  EXPECT_FALSE(LoadTexture("nothing.png"));
}

}  // namespace
}  // namespace kestrel
