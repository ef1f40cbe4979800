// The viewer's model argument takes a .glb: the dwarf written as "dwarf1.glb"
// by its generator shows as "dwarf1.b3d" does, frame for frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "demo_process.h"
#include "dwarf_model.h"
#include "gltf_writer/gltf_writer.h"
#include "support/png_reader.h"
#include "support/temp_dir.h"

namespace kestrel::test {
namespace {

using namespace std::chrono_literals;

TEST(DemoGltfTest, ShowsTheDwarfFromAGlbAsFromItsB3d) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "models");
  CopyModelInto(dir.path() / "models");
  const b3d::Model model = dwarf::BuildModel("dwarf1.png");
  gltf::WriteFile((dir.path() / "models" / "dwarf1.glb").string(), gltf::Glb(gltf::FromB3d(model)));

  const auto run = [&](const std::string& file, const std::string& shot) {
    DemoProcess demo(dir.path(), {"models/" + file, "--frames", "40", "--no-wait", "--screenshot", shot});
    EXPECT_TRUE(demo.Wait(120s)) << file;
    EXPECT_EQ(demo.exit_status(), 0) << file << ": " << demo.Stderr();
    EXPECT_EQ(demo.Stderr(), "") << file;
    return ReadPngRgba((dir.path() / shot).string());
  };
  const PngImage b3d = run("dwarf1.b3d", "b3d.png");
  const PngImage glb = run("dwarf1.glb", "glb.png");
  ASSERT_EQ(glb.width, b3d.width);
  ASSERT_EQ(glb.height, b3d.height);
  ASSERT_GT(b3d.width, 0);
  // The frames differ in the readout's text (the model's name is the same;
  // the frame rate may not be), so the bottom-left corner is left out.
  int off = 0, compared = 0;
  for (int y = 0; y < b3d.height - 60; ++y) {
    for (int x = 0; x < b3d.width; ++x) {
      const std::uint8_t* a = b3d.At(x, y);
      const std::uint8_t* b = glb.At(x, y);
      ++compared;
      for (int c = 0; c < 3; ++c)
        if (std::abs(int(a[c]) - int(b[c])) > 3) {
          ++off;
          break;
        }
    }
  }
  EXPECT_GT(compared, 100000);
  EXPECT_LE(off, 50) << "pixels that differ between the .b3d and the .glb frame";
}

}  // namespace
}  // namespace kestrel::test
