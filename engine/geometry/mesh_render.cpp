// The drawing half of TMesh: Alpha, Update and DrawBatch (declared in mesh.h).
//
// Fixed-function OpenGL 1.x. Every surface is drawn with the entity brush and
// the surface brush combined (its look), from buffer objects when it has 250
// triangles or more (and the driver has them), from client memory below that.
//
// Inside a camera pass, surfaces below 250 triangles are gathered instead
// (TMeshBatch): consecutive ones with equal looks become one draw of
// world-space vertices under the camera's view, with the triangles that
// clearly face away from the eye left out when back faces are culled. A
// draw call costs the driver far more than a cube's vertices cost here, so a
// world of many small meshes draws in few calls. Anything drawn alone first
// sends what is gathered, so the drawing order, and with it blending, holds.
//
// State goes through TRenderState, which sends only what differs from what
// the previous draw of the pass left: the depth test and depth mask,
// blending and the blend function (blend 0 to 3), the alpha test (on for a
// masked texture in the last layer bound), colour material, the shade
// model, face culling, fog, the light-model ambient colour, the front
// material, the bound buffers and array pointers. Only the arrays a surface
// needs are on: colours only under colour material (lighting decides the
// colour otherwise), as bytes from buffers and gathered draws when they allow
// it (colour_bytes.h); texture coordinates only on units with a layer. A
// mesh drawn alone loads its matrix as one product with the camera's view.
// After the pass (or after Update on its own, outside one) every texture unit
// touched is disabled with an identity texture matrix and no coordinate
// array, texture unit 0 is active, no buffer object is bound and fog is as it
// was. Once the gathering arrays have grown, nothing here allocates.
// Without an open display Update does nothing.

#include "../platform/gl.h"

#include "../debug/hardware_info.h"
#include "../material/brush.h"
#include "../material/texture.h"
#include "../platform/display.h"
#include "../world/global.h"
#include "mesh.h"
#include "mesh_batch.h"
#include "render_state.h"
#include "sprite.h"
#include "surface.h"

namespace kestrel {

namespace {

// Below this a surface draws from client memory: uploading and binding six
// buffers costs more than handing a few hundred vertices to the driver.
constexpr int kBufferMinTris = 250;

// A brush must be drawn blended when it is see-through, multiplies or adds,
// is forced to blend, or carries an alpha texture in layer 0.
bool BrushBlended(const TBrush* b) {
  if (b->alpha < 1.0f || b->blend == 2 || b->blend == 3 || (b->fx & 32) != 0) return true;
  const TTexture* t = b->tex[0];
  return t && (t->flags & TTexture::kAlpha) != 0;
}

// The blend decision runs down the surface list: once the entity brush, a
// fade or one surface asks for blending, that surface and every later one are
// blended. Alpha stores it for the render list; Update recomputes it for the
// mesh it draws, because copies of a mesh share their surfaces and another
// copy's Alpha may have rewritten `alpha_enable` since.
struct BlendRun {
  int result;
  explicit BlendRun(const TMesh* m) : result(m->brush && BrushBlended(m->brush) ? 1 : 0) {}
  int Next(const TMesh* m, const TSurface* s) {
    if (s->brush && BrushBlended(s->brush)) result = 1;
    if (m->fade_alpha != 0.0f) result = 1;
    return result;
  }
};

// Dot-product combining has two tokens: the EXT one this engine's content is
// made for, and the ARB/core one every combine-capable driver knows. The
// extension list is searched only when a dot3 layer is drawn.
GLint Dot3Token() {
  return THardwareInfo::HasExtension("GL_EXT_texture_env_dot3") ? 0x8740 /* GL_DOT3_RGB_EXT */
                                                                 : GL_DOT3_RGB;
}

void SetTextureBlend(int blend) {
  const bool combine = THardwareInfo::tex_env_combine_support != 0;
  switch (blend) {
    case 0:
    case 1: glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE); break;
    case 3: glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD); break;
    case 4:
      if (combine) {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, Dot3Token());
        glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 1.0f);  // mode 5 may have left 2 on this unit
      } else {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
      }
      break;
    case 5:
      if (combine) {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
        glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 2.0f);
      } else {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
      }
      break;
    default: glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE); break;
  }
}

