#include "render_state.h"

#include <cmath>

#include "../platform/gl.h"

#include "../debug/hardware_info.h"

namespace kestrel {

bool TRenderState::active_ = false;
bool TRenderState::pass_fog_ = false;
signed char TRenderState::caps_[kCaps];
signed char TRenderState::arrays_[kArrays];
int TRenderState::depth_mask_ = -1;
int TRenderState::blend_func_ = -1;
int TRenderState::shade_flat_ = -1;
int TRenderState::matrix_texture_ = -1;
int TRenderState::unit_ = -1;
int TRenderState::specular_ = -1;
bool TRenderState::ambient_known_ = false;
bool TRenderState::material_known_ = false;
float TRenderState::ambient_[4];
float TRenderState::material_[4];
float TRenderState::shine_ = 0;
long long TRenderState::array_buffer_ = -1;
long long TRenderState::element_buffer_ = -1;
TRenderState::Pointer TRenderState::vertex_;
TRenderState::Pointer TRenderState::normal_;
TRenderState::Pointer TRenderState::color_;
float TRenderState::view_[16];
bool TRenderState::eye_known_ = false;
float TRenderState::eye_[3];
float TRenderState::eye_sign_ = 1.0f;

namespace {

constexpr GLenum kCapNames[TRenderState::kCaps] = {GL_BLEND,     GL_DEPTH_TEST, GL_ALPHA_TEST,
                                                   GL_COLOR_MATERIAL, GL_CULL_FACE, GL_FOG};
constexpr GLenum kArrayNames[TRenderState::kArrays] = {GL_COLOR_ARRAY, GL_NORMAL_ARRAY};

bool Buffers() { return THardwareInfo::vbo_support != 0; }

}  // namespace

void TRenderState::Begin() {
  for (signed char& c : caps_) c = -1;
  for (signed char& a : arrays_) a = -1;
  depth_mask_ = blend_func_ = shade_flat_ = matrix_texture_ = unit_ = specular_ = -1;
  ambient_known_ = material_known_ = false;
  // Buffer 0 is what every client-memory pointer below assumes; binding it
  // once here is cheaper than asking the driver which one is bound.
  array_buffer_ = element_buffer_ = -1;
  if (Buffers()) {
    ArrayBuffer(0);
    ElementBuffer(0);
  } else {
    array_buffer_ = element_buffer_ = 0;
  }
  vertex_.known = normal_.known = color_.known = false;
  active_ = true;

  // The state every surface is drawn on and nobody else in the pass sets.
  glEnable(GL_LIGHTING);
  glEnable(GL_NORMALIZE);
  glEnableClientState(GL_VERTEX_ARRAY);
  // No unit may texture a surface that has no layer there.
  const int units = THardwareInfo::multitexture_support != 0 ? THardwareInfo::max_texture_units : 1;
  for (int i = units - 1; i >= 0; --i) {
    TextureUnit(i);
    glDisable(GL_TEXTURE_2D);
    if (THardwareInfo::cube_map_support != 0) glDisable(GL_TEXTURE_CUBE_MAP);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_GEN_R);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }

  pass_fog_ = glIsEnabled(GL_FOG) == GL_TRUE;
  caps_[kFog] = pass_fog_ ? 1 : 0;
  MatrixModeTexture(false);
  glGetFloatv(GL_MODELVIEW_MATRIX, view_);
  ReadEye();
}

