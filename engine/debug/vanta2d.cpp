#include "vanta2d.h"

#include "../platform/gl.h"

#include <string>

#include "../core/debug_log.h"
#include "../platform/display.h"
#include "../platform/font_face.h"
#include "../world/global.h"
#include "glyph_atlas.h"
#include "hardware_info.h"
#include "utf8.h"

namespace kestrel {

namespace {

struct Overlay {
  FontFace font;
  GlyphAtlas atlas;
  bool font_chosen = false;  // SetFont ran, or the default was tried
  TextSink sink = nullptr;
  void* sink_user = nullptr;
  int in_2d = 0;        // between BeginFlat2D and EndFlat2D
  int saved = 0;        // a 2D state sits on the stacks
  int saved_color = 0;  // ... including the colour matrix
  GLint front_mode = GL_FILL;
  GLint texture_units = -1;  // fixed-function units, read once
  float red = 1, green = 1, blue = 1;  // Text's colour, 0..1
};

Overlay g_overlay;

// Glyphs per draw. A longer line (over 3,000 pixels in the default font)
// simply takes more than one draw. Four vertices of x, y, s, t each.
constexpr int kBatchGlyphs = 256;
float g_batch[kBatchGlyphs * 16];

bool Multitexture() { return GLEW_ARB_multitexture != 0; }

bool EnsureFont(const char* command) {
  Overlay& o = g_overlay;
  if (o.font.IsOpen()) return true;
  if (o.font_chosen) return false;  // said once already, by SetFont or here
  o.font_chosen = true;
  std::string error;
  if (!o.font.Open(TVanta2D::kDefaultFont, TVanta2D::kDefaultPixelHeight, &error)) {
    o.atlas.Reset(nullptr);
    LogError(command, ": default " + error +
                          "; no text is drawn (install fonts-dejavu-core, or call SetFont)");
    return false;
  }
  o.atlas.Reset(&o.font);
  return true;
}

bool DrawableChar(char32_t c) { return c >= 0x20 && !(c >= 0x7F && c <= 0x9F); }

void FlushBatch(int glyphs) {
  Overlay& o = g_overlay;
  o.atlas.Bind();
  // Texture coordinates are in texels; the matrix turns them into 0..1, so
  // an atlas that grew while the line was laid out needs no fix-up.
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glScalef(1.0f / GlyphAtlas::kWidth, 1.0f / static_cast<float>(o.atlas.Height()), 1.0f);
  glVertexPointer(2, GL_FLOAT, 4 * sizeof(float), g_batch);
  glTexCoordPointer(2, GL_FLOAT, 4 * sizeof(float), g_batch + 2);
  glDrawArrays(GL_QUADS, 0, glyphs * 4);
}

// Draws the glyph quads with the state text needs, then puts back every bit
// of state it touched, so the caller's state (2D or 3D) is as it was.
void DrawString(int x, int y, std::string_view text) {
  Overlay& o = g_overlay;
  const int width = DisplayPixelWidth(), height = DisplayPixelHeight();

  // The texture group is saved by hand: pushing GL_TEXTURE_BIT copies every
  // unit's whole texture state, which made it most of the cost of a line.
  // Text changes only unit 0's binding and environment (the enables of every
  // unit are in GL_ENABLE_BIT) and the active unit.
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_VIEWPORT_BIT |
               GL_SCISSOR_BIT | GL_TRANSFORM_BIT | GL_POLYGON_BIT);
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  const bool multi = Multitexture();
  GLint active_unit = GL_TEXTURE0_ARB;
  if (multi) {
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active_unit);
    if (o.texture_units < 0) glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &o.texture_units);
    // Layers a mesh left switched on would tint or hide the glyphs.
    for (GLint u = 1; u < o.texture_units; ++u) {
      glActiveTextureARB(GL_TEXTURE0_ARB + u);
      glDisable(GL_TEXTURE_2D);
      if (THardwareInfo::cube_map_support) glDisable(GL_TEXTURE_CUBE_MAP_ARB);
    }
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
  }
  // Matrices are saved by value rather than pushed: the projection and
  // texture stacks may be only two deep, and the 3D state already uses one.
  GLfloat projection[16], modelview[16], texture[16];
  glGetFloatv(GL_PROJECTION_MATRIX, projection);
  glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
  glGetFloatv(GL_TEXTURE_MATRIX, texture);
  GLint bound_2d = 0, env_mode = GL_MODULATE;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound_2d);
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env_mode);

  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_FOG);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_COLOR_LOGIC_OP);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glDisable(GL_TEXTURE_GEN_R);
  glDisable(GL_TEXTURE_GEN_Q);
  if (THardwareInfo::cube_map_support) glDisable(GL_TEXTURE_CUBE_MAP_ARB);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glViewport(0, 0, width, height);

  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, width, height, 0, -1, 1);  // pixels, y down
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();

  if (GLEW_ARB_vertex_buffer_object) glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);

  const int line_height = o.font.LineHeight();
  int pen_x = x, pen_y = y, glyphs = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char32_t c = NextCodePoint(&p, end);
    if (c == '\n') {
      pen_x = x;
      pen_y += line_height;
      continue;
    }
    if (!DrawableChar(c)) continue;
    const AtlasGlyph& g = o.atlas.Get(c);
    if (g.w > 0 && g.h > 0) {
      const float x0 = static_cast<float>(pen_x + g.dx), y0 = static_cast<float>(pen_y + g.dy);
      const float x1 = x0 + g.w, y1 = y0 + g.h;
      const float s0 = g.tx, t0 = g.ty, s1 = s0 + g.w, t1 = t0 + g.h;
      float* v = g_batch + glyphs * 16;
      v[0] = x0, v[1] = y0, v[2] = s0, v[3] = t0;
      v[4] = x1, v[5] = y0, v[6] = s1, v[7] = t0;
      v[8] = x1, v[9] = y1, v[10] = s1, v[11] = t1;
      v[12] = x0, v[13] = y1, v[14] = s0, v[15] = t1;
      if (++glyphs == kBatchGlyphs) {
        FlushBatch(glyphs);
        glyphs = 0;
      }
    }
    pen_x += g.advance;
  }
  if (glyphs > 0) FlushBatch(glyphs);

  glMatrixMode(GL_TEXTURE);
  glLoadMatrixf(texture);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(projection);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(modelview);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound_2d));
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, env_mode);
  glPopClientAttrib();
  glPopAttrib();
  if (multi) glActiveTextureARB(static_cast<GLenum>(active_unit));
}

