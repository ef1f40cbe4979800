/*
 * Checks the commands that set global rendering state: anti-aliasing tables, ambient light,
 * opening a display, the engine's fixed OpenGL state and wireframe. A test issues a command, then
 * compares the static members of TGlobal, the display's own report or values queried from OpenGL
 * with literal expectations. Those statics, the texture filter list and the open display outlive a
 * single test, so several tests put values back, clear the list or close the display at their end.
 * The GraphicsTest cases start with the engine state already set up, and some disturb it on
 * purpose.
 */
#include "world/global.h"

#include "platform/gl.h"
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "debug/hardware_info.h"
#include "support/graphics_fixture.h"
#include "support/world_reset.h"
#include "material/texture_filter.h"
#include "platform/display.h"

namespace kestrel {
namespace {

using test::GLTest;
using test::GraphicsTest;

// --- AntiAlias ----------------------------------------------------------------

struct JitterCase {
  // The count handed to AntiAlias. It can differ from the expected pass count below: 1 is expected
  // to give 2 passes.
  int samples;
  int anti_alias;
  int aa_samples;
  // Expected x and y offsets in table order, compared index by index. Empty for counts that must
  // be refused, which makes the test expect an untouched table.
  std::vector<std::pair<float, float>> rows;
  // GoogleTest finds this friend by argument-dependent lookup and uses it to name the case in
  // failure output instead of dumping the struct's bytes.
  friend void PrintTo(const JitterCase& c, std::ostream* os) { *os << "AntiAlias(" << c.samples << ")"; }
};

// The tables as the accumulation-buffer literature prints them, typed here
// independently of the engine's copy.
const std::vector<std::pair<float, float>> kTable2 = {{0.25f, 0.75f}, {0.75f, 0.25f}};
const std::vector<std::pair<float, float>> kTable3 = {
    {0.5033923f, 0.8317967f}, {0.7806016f, 0.2504381f}, {0.2261829f, 0.4131553f}};
const std::vector<std::pair<float, float>> kTable4 = {
    {0.375f, 0.25f}, {0.125f, 0.75f}, {0.875f, 0.25f}, {0.625f, 0.75f}};
const std::vector<std::pair<float, float>> kTable5 = {
    {0.5f, 0.5f}, {0.3f, 0.1f}, {0.7f, 0.9f}, {0.9f, 0.3f}, {0.1f, 0.7f}};
const std::vector<std::pair<float, float>> kTable6 = {
    {0.4646465f, 0.4646465f}, {0.1313131f, 0.7979798f}, {0.5353535f, 0.8686869f},
    {0.8686869f, 0.5353535f}, {0.7979798f, 0.1313131f}, {0.2020202f, 0.2020202f}};
const std::vector<std::pair<float, float>> kTable8 = {
    {0.5625f, 0.4375f}, {0.0625f, 0.9375f}, {0.3125f, 0.6875f}, {0.6875f, 0.8125f},
    {0.8125f, 0.1875f}, {0.9375f, 0.5625f}, {0.4375f, 0.0625f}, {0.1875f, 0.3125f}};
const std::vector<std::pair<float, float>> kTable9 = {
    {0.5f, 0.5f},             {0.1666667f, 0.9444444f}, {0.5f, 0.1666667f},
    {0.5f, 0.8333333f},       {0.1666667f, 0.2777778f}, {0.8333333f, 0.3888889f},
    {0.1666667f, 0.6111111f}, {0.8333333f, 0.7222222f}, {0.8333333f, 0.0555556f}};
const std::vector<std::pair<float, float>> kTable12 = {
    {0.4166667f, 0.625f}, {0.9166667f, 0.875f}, {0.25f, 0.375f},      {0.4166667f, 0.125f},
    {0.75f, 0.125f},      {0.0833333f, 0.125f}, {0.75f, 0.625f},      {0.25f, 0.875f},
    {0.5833333f, 0.375f}, {0.9166667f, 0.375f}, {0.0833333f, 0.625f}, {0.5833333f, 0.875f}};
// This table fills all 16 rows that the test looks at, so for it the check for unwritten rows has
// nothing left to visit.
const std::vector<std::pair<float, float>> kTable16 = {
    {0.375f, 0.4375f}, {0.625f, 0.0625f}, {0.875f, 0.1875f}, {0.125f, 0.0625f},
    {0.375f, 0.6875f}, {0.875f, 0.4375f}, {0.625f, 0.5625f}, {0.375f, 0.9375f},
    {0.625f, 0.3125f}, {0.125f, 0.5625f}, {0.125f, 0.8125f}, {0.375f, 0.1875f},
    {0.875f, 0.9375f}, {0.875f, 0.6875f}, {0.125f, 0.3125f}, {0.625f, 0.8125f}};

// Runs the same checks for every JitterCase, starting from a state that no valid case produces.
class AntiAliasTest : public ::testing::TestWithParam<JitterCase> {
 protected:
  void SetUp() override {
    // A previous setting that every case must overwrite or switch off.
    TGlobal::anti_alias = 0;
    TGlobal::aa_samples = 0;
    // Table entries lie between 0 and 1, so -1 marks a row that AntiAlias did not write.
    for (auto& row : TGlobal::jitter) row[0] = row[1] = -1;
  }
  void TearDown() override { test::ResetWorld(); }
};

// Splits the 16 rows at the size of the expected table. For 3 samples, rows 0 to 2 must match
// kTable3 and rows 3 to 15 must still hold the -1 from SetUp. For 7 samples the expected table is
// empty, so all 16 rows must still hold it.
TEST_P(AntiAliasTest, ChoosesTableAndPassCount) {
  const JitterCase& c = GetParam();
  EXPECT_EQ(AntiAlias(c.samples), 0);
  EXPECT_EQ(TGlobal::anti_alias, c.anti_alias);
  EXPECT_EQ(TGlobal::aa_samples, c.aa_samples);
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    EXPECT_FLOAT_EQ(TGlobal::jitter[i][0], c.rows[i].first) << "row " << i;
    EXPECT_FLOAT_EQ(TGlobal::jitter[i][1], c.rows[i].second) << "row " << i;
  }
  // Rows past the pass count are not written.
  for (std::size_t i = c.rows.size(); i < 16; ++i) {
    EXPECT_EQ(TGlobal::jitter[i][0], -1) << "row " << i;
  }
}

// Covers each count that has a table, plus 1, which shares the two-row table. The refused counts
// are a gap between tables (7, 10), one past the largest (17) and a negative one.
INSTANTIATE_TEST_SUITE_P(
    Samples, AntiAliasTest,
    ::testing::Values(JitterCase{1, 1, 2, kTable2}, JitterCase{2, 1, 2, kTable2},
                      JitterCase{3, 1, 3, kTable3}, JitterCase{4, 1, 4, kTable4},
                      JitterCase{5, 1, 5, kTable5}, JitterCase{6, 1, 6, kTable6},
                      JitterCase{8, 1, 8, kTable8}, JitterCase{9, 1, 9, kTable9},
                      JitterCase{12, 1, 12, kTable12}, JitterCase{16, 1, 16, kTable16},
                      // Counts without a table switch anti-aliasing off and clear the passes.
                      JitterCase{7, 0, 0, {}}, JitterCase{10, 0, 0, {}}, JitterCase{17, 0, 0, {}},
                      JitterCase{-4, 0, 0, {}}),
    [](const ::testing::TestParamInfo<JitterCase>& info) {
      // GoogleTest does not accept a minus sign in a test name, so -4 becomes "minus4".
      const int s = info.param.samples;
      return s < 0 ? "minus" + std::to_string(-s) : std::to_string(s);
    });

// Separates two ways of switching off: 0 clears just the flag, while a count without a table also
// clears the pass count.
TEST(AntiAliasOff, ZeroSwitchesOffButKeepsPassCountAndTable) {
  AntiAlias(4);
  AntiAlias(0);
  EXPECT_EQ(TGlobal::anti_alias, 0);
  EXPECT_EQ(TGlobal::aa_samples, 4);
  // Fourth and last row of the four-sample table, still present after switching off.
  EXPECT_FLOAT_EQ(TGlobal::jitter[3][0], 0.625f);
  // Switching back on with a smaller table leaves the longer table's tail.
  AntiAlias(2);
  EXPECT_EQ(TGlobal::anti_alias, 1);
  EXPECT_EQ(TGlobal::aa_samples, 2);
  EXPECT_FLOAT_EQ(TGlobal::jitter[0][0], 0.25f);
  // Third row of the four-sample table. Two samples overwrite rows 0 and 1 alone, so code that
  // reads the table must stop at aa_samples.
  EXPECT_FLOAT_EQ(TGlobal::jitter[2][0], 0.875f);
  AntiAlias(7);
  EXPECT_EQ(TGlobal::anti_alias, 0);
  EXPECT_EQ(TGlobal::aa_samples, 0);
  // This test has no fixture to clean up after it, so it zeroes the pass count and the table
  // itself.
  TGlobal::aa_samples = 0;
  for (auto& row : TGlobal::jitter) row[0] = row[1] = 0;
}

// --- AmbientLight ---------------------------------------------------------------

TEST(AmbientLightTest, StoresChannelsOver255AndSendsNothingToOpenGL) {
  // Holds only while no earlier test in the same process has left another value behind, which is
  // why the last line of this test writes 0.5 back.
  EXPECT_EQ(TGlobal::ambient_red, 0.5f);  // start value, before any command
  // Expected results are 255 / 255 = 1, 0 / 255 = 0 and 127.5 / 255 = 0.5. The fractional input
  // shows that channels are not cut to whole numbers.
  EXPECT_EQ(AmbientLight(255, 0, 127.5f), 0);
  EXPECT_FLOAT_EQ(TGlobal::ambient_red, 1.0f);
  EXPECT_FLOAT_EQ(TGlobal::ambient_green, 0.0f);
  EXPECT_FLOAT_EQ(TGlobal::ambient_blue, 0.5f);
  TGlobal::ambient_red = TGlobal::ambient_green = TGlobal::ambient_blue = 0.5f;
}

// --- Graphics3D and the fixed OpenGL state --------------------------------------

TEST_F(GLTest, Graphics3DOpensAWindowWhateverDepthSaysInWindowMode) {
  // Counted first because the list may already hold rules; the check further down expects exactly
  // one more.
  const int rules_before = TTextureFilter::filter_list.Count();
  ASSERT_NO_THROW(Graphics3D(800, 600, 32, 2, 60, -1));
  EXPECT_EQ(TGlobal::width, 800);
  EXPECT_EQ(TGlobal::height, 600);
  // 32 was asked for, but window mode (2) stores 0.
  EXPECT_EQ(TGlobal::depth, 0);
  EXPECT_EQ(TGlobal::mode, 2);
  EXPECT_EQ(TGlobal::rate, 60);
  EXPECT_EQ(DisplayPixelWidth(), 800);
  EXPECT_EQ(DisplayPixelHeight(), 600);
  EXPECT_EQ(DisplayBufferFlags(), 2 + 8 + 32);  // -1: back, depth and accumulation buffers
  const DisplayBufferBits bits = DisplayBuffers();
  EXPECT_TRUE(bits.double_buffer);
  // The driver picks the actual number of bits, so the test asks for some rather than for an exact
  // size.
  EXPECT_GT(bits.depth, 0);
  EXPECT_GT(bits.accum_red, 0);

  // The default filter: every file name gets colour + mipmapped.
  ASSERT_EQ(TTextureFilter::filter_list.Count(), rules_before + 1);
  EXPECT_EQ(TTextureFilter::filter_list.Last()->text, "");
  EXPECT_EQ(TTextureFilter::filter_list.Last()->flags, 9);
  // Graphics3D adds a filter rule, and the list outlives the display, so without this the rule
  // would also apply to textures loaded by later tests.
  TTextureFilter::filter_list.Clear();
}

// One full-screen request and the depth that TGlobal must report afterwards.
struct FullScreenCase {
  int mode, depth, want_depth;
};

// Modes 0 and 1 open a full-screen display; a depth of 0 there means 16 bits.
TEST_F(GLTest, Graphics3DFullScreenModesKeepDepthOrTake16) {
  // Both modes are tried with depth 0, which must become 16, and with a real depth, which must be
  // kept: 32 in mode 1 and 24 in mode 0.
  for (const FullScreenCase c : {FullScreenCase{1, 0, 16}, FullScreenCase{0, 0, 16},
                                 FullScreenCase{1, 32, 32}, FullScreenCase{0, 24, 24}}) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + ", depth " + std::to_string(c.depth));
    ASSERT_NO_THROW(Graphics3D(640, 480, c.depth, c.mode, 60, -1));
    EXPECT_EQ(TGlobal::depth, c.want_depth);
    EXPECT_EQ(TGlobal::mode, c.mode);
    // An assertion rather than an expectation, so the test stops here instead of handing SDL a
    // null window.
    ASSERT_NE(DisplayWindow(), nullptr);
    // SDL's desktop full-screen flag contains this bit too, so the check accepts either kind of
    // full screen.
    EXPECT_NE(SDL_GetWindowFlags(DisplayWindow()) & SDL_WINDOW_FULLSCREEN, 0u);
  }
  TTextureFilter::filter_list.Clear();
  // Back to a window for the tests after this one.
  CloseDisplay();
}