void TRenderState::ReadEye() {
  eye_known_ = false;
  GLint front = GL_CCW, cull = GL_BACK;
  glGetIntegerv(GL_FRONT_FACE, &front);
  glGetIntegerv(GL_CULL_FACE_MODE, &cull);
  if (cull != GL_BACK) return;
  // Only a plain perspective (no shear of x into y) keeps a triangle's
  // facing a matter of which side of its plane the eye is on.
  float p[16];
  glGetFloatv(GL_PROJECTION_MATRIX, p);
  if (p[1] != 0.0f || p[4] != 0.0f || p[3] != 0.0f || p[7] != 0.0f || p[15] != 0.0f || p[11] != -1.0f ||
      p[0] == 0.0f || p[5] == 0.0f)
    return;
  // The view is v = A w + t; the eye sits where v = 0, at -A^-1 t, and eye
  // space facing is det(A) times world space facing.
  const float* m = view_;
  const float a00 = m[0], a01 = m[4], a02 = m[8], a10 = m[1], a11 = m[5], a12 = m[9];
  const float a20 = m[2], a21 = m[6], a22 = m[10];
  const float c00 = a11 * a22 - a12 * a21, c01 = a12 * a20 - a10 * a22, c02 = a10 * a21 - a11 * a20;
  const float det = a00 * c00 + a01 * c01 + a02 * c02;
  if (!(det != 0.0f) || !std::isfinite(det)) return;
  // Rows of A^-1 (the transposed cofactors over det).
  const float inv[9] = {c00 / det, (a02 * a21 - a01 * a22) / det, (a01 * a12 - a02 * a11) / det,
                        c01 / det, (a00 * a22 - a02 * a20) / det, (a02 * a10 - a00 * a12) / det,
                        c02 / det, (a01 * a20 - a00 * a21) / det, (a00 * a11 - a01 * a10) / det};
  const float t[3] = {m[12], m[13], m[14]};
  for (int r = 0; r < 3; ++r) eye_[r] = -(inv[3 * r] * t[0] + inv[3 * r + 1] * t[1] + inv[3 * r + 2] * t[2]);
  if (!std::isfinite(eye_[0]) || !std::isfinite(eye_[1]) || !std::isfinite(eye_[2])) return;
  // Seen from the eye looking down -z, a counter-clockwise triangle's normal
  // points at the eye; a projection that mirrors one axis, or clockwise
  // fronts, turn that round.
  float sign = det > 0.0f ? 1.0f : -1.0f;
  if ((p[0] < 0.0f) != (p[5] < 0.0f)) sign = -sign;
  if (front == GL_CW) sign = -sign;
  eye_sign_ = sign;
  eye_known_ = true;
}

void TRenderState::End() {
  if (!active_) return;
  TextureUnit(0);
  if (Buffers()) {
    ArrayBuffer(0);
    ElementBuffer(0);
  }
  Enable(kFog, pass_fog_);
  // The rest of the engine finds the arrays Graphics3D enabled.
  ClientArray(kColorArray, true);
  ClientArray(kNormalArray, true);
  MatrixModeTexture(false);
  glLoadMatrixf(view_);
  // The lighting model Graphics3D set, for whatever draws outside a pass.
  SpecularLighting(true);
  active_ = false;
}

void TRenderState::Enable(Cap cap, bool on) {
  const signed char v = on ? 1 : 0;
  if (caps_[cap] == v) return;
  caps_[cap] = v;
  if (on) {
    glEnable(kCapNames[cap]);
  } else {
    glDisable(kCapNames[cap]);
  }
  // Switching colour material on copies the current colour into the material.
  if (cap == kColorMaterial && on) material_known_ = false;
}

void TRenderState::DepthMask(bool on) {
  const int v = on ? 1 : 0;
  if (depth_mask_ == v) return;
  depth_mask_ = v;
  glDepthMask(on ? GL_TRUE : GL_FALSE);
}

void TRenderState::BlendFunc(int blend) {
  // Modes 0 and 1 are the same function.
  const int key = blend == 1 ? 0 : blend;
  if (key < 0 || key > 3 || blend_func_ == key) return;
  blend_func_ = key;
  switch (key) {
    case 0: glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
    case 2: glBlendFunc(GL_DST_COLOR, GL_ZERO); break;
    default: glBlendFunc(GL_SRC_ALPHA, GL_ONE); break;
  }
}

void TRenderState::ShadeModel(bool flat) {
  const int v = flat ? 1 : 0;
  if (shade_flat_ == v) return;
  shade_flat_ = v;
  glShadeModel(flat ? GL_FLAT : GL_SMOOTH);
}

void TRenderState::LightModelAmbient(const float rgba[4]) {
  if (ambient_known_ && ambient_[0] == rgba[0] && ambient_[1] == rgba[1] && ambient_[2] == rgba[2] &&
      ambient_[3] == rgba[3])
    return;
  for (int i = 0; i < 4; ++i) ambient_[i] = rgba[i];
  ambient_known_ = true;
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, rgba);
}

void TRenderState::SpecularLighting(bool on) {
  const int v = on ? 1 : 0;
  if (specular_ == v) return;
  specular_ = v;
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, on ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, on ? 1 : 0);
}