// The depths the saved state needs: one attribute and client-attribute
// entry, and one matrix below the current one on each matrix stack.
bool StacksHoldSavedState() {
  GLint attrib = 0, client = 0, modelview = 0, projection = 0, texture = 0, color = 2;
  glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &attrib);
  glGetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &client);
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &modelview);
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projection);
  GLint unit = GL_TEXTURE0_ARB;
  if (Multitexture()) {
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &unit);
    glActiveTextureARB(GL_TEXTURE0_ARB);
  }
  glGetIntegerv(GL_TEXTURE_STACK_DEPTH, &texture);
  if (Multitexture()) glActiveTextureARB(static_cast<GLenum>(unit));
  if (g_overlay.saved_color) glGetIntegerv(GL_COLOR_MATRIX_STACK_DEPTH, &color);
  return attrib >= 1 && client >= 1 && modelview >= 2 && projection >= 2 && texture >= 2 && color >= 2;
}

}  // namespace

int TVanta2D::Text(int x, int y, std::string_view text) {
  Overlay& o = g_overlay;
  if (o.sink) o.sink(x, y, text, o.sink_user);
  if (!DisplayIsOpen()) {
    LogError("Text: the display is not open yet; call Graphics3D first");
    return 0;
  }
  if (!EnsureFont("Text")) return 0;
  if (THardwareInfo::vbo_support && Multitexture()) {
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
  }
  glDisable(GL_LIGHTING);
  glColor3f(o.red, o.green, o.blue);
  glEnable(GL_BLEND);
  DrawString(x, y, text);
  glDisable(GL_BLEND);
  glEnable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glColor3f(1, 1, 1);
  return 0;
}

int TVanta2D::Color(float red, float green, float blue) {
  // Channels outside 0..255 would only be clamped by OpenGL; NaN would not.
  auto unit = [](float v) { return v >= 255.0f ? 1.0f : v > 0.0f ? v / 255.0f : 0.0f; };
  Overlay& o = g_overlay;
  o.red = unit(red);
  o.green = unit(green);
  o.blue = unit(blue);
  return 0;
}

