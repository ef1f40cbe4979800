#include "global.h"

#include "../platform/gl.h"

#include "../debug/hardware_info.h"
#include "../debug/vanta2d.h"
#include "../material/texture.h"
#include "../platform/display.h"

namespace kestrel {

int TGlobal::width = 0;
int TGlobal::height = 0;
int TGlobal::depth = 0;
int TGlobal::mode = 0;
int TGlobal::rate = 0;
float TGlobal::ambient_red = 0.5f;
float TGlobal::ambient_green = 0.5f;
float TGlobal::ambient_blue = 0.5f;
int TGlobal::vbo_enabled = 0;
int TGlobal::batch_enabled = 1;
int TGlobal::anti_alias = 0;
int TGlobal::aa_samples = 0;
int TGlobal::aa_pass = 0;
float TGlobal::jitter[16][2] = {};
int TGlobal::color_matrix_saved = 0;

namespace {

// Accumulation-buffer jitter offsets in pixels, the classic tables for 2 to 16
// passes: well spread inside the pixel so the averaged passes smooth edges
// evenly.
constexpr float kJitter2[][2] = {{0.25f, 0.75f}, {0.75f, 0.25f}};
constexpr float kJitter3[][2] = {
    {0.5033923f, 0.8317967f}, {0.7806016f, 0.2504381f}, {0.2261829f, 0.4131553f}};
constexpr float kJitter4[][2] = {{0.375f, 0.25f}, {0.125f, 0.75f}, {0.875f, 0.25f}, {0.625f, 0.75f}};
constexpr float kJitter5[][2] = {{0.5f, 0.5f}, {0.3f, 0.1f}, {0.7f, 0.9f}, {0.9f, 0.3f}, {0.1f, 0.7f}};
constexpr float kJitter6[][2] = {{0.4646465f, 0.4646465f}, {0.1313131f, 0.7979798f},
                                 {0.5353535f, 0.8686869f}, {0.8686869f, 0.5353535f},
                                 {0.7979798f, 0.1313131f}, {0.2020202f, 0.2020202f}};
constexpr float kJitter8[][2] = {{0.5625f, 0.4375f}, {0.0625f, 0.9375f}, {0.3125f, 0.6875f},
                                 {0.6875f, 0.8125f}, {0.8125f, 0.1875f}, {0.9375f, 0.5625f},
                                 {0.4375f, 0.0625f}, {0.1875f, 0.3125f}};
constexpr float kJitter9[][2] = {{0.5f, 0.5f},
                                 {0.1666667f, 0.9444444f},
                                 {0.5f, 0.1666667f},
                                 {0.5f, 0.8333333f},
                                 {0.1666667f, 0.2777778f},
                                 {0.8333333f, 0.3888889f},
                                 {0.1666667f, 0.6111111f},
                                 {0.8333333f, 0.7222222f},
                                 {0.8333333f, 0.0555556f}};
constexpr float kJitter12[][2] = {{0.4166667f, 0.625f}, {0.9166667f, 0.875f}, {0.25f, 0.375f},
                                  {0.4166667f, 0.125f}, {0.75f, 0.125f},      {0.0833333f, 0.125f},
                                  {0.75f, 0.625f},      {0.25f, 0.875f},      {0.5833333f, 0.375f},
                                  {0.9166667f, 0.375f}, {0.0833333f, 0.625f}, {0.5833333f, 0.875f}};
constexpr float kJitter16[][2] = {
    {0.375f, 0.4375f}, {0.625f, 0.0625f}, {0.875f, 0.1875f}, {0.125f, 0.0625f},
    {0.375f, 0.6875f}, {0.875f, 0.4375f}, {0.625f, 0.5625f}, {0.375f, 0.9375f},
    {0.625f, 0.3125f}, {0.125f, 0.5625f}, {0.125f, 0.8125f}, {0.375f, 0.1875f},
    {0.875f, 0.9375f}, {0.875f, 0.6875f}, {0.125f, 0.3125f}, {0.625f, 0.8125f}};

}  // namespace

int TGlobal::Graphics3D(int w, int h, int d, int m, int r, int flags) {
  if (flags == -1) flags = GRAPHICS_BACKBUFFER + GRAPHICS_DEPTHBUFFER + GRAPHICS_ACCUMBUFFER;
  if (m == 0 || m == 1) {
    if (d == 0) d = 16;
  } else {
    d = 0;  // a window takes the desktop's colour depth
  }

  // The platform has one OpenGL driver, so there is no driver to select.
  // Opening comes before the settings are stored, so a display that fails to
  // open (the platform throws with its reason) leaves the old settings in
  // place.
  // Width and height 0 ask for the platform's default size; the size the
  // display really got is what cameras and picks must use.
  OpenDisplay(w, h, d, r, flags);
  width = DisplayPixelWidth();
  height = DisplayPixelHeight();
  depth = d;
  mode = m;
  rate = r;

  GraphicsInit();
  return 0;
}

int TGlobal::GraphicsInit() {
  TTexture::TextureFilter("", 9);  // every file: colour + mipmapped

  // The extension entry points are loaded by the platform when it opens the
  // display (GLEW, right after the context is made current), so they are in
  // place here.

  THardwareInfo::GetInfo();
  vbo_enabled = THardwareInfo::vbo_support;

  // The 2D layer's state goes onto the stacks, for the first BeginFlat2D to
  // restore. The colour matrix stack exists only with GL_ARB_imaging.
  color_matrix_saved = THardwareInfo::HasExtension("GL_ARB_imaging");
  TVanta2D::SaveState();

  EnableStates();

  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
  glClearDepth(1.0);
  glDepthFunc(GL_LEQUAL);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glAlphaFunc(GL_GEQUAL, 0.5f);
  // The matrix mode stays where the pushes left it: every user of matrices
  // selects its own mode first.
  return 0;
}

int TGlobal::EnableStates() {
  glEnable(GL_LIGHTING);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_FOG);
  glEnable(GL_CULL_FACE);
  glEnable(GL_SCISSOR_TEST);
  glEnable(GL_NORMALIZE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  return 0;
}

int TGlobal::AntiAlias(int samples) {
  anti_alias = 1;
  if (samples == 0) {
    anti_alias = 0;
    return 0;
  }
  const float(*table)[2] = nullptr;
  switch (samples) {
    case 1:
    case 2: table = kJitter2; samples = 2; break;
    case 3: table = kJitter3; break;
    case 4: table = kJitter4; break;
    case 5: table = kJitter5; break;
    case 6: table = kJitter6; break;
    case 8: table = kJitter8; break;
    case 9: table = kJitter9; break;
    case 12: table = kJitter12; break;
    case 16: table = kJitter16; break;
    default:
      anti_alias = 0;
      aa_samples = 0;
      return 0;
  }
  aa_samples = samples;
  for (int i = 0; i < aa_samples; ++i) {
    jitter[i][0] = table[i][0];
    jitter[i][1] = table[i][1];
  }
  return 0;
}

int TGlobal::Wireframe(int enable) {
  glPolygonMode(GL_FRONT, enable != 0 ? GL_LINE : GL_FILL);
  return 0;
}

int TGlobal::AmbientLight(float red, float green, float blue) {
  ambient_red = red / 255.0f;
  ambient_green = green / 255.0f;
  ambient_blue = blue / 255.0f;
  return 0;
}

}  // namespace kestrel
