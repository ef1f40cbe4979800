#include "platform/display.h"

#include "platform/gl.h"
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/pixmap.h"
#include "platform/timer.h"
#include "support/gl_fixture.h"
#include "support/log_capture.h"
#include "support/png_reader.h"
#include "support/temp_dir.h"
#include "support/window_pixels.h"

namespace kestrel {
namespace {

using test::GLTest;
using test::Rgba;

using DisplayTest = GLTest;

// 0.2, 0.4 and 0.6 are exact multiples of 1/255 (51, 102, 153), so the
// expected bytes do not depend on how the driver rounds.
TEST_F(DisplayTest, ClearColourReadsBack) {
  glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_TRUE(RegionNear(0, 0, kWidth, kHeight, {51, 102, 153, 255}));
}

// Red in the bottom-left quadrant and green in the top-right one catch a read
// that is mirrored or offset, and a screenshot that is upside down.
TEST_F(DisplayTest, PixelCoordinatesStartBottomLeftAndScreenshotsAreUpright) {
  glEnable(GL_SCISSOR_TEST);
  glClearColor(1, 0, 0, 1);
  glScissor(0, 0, kWidth / 2, kHeight / 2);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(0, 1, 0, 1);
  glScissor(kWidth / 2, kHeight / 2, kWidth / 2, kHeight / 2);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);

  const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, black{0, 0, 0, 255};
  EXPECT_TRUE(PixelNear(0, 0, red, 0));
  EXPECT_TRUE(PixelNear(kWidth / 2 - 1, kHeight / 2 - 1, red, 0));
  EXPECT_TRUE(PixelNear(kWidth / 2, kHeight / 2 - 1, black, 0));
  EXPECT_TRUE(PixelNear(kWidth - 1, kHeight - 1, green, 0));
  EXPECT_TRUE(PixelNear(0, kHeight - 1, black, 0));
  EXPECT_TRUE(RegionNear(kWidth / 2, 0, kWidth / 2, kHeight / 2, black, 0));

  test::TempDir dir;
  const std::string path = dir.File("frame.png");
  SaveBackBuffer(path);
  const auto img = test::ReadPngRgba(path);
  ASSERT_EQ(img.width, kWidth);
  ASSERT_EQ(img.height, kHeight);
  // Row 0 of the file is the top of the window.
  EXPECT_EQ(img.At(0, kHeight - 1)[0], 255);  // bottom-left red
  EXPECT_EQ(img.At(0, 0)[0], 0);              // top-left black
  EXPECT_EQ(img.At(kWidth - 1, 0)[1], 255);   // top-right green
}

// A picture no format can get right by accident: red on the left, a
// blue-grey on the right, both in halves wide enough for JPEG's 8 x 8 blocks
// to stay flat away from the edge.
void DrawTwoHalves(int width, int height) {
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, width / 2, height);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glScissor(width / 2, 0, width - width / 2, height);
  glClearColor(0.2f, 0.4f, 0.6f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
}

struct SaveCase {
  const char* name;
  const char* signature;  // the format's first bytes
  int tolerance;          // JPEG is lossy
};

// Each extension, in any case, gives its own format; every file reads back
// with the two colours drawn, upright, at the display's size.
TEST_F(DisplayTest, SaveBackBufferWritesTheFormatItsExtensionNames) {
  DrawTwoHalves(kWidth, kHeight);
  const SaveCase cases[] = {
      {"shot.png", "\x89PNG", 0}, {"shot.PNG", "\x89PNG", 0},  {"shot.jpg", "\xFF\xD8\xFF", 8},
      {"shot.JPEG", "\xFF\xD8\xFF", 8}, {"shot.bmp", "BM", 0}, {"shot.Bmp", "BM", 0},
  };
  test::TempDir dir;
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    test::LogCapture log;
    ASSERT_TRUE(SaveBackBuffer(path));
    EXPECT_TRUE(log.lines().empty()) << log.lines().front().text;
    const std::string bytes = test::ReadFileBytes(path);
    ASSERT_EQ(bytes.compare(0, std::strlen(c.signature), c.signature), 0) << "not the format its name asks for";
    Ref<TPixmap> img = TPixmap::LoadPixmap(path)->ConvertRGBA();
    ASSERT_EQ(img->Width(), kWidth);
    ASSERT_EQ(img->Height(), kHeight);
    // Row 0 of a decoded image is the top; sample a quarter in from each side.
    const std::uint8_t* left = img->Row(kHeight / 4) + (kWidth / 4) * 4;
    const std::uint8_t* right = img->Row(kHeight * 3 / 4) + (kWidth * 3 / 4) * 4;
    EXPECT_NEAR(left[0], 255, c.tolerance);
    EXPECT_NEAR(left[1], 0, c.tolerance);
    EXPECT_NEAR(left[2], 0, c.tolerance);
    EXPECT_NEAR(right[0], 51, c.tolerance);
    EXPECT_NEAR(right[1], 102, c.tolerance);
    EXPECT_NEAR(right[2], 153, c.tolerance);
  }
}

