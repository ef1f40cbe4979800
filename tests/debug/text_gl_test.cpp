#include "debug/vanta2d.h"

#include "platform/gl.h"
#include <gtest/gtest.h>

#include <string>

#include "commands/commands.h"
#include "debug/overlay_support.h"
#include "support/render_fixture.h"

namespace kestrel {
namespace {

using test::Frame;
using test::LogRecorder;
using test::RenderTest;
using test::Rgba;
using test::StackDepths;

class TextTest : public RenderTest {
 protected:
  void TearDown() override {
    SetFont("", TVanta2D::kDefaultPixelHeight);  // tests that change the font leave the default
    RenderTest::TearDown();
  }

  // One 2D pass drawing `text` at (x, y) on a black frame, then the frame.
  static Frame Draw(int x, int y, std::string_view text) {
    Clear();
    BeginFlat2D();
    Text(x, y, text);
    EndFlat2D();
    return Frame::Grab();
  }
  static void Clear() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
};

TEST_F(TextTest, TextIsWhiteAndStaysInsideItsBox) {
  const std::string text = "Kestrel 0123";
  const int x = 20, y = 30;
  const int w = StringWidth(text), h = FontHeight();
  ASSERT_EQ(w, 12 * StringWidth("M"));  // monospaced
  const Frame f = Draw(x, y, text);

  int lit = 0, white = 0;
  for (int py = 0; py < f.height; ++py) {
    for (int px = 0; px < f.width; ++px) {
      if (!f.Lit(px, py)) continue;
      const bool inside = px >= x && px < x + w && py >= y && py < y + h;
      ASSERT_TRUE(inside) << "ink at (" << px << ", " << py << ") outside the box; frame "
                          << SaveFrame("outside");
      const Rgba c = f.At(px, py);
      ASSERT_TRUE(c.r == c.g && c.g == c.b) << "not white or grey: " << c;  // white over black
      ++lit;
      white += c == Rgba{255, 255, 255} ? 1 : 0;
    }
  }
  // Readable text: plenty of ink, with solid white strokes, in every glyph cell
  // but the space.
  EXPECT_GT(lit, 150);
  EXPECT_GT(white, 50);
  const int advance = StringWidth("M");
  for (int i = 0; i < 12; ++i) {
    const int ink = f.LitIn(x + i * advance, y, x + (i + 1) * advance, y + h);
    if (text[i] == ' ') {
      EXPECT_EQ(ink, 0) << "cell " << i;
    } else {
      EXPECT_GT(ink, 5) << "cell " << i << " ('" << text[i] << "')";
    }
  }
}

TEST_F(TextTest, TwoStringsEachDrawExactlyTheirOwnPixels) {
  const int h = FontHeight();
  const int w_ab = StringWidth("AB"), w_cd = StringWidth("CD");
  const Frame ab = Draw(10, 10, "AB");
  const Frame cd = Draw(120, 100, "CD");
  EXPECT_NE(ab.Region(10, 10, w_ab, h), cd.Region(120, 100, w_cd, h));  // different letters, different ink

  Clear();
  BeginFlat2D();
  Text(10, 10, "AB");
  Text(120, 100, "CD");
  EndFlat2D();
  const Frame both = Frame::Grab();
  EXPECT_EQ(both.Region(10, 10, w_ab, h), ab.Region(10, 10, w_ab, h));
  EXPECT_EQ(both.Region(120, 100, w_cd, h), cd.Region(120, 100, w_cd, h));
  EXPECT_EQ(both.LitTotal(), ab.LitTotal() + cd.LitTotal());

  // Positions are whole pixels: the same string one pixel over and two down
  // is the same picture moved.
  const Frame moved = Draw(11, 12, "AB");
  EXPECT_EQ(moved.Region(11, 12, w_ab, h), ab.Region(10, 10, w_ab, h));
}

TEST_F(TextTest, TextOutsideTheTwoDPassDrawsTheSamePixels) {
  const Frame in_2d = Draw(30, 40, "Same");
  Clear();
  Text(30, 40, "Same");  // in the engine's 3D state: Text sets up what it needs
  const Frame in_3d = Frame::Grab();
  EXPECT_EQ(in_3d.rgba, in_2d.rgba);
}

// Color tints later text: white glyph ink times the colour. The solid
// strokes (white in the first test) come out as the colour itself, and the
// anti-aliased edges as darker shades of it, never another hue.
TEST_F(TextTest, ColorSetsTheColourOfLaterText) {
  struct Tint {
    float r, g, b;
    Rgba solid;
  };
  for (const Tint t : {Tint{255, 0, 0, {255, 0, 0}}, Tint{0, 102, 255, {0, 102, 255}},
                       Tint{300, -20, 51, {255, 0, 51}}}) {  // out of range: clamped
    SCOPED_TRACE(::testing::Message() << t.solid);
    Color(t.r, t.g, t.b);
    const Frame f = Draw(20, 30, "Kestrel");
    int solid = 0, lit = 0;
    for (int py = 0; py < f.height; ++py) {
      for (int px = 0; px < f.width; ++px) {
        if (!f.Lit(px, py)) continue;
        ++lit;
        const Rgba c = f.At(px, py);
        solid += c == t.solid ? 1 : 0;
        // A shade of the colour: each channel the same fraction of it, within rounding.
        const int top = t.solid.r > 0 ? t.solid.r : t.solid.g > 0 ? t.solid.g : t.solid.b;
        const int got = t.solid.r > 0 ? c.r : t.solid.g > 0 ? c.g : c.b;
        const float k = static_cast<float>(got) / static_cast<float>(top);
        ASSERT_NEAR(c.r, k * t.solid.r, 2) << c;
        ASSERT_NEAR(c.g, k * t.solid.g, 2) << c;
        ASSERT_NEAR(c.b, k * t.solid.b, 2) << c;
      }
    }
    EXPECT_GT(lit, 100);
    EXPECT_GT(solid, 30);
  }
  // Back to white: every lit pixel a grey level again.
  Color(255, 255, 255);
  const Frame white = Draw(20, 30, "Kestrel");
  int grey = 0;
  for (int py = 0; py < white.height; ++py)
    for (int px = 0; px < white.width; ++px)
      if (white.Lit(px, py)) {
        const Rgba c = white.At(px, py);
        ASSERT_TRUE(c.r == c.g && c.g == c.b) << c;
        ++grey;
      }
  EXPECT_GT(grey, 100);
}

// Straight after RenderWorld, as a frame loop would call it without the 2D
// pass: the camera's viewport, scissor, projection, lights and fog are all
// in place, and the text must still come out as in the 2D pass.
TEST_F(TextTest, TextAfterRenderWorldWithoutTheTwoDPassDraws) {
  Ref<TCamera> cam = CreateCamera();
  CameraClsColor(cam, 0, 0, 0);
  CameraFogMode(cam, 1);
  CameraViewport(cam, 10, 10, 100, 80);  // a viewport smaller than the text's place
  Ref<TLight> light = CreateLight(LIGHT_DIRECTIONAL);
  Ref<TMesh> cube = CreateCube();
  PositionEntity(cube, 0, 0, 5);
  Clear();
  RenderWorld();
  BeginFlat2D();
  Text(150, 120, "Same");
  EndFlat2D();
  const Frame in_2d = Frame::Grab();
  Clear();
  RenderWorld();
  Text(150, 120, "Same");
  const Frame in_3d = Frame::Grab();
  EXPECT_GT(in_3d.LitIn(150, 120, 150 + StringWidth("Same"), 120 + FontHeight()), 20);
  EXPECT_EQ(in_3d.rgba, in_2d.rgba);
  FreeEntity(cube);
  FreeEntity(light);
  FreeEntity(cam);
}

TEST_F(TextTest, TextPutsBackTheTextureStateItUses) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glActiveTexture(GL_TEXTURE1);
  glEnable(GL_TEXTURE_2D);  // a second layer a mesh left on

