// The mesh renderer drawn for real: materials, lighting, effect bits, blend
// modes, texture layers and their settings, the two array paths and animated
// positions. Expected colours are worked out by hand from the fixed-function
// lighting and blending equations (noted per case).
#include <algorithm>
#include <vector>

#include "support/render_fixture.h"

namespace kestrel::test {
namespace {

class MeshRenderTest : public RenderTest {};

// --- Lighting and effect bits ------------------------------------------------------

// A cube 4 units in front of the camera; its front face (normal -z) fills the
// centre of the view. c is the brush colour; lighting gives
// ambient * c + (N.L) * c, clamped, with N.L = cos(light pitch).
TEST_F(MeshRenderTest, LitCubeShowsAmbientPlusDiffuseOrFullBright) {
  struct Case {
    const char* name;
    int fx;
    float ambient;  // 0..255, every channel
    bool light;
    float light_pitch;
    Rgba expected;
  };
  // c = (200, 120, 40).
  const Case cases[] = {
      {"full-bright, no light: exactly c", 1, 128, false, 0, {200, 120, 40}},
      {"ambient 0.5 only: c / 2", 0, 128, false, 0, {100, 60, 20}},
      {"ambient 64/255 + light head-on: 1.251 c", 0, 64, true, 0, {250, 150, 50}},
      {"ambient 64/255 + light at 60 degrees: 0.751 c", 0, 64, true, 60, {150, 90, 30}},
      {"full-bright with a light: 2 c clamped", 1, 64, true, 0, {255, 240, 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<TCamera> cam = MakeCamera();
    Ref<TMesh> cube = CreateCube();
    EntityColor(cube, 200, 120, 40);
    EntityFX(cube, c.fx);
    AmbientLight(c.ambient, c.ambient, c.ambient);
    Ref<TLight> light;
    if (c.light) {
      light = CreateLight(1);
      RotateEntity(light, c.light_pitch, 0, 0);
    }
    RenderWorld();
    EXPECT_TRUE(RegionNear(118, 86, 20, 20, c.expected, 2));
    FreeEntity(cube);
    FreeEntity(cam);
    if (light) FreeEntity(light);
  }
}

TEST_F(MeshRenderTest, VertexColoursReplaceTheBrushColourOnlyWithEffect2) {
  struct Case {
    int fx;
    Rgba expected;
  };
  // Vertices green, brush red; no light, ambient 0.5.
  const Case cases[] = {
      {1, kRed},               // full-bright, brush colour
      {1 | 2, kGreen},         // vertex colours, full-bright
      {2, {0, 128, 0}},        // vertex colours under ambient 0.5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fx);
    Ref<TCamera> cam = MakeCamera();
    Ref<TMesh> cube = CreateCube();
    TSurface* s = cube->GetSurface(1);
    for (int v = 0; v < s->CountVertices(); ++v) s->VertexColor(v, 0, 255, 0);
    EntityColor(cube, 255, 0, 0);
    EntityFX(cube, c.fx);
    RenderWorld();
    EXPECT_TRUE(RegionNear(118, 86, 20, 20, c.expected, 2));
    FreeEntity(cube);
    FreeEntity(cam);
  }
}

// Four differently coloured corners. Smooth shading blends them across each
// triangle; flat shading gives each triangle one of the corner colours.
TEST_F(MeshRenderTest, FlatShadingGivesEachTriangleOneCornerColour) {
  const Rgba corners[4] = {kRed, kGreen, kBlue, kWhite};
  auto is_corner = [&](Rgba p) {
    for (const Rgba& c : corners)
      if (std::abs(p.r - c.r) <= 1 && std::abs(p.g - c.g) <= 1 && std::abs(p.b - c.b) <= 1) return true;
    return false;
  };
  for (int flat = 0; flat <= 1; ++flat) {
    SCOPED_TRACE(flat ? "flat" : "smooth");
    Ref<TCamera> cam = MakeCamera();
    Ref<TMesh> quad = MakeQuad(-2, -2, 2, 2);
    TSurface* s = quad->GetSurface(1);
    for (int v = 0; v < 4; ++v) s->VertexColor(v, corners[v].r, corners[v].g, corners[v].b);
    EntityFX(quad, 1 | 2 | (flat ? 4 : 0));
    RenderWorld();
    // Two points inside the upper-left triangle (corners 0, 1, 2) and two
    // inside the lower-right one (0, 2, 3).
    const Rgba a1 = ReadPixel(PixelX(-1.5f), PixelY(1.0f)), a2 = ReadPixel(PixelX(0.5f), PixelY(1.5f));
    const Rgba b1 = ReadPixel(PixelX(1.5f), PixelY(-1.0f)), b2 = ReadPixel(PixelX(-0.5f), PixelY(-1.5f));
    if (flat) {
      EXPECT_EQ(a1, a2);
      EXPECT_EQ(b1, b2);
      EXPECT_TRUE(is_corner(a1)) << a1;
      EXPECT_TRUE(is_corner(b1)) << b1;
    } else {
      EXPECT_NE(a1, a2);
      EXPECT_NE(b1, b2);
    }
    if (HasFailure()) SaveFrame(flat ? "flat" : "smooth");
    FreeEntity(quad);
    FreeEntity(cam);
  }
}

TEST_F(MeshRenderTest, BackFacesShowOnlyWithEffect16) {
  for (int fx : {1, 1 | 16}) {
    SCOPED_TRACE(fx);
    Ref<TCamera> cam = MakeCamera();
    Ref<TMesh> quad = MakeQuad();
    FlipMesh(quad);  // now faces +z, away from the camera
    EntityFX(quad, fx);
    RenderWorld();
    EXPECT_TRUE(PixelNear(128, 96, (fx & 16) ? kWhite : kBlack));
    FreeEntity(quad);
    FreeEntity(cam);
  }
}

// --- Blending ---------------------------------------------------------------------

TEST_F(MeshRenderTest, BlendModesMixWithTheClearColour) {
  struct Case {
    const char* name;
    float r, g, b, alpha;
    int blend;
    float clear_r, clear_g, clear_b;
    Rgba expected;
  };
  const Case cases[] = {
      // src * a + dst * (1 - a)
      {"alpha 0.5", 255, 0, 0, 0.5f, 0, 0, 0, 255, {128, 0, 127}},
      {"alpha blend 1, alpha 1: opaque", 255, 0, 0, 1, 1, 0, 0, 255, {255, 0, 0}},
      // src * a + dst
      {"add", 255, 0, 0, 1, 3, 0, 0, 255, {255, 0, 255}},
      {"add at alpha 0.5", 255, 0, 0, 0.5f, 3, 0, 0, 255, {128, 0, 255}},
      // src * dst
      {"multiply", 128, 255, 0, 1, 2, 200, 100, 50, {100, 100, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<TCamera> cam = MakeCamera();
    CameraClsColor(cam, c.clear_r, c.clear_g, c.clear_b);
    Ref<TMesh> quad = MakeQuad();
    EntityColor(quad, c.r, c.g, c.b);
    EntityAlpha(quad, c.alpha);
    EntityBlend(quad, c.blend);
    EntityFX(quad, 1);
    RenderWorld();
    EXPECT_TRUE(RegionNear(118, 86, 20, 20, c.expected, 2));
    FreeEntity(quad);
    FreeEntity(cam);
  }
}

TEST_F(MeshRenderTest, BlendedSurfacesDrawWithoutDepthWrites) {
  Ref<TCamera> cam = MakeCamera();
  Ref<TMesh> quad = MakeQuad();
  EntityBlend(quad, 3);  // additive at alpha 1 still counts as blended
  EXPECT_EQ(quad->Alpha(), 1);
  RenderWorld();
  GLboolean mask = GL_TRUE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
  EXPECT_EQ(mask, GL_FALSE);
}

// Copies share their surfaces (and the surfaces' blend flag). Each copy must
// still be drawn with its own blending.
TEST_F(MeshRenderTest, CopiesSharingSurfacesKeepTheirOwnBlending) {
  Ref<TCamera> cam = MakeCamera();
  CameraClsColor(cam, 0, 0, 255);
  Ref<TMesh> left = MakeQuad(-3, -1, -1, 1);
  EntityColor(left, 255, 0, 0);
  EntityFX(left, 1);
  EntityAlpha(left, 0.5f);
  Ref<TEntity> right = CopyEntity(left);
  PositionEntity(right, 4, 0, 0);
  EntityAlpha(right, 1.0f);  // listed after `left`: its Alpha runs last
  RenderWorld();
  EXPECT_TRUE(PixelNear(PixelX(-2), PixelY(0), {128, 0, 127}, 2));
  EXPECT_TRUE(PixelNear(PixelX(2), PixelY(0), kRed, 1));
}

TEST_F(MeshRenderTest, AlphaMarksTheFirstBlendedSurfaceAndEveryLaterOne) {
  struct Case {
    const char* name;
    float alpha1, alpha2;  // surface brush alphas, in list order
    float entity_alpha;
    float fade;
    int result, enable1, enable2;
  };
  const Case cases[] = {
      {"all opaque", 1, 1, 1, 0, 0, 0, 0},
      {"first blended: both", 0.5f, 1, 1, 0, 1, 1, 1},
      {"second blended: only it", 1, 0.5f, 1, 0, 1, 0, 1},
      {"entity blended: both", 1, 1, 0.5f, 0, 1, 1, 1},
      {"faded: both", 1, 1, 1, 0.25f, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<TMesh> m = CreateMesh();
    Ref<TBrush> b1 = CreateBrush();
    BrushAlpha(b1, c.alpha1);
    Ref<TBrush> b2 = CreateBrush();
    BrushAlpha(b2, c.alpha2);
    TSurface* s1 = AddQuad(m, -1, -1, 0, 1, b1);
    TSurface* s2 = AddQuad(m, 0, -1, 1, 1, b2);
    EntityAlpha(m, c.entity_alpha);
    m->fade_alpha = c.fade;
    EXPECT_EQ(m->Alpha(), c.result);
    EXPECT_EQ(s1->alpha_enable, c.enable1);
    EXPECT_EQ(s2->alpha_enable, c.enable2);
    FreeEntity(m);
  }
  // The other reasons a brush blends: multiply, add, effect 32, an alpha texture.
  Ref<TMesh> m = MakeQuad();
  EXPECT_EQ(m->Alpha(), 0);
  for (int blend : {2, 3}) {
    EntityBlend(m, blend);
    EXPECT_EQ(m->Alpha(), 1) << "blend " << blend;
  }
  EntityBlend(m, 1);
  EntityFX(m, 32);
  EXPECT_EQ(m->Alpha(), 1) << "effect 32";
  EntityFX(m, 0);
  Ref<TTexture> tex = TextureFromImage(Solid(255, 255, 255), 1 | 2);
  ASSERT_TRUE(tex);
  EntityTexture(m, tex, 0, 1);
  EXPECT_EQ(m->Alpha(), 0) << "an alpha texture counts in layer 0 only";
  EntityTexture(m, tex, 0, 0);
  EXPECT_EQ(m->Alpha(), 1) << "alpha texture in layer 0";
}

// --- Textures -------------------------------------------------------------------------

TEST_F(MeshRenderTest, TexturedQuadShowsItsTexelsUpright) {
  Ref<TCamera> cam = MakeCamera();
  Ref<TMesh> quad = MakeQuad(-2, -2, 2, 2);
  EntityFX(quad, 1);
  Ref<TTexture> tex = TextureFromImage(Quadrants(), 1 | 16 | 32);
  ASSERT_TRUE(tex);
  EntityTexture(quad, tex);
  RenderWorld();
  EXPECT_TRUE(RegionNear(PixelX(-1) - 5, PixelY(1) - 5, 10, 10, kRed));     // top left
  EXPECT_TRUE(RegionNear(PixelX(1) - 5, PixelY(1) - 5, 10, 10, kGreen));    // top right
  EXPECT_TRUE(RegionNear(PixelX(-1) - 5, PixelY(-1) - 5, 10, 10, kBlue));   // bottom left
  EXPECT_TRUE(RegionNear(PixelX(1) - 5, PixelY(-1) - 5, 10, 10, kWhite));   // bottom right
}

TEST_F(MeshRenderTest, MaskedTextureCutsBlackTexelsWithTheAlphaTest) {
  Image img(8, 8, 3);
  img.Fill(0, 0, 4, 8, 0, 0, 0);
  img.Fill(4, 0, 4, 8, 255, 255, 255);
  for (int flags : {1, 1 | 4}) {
    SCOPED_TRACE(flags);
    Ref<TCamera> cam = MakeCamera();
    CameraClsColor(cam, 0, 0, 255);
    Ref<TMesh> quad = MakeQuad(-2, -2, 2, 2);
    EntityFX(quad, 1);
    Ref<TTexture> tex = TextureFromImage(img, flags | 16 | 32);
    ASSERT_TRUE(tex);
    EntityTexture(quad, tex);
    RenderWorld();
    EXPECT_TRUE(RegionNear(PixelX(-1.5f), PixelY(-1), 10, 30, (flags & 4) ? kBlue : kBlack));
    EXPECT_TRUE(RegionNear(PixelX(1.2f), PixelY(-1), 10, 30, kWhite));
    FreeEntity(quad);
    FreeEntity(cam);
  }
}

TEST_F(MeshRenderTest, TwoLayersCombineByTextureBlend) {
  struct Case {
    const char* name;
    int blend1;
    Rgba expected;
  };
  // Layer 0: grey 128, modulating white. Layer 1: green.
  const Case cases[] = {
      {"layer 1 adds", 3, {128, 255, 128}},
      {"layer 1 modulates", 2, {0, 128, 0}},
      {"layer 1 replaces", 1, {0, 255, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<TCamera> cam = MakeCamera();
    Ref<TMesh> quad = MakeQuad();
    EntityFX(quad, 1);
    Ref<TTexture> grey = TextureFromImage(Solid(128, 128, 128), 1, "grey.png");
    Ref<TTexture> green = TextureFromImage(Solid(0, 255, 0), 1, "green.png");
    ASSERT_TRUE(grey && green);
    TextureBlend(green, c.blend1);
    EntityTexture(quad, grey, 0, 0);
    EntityTexture(quad, green, 0, 1);
    RenderWorld();
    EXPECT_TRUE(RegionNear(118, 86, 20, 20, c.expected, 2));
    FreeEntity(quad);
    FreeEntity(cam);
  }
}

// The entity brush's layer 0 hides the surface brush's layer 0, while the
// surface's layer 1 still applies: white * green (modulate) + blue (add).
TEST_F(MeshRenderTest, EntityLayerHidesOnlyTheSameSurfaceLayer) {
  Ref<TCamera> cam = MakeCamera();
  Ref<TTexture> red = TextureFromImage(Solid(255, 0, 0), 1, "red.png");
  Ref<TTexture> green = TextureFromImage(Solid(0, 255, 0), 1, "green.png");
  Ref<TTexture> blue = TextureFromImage(Solid(0, 0, 255), 1, "blue.png");
  ASSERT_TRUE(red && green && blue);
  TextureBlend(blue, 3);
  Ref<TBrush> surface_brush = CreateBrush();
  BrushTexture(surface_brush, red, 0, 0);
  BrushTexture(surface_brush, blue, 0, 1);
  Ref<TMesh> quad = CreateMesh();
  AddQuad(quad, -1, -1, 1, 1, surface_brush);
  EntityTexture(quad, green, 0, 0);
  EntityFX(quad, 1);
  RenderWorld();
  EXPECT_TRUE(RegionNear(118, 86, 20, 20, {0, 255, 255}, 2));
}

TEST_F(MeshRenderTest, AnimatedTextureFrameSelectsItsCell) {
  // A 4 x 2 sheet of 8 x 8 cells, each one colour, frames left to right then
  // top to bottom.
  const Rgba cells[8] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0},
                         {255, 0, 255}, {0, 255, 255}, {255, 255, 255}, {128, 64, 32}};
  Image sheet(32, 16, 3);
  for (int i = 0; i < 8; ++i) sheet.Fill((i % 4) * 8, (i / 4) * 8, 8, 8, cells[i].r, cells[i].g, cells[i].b);
  const std::string path = dir_.Write("sheet.png", EncodePng(sheet));
  Ref<TTexture> tex = LoadAnimTexture(path, 1 | 16 | 32, 8, 8, 0, 8);
  ASSERT_TRUE(tex);
  Ref<TCamera> cam = MakeCamera();
  Ref<TMesh> quad = MakeQuad();
  EntityFX(quad, 1);
  for (int frame : {0, 3, 5, 7}) {
    SCOPED_TRACE(frame);
    EntityTexture(quad, tex, frame);
    RenderWorld();
    EXPECT_TRUE(RegionNear(118, 86, 20, 20, cells[frame], 1));
  }
}

// The texture matrix maps quad coordinates (u, v) to texture coordinates:
// translate by (u_pos, v_pos), rotate, then scale, the scale acting first.
// The quadrant texture repeats (no clamp flags).
TEST_F(MeshRenderTest, PositionScaleAndRotateTextureMoveTheTexels) {
  struct Case {
    const char* name;
    float pos_u, pos_v, scale_u, scale_v, angle;
    // Quad points (in units; the quad spans -2..2) and the texel colour seen there.
    float x, y;
    Rgba expected;
  };
  const Case cases[] = {
      {"untouched top left", 0, 0, 1, 1, 0, -1, 1, kRed},
      // u - 0.5: the top-left quarter shows the top-right texels.
      {"position u 0.5", 0.5f, 0, 1, 1, 0, -1, 1, kGreen},
      // v - 0.5: the top-left quarter shows the bottom-left texels.
      {"position v 0.5", 0, 0.5f, 1, 1, 0, -1, 1, kBlue},
      // u, v doubled: at (u, v) = (0.625, 0.125) the texture is read at (1.25, 0.25).
      {"scale 0.5", 0, 0, 0.5f, 0.5f, 0, 0.5f, 1.5f, kRed},
      // (s, t) -> (-t, s): (0.25, 0.25) reads (0.75, 0.25), (0.75, 0.25) reads (0.75, 0.75).
      {"rotate 90 top left", 0, 0, 1, 1, 90, -1, 1, kGreen},
      {"rotate 90 top right", 0, 0, 1, 1, 90, 1, 1, kWhite},
      // Scale acts before the rotation: (0.375, 0.125) -> (0.75, 0.125) -> (-0.125, 0.75).
      {"scale u 0.5 then rotate 90", 0, 0, 0.5f, 1, 90, -0.5f, 1.5f, kWhite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<TCamera> cam = MakeCamera();
    Ref<TMesh> quad = MakeQuad(-2, -2, 2, 2);
    EntityFX(quad, 1);
    Ref<TTexture> tex = TextureFromImage(Quadrants(), 1);
    ASSERT_TRUE(tex);
    PositionTexture(tex, c.pos_u, c.pos_v);
    ScaleTexture(tex, c.scale_u, c.scale_v);
    RotateTexture(tex, c.angle);
    EntityTexture(quad, tex);
    RenderWorld();
    EXPECT_TRUE(RegionNear(PixelX(c.x) - 3, PixelY(c.y) - 3, 6, 6, c.expected, 2));
    FreeEntity(quad);
    FreeEntity(cam);
    FreeTexture(tex);
  }
}

// A sphere-mapped quad facing the viewer reads the texture near its centre
// everywhere: the reflected eye ray barely turns across the quad. With its
// own coordinates the quad's corners would read the black border.
TEST_F(MeshRenderTest, SphereMapGeneratesCoordinatesFromTheView) {
  Image img(8, 8, 3);
  img.Fill(0, 0, 8, 8, 0, 0, 0);
  img.Fill(2, 2, 4, 4, 255, 255, 255);
  for (int flags : {1, 1 | 64}) {
    SCOPED_TRACE(flags);
    Ref<TCamera> cam = MakeCamera();
    Ref<TMesh> quad = MakeQuad();
    EntityFX(quad, 1);
    Ref<TTexture> tex = TextureFromImage(img, flags);
    ASSERT_TRUE(tex);
    EntityTexture(quad, tex);
    RenderWorld();
    EXPECT_TRUE(PixelNear(PixelX(0.9f), PixelY(0.9f), (flags & 64) ? kWhite : kBlack, 2));
    EXPECT_TRUE(PixelNear(128, 96, kWhite, 2));
    FreeEntity(quad);
    FreeEntity(cam);
  }
}

// A cube map made here face by face (the loaders are not needed): +x red,
// -x green, +y blue, -y yellow, +z white, -z magenta. At the middle of a quad
// facing the camera the reflected eye ray points straight back at the
// camera; the texture matrix turns it into world orientation and flips y and
// z, so an unturned camera (looking along +z) reads face -z, and a camera
// turned to look along -x reads face +x.
TEST_F(MeshRenderTest, CubeMapReflectionIsLookedUpInWorldOrientation) {
  if (THardwareInfo::cube_map_support == 0) GTEST_SKIP() << "driver has no cube maps";
  const Rgba faces[6] = {kRed, kGreen, kBlue, {255, 255, 0}, kWhite, {255, 0, 255}};
  Ref<TTexture> tex = CreateTexture(4, 4, 1);
  ASSERT_TRUE(tex);
  GLuint old_name = tex->gltex[0];
  glDeleteTextures(1, &old_name);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_CUBE_MAP, name);
  for (int f = 0; f < 6; ++f) {
    std::vector<std::uint8_t> texels(4 * 4 * 4);
    for (int i = 0; i < 16; ++i) {
      texels[i * 4] = static_cast<std::uint8_t>(faces[f].r);
      texels[i * 4 + 1] = static_cast<std::uint8_t>(faces[f].g);
      texels[i * 4 + 2] = static_cast<std::uint8_t>(faces[f].b);
      texels[i * 4 + 3] = 255;
    }
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texels.data());
  }
  glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
  tex->gltex[0] = name;
  tex->flags = 1 | 128;
  tex->cube_mode = 1;

  struct Case {
    const char* name;
    float yaw;  // camera and quad
    float qx, qz;
    Rgba expected;
  };
  const Case cases[] = {
      {"camera looking along +z: face -z", 0, 0, 5, faces[5]},
      {"camera looking along -x: face +x", 90, -5, 0, faces[0]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<TCamera> cam = CreateCamera();
    RotateEntity(cam, 0, c.yaw, 0);
    Ref<TMesh> quad = MakeQuad();
    PositionEntity(quad, c.qx, 0, c.qz);
    RotateEntity(quad, 0, c.yaw, 0);
    EntityFX(quad, 1);
    EntityTexture(quad, tex);
    RenderWorld();
    EXPECT_TRUE(RegionNear(126, 94, 4, 4, c.expected, 1));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    FreeEntity(quad);
    FreeEntity(cam);
  }
}

TEST_F(MeshRenderTest, CombineModesModulateTwiceAndDotProduct) {
  if (THardwareInfo::tex_env_combine_support == 0) GTEST_SKIP() << "driver has no texture combiners";
  struct Case {
    const char* name;
    int blend;
    float r, g, b;                 // brush colour (full-bright)
    int tr, tg, tb;                // texel
    Rgba expected;
  };
  const Case cases[] = {
      // 2 * (100/255) * (200/255) = 0.615
      {"modulate x2", 5, 100, 100, 100, 200, 200, 200, {157, 157, 157}},
      // 4 * sum((a - 0.5)(b - 0.5)): 4 * 0.25 = 1 with red against red
      {"dot3 aligned", 4, 255, 128, 128, 255, 128, 128, kWhite},
      // and -1, clamped to 0, against the opposite direction
      {"dot3 opposed", 4, 0, 128, 128, 255, 128, 128, kBlack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<TCamera> cam = MakeCamera();
    Ref<TMesh> quad = MakeQuad();
    EntityColor(quad, c.r, c.g, c.b);
    EntityFX(quad, 1);
    Ref<TTexture> tex = TextureFromImage(Solid(c.tr, c.tg, c.tb), 1);
    ASSERT_TRUE(tex);
    TextureBlend(tex, c.blend);
    EntityTexture(quad, tex);
    RenderWorld();
    EXPECT_TRUE(RegionNear(118, 86, 20, 20, c.expected, 3));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    FreeEntity(quad);
    FreeEntity(cam);
    FreeTexture(tex);
  }
}

TEST_F(MeshRenderTest, DrawingLeavesTextureUnitsAndBuffersClean) {
  Ref<TCamera> cam = MakeCamera();
  Ref<TMesh> quad = MakeQuad();
  Ref<TTexture> a = TextureFromImage(Solid(255, 255, 255), 1 | 64, "a.png");
  Ref<TTexture> b = TextureFromImage(Solid(255, 255, 255), 1, "b.png");
  ASSERT_TRUE(a && b);
  EntityTexture(quad, a, 0, 0);
  EntityTexture(quad, b, 0, 1);
  Ref<TMesh> grid = CreateMesh();
  AddGrid(grid, 16);
  RenderWorld();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  GLint unit = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  EXPECT_EQ(unit, GL_TEXTURE0);
  for (int i = 0; i < 2; ++i) {
    glActiveTexture(GL_TEXTURE0 + i);
    glClientActiveTexture(GL_TEXTURE0 + i);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << "unit " << i;
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S)) << "unit " << i;
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << "unit " << i;
  }
  glActiveTexture(GL_TEXTURE0);
  glClientActiveTexture(GL_TEXTURE0);
  GLint buffer = -1;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
  EXPECT_EQ(buffer, 0);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &buffer);
  EXPECT_EQ(buffer, 0);
}

// --- Buffer objects and client arrays ---------------------------------------------------

TEST_F(MeshRenderTest, BufferPathAndClientPathDrawTheSamePicture) {
  if (THardwareInfo::vbo_support == 0) GTEST_SKIP() << "driver has no buffer objects";
  // Colours of values that go to the buffer as bytes, and colours that must
  // stay floats; the client path always hands over floats.
  static constexpr int kByteSafe[] = {0, 1, 16, 33, 64, 90, 128, 150, 175, 191, 255};
  for (const bool bytes : {true, false}) {
    SCOPED_TRACE(bytes ? "colours as bytes" : "colours as floats");
    Ref<TCamera> cam = MakeCamera();
    Ref<TLight> light = CreateLight(1);
    RotateEntity(light, 30, 20, 0);
    Ref<TMesh> grid = CreateMesh();
    TSurface* s = AddGrid(grid, 16);  // 512 triangles
    for (int v = 0; v < s->CountVertices(); ++v) {
      if (bytes) {
        s->VertexColor(v, kByteSafe[v % 11], kByteSafe[v * 7 % 11], kByteSafe[v / 11 % 11]);
      } else {
        s->VertexColor(v, v * 7 % 256, v * 13 % 256, 200);
      }
    }
    EntityFX(grid, 2);
    ScaleEntity(grid, 2, 2, 2);
    Ref<TTexture> tex = TextureFromImage(Quadrants(), 1);
    ASSERT_TRUE(tex);
    EntityTexture(grid, tex);

    TGlobal::vbo_enabled = 1;
    RenderWorld();
    EXPECT_NE(s->vbo_id[0], 0u) << "512 triangles should draw from buffers";
    EXPECT_EQ(s->ColourBufferBytes(), bytes);
    const std::vector<std::uint8_t> with_buffers = ReadPixels(0, 0, kWidth, kHeight);
    TGlobal::vbo_enabled = 0;
    RenderWorld();
    EXPECT_EQ(s->vbo_id[0], 0u) << "client arrays: the buffers are dropped";
    const std::vector<std::uint8_t> client = ReadPixels(0, 0, kWidth, kHeight);
    EXPECT_TRUE(with_buffers == client) << "frames differ; last saved to " << SaveFrame("client");
    // Not a blank frame that would trivially match.
    EXPECT_FALSE(PixelNear(128, 96, kBlack, 10));
    FreeEntity(grid);
    FreeEntity(light);
    FreeEntity(cam);
  }
}

// A strip of n triangles on one surface.
TSurface* AddStrip(TMesh* m, int n) {
  TSurface* s = m->CreateSurface();
  const int columns = (n + 1) / 2 + 1;
  for (int i = 0; i < columns; ++i) {
    const float x = -1 + 2.0f * i / (columns - 1);
    s->AddVertex(x, -1, 0);
    s->AddVertex(x, 1, 0);
  }
  for (int t = 0; t < n; ++t) {
    const int i = t / 2;
    if (t % 2 == 0) {
      s->AddTriangle(2 * i, 2 * i + 1, 2 * i + 3);
    } else {
      s->AddTriangle(2 * i, 2 * i + 3, 2 * i + 2);
    }
  }
  return s;
}

TEST_F(MeshRenderTest, BuffersFromTwoHundredFiftyTrianglesAndDroppedBelow) {
  if (THardwareInfo::vbo_support == 0) GTEST_SKIP() << "driver has no buffer objects";
  TGlobal::vbo_enabled = 1;
  Ref<TCamera> cam = MakeCamera();
  Ref<TMesh> small = CreateMesh();
  TSurface* s249 = AddStrip(small, 249);
  Ref<TMesh> large = CreateMesh();
  TSurface* s250 = AddStrip(large, 250);
  PositionEntity(large, 0, 0, 1);
  RenderWorld();
  EXPECT_EQ(s249->vbo_id[0], 0u);
  EXPECT_NE(s250->vbo_id[0], 0u);
  TSurface::RemoveTri(s250, 0);
  RenderWorld();
  EXPECT_EQ(s250->vbo_id[0], 0u) << "down to 249 triangles: buffers deleted";
  s250->AddTriangle(0, 1, 3);
  RenderWorld();
  EXPECT_NE(s250->vbo_id[0], 0u) << "back at 250: buffers again, uploaded whole";
  EXPECT_TRUE(RegionNear(118, 86, 20, 20, {128, 128, 128}, 2)) << "drawn white under ambient 0.5";
}

TEST_F(MeshRenderTest, EditingASurfaceAfterUploadShowsTheEdit) {
  for (int vbo : {1, 0}) {
    if (vbo && THardwareInfo::vbo_support == 0) continue;
    SCOPED_TRACE(vbo ? "buffers" : "client arrays");
    TGlobal::vbo_enabled = vbo;
    Ref<TCamera> cam = MakeCamera();
    Ref<TMesh> grid = CreateMesh();
    TSurface* s = AddGrid(grid, 16);
    EntityFX(grid, 1 | 2);
    RenderWorld();
    EXPECT_TRUE(PixelNear(128, 96, kWhite));
    for (int v = 0; v < s->CountVertices(); ++v) s->VertexColor(v, 255, 0, 0);
    RenderWorld();
    EXPECT_TRUE(PixelNear(128, 96, kRed));
    // Move every vertex 3 units right: the centre empties, (3, 0) fills.
    for (int v = 0; v < s->CountVertices(); ++v) s->VertexCoords(v, s->VertexX(v) + 3, s->VertexY(v), 0);
    RenderWorld();
    EXPECT_TRUE(PixelNear(128, 96, kBlack));
    EXPECT_TRUE(PixelNear(PixelX(3), PixelY(0), kRed));
    FreeEntity(grid);
    FreeEntity(cam);
  }
}

// --- Animated positions -------------------------------------------------------------------

// A skinning surface whose positions are the rest pose moved 3 units right;
// positions come from it only while both anim and anim_render are set.
TEST_F(MeshRenderTest, AnimatedPositionsAreDrawnWhenAnimAndAnimRenderAreSet) {
  for (int cells : {2, 16}) {  // 8 triangles: client arrays; 512: buffers
    for (int anim_render : {0, 1}) {
      SCOPED_TRACE(testing::Message() << cells << " cells, anim_render " << anim_render);
      Ref<TCamera> cam = MakeCamera();
      Ref<TMesh> m = CreateMesh();
      TSurface* s = AddGrid(m, cells);
      EntityFX(m, 1);
      Ref<TSurface> a = MakeRef<TSurface>();
      a->no_verts = s->no_verts;
      a->vert_coords = s->vert_coords;
      for (int v = 0; v < a->no_verts; ++v) a->vert_coords[v * 3] += 3;
      m->anim_surf_list.AddLast(a);
      m->anim = 1;
      m->anim_render = anim_render;
      MeshCullRadius(m, 10);  // the rest-pose bounds do not cover the moved quad
      RenderWorld();
      EXPECT_TRUE(PixelNear(128, 96, anim_render ? kBlack : kWhite));
      EXPECT_TRUE(PixelNear(PixelX(3), PixelY(0), anim_render ? kWhite : kBlack));
      // Later poses reach the screen too.
      for (int v = 0; v < a->no_verts; ++v) a->vert_coords[v * 3 + 1] += 2;
      a->reset_vbo |= TSurface::kResetCoords;
      RenderWorld();
      EXPECT_TRUE(PixelNear(PixelX(3), PixelY(2), anim_render ? kWhite : kBlack));
      FreeEntity(m);
      FreeEntity(cam);
    }
  }
}

}  // namespace
}  // namespace kestrel::test
