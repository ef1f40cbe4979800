// Texture filters: name rules that add flag bits to textures loaded from
// matching files. FilterFlags is what every loader calls after storing the
// caller's flags, so it is exercised here on texture records directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "material/texture.h"
#include "material/texture_filter.h"
#include "support/world_reset.h"

namespace kestrel {
namespace {

// Rules live in a static list shared by the whole process, so the reset runs before and after each
// test; a rule left behind would change the flags of textures loaded by later tests.
class TextureFilterTest : public ::testing::Test {
 protected:
  // Every test starts without rules.
  void SetUp() override { test::ResetWorld(); }
  void TearDown() override { test::ResetWorld(); }

  // The flags a texture loaded from `file` with `flags` ends up with.
  static int FlagsFor(const std::string& file, int flags) {
    Ref<TTexture> t = MakeRef<TTexture>();
    t->file = file;
    t->flags = flags;
    // FilterFlags changes the record's flags in place and returns 0, so the result is read from
    // the field. A failed check here is not fatal, and the flags are still returned.
    EXPECT_EQ(t->FilterFlags(), 0);
    return t->flags;
  }
};

TEST_F(TextureFilterTest, RulesAddBitsToMatchingNames) {
  struct Rule {
    std::string text;
    int flags;
  };
  struct Case {
    const char* name;
    std::vector<Rule> rules;
    std::string file;
    // `want` is the complete result, the caller's bits included, not just the bits the rules add.
    int flags, want;
  };
  // Matching rules are ORed into the flags, and empty text matches every name, even an empty one.
  // "tree_m.png" gets 0 | 9 | 4 = 13. The overlapping case gives 8 | 3 | 6 = 15, where adding
  // would give 17.
  const Case cases[] = {
      {"no rules", {}, "wall.png", 0, 0},
      {"no rules keep the caller's flags", {}, "wall.png", 2, 2},
      {"default rule", {{"", 9}}, "wall.png", 0, 9},
      {"default rule, empty name", {{"", 9}}, "", 0, 9},
      {"masked rule matches _m", {{"", 9}, {"_m", 4}}, "tree_m.png", 0, 13},
      {"masked rule is case-sensitive", {{"", 9}, {"_m", 4}}, "tree_M.png", 0, 9},
      {"text anywhere in the name", {{"_m", 4}}, "dir_m/tree.png", 0, 4},
      {"no match", {{"_m", 4}}, "tree.png", 1, 1},
      {"same text, two rules", {{"glass", 2}, {"glass", 4}}, "blue_glass.jpg", 0, 6},
      {"rules never remove bits", {{"x", 0}}, "x.png", 255, 255},
      {"overlapping bits", {{"a", 3}, {"b", 6}}, "ab", 8, 15},
      {"text longer than the name", {{"longer", 16}}, "long", 0, 0},
  };
  for (const Case& c : cases) {
    // SetUp runs once for the whole table, so without this the rules of earlier cases would pile
    // up.
    TTexture::ClearTextureFilters();
    for (const Rule& r : c.rules) EXPECT_EQ(TTexture::TextureFilter(r.text, r.flags), 0);
    EXPECT_EQ(FlagsFor(c.file, c.flags), c.want) << c.name;
  }
}

TEST_F(TextureFilterTest, OrderOfRulesDoesNotMatter) {
  TTexture::TextureFilter("_a", 2);
  TTexture::TextureFilter("", 8);
  TTexture::TextureFilter("_b", 16);
  const int forward = FlagsFor("x_a_b.png", 1);
  TTexture::ClearTextureFilters();
  TTexture::TextureFilter("_b", 16);
  TTexture::TextureFilter("", 8);
  TTexture::TextureFilter("_a", 2);
  EXPECT_EQ(FlagsFor("x_a_b.png", 1), forward);
  // Comparing the two orders alone would pass if both were wrong in the same way, so the value is
  // pinned too: 27.
  EXPECT_EQ(forward, 1 | 2 | 8 | 16);
}

TEST_F(TextureFilterTest, RulesAreKeptInOrderUntilCleared) {
  TTexture::TextureFilter("", 9);
  TTexture::TextureFilter("_m", 4);
  TTexture::TextureFilter("", 9);  // a second start-up appends a second default rule
  ASSERT_EQ(TTextureFilter::filter_list.Count(), 3);
  std::vector<std::string> texts;
  std::vector<int> flags;
  for (TTextureFilter* f : TTextureFilter::filter_list) {
    texts.push_back(f->text);
    flags.push_back(f->flags);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"", "_m", ""}));
  EXPECT_EQ(flags, (std::vector<int>{9, 4, 9}));
  // The repeated default rule is harmless, since 9 | 9 is still 9.
  EXPECT_EQ(FlagsFor("a.png", 0), 9);

  // This extra reference keeps the first rule alive after the list is cleared, so its count can
  // still be read.
  Ref<TTextureFilter> held = TTextureFilter::filter_list.First();
  EXPECT_EQ(TTexture::ClearTextureFilters(), 0);
  EXPECT_TRUE(TTextureFilter::filter_list.IsEmpty());
  EXPECT_EQ(held->RefCount(), 1) << "the list let go of its rules";
  EXPECT_EQ(FlagsFor("a.png", 0), 0) << "after clearing, the default rule is gone too";
}

// A new filter's empty text would match every name, but its zero flags add nothing.
TEST_F(TextureFilterTest, NewFilterIsEmpty) {
  Ref<TTextureFilter> f = MakeRef<TTextureFilter>();
  EXPECT_EQ(f->text, "");
  EXPECT_EQ(f->flags, 0);
}

}  // namespace
}  // namespace kestrel