  Text(10, 10, "state");

  // As the 2D layer asks: unit 0 active (with buffer objects), 2D texturing
  // off there; everything else as it was.
  GLint active = 0, bound = 0, env = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  if (THardwareInfo::vbo_support) { EXPECT_EQ(active, GL_TEXTURE0); }
  glActiveTexture(GL_TEXTURE1);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D)) << "unit 1's layer";
  glActiveTexture(GL_TEXTURE0);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
  EXPECT_EQ(static_cast<GLuint>(bound), name);
  EXPECT_EQ(env, GL_REPLACE);
  glActiveTexture(GL_TEXTURE1);
  glDisable(GL_TEXTURE_2D);
  glActiveTexture(GL_TEXTURE0);
  glDeleteTextures(1, &name);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextTest, NewLineStartsTheNextLineUnderTheFirst) {
  const Frame f = Draw(5, 5, "AB\nCD");
  const Frame cd = Draw(5, 5 + FontHeight(), "CD");
  const int h = FontHeight(), w = StringWidth("CD");
  EXPECT_EQ(f.Region(5, 5 + h, w, h), cd.Region(5, 5 + h, w, h));
  EXPECT_EQ(StringWidth("AB\nCDE"), StringWidth("CDE"));
}

TEST_F(TextTest, MissingGlyphDrawsAHollowBox) {
  const char* kCjk = "\xE4\xB8\x80";  // U+4E00, which DejaVu Sans Mono lacks
  const int advance = StringWidth("M");
  EXPECT_EQ(StringWidth(kCjk), advance);
  const int x = 40, y = 40, h = FontHeight();
  const Frame f = Draw(x, y, kCjk);

  int left = f.width, right = -1, top = f.height, bottom = -1;
  for (int py = y; py < y + h; ++py) {
    for (int px = x; px < x + advance; ++px) {
      if (!f.Lit(px, py)) continue;
      left = std::min(left, px), right = std::max(right, px);
      top = std::min(top, py), bottom = std::max(bottom, py);
    }
  }
  ASSERT_GE(right, left) << "nothing drawn";
  ASSERT_GE(right - left, 3);
  ASSERT_GE(bottom - top, 5);
  EXPECT_EQ(f.LitTotal(), f.LitIn(left, top, right + 1, bottom + 1));
  for (int px = left; px <= right; ++px) {
    EXPECT_EQ(f.At(px, top), (Rgba{255, 255, 255})) << "top edge at x " << px;
    EXPECT_EQ(f.At(px, bottom), (Rgba{255, 255, 255})) << "bottom edge at x " << px;
  }
  for (int py = top; py <= bottom; ++py) {
    EXPECT_EQ(f.At(left, py), (Rgba{255, 255, 255})) << "left edge at y " << py;
    EXPECT_EQ(f.At(right, py), (Rgba{255, 255, 255})) << "right edge at y " << py;
  }
  EXPECT_FALSE(f.Lit((left + right) / 2, (top + bottom) / 2)) << "the box is hollow";
}