TEST_F(GLTest, Graphics3DWithExplicitFlagsPassesThemOn) {
  // Same buffers as the fixture's display, so the context survives.
  ASSERT_NO_THROW(Graphics3D(320, 240, 0, 2, 0, 2 + 8 + 32));
  // 2 + 8 + 32 = 42, stored as given. A rate of 0 is likewise kept and not replaced by a default.
  EXPECT_EQ(DisplayBufferFlags(), 42);
  EXPECT_EQ(DisplayPixelWidth(), 320);
  EXPECT_EQ(TGlobal::rate, 0);
  TTextureFilter::filter_list.Clear();
}

// A refusal says what was asked, in the caller's terms, and why.
TEST_F(GLTest, Graphics3DThatCannotOpenThrowsAndKeepsSettings) {
  // A request that must fail, with the start of the message it must give.
  struct Refusal {
    int width, height, flags;
    const char* message;
  };
  // The flags decide which buffers the message names: -1 lists all three, 2 just the back buffer.
  // The second case shows that a single 0 is refused, although 0 for both sizes is a valid
  // request.
  const Refusal cases[] = {
      {-5, 600, -1,
       "Cannot open a -5 x 600 window with back, depth and accumulation buffers: width and height must both be "
       "positive, or both 0 for the default size"},
      {640, 0, 2, "Cannot open a 640 x 0 window with back buffer: width and height must both be positive"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.message);
    // Opens a good display before each refusal, so the size checks after the catch have known
    // values to compare with.
    ASSERT_NO_THROW(Graphics3D(kWidth, kHeight, 0, 2, 60, -1));
    try {
      Graphics3D(c.width, c.height, 0, 2, 60, c.flags);
      // Reached only when the call above did not throw; without it a missing exception would go
      // unnoticed.
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      // Searching backwards from position 0 can match only at the very start, so this is a prefix
      // test: the message may go on after the expected text.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
    EXPECT_EQ(TGlobal::width, kWidth);
    EXPECT_EQ(TGlobal::height, kHeight);
    // The refused request must leave the earlier display open, not just the stored size unchanged.
    EXPECT_TRUE(DisplayIsOpen());
  }
  TTextureFilter::filter_list.Clear();
}

// Width and height 0: the documented 800 x 600 window, or the desktop's size
// full screen (Xvfb's screen is 1280 x 1024 in the test runs, asked of X
// here rather than assumed). GraphicsWidth and GraphicsHeight, and the
// settings cameras read, give the size opened.
TEST_F(GLTest, Graphics3DWithSizeZeroOpensTheDefaultSize) {
  ASSERT_NO_THROW(Graphics3D(0, 0));
  EXPECT_EQ(GraphicsWidth(), 800);
  EXPECT_EQ(GraphicsHeight(), 600);
  EXPECT_EQ(TGlobal::width, 800);
  EXPECT_EQ(TGlobal::height, 600);
  int w = 0, h = 0;
  // Asks SDL for the real drawable size, so the check does not rest on the engine's own numbers
  // alone.
  SDL_GL_GetDrawableSize(DisplayWindow(), &w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);

  SDL_DisplayMode desktop{};
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0) << SDL_GetError();
  ASSERT_NO_THROW(Graphics3D(0, 0, 0, 1));
  EXPECT_EQ(GraphicsWidth(), desktop.w);
  EXPECT_EQ(GraphicsHeight(), desktop.h);
  EXPECT_EQ(TGlobal::width, desktop.w);
  TTextureFilter::filter_list.Clear();
  // Leaves no full-screen display for later tests and sets up the last two checks: with no display
  // open, both sizes read 0.
  CloseDisplay();
  EXPECT_EQ(GraphicsWidth(), 0);
  EXPECT_EQ(GraphicsHeight(), 0);
}

