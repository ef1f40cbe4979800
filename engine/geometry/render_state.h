// TRenderState: the OpenGL state the mesh renderer last set, so a camera pass
// sends the driver only what changes from one surface to the next.
//
// Does: remembers, per pass, the capabilities, depth mask, blend function,
// shade model, light-model ambient colour and colour control, front
// material, bound buffers, client arrays and their pointers, the matrix mode
// and the active texture unit the renderer set through it, and skips a call
// that would set what is already there. Does not: track texture bindings or texture-unit settings
// (each layer sets and clears its own unit), lights, fog parameters or the
// viewport (the camera and the lights set those before the pass begins).
//
// Validity: the cache holds only between Begin and End, which the camera
// pass calls around its drawing (after the camera and the lights have set
// theirs). Begin forgets everything and puts the state the renderer builds
// on back in place (lighting, normalisation, vertex array, no texturing on
// any unit), so whatever an application, the 2D layer or a texture copy did
// to the context between frames cannot leak into the picture. End leaves
// the context as a drawn mesh always has: unit 0 current, no buffer bound,
// fog as the camera set it, the camera's view matrix loaded, separate
// specular colour and local viewer as Graphics3D set them. Outside a pass
// the renderer brackets each mesh with Begin and End itself.
//
// Begin also reads the projection, the front-face winding and the culled
// face, so gathered geometry can leave out what the driver would cull
// (BackFaceEye).
//
// Cost: every setter is a compare; nothing allocates.
#pragma once

namespace kestrel {

class TRenderState {
 public:
  enum Cap : int { kBlend, kDepthTest, kAlphaTest, kColorMaterial, kCullFace, kFog, kCaps };
  enum Array : int { kColorArray, kNormalArray, kArrays };
  // Component type of a pointer: float, or unsigned bytes (colours only).
  enum Type : int { kFloat, kUnsignedByte };

  // Starts a pass: forgets the cache and puts the renderer's base state in
  // place; reads the current modelview (the camera's view) and fog switch.
  static void Begin();
  // Ends a pass: unit 0, buffers unbound, fog and view matrix as at Begin.
  static void End();
  static bool Active() { return active_; }

  static void Enable(Cap cap, bool on);
  // Fog as the camera left it at Begin.
  static bool PassFog() { return pass_fog_; }
  static void DepthMask(bool on);
  // Blend modes 0 to 3; any other value keeps the current function.
  static void BlendFunc(int blend);
  static void ShadeModel(bool flat);
  static void LightModelAmbient(const float rgba[4]);
  // Front ambient and diffuse colour, specular (all four components `shine`)
  // and the shininess of 100 every surface uses. A surface with no specular
  // (shine 0) is lit with one colour and a distant viewer: its separate
  // specular colour would be zero at every vertex, so the picture is the
  // same, and the driver is spared a second colour per vertex and fragment
  // (several times faster on a software rasteriser). Any other shine gets
  // the engine's lighting: separate specular colour, local viewer.
  static void Material(const float rgba[4], float shine);
  // The material colour follows the vertices while colour material is on, so
  // after such a draw the cached colour means nothing.
  static void ForgetMaterialColour() { material_known_ = false; }

  static void ArrayBuffer(unsigned id);
  // Buffer uploads and deletions bind and unbind behind the cache's back, and
  // a pointer given with a deleted buffer no longer reads from its name: after
  // either, the bindings and the array pointers are unknown again.
  static void ForgetBuffers() {
    array_buffer_ = element_buffer_ = -1;
    vertex_.known = normal_.known = color_.known = false;
  }
  static void ElementBuffer(unsigned id);
  static void ClientArray(Array a, bool on);
  // Pointers are remembered with the buffer bound when they were given.
  static void VertexPointer(const void* p);
  static void NormalPointer(const void* p);
  static void ColorPointer(Type type, const void* p);

  // glMatrixMode with GL_MODELVIEW (false) or GL_TEXTURE (true).
  static void MatrixModeTexture(bool texture);
  // Loads view * m (m column-major, as TMatrix::Data) into the modelview.
  static void LoadModel(const float m[16]);
  // Loads the camera's view alone, for vertices already in world space.
  static void LoadView();
  // For gathering geometry on the CPU: the eye in world space and the sign
  // that turns (normal . (eye - corner)) of a world-space triangle into
  // front (positive) or back, when back faces are culled under a
  // perspective projection this pass; null otherwise (the driver decides).
  static const float* BackFaceEye(float& sign) {
    sign = eye_sign_;
    return eye_known_ ? eye_ : nullptr;
  }
  // The camera's view matrix read at Begin, column-major.
  static const float* View() { return view_; }
  // Active and client-active texture unit.
  static void TextureUnit(int unit);

 private:
  struct Pointer {
    unsigned buffer;
    const void* p;
    int type;
    bool known;
  };
  static bool active_;
  static bool pass_fog_;
  static signed char caps_[kCaps];  // -1 unknown
  static signed char arrays_[kArrays];
  static int depth_mask_, blend_func_, shade_flat_, matrix_texture_, unit_, specular_;
  static bool ambient_known_, material_known_;
  static float ambient_[4], material_[4], shine_;
  static long long array_buffer_, element_buffer_;  // -1 unknown
  static Pointer vertex_, normal_, color_;
  static float view_[16];
  static bool eye_known_;
  static float eye_[3], eye_sign_;
  static void ReadEye();
  // Separate specular colour and local viewer (the engine's model) or one
  // colour and a distant viewer.
  static void SpecularLighting(bool on);
};

}  // namespace kestrel
