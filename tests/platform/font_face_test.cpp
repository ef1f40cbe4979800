/*
 * Exercises FontFace against a real monospaced font at a fixed system path, so the tests fail
 * where that font is not installed. Each test opens its own face first, because metrics and glyphs
 * depend on the file and pixel size given to Open. RenderGlyph then fills a FontGlyph whose box,
 * advance and pixels are checked. Failed opens must leave a closed face and an error message
 * naming the path.
 */
#include "platform/font_face.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace kestrel {
namespace {

constexpr const char* kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Adds up width * height values read as one tightly packed run, so a glyph with an empty box gives
// 0 without its pixels being read.
int Coverage(const FontGlyph& g) {
  int sum = 0;
  for (int i = 0; i < g.width * g.height; ++i) sum += g.pixels[i];
  return sum;
}

TEST(FontFace, MonospacedFontGivesSteadyMetricsAndInkedGlyphs) {
  FontFace face;
  std::string error;
  ASSERT_TRUE(face.Open(kMono, 14, &error)) << error;
  EXPECT_GT(face.Ascender(), 8);
  EXPECT_LE(face.Ascender(), 14);
  EXPECT_GE(face.LineHeight(), face.Ascender() + 1);
  EXPECT_LE(face.LineHeight(), 20);  // the inspector's rows are 20 pixels apart

  FontGlyph a, i, space;
  ASSERT_TRUE(face.RenderGlyph(U'A', &a));
  // Summed before the next RenderGlyph call, so the check does not rely on these pixels staying
  // valid after it.
  const int a_ink = Coverage(a);
  ASSERT_TRUE(face.RenderGlyph(U'i', &i));
  ASSERT_TRUE(face.RenderGlyph(U' ', &space));
  EXPECT_GT(a_ink, 0);
  EXPECT_GT(a.height, 5);
  EXPECT_LE(a.top, face.Ascender());
  // One advance for all in a monospaced font, the widest included.
  EXPECT_EQ(a.advance, i.advance);
  EXPECT_EQ(a.advance, space.advance);
  EXPECT_EQ(a.advance, face.MaxAdvance());
  EXPECT_EQ(space.width * space.height, 0);
}

TEST(FontFace, GlyphsOutsideTheFontAreReportedMissing) {
  FontFace face;
  ASSERT_TRUE(face.Open(kMono, 14, nullptr));
  FontGlyph g;
  EXPECT_TRUE(face.HasGlyph(U'\u00E9'));   // é
  EXPECT_FALSE(face.HasGlyph(U'\u4E00'));  // CJK: not in DejaVu Sans Mono
  EXPECT_FALSE(face.RenderGlyph(U'\u4E00', &g));
  EXPECT_FALSE(face.RenderGlyph(0x10FFFF, &g));
}

TEST(FontFace, UnusableFilesAndSizesAreRefusedWithTheReason) {
  test::TempDir dir;
  const std::string not_a_font = dir.Write("notes.ttf", std::string_view("hello, not a font"));
  struct Case {
    const char* name;
    std::string path;
    int size;
    // A fragment the error must contain besides the path. Sizes 3 and 257 sit just outside the
    // accepted range at either end.
    const char* says;
  } cases[] = {
      {"missing file", dir.File("none.ttf"), 14, "not found"},
      {"a directory", dir.path(), 14, "not found"},
      {"not a font", not_a_font, 14, "not a"},
      {"size too small", kMono, 3, "outside 4..256"},
      {"size too large", kMono, 257, "outside 4..256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontFace face;
    std::string error;
    EXPECT_FALSE(face.Open(c.path, c.size, &error));
    EXPECT_FALSE(face.IsOpen());
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    FontGlyph g;
    EXPECT_FALSE(face.RenderGlyph(U'A', &g));
  }
}

TEST(FontFace, ReopeningAtAnotherSizeScalesTheGlyphs) {
  FontFace face;
  ASSERT_TRUE(face.Open(kMono, 12, nullptr));
  FontGlyph small;
  ASSERT_TRUE(face.RenderGlyph(U'H', &small));
  const int small_h = small.height;
  ASSERT_TRUE(face.Open(kMono, 48, nullptr));
  FontGlyph big;
  ASSERT_TRUE(face.RenderGlyph(U'H', &big));
  // The size grows 48 / 12 = 4 times. Heights are whole pixels, so 3 to 5 times is accepted: a
  // 9-pixel H may become 27 to 45.
  EXPECT_GE(big.height, small_h * 3);
  EXPECT_LE(big.height, small_h * 5);
}

}  // namespace
}  // namespace kestrel