// Reads the state back through OpenGL queries; the body issues no setup call of its own, so
// everything seen here was set before it began.
TEST_F(GraphicsTest, GraphicsInitEnablesTheEngineState) {
  struct Cap {
    GLenum cap;
    const char* name;
  };
  for (const Cap& c : {Cap{GL_LIGHTING, "lighting"}, Cap{GL_DEPTH_TEST, "depth test"},
                       Cap{GL_FOG, "fog"}, Cap{GL_CULL_FACE, "cull face"},
                       Cap{GL_SCISSOR_TEST, "scissor test"}, Cap{GL_NORMALIZE, "normalize"},
                       Cap{GL_VERTEX_ARRAY, "vertex array"}, Cap{GL_COLOR_ARRAY, "colour array"},
                       Cap{GL_NORMAL_ARRAY, "normal array"}}) {
    EXPECT_EQ(glIsEnabled(c.cap), GL_TRUE) << c.name;
  }
  // Left to the surfaces, and not switched on here.
  EXPECT_EQ(glIsEnabled(GL_ALPHA_TEST), GL_FALSE);
  EXPECT_EQ(glIsEnabled(GL_TEXTURE_COORD_ARRAY), GL_FALSE);

  GLint v = 0;
  glGetIntegerv(GL_LIGHT_MODEL_COLOR_CONTROL, &v);
  EXPECT_EQ(v, GL_SEPARATE_SPECULAR_COLOR);
  glGetIntegerv(GL_LIGHT_MODEL_LOCAL_VIEWER, &v);
  EXPECT_EQ(v, 1);
  glGetIntegerv(GL_DEPTH_FUNC, &v);
  EXPECT_EQ(v, GL_LEQUAL);
  glGetIntegerv(GL_PERSPECTIVE_CORRECTION_HINT, &v);
  EXPECT_EQ(v, GL_NICEST);
  glGetIntegerv(GL_ALPHA_TEST_FUNC, &v);
  // The comparison and its reference value are prepared although the alpha test itself is off.
  // Once a surface enables it, fragments with alpha of 0.5 or more pass.
  EXPECT_EQ(v, GL_GEQUAL);
  GLfloat f = 0;
  glGetFloatv(GL_ALPHA_TEST_REF, &f);
  EXPECT_FLOAT_EQ(f, 0.5f);
  glGetFloatv(GL_DEPTH_CLEAR_VALUE, &f);
  EXPECT_FLOAT_EQ(f, 1.0f);

  // A query OpenGL rejects leaves the variable with its previous value and records an error, so
  // this check also shows that the queries above were accepted.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Counts pushes through the stack depths. Attribute stacks start at depth 0, so 1 means one push;
// matrix stacks start at 1, so 2 means one push.
TEST_F(GraphicsTest, GraphicsInitSavesTheStateBeforeChangingIt) {
  GLint depth = 0;
  glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, 1);
  glGetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, 1);
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, 2);
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, 2);
  glGetIntegerv(GL_TEXTURE_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, 2);  // once, even where the colour matrix is missing
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  // The matrix mode stays on the last stack that was pushed: colour where it is available,
  // otherwise texture.
  EXPECT_EQ(mode, TGlobal::color_matrix_saved ? GL_COLOR : GL_TEXTURE);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // The colour stack was pushed exactly when the driver accepts it as a mode.
  glMatrixMode(GL_COLOR);
  // Where the mode is not accepted, OpenGL records an error. Reading it here answers the question
  // and also clears it, so the final error check is not upset. The error check just before makes
  // sure no older error is mistaken for this one.
  const bool has_color_matrix = glGetError() == GL_NO_ERROR;
  EXPECT_EQ(TGlobal::color_matrix_saved, has_color_matrix ? 1 : 0);
  // Asking for this depth without the colour matrix would itself raise an error.
  if (has_color_matrix) {
    glGetIntegerv(GL_COLOR_MATRIX_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 2);
  }

  // What was pushed is the state from before the engine's changes: popping
  // it gives back the fixture's defaults.
  glPopAttrib();
  // Client state, such as the vertex array switch checked below, has its own stack and is not
  // restored by the pop above.
  glPopClientAttrib();
  EXPECT_EQ(glIsEnabled(GL_LIGHTING), GL_FALSE);
  EXPECT_EQ(glIsEnabled(GL_FOG), GL_FALSE);
  EXPECT_EQ(glIsEnabled(GL_VERTEX_ARRAY), GL_FALSE);
  glGetIntegerv(GL_DEPTH_FUNC, &mode);
  // GL_LESS is OpenGL's initial depth function, whereas the engine sets GL_LEQUAL.
  EXPECT_EQ(mode, GL_LESS);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GraphicsTest, VboSwitchFollowsTheDriverReport) {
  EXPECT_EQ(TGlobal::vbo_enabled, THardwareInfo::vbo_support);
  // Compares with GLEW's own extension flag, so the engine's report is not checked only against
  // itself.
  EXPECT_EQ(TGlobal::vbo_enabled, GLEW_ARB_vertex_buffer_object ? 1 : 0);
}

