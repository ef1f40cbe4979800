// The dwarf as "dwarf1.b3d" and as "dwarf1.glb" drawn in the same scene at
// the same frames: the two pictures must match pixel for pixel, within a
// small tolerance for rounding.
#include <algorithm>

#include "anim/animation.h"
#include "anim/gltf_model.h"
#include "dwarf_model.h"
#include "gltf_writer/gltf_writer.h"
#include "platform/png_writer.h"
#include "support/render_fixture.h"

namespace kestrel::test {
namespace {

class GltfDwarfGlTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (HasFatalFailure()) return;
    const b3d::Model model = dwarf::BuildModel("dwarf1.png");
    const dwarf::Image image = dwarf::PaintTexture();
    SavePng(dir_.File("dwarf1.png"), image.width, image.height, image.rgba.data());
    b3d_file_ = dir_.Write("dwarf1.b3d", b3d::Write(model));
    glb_file_ = dir_.Write("dwarf1.glb", gltf::Glb(gltf::FromB3d(model)));
  }

  // The model alone in the standard view, lit from the front left, posed at
  // `frame`; the whole frame, rows bottom to top.
  std::vector<std::uint8_t> Draw(const std::string& file, float frame) {
    Ref<TCamera> cam = MakeCamera();
    CameraClsColor(cam, 40, 60, 80);
    Ref<TLight> light = CreateLight(1);
    RotateEntity(light, 30, -40, 0);
    AmbientLight(60, 60, 60);
    Ref<TMesh> m = LoadAnimMesh(file);
    // glTF applies the hand's scale keys; B3D does with this option.
    TAnimation::EntityAnimFlags(m, TAnimation::kScaleKeys);
    ScaleEntity(m, 0.1f, 0.1f, 0.1f);
    PositionEntity(m, 0, -1.8f, 0);
    TurnEntity(m, 0, 200, 0);
    m->SetAnimTime(frame);
    RenderWorld();
    std::vector<std::uint8_t> px = ReadPixels(0, 0, kWidth, kHeight);
    ResetWorld();
    return px;
  }

  TempDir dir_;
  std::string b3d_file_, glb_file_;
};

TEST_F(GltfDwarfGlTest, SameDwarfOnScreenFromEitherFile) {
  for (float frame : {0.0f, 47.5f, 212.0f}) {
    const std::vector<std::uint8_t> a = Draw(b3d_file_, frame);
    const std::vector<std::uint8_t> b = Draw(glb_file_, frame);
    ASSERT_EQ(a.size(), b.size());
    int worst = 0, off = 0, model_pixels = 0;
    for (std::size_t i = 0; i < a.size(); i += 4) {
      int d = 0;
      for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a[i + c]) - int(b[i + c])));
      worst = std::max(worst, d);
      if (d > 2) ++off;
      if (a[i] != 40 || a[i + 1] != 60 || a[i + 2] != 80) ++model_pixels;
    }
    // The model covers a good part of the frame, so a blank picture fails.
    EXPECT_GT(model_pixels, 2000) << frame;
    // A handful of edge pixels may land the other way after rounding.
    EXPECT_LE(off, 20) << "frame " << frame << ": worst difference " << worst;
    if (off > 20) {
      Draw(glb_file_, frame);
      SaveFrame("glb-" + std::to_string(static_cast<int>(frame)));
    }
  }
}

}  // namespace
}  // namespace kestrel::test
