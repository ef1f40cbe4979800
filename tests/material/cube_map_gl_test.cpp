// Cube maps, back-buffer copies and the mipmap queries against a real OpenGL
// context: what the loaders hand the driver (faces, sizes, targets), what the
// renderer shows for each direction, and what BackBufferToTex copies.
//
// Face colours used throughout (strip order): 0 red, 1 green, 2 blue,
// 3 yellow, 4 cyan, 5 magenta. Directions are the command set's: x right,
// y up, z forward (into the screen).
#include "platform/gl.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/debug_log.h"
#include "support/render_fixture.h"

namespace kestrel::test {
namespace {

constexpr Rgba kFaceColours[6] = {
    {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255},
};

// The OpenGL target each strip face is uploaded to.
constexpr GLenum kStripTargets[6] = {
    GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_POSITIVE_X,
    GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
};

class CubeMapTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (HasFatalFailure()) return;
    if (THardwareInfo::cube_map_support == 0) GTEST_SKIP() << "driver has no cube maps";
    SetDebugLogHandler(&CubeMapTest::Collect, &log_);
  }
  void TearDown() override {
    SetDebugLogHandler(&StderrLogHandler);
    RenderTest::TearDown();
  }

  static void Collect(LogLevel level, std::string_view line, void* user) {
    if (level > LogLevel::kWarning) return;  // construction lines are not what is checked
    static_cast<std::vector<std::string>*>(user)->emplace_back(line);
  }
  bool Logged(std::string_view start) const { return LoggedWith(start, ""); }
  bool LoggedWith(std::string_view start, std::string_view part) const {
    for (const std::string& l : log_)
      if (l.starts_with(start) && l.find(part) != std::string::npos) return true;
    return false;
  }

  // A strip of six faces of face_w x h in the face colours; `extra` columns of
  // grey follow at the right.
  static Image Strip(int face_w, int h, int extra = 0) {
    Image img(6 * face_w + extra, h, 3);
    for (int f = 0; f < 6; ++f)
      img.Fill(f * face_w, 0, face_w, h, kFaceColours[f].r, kFaceColours[f].g, kFaceColours[f].b);
    if (extra > 0) img.Fill(6 * face_w, 0, extra, h, 128, 128, 128);
    return img;
  }
  Ref<TTexture> LoadStrip(const Image& img, int flags, const char* name = "sky.png") {
    return LoadTexture(dir_.Write(name, EncodePng(img)), flags);
  }

  static void FaceSize(unsigned name, GLenum target, int level, int* w, int* h) {
    glBindTexture(GL_TEXTURE_CUBE_MAP, name);
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, w);
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_HEIGHT, h);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
  }
  // RGBA texels of one level of a 2D texture or a cube face, rows in texture
  // order (row 0 first).
  static std::vector<std::uint8_t> TexImage(unsigned name, GLenum bind, GLenum target, int level = 0) {
    int w = 0, h = 0;
    glBindTexture(bind, name);
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_HEIGHT, &h);
    std::vector<std::uint8_t> texels(std::size_t(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!texels.empty()) glGetTexImage(target, level, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(bind, 0);
    return texels;
  }
  static ::testing::AssertionResult AllTexelsAre(const std::vector<std::uint8_t>& texels, Rgba want) {
    if (texels.empty()) return ::testing::AssertionFailure() << "no texels";
    for (std::size_t i = 0; i < texels.size(); i += 4) {
      const Rgba got{texels[i], texels[i + 1], texels[i + 2], texels[i + 3]};
      if (got != want)
        return ::testing::AssertionFailure() << "texel " << i / 4 << " is " << got << ", expected " << want;
    }
    return ::testing::AssertionSuccess();
  }

  // A pattern that names every pixel: red = x mod 256, green = y mod 256,
  // blue = the 256-pixel block of x and of y. Drawn over the whole back buffer.
  static Rgba Pattern(int x, int y) { return {x & 255, y & 255, (x >> 8) * 16 + (y >> 8) * 64, 255}; }
  static void PaintPattern(int width, int height) {
    std::vector<std::uint8_t> px(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const Rgba c = Pattern(x, y);
        std::uint8_t* p = &px[(std::size_t(y) * width + x) * 4];
        p[0] = std::uint8_t(c.r), p[1] = std::uint8_t(c.g), p[2] = std::uint8_t(c.b), p[3] = 255;
      }
    }
    glPushAttrib(GL_ENABLE_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_FOG);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glWindowPos2i(0, 0);
    glDrawPixels(width, height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glPopClientAttrib();
    glPopAttrib();
  }

  // Window pixel (OpenGL's y, from the bottom) of a point of the world as the
  // camera's last render placed it; the camera covers the display.
  static void Project(TCamera* cam, float x, float y, float z, int* px, int* py) {
    CameraProject(cam, x, y, z);
    *px = static_cast<int>(std::lround(ProjectedX()));
    *py = kHeight - static_cast<int>(std::lround(ProjectedY()));
  }

  std::vector<std::string> log_;
};

