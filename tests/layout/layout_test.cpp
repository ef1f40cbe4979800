// The include rules hold for the whole engine, the checker catches each kind
// of break, and the installed headers are exactly what kestrel.h reaches.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "layering.h"

namespace kestrel::test {
namespace {

// Tests the include checker from two sides: LayeringBreaksInTree reads the real sources under
// kEngine, while the table hands LayeringBreaks one include line at a time with a pretend tree, so
// a broken source and a broken rule fail in different tests. The last test starts from kestrel.h,
// follows its quoted includes and compares the result in both directions with a comma-separated
// list. That list and the source folder come from the macros KESTREL_PUBLIC_HEADERS and
// KESTREL_SOURCE_DIR, which must be defined for this to compile.
const std::filesystem::path kEngine = std::filesystem::path(KESTREL_SOURCE_DIR) / "engine";

// Each entry is preceded by a line break and two spaces, so the result can follow directly on a
// message that ends in a colon. An empty list gives an empty string.
std::string Lines(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& line : v) s += "\n  " + line;
  return s;
}

TEST(Layering, EveryEngineIncludeFollowsTheRules) {
  const std::vector<std::string> breaks = LayeringBreaksInTree(kEngine);
  // The message carries the full list, so one run shows each offending include and not just the
  // first.
  EXPECT_TRUE(breaks.empty()) << breaks.size() << " include(s) break the layering:" << Lines(breaks);
}

// Each row is one include line placed in one file; the files named exist in
// the pretend tree below, so only the rules decide.
struct IncludeCase {
  // Gives the layer of the including file and the folder its include is resolved from. It need not
  // be in kTree: math/matrix.h is not, yet its row is allowed.
  const char* file;
  // Stands for the whole text of the file, without a line end.
  const char* line;
  bool allowed;
};

class IncludeRules : public ::testing::TestWithParam<IncludeCase> {};

TEST_P(IncludeRules, DecideAsTheLayersSay) {
  const IncludeCase& c = GetParam();
  auto exists = [](const std::string& rel) {
    // Names are relative to engine/, after resolving: "../core/object.h" in entity/entity.h is
    // looked up as "core/object.h". The target of a new allowed quoted row must be added here, or
    // the row fails as an include that names no file.
    static const std::set<std::string> kTree = {
        "core/object.h",         "math/vector.h",         "platform/display.h",   "platform/gl.h",
        "collision/kernel/col_tree.h", "entity/entity.h", "geometry/mesh.h",      "world/global.h",
        "world/render_list.h",   "commands/commands.h",   "collision/pick.h",     "anim/bone.h",
        "sound/sound.h",
    };
    return kTree.contains(rel);
  };
  const std::vector<std::string> breaks = LayeringBreaks(c.file, c.line, exists);
  EXPECT_EQ(breaks.empty(), c.allowed) << c.file << ": " << c.line << Lines(breaks);
}

// Rows are named by position, so inserting one renumbers those after it. Several rules are pinned
// by pairs: entity/camera.cpp may include world/global.h but entity/light.cpp may not, and SDL is
// open to platform/input.cpp but not to platform/display.h. Four rows place sound between the
// scene tier and world: it may include entity, world may include it, and neither reverse is
// allowed.
INSTANTIATE_TEST_SUITE_P(
    Table, IncludeRules,
    ::testing::Values(
        // Downwards, within a folder, and across the scene tier: allowed.
        IncludeCase{"math/matrix.h", "#include \"vector.h\"", true},
        IncludeCase{"entity/entity.h", "#include \"../core/object.h\"", true},
        IncludeCase{"geometry/mesh.cpp", "#include \"../collision/kernel/col_tree.h\"", true},
        IncludeCase{"geometry/mesh.cpp", "#include \"../anim/bone.h\"", true},
        IncludeCase{"entity/entity.cpp", "#include \"../collision/pick.h\"", true},
        IncludeCase{"world/render_world.cpp", "#include \"../geometry/mesh.h\"", true},
        IncludeCase{"commands/commands.h", "#include \"../world/global.h\"", true},
        IncludeCase{"kestrel.h", "#include \"commands/commands.h\"", true},
        IncludeCase{"entity/camera.cpp", "#include \"../world/global.h\"", true},
        IncludeCase{"platform/display.cpp", "#include \"gl.h\"", true},
        IncludeCase{"world/render_world.cpp", "#include \"../platform/gl.h\"", true},
        IncludeCase{"platform/gl.h", "#include <GL/glew.h>", true},
        IncludeCase{"platform/input.cpp", "#include <SDL2/SDL.h>", true},
        IncludeCase{"anim/model.cpp", "#include <vector>", true},
        IncludeCase{"sound/sound.cpp", "#include \"../entity/entity.h\"", true},
        IncludeCase{"world/update_world.cpp", "#include \"../sound/sound.h\"", true},
        IncludeCase{"sound/audio_device.cpp", "#include <AL/al.h>", true},
        IncludeCase{"sound/sound_file.cpp", "#include <sndfile.h>", true},
        // Upwards: refused.
        IncludeCase{"core/list.h", "#include \"../math/vector.h\"", false},
        IncludeCase{"math/vector.h", "#include \"../platform/display.h\"", false},
        IncludeCase{"platform/pixmap.h", "#include \"../entity/entity.h\"", false},
        IncludeCase{"collision/kernel/sweep.cpp", "#include \"../../entity/entity.h\"", false},
        IncludeCase{"collision/kernel/sweep.cpp", "#include \"../pick.h\"", false},
        IncludeCase{"entity/entity.cpp", "#include \"../world/render_list.h\"", false},
        IncludeCase{"entity/light.cpp", "#include \"../world/global.h\"", false},
        IncludeCase{"geometry/mesh.cpp", "#include \"../commands/commands.h\"", false},
        IncludeCase{"world/global.cpp", "#include \"../kestrel.h\"", false},
        IncludeCase{"entity/entity.cpp", "#include \"../sound/sound.h\"", false},
        IncludeCase{"sound/sound.cpp", "#include \"../world/global.h\"", false},
        // OpenGL and SDL outside their doors: refused.
        IncludeCase{"material/texture.cpp", "#include <GL/gl.h>", false},
        IncludeCase{"platform/display.cpp", "#include <GL/glext.h>", false},
        IncludeCase{"anim/model.cpp", "#include \"../platform/gl.h\"", false},
        IncludeCase{"entity/camera.h", "#include \"../platform/gl.h\"", false},
        IncludeCase{"entity/entity.cpp", "#include <SDL2/SDL.h>", false},
        IncludeCase{"platform/display.h", "#include <SDL2/SDL.h>", false},
        // OpenAL and libsndfile outside their doors: refused.
        IncludeCase{"sound/sound.cpp", "#include <AL/al.h>", false},
        IncludeCase{"sound/sound.h", "#include <AL/alc.h>", false},
        IncludeCase{"world/update_world.cpp", "#include <AL/al.h>", false},
        IncludeCase{"sound/sound.cpp", "#include <sndfile.h>", false},
        IncludeCase{"anim/model.cpp", "#include <sndfile.h>", false},
        // Includes that leave the engine or name nothing.
        IncludeCase{"entity/entity.cpp", "#include \"../../tests/support/gl_fixture.h\"", false},
        IncludeCase{"entity/entity.cpp", "#include \"missing.h\"", false}));

TEST(PublicHeaders, AreExactlyWhatKestrelHReaches) {
  const std::set<std::string> closure = PublicHeaderClosure(kEngine);
  std::set<std::string> listed;
  std::istringstream list(KESTREL_PUBLIC_HEADERS);
  // Splits at commas without trimming, so "a.h, b.h" would list " b.h" with its space and fail
  // both comparisons. Duplicates collapse in the set.
  for (std::string h; std::getline(list, h, ',');) listed.insert(h);

  // The two differences are kept apart so that the failure says which side to change.
  std::vector<std::string> unlisted, unreached;
  for (const std::string& h : closure)
    if (!listed.contains(h)) unlisted.push_back(h);
  for (const std::string& h : listed)
    if (!closure.contains(h)) unreached.push_back(h);
  EXPECT_TRUE(unlisted.empty()) << "reached from kestrel.h but not installed:" << Lines(unlisted);
  EXPECT_TRUE(unreached.empty()) << "installed but not reached from kestrel.h:" << Lines(unreached);

  // Needed besides the comparison: an internal header that is both reached and listed would pass
  // the checks above.
  for (const std::string& h : closure) {
    // EngineFolder keeps two components for the kernel, so a header directly in collision/ does
    // not trip this.
    EXPECT_NE(EngineFolder(h), "collision/kernel") << h << " is a kernel internal";
    EXPECT_NE(h, "platform/gl.h") << "the OpenGL header is internal";
  }
}

}  // namespace
}  // namespace kestrel::test