void TRenderState::Material(const float rgba[4], float shine) {
  SpecularLighting(shine != 0.0f);
  if (!material_known_ || material_[0] != rgba[0] || material_[1] != rgba[1] || material_[2] != rgba[2] ||
      material_[3] != rgba[3]) {
    glMaterialfv(GL_FRONT, GL_AMBIENT, rgba);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, rgba);
    for (int i = 0; i < 4; ++i) material_[i] = rgba[i];
    // Specular and shininess are not touched by colour material; they are
    // known from the first set on.
    if (!material_known_) {
      const GLfloat specular[4] = {shine, shine, shine, shine};
      glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
      glMaterialf(GL_FRONT, GL_SHININESS, 100.0f);
      shine_ = shine;
    }
    material_known_ = true;
  }
  if (shine_ != shine) {
    const GLfloat specular[4] = {shine, shine, shine, shine};
    glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    shine_ = shine;
  }
}

void TRenderState::ArrayBuffer(unsigned id) {
  if (array_buffer_ == static_cast<long long>(id)) return;
  array_buffer_ = id;
  glBindBuffer(GL_ARRAY_BUFFER, id);
}

void TRenderState::ElementBuffer(unsigned id) {
  if (element_buffer_ == static_cast<long long>(id)) return;
  element_buffer_ = id;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, id);
}

void TRenderState::ClientArray(Array a, bool on) {
  const signed char v = on ? 1 : 0;
  if (arrays_[a] == v) return;
  arrays_[a] = v;
  if (on) {
    glEnableClientState(kArrayNames[a]);
  } else {
    glDisableClientState(kArrayNames[a]);
  }
}

namespace {

bool Same(const TRenderState::Type type, unsigned buffer, const void* p, bool known, unsigned kb,
          const void* kp, int kt) {
  return known && kb == buffer && kp == p && kt == type;
}

}  // namespace

void TRenderState::VertexPointer(const void* p) {
  const unsigned b = static_cast<unsigned>(array_buffer_);
  if (Same(kFloat, b, p, vertex_.known, vertex_.buffer, vertex_.p, vertex_.type)) return;
  vertex_ = {b, p, kFloat, true};
  glVertexPointer(3, GL_FLOAT, 0, p);
}

void TRenderState::NormalPointer(const void* p) {
  const unsigned b = static_cast<unsigned>(array_buffer_);
  if (Same(kFloat, b, p, normal_.known, normal_.buffer, normal_.p, normal_.type)) return;
  normal_ = {b, p, kFloat, true};
  glNormalPointer(GL_FLOAT, 0, p);
}

void TRenderState::ColorPointer(Type type, const void* p) {
  const unsigned b = static_cast<unsigned>(array_buffer_);
  if (Same(type, b, p, color_.known, color_.buffer, color_.p, color_.type)) return;
  color_ = {b, p, type, true};
  glColorPointer(4, type == kUnsignedByte ? GL_UNSIGNED_BYTE : GL_FLOAT, 0, p);
}

void TRenderState::MatrixModeTexture(bool texture) {
  const int v = texture ? 1 : 0;
  if (matrix_texture_ == v) return;
  matrix_texture_ = v;
  glMatrixMode(texture ? GL_TEXTURE : GL_MODELVIEW);
}

void TRenderState::LoadModel(const float m[16]) {
  // The product in the order the driver forms it for glMultMatrixf
  // (row by row, the four terms summed left to right), so the loaded matrix
  // is the one a push and multiply would have made, to the bit.
  const float* a = view_;
  float p[16];
  for (int i = 0; i < 4; ++i) {
    const float a0 = a[i], a1 = a[4 + i], a2 = a[8 + i], a3 = a[12 + i];
    for (int j = 0; j < 4; ++j) {
      const float* b = m + 4 * j;
      p[4 * j + i] = a0 * b[0] + a1 * b[1] + a2 * b[2] + a3 * b[3];
    }
  }
  MatrixModeTexture(false);
  glLoadMatrixf(p);
}

void TRenderState::LoadView() {
  MatrixModeTexture(false);
  glLoadMatrixf(view_);
}

void TRenderState::TextureUnit(int unit) {
  if (THardwareInfo::multitexture_support == 0 || unit_ == unit) return;
  unit_ = unit;
  glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
  glClientActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
}

}  // namespace kestrel