TEST_F(TextTest, MalformedUtf8DrawsReplacementsAndKeepsTheGoodCharacters) {
  // 0xFF, then 'A', then a sequence cut short: three characters.
  const std::string bad = "\xFF" "A" "\xE2\x82";
  const int advance = StringWidth("M");
  EXPECT_EQ(StringWidth(bad), 3 * advance);
  const int h = FontHeight();
  const Frame f = Draw(10, 50, bad);
  const Frame a = Draw(10 + advance, 50, "A");
  EXPECT_EQ(f.Region(10 + advance, 50, advance, h), a.Region(10 + advance, 50, advance, h));
  EXPECT_GT(f.LitIn(10, 50, 10 + advance, 50 + h), 0);                  // U+FFFD or the box
  EXPECT_GT(f.LitIn(10 + 2 * advance, 50, 10 + 3 * advance, 50 + h), 0);
}

TEST_F(TextTest, NullStringsAreRefusedWithAnError) {
  LogRecorder log;
  const char* none = nullptr;
  Clear();
  EXPECT_EQ(Text(5, 5, none), 0);
  EXPECT_EQ(StringWidth(none), 0);
  EXPECT_EQ(SetFont(none, 14), 0);
  EXPECT_EQ(Frame::Grab().LitTotal(), 0);
  EXPECT_EQ(log.Errors({"Text", "null"}), 1);
  EXPECT_EQ(log.Errors({"StringWidth", "null"}), 1);
  EXPECT_EQ(log.Errors({"SetFont", "null"}), 1);
  EXPECT_GT(StringWidth("still here"), 0) << "the font is untouched";
}

TEST_F(TextTest, MissingFontFileLogsWhyAndDrawsNothing) {
  LogRecorder log;
  const std::string missing = "/nonexistent/fonts/Nope.ttf";
  EXPECT_EQ(SetFont(missing, 14), 0);
  EXPECT_EQ(log.Errors({"SetFont", missing, "not found"}), 1);
  EXPECT_EQ(StringWidth("abc"), 0);
  EXPECT_EQ(FontHeight(), 0);
  EXPECT_EQ(Draw(10, 10, "abc").LitTotal(), 0);
  EXPECT_EQ(log.ErrorCount(), 1) << "said once, not per call";

  // A bad size is refused the same way; the default comes back with "".
  EXPECT_EQ(SetFont("", 2), 0);
  EXPECT_EQ(log.Errors({"SetFont", "outside 4..256"}), 1);
  EXPECT_EQ(SetFont("", 14), 1);
  EXPECT_GT(Draw(10, 10, "abc").LitTotal(), 0);
}