// --- Loading and creating ---------------------------------------------------------

TEST_F(CubeMapTest, StripOfSixFacesLoadsEachFaceOntoItsTarget) {
  // Flag 8 is there to show that cube faces get level 0 only.
  Ref<TTexture> tex = LoadStrip(Strip(128, 128), 1 | 8 | 128);
  ASSERT_TRUE(tex);
  EXPECT_EQ(TextureWidth(tex), 128);
  EXPECT_EQ(TextureHeight(tex), 128);
  EXPECT_EQ(tex->no_frames, 1);
  EXPECT_EQ(tex->CountMipmaps(), 0);
  ASSERT_EQ(tex->gltex.size(), 1u);
  ASSERT_NE(tex->gltex[0], 0u);
  EXPECT_TRUE(log_.empty()) << log_.front();
  for (int f = 0; f < 6; ++f) {
    SCOPED_TRACE(f);
    int w = 0, h = 0;
    FaceSize(tex->gltex[0], kStripTargets[f], 0, &w, &h);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 128);
    FaceSize(tex->gltex[0], kStripTargets[f], 1, &w, &h);
    EXPECT_EQ(w, 0) << "a mipmap level was uploaded";
    EXPECT_TRUE(AllTexelsAre(TexImage(tex->gltex[0], GL_TEXTURE_CUBE_MAP, kStripTargets[f]), kFaceColours[f]));
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Strips that are not six squares side by side: the face is a sixth of the
// width (rounded down) and is scaled to a power-of-two square.
TEST_F(CubeMapTest, OddStripsFollowTheSixthAndSquareRule) {
  struct Case {
    const char* name;
    int face_w, h, extra;
    int side;            // of every uploaded face; 0 when the load is refused
    const char* logged;  // part of the line expected after the command's name
  };
  const Case cases[] = {
      {"four grey columns past six faces are ignored", 32, 32, 4, 32, "sky.png is 196 pixels wide, not a multiple of 6"},
      {"100 x 64 faces become 128 x 128", 100, 64, 0, 128, "sky.png has faces of 100 x 64, not square"},
      {"16 x 64 faces become 64 x 64", 16, 64, 0, 64, "sky.png has faces of 16 x 64, not square"},
      {"a strip narrower than six pixels has no faces", 0, 8, 5, 0, "sky.png is 5 pixels wide"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    const int listed = TTexture::tex_list.Count();
    Ref<TTexture> tex = LoadStrip(Strip(c.face_w, c.h, c.extra), 1 | 128);
    EXPECT_TRUE(LoggedWith("LoadCubeMapTexture: ", c.logged)) << (log_.empty() ? "nothing logged" : log_.front());
    if (c.side == 0) {
      EXPECT_FALSE(tex);
      EXPECT_EQ(TTexture::tex_list.Count(), listed) << "a failed load stays listed";
      continue;
    }
    ASSERT_TRUE(tex);
    EXPECT_EQ(TextureWidth(tex), c.side);
    EXPECT_EQ(TextureHeight(tex), c.side);
    for (int f = 0; f < 6; ++f) {
      int w = 0, h = 0;
      FaceSize(tex->gltex[0], kStripTargets[f], 0, &w, &h);
      EXPECT_EQ(w, c.side);
      EXPECT_EQ(h, c.side);
      EXPECT_TRUE(AllTexelsAre(TexImage(tex->gltex[0], GL_TEXTURE_CUBE_MAP, kStripTargets[f]), kFaceColours[f]))
          << "face " << f;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    FreeTexture(tex);
  }
}

TEST_F(CubeMapTest, LoadedCubeMapsAreSharedByFileFlagsAndSettings) {
  const std::string path = dir_.Write("sky.png", EncodePng(Strip(16, 16)));
  const int listed = TTexture::tex_list.Count();
  Ref<TTexture> first = LoadTexture(path, 1 | 128);
  ASSERT_TRUE(first);
  Ref<TTexture> again = LoadTexture(path, 1 | 128);
  EXPECT_EQ(again.get(), first.get());
  EXPECT_EQ(TTexture::tex_list.Count(), listed + 1);

  Ref<TTexture> other_flags = LoadTexture(path, 1 | 16 | 128);
  ASSERT_TRUE(other_flags);
  EXPECT_NE(other_flags.get(), first.get());

  // Once freed, the first is no longer in the cache: a new load makes a new one.
  FreeTexture(first);
  Ref<TTexture> after_free = LoadTexture(path, 1 | 128);
  ASSERT_TRUE(after_free);
  EXPECT_NE(after_free.get(), first.get());
  EXPECT_NE(after_free->gltex[0], 0u);
}

// Every way flag 128 can arrive makes a texture whose name binds to the
// cube-map target (binding a 2D name there is an OpenGL error).
TEST_F(CubeMapTest, FlagCubeMakesACubeMapFromEveryEntry) {
  const std::string path = dir_.Write("room_cube.png", EncodePng(Strip(8, 8)));
  struct Case {
    const char* name;
    Ref<TTexture> (*make)(const std::string& path);
    int side;
  };
  const Case cases[] = {
      {"LoadTexture", [](const std::string& p) { return LoadTexture(p, 1 | 128); }, 8},
      {"LoadAnimTexture", [](const std::string& p) { return LoadAnimTexture(p, 1 | 128, 8, 8, 2, 3); }, 8},
      {"a filter adding 128",
       [](const std::string& p) {
         TextureFilter("_cube", 128);
         Ref<TTexture> t = LoadTexture(p, 1);
         ClearTextureFilters();
         return t;
       },
       8},
      {"CreateTexture", [](const std::string&) { return CreateTexture(64, 64, 1 | 8 | 128, 3); }, 64},
      {"CreateCubeMapTexture, faces not square",
       [](const std::string&) { return TTexture::CreateCubeMapTexture(48, 20, 1 | 128); }, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<TTexture> tex = c.make(path);
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->flags & 128, 128);
    EXPECT_EQ(tex->no_frames, 1);
    EXPECT_EQ(tex->CountMipmaps(), 0);
    ASSERT_EQ(tex->gltex.size(), 1u);
    glBindTexture(GL_TEXTURE_CUBE_MAP, tex->gltex[0]);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    int w = 0, h = 0;
    FaceSize(tex->gltex[0], GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, &w, &h);
    EXPECT_EQ(w, c.side);
    EXPECT_EQ(h, c.side);
    EXPECT_EQ(TextureWidth(tex), c.side);
    FreeTexture(tex);
  }
  // A created cube map starts transparent black.
  Ref<TTexture> blank = CreateTexture(16, 16, 1 | 128);
  ASSERT_TRUE(blank);
  for (GLenum target : kStripTargets)
    EXPECT_TRUE(AllTexelsAre(TexImage(blank->gltex[0], GL_TEXTURE_CUBE_MAP, target), {0, 0, 0, 0}));
  // Sizes that cannot make a cube map are refused.
  log_.clear();
  EXPECT_FALSE(CreateTexture(0, 16, 128));
  EXPECT_FALSE(CreateTexture(TPixmap::kMaxSide, 16, 128));
  EXPECT_TRUE(Logged("CreateCubeMapTexture: faces of 0 x 16"));
}

// An image embedded in a model file is one picture: asked for a cube map, it
// still makes a 2D texture, whose name binds to the 2D target the renderer
// then uses for it.
TEST_F(CubeMapTest, EmbeddedImagesStayTwoDimensionalWhateverTheFlags) {
  Ref<TPixmap> picture = TPixmap::CreatePixmap(8, 8);
  ASSERT_TRUE(picture);
  for (const bool by_filter : {false, true}) {
    SCOPED_TRACE(by_filter ? "a filter adding 128" : "flag 128 given");
    if (by_filter) TextureFilter("_cube", 128);
    Ref<TTexture> tex = TTexture::LoadTexturePixmap(picture, "skin_cube.png", by_filter ? 1 : 1 | 128);
    ClearTextureFilters();
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->flags & 128, 0);
    ASSERT_EQ(tex->gltex.size(), 1u);
    glBindTexture(GL_TEXTURE_2D, tex->gltex[0]);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glBindTexture(GL_TEXTURE_2D, 0);
    FreeTexture(tex);
  }
}

// --- Mipmap queries ----------------------------------------------------------------

TEST_F(CubeMapTest, MipmapSizesAreTheUploadedLevels) {
  Ref<TTexture> tex = CreateTexture(256, 128, 1 | 8);
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->CountMipmaps(), 8);
  EXPECT_EQ(tex->MipmapWidth(3), 32);
  EXPECT_EQ(tex->MipmapHeight(8), 1);
  EXPECT_EQ(tex->MipmapWidth(9), 0);
  EXPECT_EQ(tex->MipmapWidth(-1), 0);
  EXPECT_EQ(tex->MipmapHeight(-1), 0);
  // Each answer is the size the driver holds for that level.
  for (int level = 0; level <= tex->CountMipmaps(); ++level) {
    SCOPED_TRACE(level);
    int w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, tex->gltex[0]);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(tex->MipmapWidth(level), w);
    EXPECT_EQ(tex->MipmapHeight(level), h);
  }
  Ref<TTexture> single = CreateTexture(64, 32, 1);
  ASSERT_TRUE(single);
  EXPECT_EQ(single->CountMipmaps(), 0);
  EXPECT_EQ(single->MipmapWidth(0), 64);
  EXPECT_EQ(single->MipmapHeight(1), 0);
}