// Whether layer i has a texture unit on this driver. Layer i goes to texture
// unit i when the driver has several; without multitexturing every layer
// lands on the one unit (the last one wins).
bool UnitFor(int i) {
  return THardwareInfo::multitexture_support == 0 || i < THardwareInfo::max_texture_units;
}

// Makes layer i's unit current; false when the driver has fewer units than
// the layer needs.
bool SelectUnit(int i) {
  if (!UnitFor(i)) return false;
  TRenderState::TextureUnit(i);  // nothing to switch without multitexturing
  return true;
}

void BindArrayBuffer(unsigned id) { TRenderState::ArrayBuffer(id); }

// The surface's buffers, uploaded when marked or when it has none yet.
void PrepareBuffers(TSurface* s) {
  if (s->vbo_id[0] == 0) {
    s->reset_vbo = TSurface::kResetAll;
    s->UpdateVBO();
  } else if (s->reset_vbo != 0) {
    s->UpdateVBO();
  }
}

// Binds and configures one texture layer; see Update step by step.
// Where a layer's texture coordinates come from: the surface's buffers, or
// client memory (the surface's arrays, or a batch's).
struct LayerCoords {
  bool buffers;
  unsigned vbo0, vbo1;
  const float* set0;
  const float* set1;
};

void BindLayer(TTexture* t, int frame, const LayerCoords& coords) {
  const int flags = t->flags;
  const bool cube = (flags & TTexture::kCubeMap) != 0 && THardwareInfo::cube_map_support != 0;
  const bool sphere = (flags & TTexture::kSphereMap) != 0;
  const GLuint name = t->GLName(frame);

  // A cube-map name cannot be bound to the 2D target, and 2D parameters would
  // not reach it, so cube maps skip the 2D set-up. Every texture with flag 128
  // holds a cube-map name (TTexture makes one whichever way the flag comes),
  // and a driver without cube maps got none, so its flag-128 textures bind
  // name 0 here and draw untextured.
  if (!cube) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, name);
    const bool mip = (flags & TTexture::kMipmapped) != 0;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S,
                    (flags & TTexture::kClampU) != 0 ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T,
                    (flags & TTexture::kClampV) != 0 ? GL_CLAMP_TO_EDGE : GL_REPEAT);
  }

  if (sphere) {
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
  } else {
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
  }

  if (cube) {
    glEnable(GL_TEXTURE_CUBE_MAP);
    glBindTexture(GL_TEXTURE_CUBE_MAP, name);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glEnable(GL_TEXTURE_GEN_R);
    GLint mode = 0;
    if (t->cube_mode == 1) mode = GL_REFLECTION_MAP;
    if (t->cube_mode == 2) mode = GL_NORMAL_MAP;
    if (mode != 0) {
      glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, mode);
      glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, mode);
      glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, mode);
    }
  } else {
    if (THardwareInfo::cube_map_support != 0) glDisable(GL_TEXTURE_CUBE_MAP);
    glDisable(GL_TEXTURE_GEN_R);
  }

  SetTextureBlend(t->blend);

  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  const bool set1 = t->coords != 0;
  if (coords.buffers) {
    BindArrayBuffer(set1 ? coords.vbo1 : coords.vbo0);
    glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
  } else {
    BindArrayBuffer(0);
    glTexCoordPointer(2, GL_FLOAT, 0, set1 ? coords.set1 : coords.set0);
  }

  // Texture matrix: offset, then rotation, then scale, as the texture's
  // setters describe them.
  TRenderState::MatrixModeTexture(true);
  glLoadIdentity();
  if (t->u_pos != 0.0f || t->v_pos != 0.0f) glTranslatef(t->u_pos, t->v_pos, 0.0f);
  if (t->angle != 0.0f) glRotatef(t->angle, 0.0f, 0.0f, 1.0f);
  if (t->u_scale != 0.0f || t->v_scale != 0.0f) glScalef(t->u_scale, t->v_scale, 1.0f);
  if (sphere) glScalef(1.0f, -1.0f, -1.0f);
  if (cube) {
    glScalef(1.0f, -1.0f, -1.0f);
    // Generated coordinates come out in eye space; the transpose of the
    // view's rotation turns them back to world orientation, so the cube map
    // stays fixed in the world while the camera turns.
    const float* mv = TRenderState::View();
    GLfloat rot[16] = {};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) rot[c * 4 + r] = mv[r * 4 + c];
    rot[15] = 1.0f;
    glMultMatrixf(rot);
  }
}