TEST_F(TextTest, SetFontChangesTheFaceAndTheSize) {
  const int small_height = FontHeight();
  const int small_ink = Draw(0, 0, "H").LitTotal();
  ASSERT_EQ(SetFont("", 28), 1);
  EXPECT_GE(FontHeight(), 2 * small_height - 2);
  EXPECT_GT(Draw(0, 0, "H").LitTotal(), 2 * small_ink);  // strokes twice as long and twice as thick, less the edges

  ASSERT_EQ(SetFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 14), 1);
  EXPECT_LT(StringWidth("iiii"), StringWidth("MMMM"));  // proportional now
}

// --- The switch between 3D and 2D state -----------------------------------------

class Flat2DTest : public TextTest {
 protected:
  // A lit, coloured cube and a camera looking at it: a frame with depth,
  // lighting, culling and colour all in play.
  void BuildScene() {
    camera_ = MakeCamera();
    CameraClsColor(camera_, 40, 60, 80);
    light_ = CreateLight(1);
    RotateEntity(light_, 30, 40, 0);
    cube_ = CreateCube();
    EntityColor(cube_, 200, 120, 60);
    TurnEntity(cube_, 20, 30, 0);
    sprite_ = CreateSprite();
    PositionEntity(sprite_, 2, 1, 0);
  }
  Ref<TCamera> camera_;
  Ref<TLight> light_;
  Ref<TMesh> cube_;
  Ref<TSprite> sprite_;
};

TEST_F(Flat2DTest, ManyFramesLeaveEveryStackAsDeepAsBefore) {
  BuildScene();
  while (glGetError() != GL_NO_ERROR) {
  }
  const StackDepths before = StackDepths::Read();
  ASSERT_EQ(before.attrib, 1);  // start-up saved the 2D state once
  for (int frame = 0; frame < 20; ++frame) {
    SCOPED_TRACE(frame);
    RenderWorld();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "render";
    BeginFlat2D();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "begin";
    EXPECT_TRUE(TVanta2D::InFlat2D());
    Text(0, 0, "frame");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "text";
    DebugWorld();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "dw";
    EndFlat2D();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "end";
    EXPECT_EQ(StackDepths::Read(), before);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(Flat2DTest, TheNextThreeDFrameIsUnchangedPixelForPixel) {
  for (const bool wireframe : {false, true}) {
    SCOPED_TRACE(wireframe ? "wireframe" : "filled");
    BuildScene();
    Wireframe(wireframe ? 1 : 0);
    RenderWorld();
    const Frame plain = Frame::Grab();
    BeginFlat2D();
    Text(5, 5, "Overlay over the view");
    DebugWorld();
    EndFlat2D();
    RenderWorld();
    const Frame after = Frame::Grab();
    EXPECT_EQ(after.rgba, plain.rgba) << SaveFrame(wireframe ? "wireframe" : "filled");
    Wireframe(0);
    test::ResetWorld();
  }
}

TEST_F(Flat2DTest, CallsOutOfTurnAreRefusedAndTouchNoStack) {
  LogRecorder log;
  const StackDepths start = StackDepths::Read();
  EndFlat2D();  // before any BeginFlat2D
  EXPECT_EQ(log.Errors({"EndFlat2D", "BeginFlat2D must come first"}), 1);
  EXPECT_EQ(StackDepths::Read(), start);

  BeginFlat2D();
  const StackDepths in_2d = StackDepths::Read();
  EXPECT_EQ(in_2d.attrib, start.attrib - 1);
  BeginFlat2D();  // twice
  EXPECT_EQ(log.Errors({"BeginFlat2D", "already in 2D"}), 1);
  EXPECT_EQ(StackDepths::Read(), in_2d);
  EndFlat2D();
  EXPECT_EQ(StackDepths::Read(), start);
  EXPECT_EQ(log.ErrorCount(), 2);

  // Somebody else emptied the stacks: nothing is left to restore.
  ResetGLState();
  BeginFlat2D();
  EXPECT_EQ(log.Errors({"BeginFlat2D", "no saved 2D state"}), 1);
  EXPECT_FALSE(TVanta2D::InFlat2D());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace kestrel
