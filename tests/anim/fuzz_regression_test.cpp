// Inputs the loader fuzzer once failed on (tools/fuzz/regressions): each
// loads into a model whose whole tree leaves with its root, or fails with a
// runtime error that leaves the registries as they were.
#include <algorithm>
#include <filesystem>

#include "anim_fixtures.h"

namespace kestrel::test {
namespace {

TEST_F(AnimTest, FuzzRegressionInputsLoadOrFailCleanly) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(KESTREL_SOURCE_DIR) / "tools" / "fuzz" / "regressions";
  std::vector<fs::path> inputs;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".b3d") inputs.push_back(entry.path());
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty());
  for (const fs::path& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    const WorldSnapshot before = WorldSnapshot::Take();
    try {
      Ref<TMesh> m = TModel::LoadAnimB3D(input.string());
      if (m) {
        const int last = m->anim_seqs_last[0];
        for (int f = 0; f <= std::min(last, 50); ++f) TAnimation::AnimateMesh(m, static_cast<float>(f), 0, last);
        m->FreeEntity();
      }
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(WorldSnapshot::Take().entities == before.entities);
  }
}

}  // namespace
}  // namespace kestrel::test