void ClearLayer() {
  TRenderState::MatrixModeTexture(true);
  glLoadIdentity();
  glDisable(GL_TEXTURE_2D);
  if (THardwareInfo::cube_map_support != 0) glDisable(GL_TEXTURE_CUBE_MAP);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glDisable(GL_TEXTURE_GEN_R);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// Everything that decides how a surface is drawn, apart from its geometry
// and matrix. Surfaces with equal looks may share one draw.
struct Look {
  float colour[4];
  float shine;
  int blend;
  int fx;
  bool blended;
  bool depth_test;
  // The alpha test follows the last layer bound: on for a masked texture.
  bool alpha_test;
  int layers;
  TTexture* tex[TBrush::kMaxTextures];  // null: nothing bound on that unit
  int frame[TBrush::kMaxTextures];

  bool ColourMaterial() const { return (fx & 2) != 0; }
  bool operator==(const Look& o) const {
    if (colour[0] != o.colour[0] || colour[1] != o.colour[1] || colour[2] != o.colour[2] ||
        colour[3] != o.colour[3] || shine != o.shine || blend != o.blend || fx != o.fx ||
        blended != o.blended || depth_test != o.depth_test || alpha_test != o.alpha_test ||
        layers != o.layers)
      return false;
    for (int i = 0; i < layers; ++i)
      if (tex[i] != o.tex[i] || (tex[i] && frame[i] != o.frame[i])) return false;
    return true;
  }
};

// The look of surface s drawn by mesh m: the entity brush times the surface
// brush, the fade, and the blend decision of the run so far (which it
// advances and stores on the surface).
Look LookOf(const TMesh* m, TSurface* s, BlendRun& run) {
  const TBrush* eb = m->brush;
  const TBrush* sb = s->brush;
  Look k{};
  float red = eb ? eb->red : 1.0f, green = eb ? eb->green : 1.0f, blue = eb ? eb->blue : 1.0f;
  float alpha = eb ? eb->alpha : 1.0f;
  float shine = eb ? eb->shine : 0.0f;
  int blend = eb ? eb->blend : 0;
  int fx = eb ? eb->fx : 0;
  if (sb) {
    red *= sb->red;
    green *= sb->green;
    blue *= sb->blue;
    alpha *= sb->alpha;
    if (shine == 0.0f) shine = sb->shine;
    if (shine != 0.0f && sb->shine != 0.0f) shine *= sb->shine;
    if (blend == 0) blend = sb->blend;
    fx |= sb->fx;
  }
  alpha -= m->fade_alpha;
  k.colour[0] = red;
  k.colour[1] = green;
  k.colour[2] = blue;
  k.colour[3] = alpha;
  k.shine = shine;
  k.blend = blend;
  k.fx = fx;
  s->alpha_enable = run.Next(m, s);
  k.blended = s->alpha_enable == 1;
  k.depth_test = m->order == 0;

  // Texture layers: the entity brush's texture wins a slot, with its frame;
  // otherwise the surface brush's.
  const int e_texs = eb ? eb->no_texs : 0;
  const int s_texs = sb ? sb->no_texs : 0;
  int layers = e_texs > s_texs ? e_texs : s_texs;
  if (layers > TBrush::kMaxTextures) layers = TBrush::kMaxTextures;
  k.layers = layers;
  for (int i = 0; i < layers; ++i) {
    TTexture* t = nullptr;
    int frame = 0;
    if (eb && eb->tex[i]) {
      t = eb->tex[i];
      frame = eb->tex_frame;
    } else if (sb && sb->tex[i]) {
      t = sb->tex[i];
      frame = sb->tex_frame;
    }
    if (!t || !UnitFor(i)) continue;
    k.tex[i] = t;
    k.frame[i] = frame;
    k.alpha_test = (t->flags & TTexture::kMasked) != 0;
  }
  return k;
}

// The arrays a batch must gather for surfaces of this look.
TMeshBatch::Arrays ArraysOf(const Look& k) {
  TMeshBatch::Arrays a;
  a.colours = k.ColourMaterial();
  for (int i = 0; i < k.layers; ++i) {
    if (!k.tex[i]) continue;
    if (k.tex[i]->coords != 0) {
      a.coords1 = true;
    } else {
      a.coords0 = true;
    }
  }
  return a;
}

// Everything of the look but the texture layers; arrays are the caller's.
void ApplyLook(const Look& k) {
  TRenderState::Enable(TRenderState::kDepthTest, k.depth_test);
  TRenderState::Enable(TRenderState::kAlphaTest, k.alpha_test);
  TRenderState::Enable(TRenderState::kBlend, k.blended);
  TRenderState::DepthMask(!k.blended);
  TRenderState::BlendFunc(k.blend);

  // Effect bits.
  float ambient[4] = {TGlobal::ambient_red, TGlobal::ambient_green, TGlobal::ambient_blue, 1.0f};
  if ((k.fx & 1) != 0) ambient[0] = ambient[1] = ambient[2] = 1.0f;
  TRenderState::Enable(TRenderState::kColorMaterial, k.ColourMaterial());
  TRenderState::ShadeModel((k.fx & 4) != 0);
  TRenderState::Enable(TRenderState::kFog, TRenderState::PassFog() && (k.fx & 8) == 0);
  TRenderState::Enable(TRenderState::kCullFace, (k.fx & 16) == 0);

  // Under lighting the vertex colours reach the picture only through colour
  // material.
  TRenderState::ClientArray(TRenderState::kColorArray, k.ColourMaterial());
  TRenderState::ClientArray(TRenderState::kNormalArray, true);

  TRenderState::LightModelAmbient(ambient);
  TRenderState::Material(k.colour, k.shine);
}

void BindLayers(const Look& k, const LayerCoords& coords) {
  for (int i = 0; i < k.layers; ++i) {
    if (!k.tex[i]) continue;
    SelectUnit(i);
    BindLayer(k.tex[i], k.frame[i], coords);
  }
}

void ClearLayers(const Look& k) {
  for (int i = 0; i < k.layers; ++i) {
    if (SelectUnit(i)) ClearLayer();
  }
}

// The pass's batch and the look of what it holds.
TMeshBatch& PassBatch() {
  static TMeshBatch batch;
  return batch;
}

Look& PassBatchLook() {
  static Look look{};
  return look;
}

}  // namespace

