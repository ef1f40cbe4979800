/*
 * Brings a reused OpenGL context back to a known state for a test, then checks drawn pixels and
 * keeps a picture of what went wrong. SetUp must get a display before ResetGLState can make GL
 * calls. The pixel checks funnel into RegionNear, which reads the rectangle through ReadPixels
 * and, on a mismatch, calls SaveFrame and puts the path in its message. The output folder is fixed
 * during static initialization and does not change afterwards.
 */
#include "support/gl_fixture.h"

#include "platform/gl.h"

#include <filesystem>
#include <stdexcept>

#include "platform/display.h"

namespace kestrel::test {

namespace {

// Taken before any test runs, because the model loader and some tests change
// the working directory.
const std::string g_failure_dir = [] {
  // The error_code overload does not throw, which matters because an exception during static
  // initialization would end the program. On failure cwd is empty and the folder becomes the
  // relative "gl_failures".
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  return (cwd / "gl_failures").string();
}();

std::string CurrentTestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "no_test";
  for (char& c : name) {
    // Parameterized tests have slashes in their names; left in, they would point into subfolders
    // that SaveFrame does not create. "Sizes/Draw.Quad/0" becomes "Sizes_Draw.Quad_0".
    if (c == '/' || c == '\\' || c == ' ') c = '_';
  }
  return name;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Rgba& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

void GLTest::SetUp() {
  try {
    OpenDisplay(kWidth, kHeight, 0, 60, kFlags);
  } catch (const std::runtime_error& e) {
    // GTEST_FAIL also returns from SetUp, so no GL call is made without a display, and GoogleTest
    // skips the test body.
    GTEST_FAIL() << "GL fixture: " << e.what();
  }
  ResetGLState();
}

void GLTest::ResetGLState() {
  // Unwind whatever a previous test (or the engine's start-up) pushed, so the
  // stacks cannot overflow over a long test binary.
  GLint depth = 0;
  glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
  // Popping restores saved state, so it has to come before the explicit defaults below or it would
  // overwrite them.
  for (; depth > 0; --depth) glPopAttrib();
  glGetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &depth);
  for (; depth > 0; --depth) glPopClientAttrib();
  struct MatrixStack {
    GLenum mode, depth_query;
  };
  static constexpr MatrixStack kStacks[] = {
      {GL_MODELVIEW, GL_MODELVIEW_STACK_DEPTH},
      {GL_PROJECTION, GL_PROJECTION_STACK_DEPTH},
      {GL_TEXTURE, GL_TEXTURE_STACK_DEPTH},
      {GL_COLOR, GL_COLOR_MATRIX_STACK_DEPTH},
  };
  for (const MatrixStack& s : kStacks) {
    if (s.mode == GL_COLOR && !GLEW_ARB_imaging) continue;
    glMatrixMode(s.mode);
    glGetIntegerv(s.depth_query, &depth);
    // A matrix stack has depth 1 at rest, where the attribute stacks have 0. Depth 3 takes two
    // pops; a third would raise a stack underflow error.
    for (; depth > 1; --depth) glPopMatrix();
    glLoadIdentity();
  }
  glMatrixMode(GL_MODELVIEW);

  static constexpr GLenum kCaps[] = {
      GL_LIGHTING, GL_DEPTH_TEST, GL_FOG, GL_CULL_FACE, GL_SCISSOR_TEST, GL_NORMALIZE,
      GL_ALPHA_TEST, GL_BLEND, GL_TEXTURE_2D, GL_COLOR_MATERIAL, GL_POLYGON_OFFSET_FILL,
  };
  for (GLenum cap : kCaps) glDisable(cap);
  if (GLEW_ARB_texture_cube_map) glDisable(GL_TEXTURE_CUBE_MAP);
  for (int i = 0; i < 8; ++i) glDisable(GL_LIGHT0 + i);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  if (GLEW_VERSION_1_5) {
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glDepthFunc(GL_LESS);
  glColor4f(1, 1, 1, 1);

  glViewport(0, 0, kWidth, kHeight);
  glScissor(0, 0, kWidth, kHeight);
  glDrawBuffer(GL_BACK);
  glClearColor(0, 0, 0, 1);
  glClearDepth(1.0);
  // Clearing obeys the colour mask, depth mask and scissor test, so those are reset first.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Each call returns and clears one error flag, hence the loop; errors left over are not blamed
  // on the next test.
  while (glGetError() != GL_NO_ERROR) {
  }
}

Rgba GLTest::ReadPixel(int x, int y) {
  std::uint8_t p[4] = {};
  ReadBackBuffer(x, y, 1, 1, p);
  return {p[0], p[1], p[2], p[3]};
}

std::vector<std::uint8_t> GLTest::ReadPixels(int x, int y, int w, int h) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w > 0 ? w : 0) *
                                   static_cast<std::size_t>(h > 0 ? h : 0) * 4);
  ReadBackBuffer(x, y, w, h, pixels.data());
  return pixels;
}

::testing::AssertionResult GLTest::PixelNear(int x, int y, Rgba expected, int tolerance) {
  return RegionNear(x, y, 1, 1, expected, tolerance);
}

::testing::AssertionResult GLTest::RegionNear(int x, int y, int w, int h, Rgba expected,
                                              int tolerance) {
  const std::vector<std::uint8_t> pixels = ReadPixels(x, y, w, h);
  // Rgba holds ints, so the differences can go negative without wrapping.
  auto off = [tolerance](int got, int want) { return got - want > tolerance || want - got > tolerance; };
  int bad = 0;
  Rgba first{};
  int first_x = 0, first_y = 0;
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) {
      // Four bytes per pixel, row by row: with w = 4, row 1, col 2 starts at byte 24.
      const std::uint8_t* p = &pixels[(static_cast<std::size_t>(row) * w + col) * 4];
      const Rgba got{p[0], p[1], p[2], p[3]};
      if (off(got.r, expected.r) || off(got.g, expected.g) || off(got.b, expected.b) ||
          off(got.a, expected.a)) {
        if (bad++ == 0) {
          first = got;
          first_x = x + col;
          first_y = y + row;
        }
      }
    }
  }
  if (bad == 0) return ::testing::AssertionSuccess();
  std::string frame;
  // A failed save must not hide the pixel mismatch, so its reason takes the place of the path.
  try {
    frame = SaveFrame("pixel");
  } catch (const std::exception& e) {
    frame = std::string("(not saved: ") + e.what() + ")";
  }
  return ::testing::AssertionFailure()
         << "pixel (" << first_x << ", " << first_y << ") is " << first << ", expected "
         << expected << " within " << tolerance << "; " << bad << " of " << w * h
         << " pixels differ; frame saved to " << frame;
}

std::string GLTest::SaveFrame(std::string_view tag) {
  std::filesystem::create_directories(g_failure_dir);
  std::string path = g_failure_dir + "/" + CurrentTestName();
  if (!tag.empty()) path.append("-").append(tag);
  path += ".png";
  SaveBackBuffer(path);
  return path;
}

const std::string& GLTest::FailureDir() { return g_failure_dir; }

}  // namespace kestrel::test