void TVanta2D::SaveState() {
  Overlay& o = g_overlay;
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  // Each texture unit has its own matrix stack; the saved one is unit 0's,
  // whichever unit the last drawing left active.
  if (Multitexture()) glActiveTextureARB(GL_TEXTURE0_ARB);
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  // The colour matrix belongs to the imaging subset, which many drivers
  // (Mesa among them) leave out; selecting it there is an error and the push
  // would land on the texture stack a second time.
  o.saved_color = TGlobal::color_matrix_saved;
  if (o.saved_color) {
    glMatrixMode(GL_COLOR);
    glPushMatrix();
  }
  o.saved = 1;
  o.in_2d = 0;
}

int TVanta2D::BeginFlat2D() {
  Overlay& o = g_overlay;
  if (!DisplayIsOpen()) {
    LogError("BeginFlat2D: the display is not open yet; call Graphics3D first");
    return 0;
  }
  if (o.in_2d) {
    LogError("BeginFlat2D: already in 2D; EndFlat2D must come between two BeginFlat2D calls");
    return 0;
  }
  if (!o.saved || !StacksHoldSavedState()) {
    LogError("BeginFlat2D: no saved 2D state on the OpenGL stacks (Graphics3D saves it, "
             "EndFlat2D saves it again)");
    return 0;
  }
  // Wireframe is a 3D setting made straight in OpenGL; the pop below would
  // lose it, so EndFlat2D puts it back.
  GLint modes[2] = {GL_FILL, GL_FILL};
  glGetIntegerv(GL_POLYGON_MODE, modes);
  o.front_mode = modes[0];

  glPopClientAttrib();
  glPopAttrib();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  GLint unit = GL_TEXTURE0_ARB;
  if (Multitexture()) {
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &unit);
    glActiveTextureARB(GL_TEXTURE0_ARB);
  }
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  if (Multitexture()) glActiveTextureARB(static_cast<GLenum>(unit));
  if (o.saved_color) {
    glMatrixMode(GL_COLOR);
    glPopMatrix();
  }
  o.saved = 0;
  o.in_2d = 1;
  return 0;
}

int TVanta2D::EndFlat2D() {
  Overlay& o = g_overlay;
  if (!DisplayIsOpen()) {
    LogError("EndFlat2D: the display is not open yet; call Graphics3D first");
    return 0;
  }
  if (!o.in_2d) {
    LogError("EndFlat2D: not in 2D; BeginFlat2D must come first");
    return 0;
  }
  SaveState();
  TGlobal::EnableStates();
  glDisable(GL_TEXTURE_2D);
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
  glClearDepth(1.0);
  glDepthFunc(GL_LEQUAL);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glAlphaFunc(GL_GEQUAL, 0.5f);
  glPolygonMode(GL_FRONT, static_cast<GLenum>(o.front_mode));
  return 0;
}

int TVanta2D::SetFont(std::string_view file, int pixel_height) {
  Overlay& o = g_overlay;
  o.font_chosen = true;
  o.atlas.Reset(nullptr);  // before the face it points at changes
  const std::string path = file.empty() ? std::string(kDefaultFont) : std::string(file);
  std::string error;
  if (!o.font.Open(path, pixel_height, &error)) {
    LogError("SetFont: ", error + "; Text draws nothing until a font loads");
    return 0;
  }
  o.atlas.Reset(&o.font);
  return 1;
}

int TVanta2D::StringWidth(std::string_view text) {
  Overlay& o = g_overlay;
  if (!EnsureFont("StringWidth")) return 0;
  int widest = 0, line = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char32_t c = NextCodePoint(&p, end);
    if (c == '\n') {
      line = 0;
      continue;
    }
    if (!DrawableChar(c)) continue;
    line += o.atlas.Get(c).advance;
    if (line > widest) widest = line;
  }
  return widest;
}

int TVanta2D::FontHeight() { return EnsureFont("FontHeight") ? g_overlay.font.LineHeight() : 0; }

TextSink TVanta2D::SetTextSink(TextSink sink, void* user) {
  Overlay& o = g_overlay;
  const TextSink old = o.sink;
  o.sink = sink;
  o.sink_user = user;
  return old;
}

int TVanta2D::InFlat2D() { return g_overlay.in_2d; }

}  // namespace kestrel