// Switches off two server capabilities and one client array, since the two kinds are enabled
// through different OpenGL calls.
TEST_F(GraphicsTest, EnableStatesRestoresWhatTheOverlaySwitchedOff) {
  glDisable(GL_LIGHTING);
  glDisable(GL_SCISSOR_TEST);
  glDisableClientState(GL_NORMAL_ARRAY);
  EXPECT_EQ(TGlobal::EnableStates(), 0);
  EXPECT_EQ(glIsEnabled(GL_LIGHTING), GL_TRUE);
  EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), GL_TRUE);
  EXPECT_EQ(glIsEnabled(GL_NORMAL_ARRAY), GL_TRUE);
}

// --- Wireframe ----------------------------------------------------------------

TEST_F(GraphicsTest, WireframeSwitchesFrontFacesOnly) {
  // The query returns two values: the front-face mode first, then the back-face mode.
  GLint modes[2] = {};
  Wireframe(1);
  glGetIntegerv(GL_POLYGON_MODE, modes);
  EXPECT_EQ(modes[0], GL_LINE);
  EXPECT_EQ(modes[1], GL_FILL);
  Wireframe(0);
  glGetIntegerv(GL_POLYGON_MODE, modes);
  EXPECT_EQ(modes[0], GL_FILL);
  EXPECT_EQ(modes[1], GL_FILL);
  Wireframe(-3);  // any non-zero value
  glGetIntegerv(GL_POLYGON_MODE, modes);
  EXPECT_EQ(modes[0], GL_LINE);
}