// The BMP file laid out by the format's rules, read byte by byte: 24 bits,
// rows bottom first, blue-green-red, each row padded to 4 bytes.
TEST_F(DisplayTest, SaveBackBufferBmpFollowsTheFileLayout) {
  OpenDisplay(13, 6, 0, 60, kFlags);  // 13 * 3 = 39 bytes a row, padded to 40
  glViewport(0, 0, 13, 6);
  glEnable(GL_SCISSOR_TEST);
  glClearColor(0, 1, 0, 1);  // green everywhere ...
  glClear(GL_COLOR_BUFFER_BIT);
  glScissor(0, 0, 1, 1);  // ... but the bottom-left pixel red
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  test::TempDir dir;
  const std::string path = dir.File("small.bmp");
  ASSERT_TRUE(SaveBackBuffer(path));
  const std::string b = test::ReadFileBytes(path);
  auto u32 = [&b](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
  };
  ASSERT_EQ(b.size(), 54u + 40u * 6u);
  EXPECT_EQ(u32(2), b.size());  // file size
  EXPECT_EQ(u32(10), 54u);       // pixel data offset
  EXPECT_EQ(u32(18), 13u);       // width
  EXPECT_EQ(u32(22), 6u);        // height, positive: bottom row first
  EXPECT_EQ(static_cast<unsigned char>(b[28]), 24);
  EXPECT_EQ(u32(30), 0u);  // no compression
  auto px = [&b](int x, int row_from_bottom) {
    const std::size_t at = 54 + static_cast<std::size_t>(row_from_bottom) * 40 + static_cast<std::size_t>(x) * 3;
    return Rgba{static_cast<unsigned char>(b[at + 2]), static_cast<unsigned char>(b[at + 1]),
                static_cast<unsigned char>(b[at]), 255};
  };
  EXPECT_EQ(px(0, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(px(1, 0), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(px(12, 5), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(static_cast<unsigned char>(b[54 + 39]), 0);  // the row's padding byte
}

// Names that ask for no format this engine writes, and a place that cannot be
// written, are refused: false, one error line naming the file, no file.
TEST_F(DisplayTest, SaveBackBufferRefusesOtherNamesWithTheReason) {
  test::TempDir dir;
  struct Refusal {
    std::string path;
    const char* reason;
  };
  const Refusal cases[] = {
      {dir.File("shot.gif"), ".png, .jpg, .jpeg or .bmp"},
      {dir.File("shot"), ".png, .jpg, .jpeg or .bmp"},
      {dir.File("shot.png.txt"), ".png, .jpg, .jpeg or .bmp"},
      {dir.File("dir.png") + "/shot", ".png, .jpg, .jpeg or .bmp"},
      {dir.File("missing") + "/shot.png", "Cannot write PNG"},
      {dir.File("missing") + "/shot.jpg", "Cannot write JPEG"},
      {dir.File("missing") + "/shot.bmp", "Cannot write BMP"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.path);
    test::LogCapture log;
    EXPECT_FALSE(SaveBackBuffer(c.path));
    const auto errors = log.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("SaveBackBuffer"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(c.path), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
    EXPECT_FALSE(std::filesystem::exists(c.path));
  }
}

TEST_F(DisplayTest, SaveBackBufferWithoutADisplaySaysSo) {
  CloseDisplay();
  test::TempDir dir;
  test::LogCapture log;
  EXPECT_FALSE(SaveBackBuffer(dir.File("shot.png")));
  ASSERT_EQ(log.Errors().size(), 1u);
  EXPECT_NE(log.Errors()[0].find("not open"), std::string::npos) << log.Errors()[0];
  EXPECT_FALSE(std::filesystem::exists(dir.File("shot.png")));
}

// Anti-aliasing renders each jittered pass into the accumulation buffer; two
// half-weighted passes of red and blue must come back as their average.
TEST_F(DisplayTest, AccumulationBufferExistsAndAverages) {
  GLint bits[4] = {};
  glGetIntegerv(GL_ACCUM_RED_BITS, &bits[0]);
  glGetIntegerv(GL_ACCUM_GREEN_BITS, &bits[1]);
  glGetIntegerv(GL_ACCUM_BLUE_BITS, &bits[2]);
  glGetIntegerv(GL_ACCUM_ALPHA_BITS, &bits[3]);
  EXPECT_GT(bits[0], 0);
  EXPECT_GT(bits[1], 0);
  EXPECT_GT(bits[2], 0);
  EXPECT_EQ(DisplayBuffers().accum_red, bits[0]);

  glClearAccum(0, 0, 0, 0);
  glClear(GL_ACCUM_BUFFER_BIT);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glAccum(GL_ACCUM, 0.5f);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glAccum(GL_ACCUM, 0.5f);
  glAccum(GL_RETURN, 1.0f);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_TRUE(RegionNear(0, 0, kWidth, kHeight, {128, 0, 128, 255}, 1));
}

TEST_F(DisplayTest, ContextHasTheRequestedBuffers) {
  const DisplayBufferBits b = DisplayBuffers();
  EXPECT_TRUE(b.double_buffer);
  EXPECT_GE(b.depth, 16);
  EXPECT_GE(b.red, 8);
  EXPECT_EQ(DisplayPixelWidth(), kWidth);
  EXPECT_EQ(DisplayPixelHeight(), kHeight);
  EXPECT_EQ(DisplayBufferFlags(), kFlags);
  EXPECT_NE(DisplayWindow(), nullptr);
  // Fixed-function entry points and the extension loader are both live.
  EXPECT_NE(glGetString(GL_VERSION), nullptr);
  EXPECT_NE(glGenBuffers, nullptr);
}

// Reads window pixels through the X server after draw() and Flip(vsync). The
// server shows a swap a moment after glFinish returns, later still on a loaded
// machine, so the frame is drawn, flipped and read again until every pixel
// matches or two seconds pass; the last reading is what the test checks. A
// reading also raises the window over other test binaries' windows, and the
// next round draws it again.
struct WindowProbe {
  int x, y;
  Rgba expected;
  Rgba seen{};
};

template <typename Draw>
void FlipUntilShown(Draw draw, int vsync, WindowProbe* probes, int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    draw();
    Flip(vsync);
    glFinish();
    bool all = true;
    for (int i = 0; i < count; ++i) {
      test::WindowPixel p;
      ASSERT_EQ(test::ReadWindowPixel(probes[i].x, probes[i].y, &p), "");
      probes[i].seen = Rgba{p.r, p.g, p.b, 255};
      all = all && probes[i].seen == probes[i].expected;
    }
    if (all || std::chrono::steady_clock::now() > deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Flip must put the back buffer on screen, upright: blue everywhere except a
// red bottom-left quadrant, seen through the X server rather than through GL.
TEST_F(DisplayTest, FlipShowsTheBackBufferInTheWindow) {
  WindowProbe corners[] = {{1, 1, {0, 0, 255, 255}}, {1, kHeight - 2, {255, 0, 0, 255}}};
  FlipUntilShown(
      [] {
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, kWidth / 2, kHeight / 2);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
      },
      0, corners, 2);
  EXPECT_EQ(corners[0].seen, corners[0].expected) << "top left";
  EXPECT_EQ(corners[1].seen, corners[1].expected) << "bottom left";

  // With vertical sync asked for; must not hang under Xvfb.
  WindowProbe middle[] = {{kWidth / 2, kHeight / 2, {0, 255, 0, 255}}};
  FlipUntilShown(
      [] {
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
      },
      1, middle, 1);
  EXPECT_EQ(middle[0].seen, middle[0].expected);
}

// The title reaches the window at once, and a window opened later (here with
// other buffers, so a new window) starts with it.
TEST_F(DisplayTest, AppTitleNamesTheOpenWindowAndLaterOnes) {
  const std::string before(AppTitleText());
  AppTitle("Kestrel title test");
  ASSERT_NE(DisplayWindow(), nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(DisplayWindow()), "Kestrel title test");
  OpenDisplay(kWidth, kHeight, 0, 60, kFlags | GRAPHICS_STENCILBUFFER);
  EXPECT_STREQ(SDL_GetWindowTitle(DisplayWindow()), "Kestrel title test");
  AppTitle(before);
}

TEST_F(DisplayTest, FlipTicksTheFrameClock) {
  Flip(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Flip(0);
  EXPECT_GE(FrameClock().Delta(), 0.019f);
  EXPECT_LT(FrameClock().Delta(), 2.0f);
}

// Opening again with the same buffers must keep the context: textures made
// before a second Graphics3D stay valid. The window takes the new size.
TEST_F(DisplayTest, ReopeningWithSameFlagsKeepsTheContextAndResizes) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glBindTexture(GL_TEXTURE_2D, 0);
  ASSERT_TRUE(glIsTexture(tex));

  OpenDisplay(320, 240, 0, 60, kFlags);
  EXPECT_TRUE(glIsTexture(tex));
  EXPECT_EQ(DisplayPixelWidth(), 320);
  EXPECT_EQ(DisplayPixelHeight(), 240);
  glViewport(0, 0, 320, 240);
  glClearColor(1, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_TRUE(PixelNear(319, 239, {255, 255, 0, 255}, 0));
  glDeleteTextures(1, &tex);
}

// Other buffers mean another pixel format, so a new context.
TEST_F(DisplayTest, ReopeningWithOtherFlagsGivesThoseBuffers) {
  OpenDisplay(kWidth, kHeight, 0, 60, kFlags | GRAPHICS_STENCILBUFFER | GRAPHICS_ALPHABUFFER);
  EXPECT_GE(DisplayBuffers().stencil, 8);
  EXPECT_GE(DisplayBuffers().alpha, 8);
  GLint stencil = 0;
  glGetIntegerv(GL_STENCIL_BITS, &stencil);
  EXPECT_GE(stencil, 8);

  OpenDisplay(kWidth, kHeight, 0, 60, GRAPHICS_BACKBUFFER);
  EXPECT_EQ(DisplayBuffers().accum_red, 0);
  EXPECT_EQ(DisplayBuffers().depth, 0);
}

// A non-zero depth asks for a full-screen display of that size; switching
// between window and full screen makes a new context.
TEST_F(DisplayTest, FullScreenDepthOpensAtTheRequestedSize) {
  OpenDisplay(640, 480, 16, 60, kFlags);
  EXPECT_EQ(DisplayPixelWidth(), 640);
  EXPECT_EQ(DisplayPixelHeight(), 480);
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);  // a new context's viewport is its drawable
  EXPECT_EQ(viewport[2], 640);
  EXPECT_EQ(viewport[3], 480);
  glClearColor(0, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_TRUE(PixelNear(639, 479, {0, 255, 255, 255}, 0));
}

TEST_F(DisplayTest, ReadOutsideTheDisplayThrows) {
  std::uint8_t p[4 * 4] = {};
  EXPECT_THROW(ReadBackBuffer(-1, 0, 1, 1, p), std::runtime_error);
  EXPECT_THROW(ReadBackBuffer(kWidth - 1, 0, 2, 1, p), std::runtime_error);
  EXPECT_THROW(ReadBackBuffer(0, kHeight, 1, 1, p), std::runtime_error);
  EXPECT_THROW(ReadBackBuffer(0, 0, 0, 1, p), std::runtime_error);
  EXPECT_NO_THROW(ReadBackBuffer(kWidth - 2, kHeight - 2, 2, 2, p));
}

// The fixture's own promise: a failed pixel check leaves the frame on disk.
TEST_F(DisplayTest, FailedPixelCheckSavesTheFrame) {
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  const ::testing::AssertionResult r = PixelNear(3, 4, {255, 0, 0, 255}, 2);
  ASSERT_FALSE(r);
  const std::string msg = r.message();
  EXPECT_NE(msg.find("(3, 4) is (0, 255, 0, 255)"), std::string::npos) << msg;
  const std::string path = FailureDir() + "/DisplayTest.FailedPixelCheckSavesTheFrame-pixel.png";
  EXPECT_NE(msg.find(path), std::string::npos) << msg;
  const auto img = test::ReadPngRgba(path);
  EXPECT_EQ(img.width, kWidth);
  EXPECT_EQ(img.At(0, 0)[1], 255);
  std::filesystem::remove(path);
}

// The fixture resets what a previous test left, pushed attributes included,
// so a long binary cannot overflow the attribute stack.
TEST_F(DisplayTest, ResetPopsStacksAndRestoresDefaults) {
  for (int i = 0; i < 3; ++i) glPushAttrib(GL_ALL_ATTRIB_BITS);
  glEnable(GL_LIGHTING);
  glEnable(GL_SCISSOR_TEST);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glScalef(2, 2, 2);
  ResetGLState();
  GLint depth = -1;
  glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, 0);
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, 1);
  GLfloat m[16] = {};
  glGetFloatv(GL_PROJECTION_MATRIX, m);
  EXPECT_EQ(m[0], 1.0f);
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
}

// Without any X display SDL cannot open a window; the error must say why
// instead of crashing. Runs in a fresh process, as SDL's video state is global.
TEST(DisplayOpen, NoVideoDeviceThrowsWithTheReason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        CloseDisplay();
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "x11", 1);
        try {
          OpenDisplay(64, 48, 0, 60, GRAPHICS_BACKBUFFER);
        } catch (const std::runtime_error& e) {
          std::fprintf(stderr, "caught: %s\n", e.what());
          std::_Exit(3);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3), "caught: Cannot open a 64 x 48 window with back buffer: .+");
  EXPECT_THROW(OpenDisplay(0, 48, 0, 60, GRAPHICS_BACKBUFFER), std::runtime_error);
}

}  // namespace
}  // namespace kestrel