// --- Drawing ----------------------------------------------------------------------------

// A unit sphere far away under a narrow view, so every eye ray is nearly
// parallel to the view axis. A point whose normal lies 45 degrees off the
// axis reflects the eye ray 90 degrees away from the viewer; a point whose
// normal lies 60 degrees off shows that normal's face in normal mode.
TEST_F(CubeMapTest, SphereShowsEachFaceInItsDirection) {
  Ref<TTexture> tex = LoadStrip(Strip(8, 8), 1 | 128);
  ASSERT_TRUE(tex);
  const float d45 = std::sqrt(0.5f);
  const float s60 = std::sqrt(3.0f) / 2, c60 = 0.5f;
  struct Case {
    const char* name;
    int mode;
    bool from_behind;  // camera at z = +10 looking back instead of z = -10 looking forward
    float nx, ny, nz;  // sphere normal sampled (= the point on the unit sphere)
    int face;
  };
  const Case cases[] = {
      {"reflection, centre: back", 1, false, 0, 0, -1, 3},
      {"reflection, 45 degrees right: right", 1, false, d45, 0, -d45, 2},
      {"reflection, 45 degrees left: left", 1, false, -d45, 0, -d45, 0},
      {"reflection, 45 degrees up: up", 1, false, 0, d45, -d45, 5},
      {"reflection, 45 degrees down: down", 1, false, 0, -d45, -d45, 4},
      {"reflection seen from behind, centre: forward", 1, true, 0, 0, 1, 1},
      {"normal, centre: back", 2, false, 0, 0, -1, 3},
      {"normal, 60 degrees right: right", 2, false, s60, 0, -c60, 2},
      {"normal, 60 degrees left: left", 2, false, -s60, 0, -c60, 0},
      {"normal, 60 degrees up: up", 2, false, 0, s60, -c60, 5},
      {"normal, 60 degrees down: down", 2, false, 0, -s60, -c60, 4},
      {"normal seen from behind, centre: forward", 2, true, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetCubeMode(tex, c.mode);
    Ref<TCamera> cam = CreateCamera();
    CameraZoom(cam, 4);
    if (c.from_behind) {
      PositionEntity(cam, 0, 0, 10);
      RotateEntity(cam, 0, 180, 0);
    } else {
      PositionEntity(cam, 0, 0, -10);
    }
    Ref<TMesh> sphere = CreateSphere(32);
    EntityFX(sphere, 1);
    EntityTexture(sphere, tex);
    RenderWorld();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    int x = 0, y = 0;
    Project(cam, c.nx, c.ny, c.nz, &x, &y);
    EXPECT_TRUE(RegionNear(x - 1, y - 1, 3, 3, kFaceColours[c.face], 1)) << "at (" << x << ", " << y << ")";
    FreeEntity(sphere);
    FreeEntity(cam);
  }
}

// --- Copying the back buffer ------------------------------------------------------------

// A frame with the four-colour quadrants across the screen's top-left
// 128 x 128 pixels is copied into a 2D texture and drawn on a quad in a new
// frame. The copy arrives bottom row first, so on the quad (v = 0 at its top,
// as loaded images are drawn) it shows upside down; a v scale of -1 shows it
// upright.
TEST_F(CubeMapTest, CopiedFrameDrawnOnAQuadShowsThatFrame) {
  Ref<TCamera> cam = MakeCamera();
  // x -5..0 and y -1.25..3.75 on the plane z = 0 cover window x 0..128, y 64..192.
  Ref<TMesh> source = MakeQuad(-5, -1.25f, 0, 3.75f);
  EntityFX(source, 1);
  Ref<TTexture> quadrants = TextureFromImage(Quadrants(), 1 | 16 | 32);
  ASSERT_TRUE(quadrants);
  EntityTexture(source, quadrants);
  RenderWorld();
  ASSERT_TRUE(PixelNear(32, 160, kRed));  // the frame is what the test means it to be
  ASSERT_TRUE(PixelNear(96, 96, kWhite));

  Ref<TTexture> copy = CreateTexture(128, 128, 1);
  ASSERT_TRUE(copy);
  EXPECT_EQ(BackBufferToTex(copy), 0);
  EXPECT_TRUE(log_.empty()) << log_.front();
  FreeEntity(source);

  struct Case {
    const char* name;
    float v_scale;
    Rgba top_left, top_right, bottom_left, bottom_right;
  };
  const Case cases[] = {
      {"as copied: upside down", 1, kBlue, kWhite, kRed, kGreen},
      {"v scaled by -1: upright", -1, kRed, kGreen, kBlue, kWhite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScaleTexture(copy, 1, c.v_scale);
    Ref<TMesh> screen = MakeQuad(-2, -2, 2, 2);  // window x 77..179, y 45..147
    EntityFX(screen, 1);
    EntityTexture(screen, copy);
    RenderWorld();
    EXPECT_TRUE(RegionNear(PixelX(-1.5f), PixelY(1), 20, 20, c.top_left, 2));
    EXPECT_TRUE(RegionNear(PixelX(0.5f), PixelY(1), 20, 20, c.top_right, 2));
    EXPECT_TRUE(RegionNear(PixelX(-1.5f), PixelY(-1.8f), 20, 20, c.bottom_left, 2));
    EXPECT_TRUE(RegionNear(PixelX(0.5f), PixelY(-1.8f), 20, 20, c.bottom_right, 2));
    FreeEntity(screen);
  }
  FreeEntity(cam);
}

// The copied window is the texture-sized rectangle at the top-left of the
// screen: for 256 x 256 on an 800 x 600 display, window y 344 to 600.
TEST_F(CubeMapTest, CopyTakesTheTopLeftRectangleOfTheScreen) {
  Graphics3D(800, 600, 0, 2, 60, -1);
  ClearTextureFilters();
  Ref<TTexture> tex = CreateTexture(256, 256, 1);
  ASSERT_TRUE(tex);
  PaintPattern(800, 600);
  BackBufferToTex(tex);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const std::vector<std::uint8_t> t = TexImage(tex->gltex[0], GL_TEXTURE_2D, GL_TEXTURE_2D);
  ASSERT_EQ(t.size(), 256u * 256u * 4u);
  int wrong = 0;
  for (int j = 0; j < 256; ++j) {
    for (int i = 0; i < 256; ++i) {
      const std::uint8_t* p = &t[(std::size_t(j) * 256 + i) * 4];
      const Rgba want = Pattern(i, 344 + j);
      if (Rgba{p[0], p[1], p[2], 255} != want && wrong++ == 0)
        ADD_FAILURE() << "texel (" << i << ", " << j << ") is " << Rgba{p[0], p[1], p[2]} << ", expected "
                      << want;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// A texture larger than the display gets the whole screen in its top-left
// corner and keeps its own texels elsewhere; nothing outside the window is read.
TEST_F(CubeMapTest, TextureLargerThanTheDisplayGetsOnlyWhatExists) {
  // 512 x 256 against the 256 x 192 display: texture rows 64..255, columns
  // 0..255 take the screen; the rest stays transparent black.
  Ref<TTexture> tex = CreateTexture(512, 256, 1);
  ASSERT_TRUE(tex);
  PaintPattern(kWidth, kHeight);
  BackBufferToTex(tex);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const std::vector<std::uint8_t> t = TexImage(tex->gltex[0], GL_TEXTURE_2D, GL_TEXTURE_2D);
  ASSERT_EQ(t.size(), 512u * 256u * 4u);
  int wrong = 0;
  for (int j = 0; j < 256; ++j) {
    for (int i = 0; i < 512; ++i) {
      const std::uint8_t* p = &t[(std::size_t(j) * 512 + i) * 4];
      const bool copied = i < kWidth && j >= 256 - kHeight;
      const Rgba want = copied ? Pattern(i, j - (256 - kHeight)) : Rgba{0, 0, 0, 0};
      const Rgba got{p[0], p[1], p[2], copied ? 255 : p[3]};
      if (got != want && wrong++ == 0)
        ADD_FAILURE() << "texel (" << i << ", " << j << ") is " << got << ", expected " << want;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Copies that cannot be made copy nothing and say why; null textures are
// refused by every command of this section.
TEST_F(CubeMapTest, RefusedCopiesLeaveTheTextureAsItWas) {
  PaintPattern(kWidth, kHeight);
  Ref<TTexture> cube = CreateTexture(32, 32, 1 | 128);
  Ref<TTexture> flat = CreateTexture(32, 32, 1);
  Ref<TTexture> freed = CreateTexture(32, 32, 1);
  ASSERT_TRUE(cube && flat && freed);
  FreeTexture(freed);

  struct Case {
    const char* name;
    int (*copy)(TTexture* cube, TTexture* flat, TTexture* freed);
    const char* logged;
  };
  const Case cases[] = {
      {"cube face 6", [](TTexture* c, TTexture*, TTexture*) { SetCubeFace(c, 6); return BackBufferToTex(c); },
       "BackBufferToTex: cube face 6 is outside 0..5"},
      {"cube face -1", [](TTexture* c, TTexture*, TTexture*) { SetCubeFace(c, -1); return BackBufferToTex(c); },
       "BackBufferToTex: cube face -1 is outside 0..5"},
      {"a level that was not uploaded", [](TTexture*, TTexture* f, TTexture*) { return BackBufferToTex(f, 1); },
       "BackBufferToTex: mipmap level 1 was not uploaded"},
      {"a frame that does not exist", [](TTexture*, TTexture* f, TTexture*) { return BackBufferToTex(f, 0, 1); },
       "BackBufferToTex: frame 1 is outside 0..0"},
      {"a freed texture", [](TTexture*, TTexture*, TTexture* d) { return BackBufferToTex(d); },
       "BackBufferToTex: the texture has no OpenGL texture"},
      {"null texture", [](TTexture*, TTexture*, TTexture*) { return BackBufferToTex(nullptr); },
       "BackBufferToTex: null texture"},
      {"SetCubeFace on null", [](TTexture*, TTexture*, TTexture*) { return SetCubeFace(nullptr, 1); },
       "SetCubeFace: null texture"},
      {"SetCubeMode on null", [](TTexture*, TTexture*, TTexture*) { return SetCubeMode(nullptr, 2); },
       "SetCubeMode: null texture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    EXPECT_EQ(c.copy(cube, flat, freed), 0);
    EXPECT_TRUE(Logged(c.logged)) << (log_.empty() ? "nothing logged" : log_.front());
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  for (GLenum target : kStripTargets)
    EXPECT_TRUE(AllTexelsAre(TexImage(cube->gltex[0], GL_TEXTURE_CUBE_MAP, target), {0, 0, 0, 0}));
  EXPECT_TRUE(AllTexelsAre(TexImage(flat->gltex[0], GL_TEXTURE_2D, GL_TEXTURE_2D), {0, 0, 0, 0}));
  EXPECT_EQ(cube->cube_face, -1);  // the setter stores what it is given
}

// Dynamic reflection: a room whose six walls have the six face colours
// (right wall blue, left red, ceiling magenta, floor cyan, front green, back
// yellow) is rendered from its centre in the six directions, each copied
// into its cube face; a mirror sphere then shows every wall where it is.
TEST_F(CubeMapTest, DynamicReflectionShowsEachWallWhereItIs) {
  // Wall colour by the direction the wall lies in.
  const Rgba right = kFaceColours[2], left = kFaceColours[0], up = kFaceColours[5],
             down = kFaceColours[4], front = kFaceColours[1], back = kFaceColours[3];
  Ref<TMesh> room = CreateCube();
  ScaleEntity(room, 20, 20, 20);
  TSurface* walls = GetSurface(room, 1);
  ASSERT_TRUE(walls);
  for (int v = 0; v < CountVertices(walls); ++v) {
    const float nx = VertexNX(walls, v), ny = VertexNY(walls, v), nz = VertexNZ(walls, v);
    const Rgba c = nx > 0.5f ? right : nx < -0.5f ? left : ny > 0.5f ? up : ny < -0.5f ? down : nz > 0.5f ? front : back;
    VertexColor(walls, v, c.r, c.g, c.b);
  }
  FlipMesh(room);
  EntityFX(room, 1 | 2);

  // Faces are copied from the top-left 64 x 64 of the screen, a square
  // viewport with a 90 degree view.
  Ref<TTexture> env = CreateTexture(64, 64, 1 | 128);
  ASSERT_TRUE(env);
  Ref<TCamera> eye = CreateCamera();
  CameraViewport(eye, 0, 0, 64, 64);
  CameraRange(eye, 0.1f, 100);
  struct Direction {
    float pitch, yaw;
  };
  // cube_face 0 left, 1 forward, 2 right, 3 back, 4 up, 5 down.
  const Direction dirs[6] = {{0, 90}, {0, 0}, {0, -90}, {0, 180}, {-90, 0}, {90, 0}};
  for (int f = 0; f < 6; ++f) {
    RotateEntity(eye, dirs[f].pitch, dirs[f].yaw, 0);
    SetCubeFace(env, f);
    RenderWorld();
    BackBufferToTex(env);
  }
  EXPECT_TRUE(log_.empty()) << log_.front();
  HideEntity(eye);

  Ref<TMesh> mirror = CreateSphere(32);
  EntityFX(mirror, 1);
  EntityTexture(mirror, env);
  const float d45 = std::sqrt(0.5f);
  struct Case {
    const char* name;
    bool from_behind;
    float nx, ny, nz;
    Rgba expected;
  };
  const Case cases[] = {
      {"centre reflects the wall behind the viewer", false, 0, 0, -1, back},
      {"right", false, d45, 0, -d45, right},
      {"left", false, -d45, 0, -d45, left},
      {"up", false, 0, d45, -d45, up},
      {"down", false, 0, -d45, -d45, down},
      {"seen from behind, the centre reflects the front wall", true, 0, 0, 1, front},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<TCamera> cam = CreateCamera();
    CameraZoom(cam, 4);
    CameraRange(cam, 0.1f, 100);
    if (c.from_behind) {
      PositionEntity(cam, 0, 0, 10);
      RotateEntity(cam, 0, 180, 0);
    } else {
      PositionEntity(cam, 0, 0, -10);
    }
    RenderWorld();
    int x = 0, y = 0;
    Project(cam, c.nx, c.ny, c.nz, &x, &y);
    EXPECT_TRUE(RegionNear(x - 1, y - 1, 3, 3, c.expected, 2)) << "at (" << x << ", " << y << ")";
    FreeEntity(cam);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace kestrel::test