int TMesh::Alpha() {
  BlendRun run(this);
  for (TSurface* s : *surf_list) s->alpha_enable = run.Next(this, s);
  return run.result;
}


int TMesh::Update() {
  if (!DisplayIsOpen()) return 0;  // no context: nothing to draw into
  // Outside a camera pass nothing vouches for the context: this mesh is a
  // pass of its own, drawn surface by surface.
  const bool own_pass = !TRenderState::Active();
  if (own_pass) TRenderState::Begin();

  const TMatrix& draw_mat = is_sprite ? mat_sp : mat;
  const bool vbo_enabled = TGlobal::vbo_enabled != 0;
  const bool anim_positions = anim != 0 && anim_render != 0;
  TMeshBatch& batch = PassBatch();
  const bool may_batch = !own_pass && TGlobal::batch_enabled != 0 && batch.SetModel(draw_mat);
  float eye_sign = 1.0f;
  const float* eye = TRenderState::BackFaceEye(eye_sign);
  bool used_layers = false;
  bool model_loaded = false;

  BlendRun run(this);
  TList<TSurface>::Link* anim_link = anim != 0 ? anim_surf_list.FirstLink() : nullptr;
  for (TList<TSurface>::Link* link = surf_list->FirstLink(); link; link = link->NextLink()) {
    TSurface* s = link->Value();
    // The skinning surface paired with s by position in the two lists. One
    // that is missing, or has fewer vertices than s, cannot supply positions.
    TSurface* a = anim_link ? anim_link->Value() : nullptr;
    if (anim_link) anim_link = anim_link->NextLink();

    const bool small = s->no_tris < kBufferMinTris;
    const bool buffers = !small && vbo_enabled;
    if (!buffers && s->vbo_id[0] != 0) s->FreeVBO();
    if (buffers) PrepareBuffers(s);
    if (a) {
      if (buffers) {
        PrepareBuffers(a);
      } else if (a->vbo_id[0] != 0) {
        a->FreeVBO();
      }
    }
    const bool anim_ok = anim_positions && a && a->no_verts >= s->no_verts &&
                         a->vert_coords.size() >= static_cast<std::size_t>(s->no_verts) * 3;
    const TSurface* pos = anim_ok ? a : s;
    // Normals follow the pose when the skinning wrote some (an animation
    // option); otherwise the rest normals light it.
    const TSurface* norm =
        anim_ok && a->vert_norm.size() >= static_cast<std::size_t>(s->no_verts) * 3 ? a : s;

    const Look look = LookOf(this, s, run);

    if (may_batch && small && s->no_tris > 0) {
      const TMeshBatch::Arrays arrays = ArraysOf(look);
      const bool cull = (look.fx & 16) == 0;
      if (!batch.IsEmpty() && (!(look == PassBatchLook()) || !batch.Fits(s->no_verts))) {
        DrawBatch();  // loads the camera's view
        model_loaded = false;
      }
      if (batch.Append(s, pos, norm, arrays, cull ? eye : nullptr, eye_sign)) {
        PassBatchLook() = look;
        continue;
      }
    }
    // Drawn on its own: whatever was gathered goes first, so the order holds.
    if (!batch.IsEmpty()) {
      DrawBatch();
      model_loaded = false;
    }

    ApplyLook(look);
    if (buffers) {
      BindArrayBuffer(pos->vbo_id[TSurface::kVboCoords]);
      TRenderState::VertexPointer(nullptr);
      BindArrayBuffer(norm->vbo_id[TSurface::kVboNormals]);
      TRenderState::NormalPointer(nullptr);
      if (look.ColourMaterial()) {
        BindArrayBuffer(s->vbo_id[TSurface::kVboColors]);
        TRenderState::ColorPointer(s->ColourBufferBytes() ? TRenderState::kUnsignedByte : TRenderState::kFloat,
                                   nullptr);
      }
      TRenderState::ElementBuffer(s->vbo_id[TSurface::kVboTris]);
    } else {
      BindArrayBuffer(0);
      TRenderState::ElementBuffer(0);
      TRenderState::VertexPointer(pos->vert_coords.data());
      TRenderState::NormalPointer(norm->vert_norm.data());
      if (look.ColourMaterial()) TRenderState::ColorPointer(TRenderState::kFloat, s->vert_col.data());
    }
    const LayerCoords coords = buffers ? LayerCoords{true, s->vbo_id[TSurface::kVboTexCoords0],
                                                     s->vbo_id[TSurface::kVboTexCoords1], nullptr, nullptr}
                                       : LayerCoords{false, 0, 0, s->vert_tex_coords0.data(),
                                                     s->vert_tex_coords1.data()};
    BindLayers(look, coords);
    if (look.layers > 0) used_layers = true;

    if (!model_loaded) {
      TRenderState::LoadModel(draw_mat.Data());
      model_loaded = true;
    }
    glDrawElements(GL_TRIANGLES, 3 * s->no_tris, GL_UNSIGNED_SHORT, buffers ? nullptr : s->tris.data());
    if (look.ColourMaterial()) TRenderState::ForgetMaterialColour();
    ClearLayers(look);
  }

  if (used_layers) SelectUnit(0);
  if (own_pass) TRenderState::End();
  return 0;
}

void TMesh::DrawBatch() {
  TMeshBatch& batch = PassBatch();
  if (batch.IsEmpty()) return;
  if (TRenderState::Active()) {
    const Look& look = PassBatchLook();
    ApplyLook(look);
    BindArrayBuffer(0);
    TRenderState::ElementBuffer(0);
    TRenderState::VertexPointer(batch.Coords());
    TRenderState::NormalPointer(batch.Normals());
    if (look.ColourMaterial())
      TRenderState::ColorPointer(batch.ColoursAreBytes() ? TRenderState::kUnsignedByte : TRenderState::kFloat,
                                 batch.Colours());
    BindLayers(look, LayerCoords{false, 0, 0, batch.TexCoords(0), batch.TexCoords(1)});
    // The vertices are in world space already.
    TRenderState::LoadView();
    glDrawElements(GL_TRIANGLES, batch.IndexCount(), GL_UNSIGNED_SHORT, batch.Tris());
    if (look.ColourMaterial()) TRenderState::ForgetMaterialColour();
    ClearLayers(look);
    if (look.layers > 0) SelectUnit(0);
  }
  batch.Clear();
}

}  // namespace kestrel
