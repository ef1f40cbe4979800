// Brushes: defaults, setters, texture slots and frames, copying and painting,
// the equivalence rule used for merging surfaces, and the brush commands.
// No OpenGL: textures here are bare records.
#include "material/brush.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "commands/commands.h"
#include "entity/pivot.h"
#include "geometry/surface.h"
#include "material/texture.h"
#include "platform/files.h"
#include "core/debug_log.h"
#include "support/world_reset.h"

namespace kestrel {
namespace {

// Builds brushes, entities and surfaces, changes them through both the methods and the free
// commands, and reads the public fields back to see what was stored. Frames supplies textures
// whose frame count and list of OpenGL names agree, each name being 0. Two kinds of copying run
// through the tests: Copy, GetEntityBrush and GetSurfaceBrush hand out a separate brush including
// its frame, while PaintFrom and PaintEntity write into an existing brush and leave its tex_frame
// alone. Textures are shared in both cases. Tests that need an entity use BrushEntityTest, which
// resets the world afterwards.
Ref<TTexture> Frames(int n) {
  Ref<TTexture> t = MakeRef<TTexture>();
  t->no_frames = n;
  t->gltex.assign(static_cast<std::size_t>(n), 0u);
  return t;
}

TEST(Brush, NewBrushIsOpaqueWhiteWithoutTextures) {
  Ref<TBrush> b = MakeRef<TBrush>();
  EXPECT_EQ(b->red, 1.0f);
  EXPECT_EQ(b->green, 1.0f);
  EXPECT_EQ(b->blue, 1.0f);
  EXPECT_EQ(b->alpha, 1.0f);
  EXPECT_EQ(b->shine, 0.0f);
  EXPECT_EQ(b->blend, 0);
  EXPECT_EQ(b->fx, 0);
  EXPECT_EQ(b->no_texs, 0);
  EXPECT_EQ(b->tex_frame, 0);
  for (const Ref<TTexture>& t : b->tex) EXPECT_FALSE(t);
}

TEST(Brush, ColoursAreGivenIn0To255AndStoredIn0To1) {
  Ref<TBrush> b = TBrush::CreateBrush(255, 128, 0);
  EXPECT_FLOAT_EQ(b->red, 1.0f);
  // About 0.502, which pins the divisor to 255: dividing by 256 would give 0.5 and fail.
  EXPECT_FLOAT_EQ(b->green, 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(b->blue, 0.0f);
  EXPECT_FLOAT_EQ(b->alpha, 1.0f);
  // These are one, two and four fifths of 255, hence 0.2, 0.4 and 0.8 below.
  EXPECT_EQ(BrushColor(b, 51, 102, 204), 0);
  EXPECT_FLOAT_EQ(b->red, 0.2f);
  EXPECT_FLOAT_EQ(b->green, 0.4f);
  EXPECT_FLOAT_EQ(b->blue, 0.8f);
  // Alpha and shine are taken as they are, 0 to 1.
  EXPECT_EQ(BrushAlpha(b, 0.25f), 0);
  EXPECT_EQ(BrushShininess(b, 0.75f), 0);
  EXPECT_EQ(BrushBlend(b, 3), 0);
  EXPECT_EQ(BrushFX(b, 1 + 16), 0);
  EXPECT_FLOAT_EQ(b->alpha, 0.25f);
  EXPECT_FLOAT_EQ(b->shine, 0.75f);
  EXPECT_EQ(b->blend, 3);
  EXPECT_EQ(b->fx, 17);
  EXPECT_EQ(FreeBrush(b), 0);
}

TEST(Brush, BrushTextureSlotsAndFrames) {
  Ref<TTexture> three = Frames(3);
  Ref<TTexture> one = Frames(1);
  // The calls of a row run in order on one new brush. In the first row, frame 5 of a three-frame
  // texture is clamped to 2, and index 2 raises no_texs to 3 although slots 0 and 1 stay empty. In
  // the shared-frame row, the first call sets frame 2, then the one-frame texture clamps 3 to 0,
  // and that 0 holds for both slots. A null texture has no range to clamp to, so 7 stays 7 but -2
  // still becomes 0.
  const struct {
    const char* what;
    // Borrowed pointers: three and one above keep the textures alive while the table is used.
    std::vector<std::tuple<TTexture*, int, int>> calls;  // texture, frame, index
    int no_texs, tex_frame;
    std::vector<int> filled;  // slots holding a texture
  } cases[] = {
      {"frame clamped to the last, slots below stay empty", {{three, 5, 2}}, 3, 2, {2}},
      {"negative frame is 0", {{three, -4, 0}}, 1, 0, {0}},
      {"frame inside the range kept", {{three, 1, 0}}, 1, 1, {0}},
      {"no_texs never shrinks", {{three, 0, 4}, {one, 0, 0}}, 5, 0, {0, 4}},
      {"one frame for all slots: the last call sets it", {{three, 2, 1}, {one, 3, 0}}, 2, 0, {0, 1}},
      {"null empties the slot but still counts", {{three, 0, 2}, {nullptr, 0, 2}}, 3, 0, {}},
      {"null keeps a frame above the range", {{nullptr, 7, 0}}, 1, 7, {}},
      {"null still stops a negative frame", {{nullptr, -2, 1}}, 2, 0, {}},
      {"slots outside 0 to 7 are ignored", {{three, 2, 8}, {three, 2, -1}}, 0, 0, {}},
      {"slot 7 is the last", {{one, 0, 7}}, 8, 0, {7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<TBrush> b = TBrush::CreateBrush();
    // The command returns 0 even for a slot it ignores, so only the fields tell whether it acted.
    for (const auto& [tex, frame, index] : c.calls) EXPECT_EQ(BrushTexture(b, tex, frame, index), 0);
    EXPECT_EQ(b->no_texs, c.no_texs);
    EXPECT_EQ(b->tex_frame, c.tex_frame);
    for (int i = 0; i < TBrush::kMaxTextures; ++i) {
      // Empty slots are checked as well, so a texture stored in the wrong slot fails twice.
      const bool want = std::find(c.filled.begin(), c.filled.end(), i) != c.filled.end();
      EXPECT_EQ(static_cast<bool>(b->tex[i]), want) << "slot " << i;
    }
  }
}

TEST(Brush, GetBrushTextureGivesTheSharedObject) {
  Ref<TTexture> t = Frames(1);
  Ref<TBrush> b = TBrush::CreateBrush();
  b->BrushTexture(t, 0, 3);
  EXPECT_EQ(GetBrushTexture(b, 3).get(), t.get());
  // Slot 0 lies below the filled slot 3 but was never set, so it gives null, as do the indexes
  // outside the array.
  EXPECT_FALSE(GetBrushTexture(b, 0));
  EXPECT_FALSE(GetBrushTexture(b, 8));
  EXPECT_FALSE(GetBrushTexture(b, -1));
  EXPECT_FALSE(TTexture::GetBrushTexture(nullptr, 0));
}

TEST(Brush, CopySharesTexturesAndKeepsTheFramePaintingDoesNot) {
  Ref<TTexture> t = Frames(4);
  Ref<TBrush> b = TBrush::CreateBrush(10, 20, 30);
  b->name = "bark";
  b->BrushTexture(t, 2, 2);
  b->BrushAlpha(0.5f);
  b->BrushShininess(0.3f);
  b->BrushBlend(2);
  b->BrushFX(4);

  Ref<TBrush> c = b->Copy();
  EXPECT_NE(c.get(), b.get());
  EXPECT_EQ(c->tex[2].get(), t.get());
  EXPECT_EQ(c->tex_frame, 2);
  EXPECT_EQ(c->name, "bark");
  // CompareBrushes disregards name and frame, which is why both are checked separately above.
  EXPECT_EQ(TBrush::CompareBrushes(b, c), 1);

  Ref<TBrush> painted = MakeRef<TBrush>();
  // Differs from the default 0 and from the source's 2, so the check below can tell a kept frame
  // from a reset or a copied one.
  painted->tex_frame = 1;
  painted->PaintFrom(*b);
  EXPECT_EQ(painted->tex_frame, 1);
  EXPECT_EQ(painted->tex[2].get(), t.get());
  EXPECT_EQ(painted->no_texs, 3);
  EXPECT_EQ(painted->name, "bark");
  EXPECT_FLOAT_EQ(painted->alpha, 0.5f);
  EXPECT_FLOAT_EQ(painted->shine, 0.3f);
  EXPECT_EQ(painted->blend, 2);
  EXPECT_EQ(painted->fx, 4);
  EXPECT_FLOAT_EQ(painted->red, 10 / 255.0f);
}

TEST(Brush, CompareBrushesTable) {
  Ref<TTexture> t = Frames(1);
  // Has the same contents as t, so only the identity of the object can make the brushes differ.
  Ref<TTexture> other = Frames(1);
  // Each row changes one thing on otherwise equal brushes. The last two write tex directly because
  // BrushTexture would also raise no_texs, and the row could then pass for that reason alone.
  const struct {
    const char* what;
    // A plain function pointer accepts only lambdas without captures, so the two textures are
    // passed in as arguments.
    void (*change)(TBrush& a, TBrush& b, TTexture* t, TTexture* other);
    int result;
  } cases[] = {
      {"fresh brushes", [](TBrush&, TBrush&, TTexture*, TTexture*) {}, 1},
      {"name differs", [](TBrush&, TBrush& b, TTexture*, TTexture*) { b.name = "x"; }, 1},
      {"tex_frame differs", [](TBrush&, TBrush& b, TTexture*, TTexture*) { b.tex_frame = 3; }, 1},
      {"shine", [](TBrush&, TBrush& b, TTexture*, TTexture*) { b.BrushShininess(0.5f); }, 0},
      {"red", [](TBrush&, TBrush& b, TTexture*, TTexture*) { b.BrushColor(254, 255, 255); }, 0},
      {"green", [](TBrush&, TBrush& b, TTexture*, TTexture*) { b.BrushColor(255, 254, 255); }, 0},
      {"blue", [](TBrush&, TBrush& b, TTexture*, TTexture*) { b.BrushColor(255, 255, 254); }, 0},
      {"alpha", [](TBrush&, TBrush& b, TTexture*, TTexture*) { b.BrushAlpha(0.99f); }, 0},
      {"blend", [](TBrush&, TBrush& b, TTexture*, TTexture*) { b.BrushBlend(1); }, 0},
      {"fx", [](TBrush&, TBrush& b, TTexture*, TTexture*) { b.BrushFX(8); }, 0},
      {"no_texs alone", [](TBrush&, TBrush& b, TTexture*, TTexture*) { b.BrushTexture(nullptr, 0, 1); }, 0},
      {"texture on one side only", [](TBrush&, TBrush& b, TTexture* tt, TTexture*) { b.tex[0] = tt; }, 0},
      {"another texture object", [](TBrush& a, TBrush& b, TTexture* tt, TTexture* o) { a.tex[0] = tt, b.tex[0] = o; }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<TBrush> a = TBrush::CreateBrush();
    Ref<TBrush> b = TBrush::CreateBrush();
    c.change(*a, *b, t, other);
    EXPECT_EQ(TBrush::CompareBrushes(a, b), c.result);
    EXPECT_EQ(TBrush::CompareBrushes(b, a), c.result);  // symmetric
  }
  Ref<TBrush> a = TBrush::CreateBrush();
  EXPECT_EQ(TBrush::CompareBrushes(nullptr, nullptr), 1);
  EXPECT_EQ(TBrush::CompareBrushes(a, nullptr), 0);
  EXPECT_EQ(TBrush::CompareBrushes(nullptr, a), 0);

  // The same texture in the same slot of both: equal, whatever the frame.
  Ref<TBrush> x = TBrush::CreateBrush();
  Ref<TBrush> y = TBrush::CreateBrush();
  x->BrushTexture(t, 0, 1);
  y->BrushTexture(t, 0, 1);
  // Written directly, since BrushTexture would clamp 5 to 0 for a one-frame texture.
  y->tex_frame = 5;
  EXPECT_EQ(TBrush::CompareBrushes(x, y), 1);
  // Same texture, different slot: not equal.
  Ref<TBrush> z = TBrush::CreateBrush();
  z->BrushTexture(t, 0, 0);
  // Filling slot 0 gives no_texs 1, while x has 2 from slot 1. Evening them out leaves the slot as
  // the only difference.
  z->no_texs = 2;
  EXPECT_EQ(TBrush::CompareBrushes(x, z), 0);
}

TEST(Brush, LoadBrushOfAMissingFileHasOneEmptySlot) {
  std::vector<std::string> lines;
  SetDebugLogHandler(
      [](LogLevel, std::string_view line, void* user) {
        if (line.starts_with("ERROR")) static_cast<std::vector<std::string>*>(user)->emplace_back(line);
      },
      &lines);
  Ref<TBrush> b = LoadBrush("nowhere/missing_brush.png", 9, 2, 2);
  // Must come before the ASSERT, which leaves the test on failure: the handler would otherwise
  // keep a pointer to lines after it is gone.
  SetDebugLogHandler(&StderrLogHandler);
  ASSERT_TRUE(b);
  // The slot is counted although the load failed and left it null.
  EXPECT_EQ(b->no_texs, 1);
  EXPECT_FALSE(b->tex[0]);
  const std::string cwd = CurrentDir();
  // Comparing the whole vector also demands that there is exactly one error. It names the path as
  // given first, then the bare file name in the current directory.
  EXPECT_EQ(lines, std::vector<std::string>({"ERROR: Cannot find texture: missing_brush.png (searched " + cwd +
                                             "/nowhere/missing_brush.png and " + cwd + "/missing_brush.png)"}));
  EXPECT_FLOAT_EQ(b->red, 1.0f);
}

class BrushEntityTest : public ::testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, so pivot still holds its reference during the
  // reset.
  void TearDown() override { test::ResetWorld(); }
  Ref<TPivot> pivot = TPivot::CreatePivot();
};

TEST_F(BrushEntityTest, GetEntityBrushIsACopyOfTheEntitysBrush) {
  Ref<TTexture> t = Frames(3);
  pivot->EntityColor(255, 0, 51);
  // Frame 2 is the last of three, and slot 1 makes no_texs 2.
  pivot->EntityTexture(t, 2, 1);
  Ref<TBrush> b = GetEntityBrush(pivot);
  ASSERT_TRUE(b);
  EXPECT_NE(b.get(), pivot->brush.get());
  EXPECT_FLOAT_EQ(b->red, 1.0f);
  EXPECT_FLOAT_EQ(b->blue, 0.2f);
  EXPECT_EQ(b->tex[1].get(), t.get());
  EXPECT_EQ(b->tex_frame, 2);
  EXPECT_EQ(b->no_texs, 2);
  // Changing the copy leaves the entity alone.
  b->BrushColor(0, 0, 0);
  EXPECT_FLOAT_EQ(pivot->brush->red, 1.0f);
  EXPECT_EQ(TBrush::CompareBrushes(TBrush::GetEntityBrush(pivot), pivot->brush), 1);
  EXPECT_FALSE(TBrush::GetEntityBrush(nullptr));
}

TEST_F(BrushEntityTest, PaintEntityCopiesValuesNotTheFrameAndLaterChangesStayOut) {
  Ref<TTexture> t = Frames(4);
  Ref<TBrush> b = CreateBrush(0, 255, 0);
  b->BrushTexture(t, 3, 0);
  // The brush holds frame 3, so finding 1 after painting shows that the entity's own frame
  // survived.
  pivot->brush->tex_frame = 1;
  // Remembers which object the entity owns, to be compared by address after painting.
  TBrush* own = pivot->brush;
  EXPECT_EQ(PaintEntity(pivot, b), 0);
  EXPECT_EQ(pivot->brush.get(), own);  // painted into, not replaced
  EXPECT_EQ(pivot->brush->tex[0].get(), t.get());
  EXPECT_EQ(pivot->brush->tex_frame, 1);
  EXPECT_FLOAT_EQ(pivot->brush->red, 0.0f);
  BrushColor(b, 255, 255, 255);
  EXPECT_FLOAT_EQ(pivot->brush->red, 0.0f);
}

TEST_F(BrushEntityTest, EntityTextureCommandActsOnAnyKind) {
  Ref<TTexture> t = Frames(1);
  // Frame 5 of a one-frame texture becomes 0, and slot 2 makes no_texs 3.
  EXPECT_EQ(EntityTexture(pivot, t, 5, 2), 0);
  EXPECT_EQ(pivot->brush->tex[2].get(), t.get());
  EXPECT_EQ(pivot->brush->no_texs, 3);
  EXPECT_EQ(pivot->brush->tex_frame, 0);
}

TEST(Brush, GetSurfaceBrushIsACopy) {
  Ref<TSurface> s = MakeRef<TSurface>();
  Ref<TTexture> t = Frames(2);
  s->brush->BrushTexture(t, 1, 0);
  s->brush->BrushShininess(0.4f);
  Ref<TBrush> b = GetSurfaceBrush(s);
  ASSERT_TRUE(b);
  EXPECT_NE(b.get(), s->brush.get());
  EXPECT_EQ(b->tex[0].get(), t.get());
  EXPECT_EQ(b->tex_frame, 1);
  EXPECT_FLOAT_EQ(b->shine, 0.4f);
  // Setting the copy to 0 must leave the surface's own 0.4 in place.
  b->BrushShininess(0);
  EXPECT_FLOAT_EQ(s->brush->shine, 0.4f);

  s->brush = nullptr;  // a surface without a brush draws as the default
  Ref<TBrush> d = TBrush::GetSurfaceBrush(s);
  ASSERT_TRUE(d);
  EXPECT_EQ(TBrush::CompareBrushes(d, MakeRef<TBrush>()), 1);
  // A null surface gives null, unlike a surface that merely lacks a brush.
  EXPECT_FALSE(TBrush::GetSurfaceBrush(nullptr));
}

}  // namespace
}  // namespace kestrel