// Drawn for real: a front-facing quad is only outlined, a back-facing one
// stays filled.
TEST_F(GraphicsTest, WireframeDrawsFrontOutlinesAndFilledBacks) {
  // With lighting and fog off, the white set by glColor3f reaches the pixels unchanged. Culling
  // must be off as well, or the back-facing quad would not be drawn at all.
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  // With both matrices set to identity, vertex coordinates run from -1 to 1 across the viewport,
  // and the winding on screen is the one written below.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  Wireframe(1);
  glColor3f(1, 1, 1);
  glBegin(GL_QUADS);  // left half, counter-clockwise: front
  glVertex2f(-0.9f, -0.9f);
  glVertex2f(-0.1f, -0.9f);
  glVertex2f(-0.1f, 0.9f);
  glVertex2f(-0.9f, 0.9f);
  glEnd();
  glBegin(GL_QUADS);  // right half, clockwise: back
  glVertex2f(0.1f, -0.9f);
  // Going up the left edge before crossing to the right makes the order clockwise, the reverse of
  // the first quad.
  glVertex2f(0.1f, 0.9f);
  glVertex2f(0.9f, 0.9f);
  glVertex2f(0.9f, -0.9f);
  glEnd();
  Wireframe(0);
  // Samples the middle of each quad. The left one is centred at x = -0.5, which maps to (-0.5 + 1)
  // / 2 = 1/4 of the width; the right one, at 0.5, maps to 3/4. An outline leaves its middle
  // black, a filled quad is white there.
  EXPECT_TRUE(PixelNear(kWidth / 4, kHeight / 2, {0, 0, 0, 255}, 0));
  EXPECT_TRUE(PixelNear(3 * kWidth / 4, kHeight / 2, {255, 255, 255, 255}, 0));
}

}  // namespace
}  // namespace kestrel

