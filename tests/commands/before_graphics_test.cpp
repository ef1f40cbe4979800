// Commands that need the display, called before Graphics3D (this binary never
// opens one): each refuses with one error line saying so, gives a neutral
// result, and a call repeated every frame does not repeat the line.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "commands/commands.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/world_reset.h"

namespace kestrel {
namespace {

struct BeforeCase {
  const char* command;
  std::function<bool()> call;  // true when the result is the neutral one
  const char* says;            // the part of the error line that says why
};

TEST(BeforeGraphics3D, CommandsThatNeedTheDisplayLogOnceAndGiveNothing) {
  ASSERT_FALSE(DisplayIsOpen());
  test::TempDir dir;
  const std::string image = dir.Write("tiny.bmp", std::string("BM") + std::string(60, '\0'));
  const BeforeCase cases[] = {
      {"LoadTexture", [&] { return LoadTexture(image) == nullptr; }, "the display is not open yet; call Graphics3D first"},
      {"LoadAnimTexture", [&] { return LoadAnimTexture(image, 1, 1, 1, 0, 1) == nullptr; },
       "the display is not open yet; call Graphics3D first"},
      {"CreateTexture", [] { return CreateTexture(8, 8) == nullptr; }, "the display is not open yet; call Graphics3D first"},
      {"CreateLight", [] { return CreateLight(LIGHT_DIRECTIONAL) == nullptr; },
       "the display is not open yet; call Graphics3D first"},
      {"RenderWorld", [] { return RenderWorld() == 0; }, "the display is not open yet; call Graphics3D first"},
      {"Wireframe", [] { return Wireframe(1) == 0; }, "the display is not open yet; call Graphics3D first"},
      {"Text", [] { return Text(1, 2, "score") == 0; }, "the display is not open yet; call Graphics3D first"},
      {"BeginFlat2D", [] { return BeginFlat2D() == 0; }, "the display is not open yet; call Graphics3D first"},
      {"SaveBackBuffer", [&] { return !SaveBackBuffer(dir.File("shot.png")); }, "the display is not open yet"},
  };
  for (const BeforeCase& c : cases) {
    SCOPED_TRACE(c.command);
    test::LogCapture log;
    // As a frame loop would: the same call many times.
    for (int frame = 0; frame < 5; ++frame) EXPECT_TRUE(c.call());
    const auto errors = log.Errors();
    ASSERT_EQ(errors.size(), 1u) << errors.back();
    EXPECT_EQ(errors[0].rfind(std::string(c.command) + ":", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(c.says), std::string::npos) << errors[0];
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("shot.png")));
  EXPECT_EQ(GraphicsWidth(), 0);
  EXPECT_EQ(GraphicsHeight(), 0);
  test::ResetWorld();
}

}  // namespace
}  // namespace kestrel
