// An animated model and a copy of it, posed apart and drawn in one pass: each
// must look exactly as it does drawn alone. The copy shares the model's
// triangles but skins into buffers of its own, which are uploaded in the
// middle of the pass, between the two draws of the shared triangles.
#include <algorithm>

#include "dwarf_model.h"
#include "platform/png_writer.h"
#include "support/render_fixture.h"

namespace kestrel::test {
namespace {

class CopiedDwarfGlTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (HasFatalFailure()) return;
    const b3d::Model model = dwarf::BuildModel("dwarf1.png");
    const dwarf::Image image = dwarf::PaintTexture();
    SavePng(dir_.File("dwarf1.png"), image.width, image.height, image.rgba.data());
    file_ = dir_.Write("dwarf1.b3d", b3d::Write(model));
  }

  // The model on the left at frame 47.5 and its copy on the right at frame
  // 212; `show` 1 draws only the model, 2 only the copy, 3 both.
  std::vector<std::uint8_t> Draw(int show) {
    Ref<TCamera> cam = MakeCamera();
    CameraClsColor(cam, 40, 60, 80);
    Ref<TLight> light = CreateLight(1);
    RotateEntity(light, 30, -40, 0);
    AmbientLight(60, 60, 60);
    Ref<TMesh> m = LoadAnimMesh(file_);
    ScaleEntity(m, 0.06f, 0.06f, 0.06f);
    TurnEntity(m, 0, 200, 0);
    Ref<TEntity> copy = CopyEntity(m);
    PositionEntity(m, -1.5f, -1.2f, 0);
    PositionEntity(copy, 1.5f, -1.2f, 0);
    m->SetAnimTime(47.5f);
    copy->SetAnimTime(212.0f);
    if ((show & 1) == 0) HideEntity(m);
    if ((show & 2) == 0) HideEntity(copy);
    RenderWorld();
    std::vector<std::uint8_t> px = ReadPixels(0, 0, kWidth, kHeight);
    ResetWorld();
    return px;
  }

  TempDir dir_;
  std::string file_;
};

TEST_F(CopiedDwarfGlTest, ModelAndCopyInOnePassLookAsTheyDoAlone) {
  const std::vector<std::uint8_t> both = Draw(3), left = Draw(1), right = Draw(2);
  ASSERT_EQ(both.size(), left.size());
  // Each alone covers only its own half, and the pass with both is the two halves.
  int left_pixels = 0, right_pixels = 0, off = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * kWidth + x) * 4;
      const std::vector<std::uint8_t>& alone = x < kWidth / 2 ? left : right;
      const bool model = alone[i] != 40 || alone[i + 1] != 60 || alone[i + 2] != 80;
      (x < kWidth / 2 ? left_pixels : right_pixels) += model ? 1 : 0;
      for (int c = 0; c < 3; ++c) off += both[i + c] != alone[i + c] ? 1 : 0;
    }
  }
  EXPECT_GT(left_pixels, 500);
  EXPECT_GT(right_pixels, 500);
  EXPECT_EQ(off, 0);
  if (off != 0) {
    Draw(3);
    SaveFrame("copied-dwarf-both");
  }
}

}  // namespace
}  // namespace kestrel::test
