// TTexture's cube maps, back-buffer copies and mipmap queries (declared in
// texture.h, whose header comment gives the face order and the strip rules).

#include "../platform/gl.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>

#include "../core/debug_log.h"
#include "../debug/hardware_info.h"
#include "../platform/display.h"
#include "texture.h"

namespace kestrel {

namespace {

// Where strip face i (or a created face) goes.
constexpr GLenum kLoadTargets[6] = {
    GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_POSITIVE_X,
    GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
};
// Where BackBufferToTex copies cube_face i: up and down swap places, because
// a copied frame arrives bottom row first (see texture.h).
constexpr GLenum kCopyTargets[6] = {
    GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_POSITIVE_X,
    GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, GL_TEXTURE_CUBE_MAP_POSITIVE_Y,
};

std::string Str(int n) { return std::to_string(n); }

}  // namespace

// --- Cube maps -------------------------------------------------------------------

void TTexture::UploadCubeFaces(TPixmap* strip, int face_w, int face_h) {
  const int side = Pow2Size(std::max(face_w, face_h));
  width = side;
  height = side;
  no_frames = 1;
  no_mipmaps = 0;  // faces get level 0 only: the renderer samples them unfiltered
  gltex.assign(1, 0u);
  if (!DisplayIsOpen()) return;  // measured, nothing to upload into
  if (THardwareInfo::cube_map_support == 0) {
    LogError("Cube map: the OpenGL driver has no cube-map textures; nothing uploaded");
    return;
  }

  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &previous);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_CUBE_MAP, name);
  for (int face = 0; face < 6; ++face) {
    Ref<TPixmap> p = strip->Window(face_w * face, 0, face_w, face_h);
    if (face_w != side || face_h != side) p = p->Resize(side, side);
    p->Upload(kLoadTargets[face], 0);
  }
  glBindTexture(GL_TEXTURE_CUBE_MAP, static_cast<GLuint>(previous));
  gltex[0] = name;
}

Ref<TTexture> TTexture::CreateCubeMapTexture(int width, int height, int flags, TTexture* tex) {
  const int longer = std::max(width, height);
  if (width < 1 || height < 1 || longer > TPixmap::kMaxSide / 6) {
    LogError("CreateCubeMapTexture: faces of ", Str(width) + " x " + Str(height) +
                                                    " are not possible (each side 1 to " +
                                                    Str(TPixmap::kMaxSide / 6) + ")");
    return nullptr;
  }
  // The strip is made square-faced from the start: scaling blank faces would
  // only cost time.
  const int side = Pow2Size(longer);
  Ref<TPixmap> strip = TPixmap::CreatePixmap(6 * side, side, PF_RGBA8888);
  if (!strip) {
    LogError("CreateCubeMapTexture: faces of ", Str(width) + " x " + Str(height) + " are too large");
    return nullptr;
  }
  Ref<TTexture> t = tex;
  if (!t) {
    t = MakeRef<TTexture>();
    tex_list.AddLast(t);
  }
  t->DeleteNames();
  t->pixmap = strip;
  t->flags = flags;
  t->UploadCubeFaces(strip, side, side);
  return t;
}

Ref<TTexture> TTexture::LoadCubeMapTexture(const std::string& file, int flags, TTexture* tex) {
  std::string name = file;
  if (!FileFind(name)) return nullptr;

  // The cache is asked before anything is decoded: sharing is the point.
  // The settings compared are those of `tex` when given, the defaults
  // otherwise, so `tex` is changed only once the load is sure to succeed.
  Ref<TTexture> probe = MakeRef<TTexture>();
  if (tex) {
    probe->blend = tex->blend;
    probe->u_scale = tex->u_scale;
    probe->v_scale = tex->v_scale;
    probe->u_pos = tex->u_pos;
    probe->v_pos = tex->v_pos;
    probe->angle = tex->angle;
  }
  probe->file = name;
  probe->flags = FilteredFlags(name, flags);
  Ref<TTexture> cached = probe->TexInList();
  if (cached && cached.get() != tex) return cached;

  Ref<TPixmap> image;
  try {
    image = TPixmap::LoadPixmap(name);
  } catch (const std::exception& e) {
    LogError("LoadCubeMapTexture: ", e.what());
    return nullptr;
  }
  const int image_w = image->Width(), image_h = image->Height();
  const int face_w = image_w / 6;
  if (face_w < 1) {
    LogError("LoadCubeMapTexture: ", name + " is " + Str(image_w) +
                                         " pixels wide; a strip of six faces needs at least 6");
    return nullptr;
  }
  if (image_w % 6 != 0) {
    LogWarning("LoadCubeMapTexture: ", name + " is " + Str(image_w) +
                                           " pixels wide, not a multiple of 6; the last " +
                                           Str(image_w % 6) + " columns are ignored");
  }
  if (face_w != image_h) {
    const int side = Pow2Size(std::max(face_w, image_h));
    LogWarning("LoadCubeMapTexture: ", name + " has faces of " + Str(face_w) + " x " +
                                           Str(image_h) + ", not square; each is scaled to " +
                                           Str(side) + " x " + Str(side));
  }

  Ref<TTexture> t = tex ? Ref<TTexture>(tex) : probe;
  t->DeleteNames();
  t->file = name;
  t->file_abs = FileAbs(name);
  t->flags = probe->flags;
  if (!tex_list.Contains(t)) tex_list.AddLast(t);

  const bool had_alpha = image->HasAlpha();
  Ref<TPixmap> p = image->ConvertRGBA();
  if ((t->flags & kAlpha) && !had_alpha) p = ApplyAlpha(p);
  if (t->flags & kMasked) p = p->MaskColor(0, 0, 0);
  t->pixmap = p;
  t->UploadCubeFaces(p, face_w, image_h);
  return t;
}

int TTexture::SetCubeFace(int face) {
  cube_face = face;
  return 0;
}

int TTexture::SetCubeMode(int mode) {
  cube_mode = mode;
  return 0;
}

// --- Copying the back buffer -----------------------------------------------------

int TTexture::BackBufferToTex(int level, int frame) {
  if (!DisplayIsOpen()) {
    LogError("BackBufferToTex: no display is open, so there is no back buffer to copy");
    return 0;
  }
  if (level < 0 || level > no_mipmaps) {
    LogError("BackBufferToTex: mipmap level ", Str(level) + " was not uploaded (levels 0 to " +
                                                   Str(no_mipmaps) + "); nothing copied");
    return 0;
  }
  const bool cube = (flags & kCubeMap) != 0;
  GLenum bind_target = GL_TEXTURE_2D, target = GL_TEXTURE_2D;
  GLenum binding_query = GL_TEXTURE_BINDING_2D;
  GLuint name = 0;
  if (cube) {
    if (cube_face < 0 || cube_face > 5) {
      LogError("BackBufferToTex: cube face ", Str(cube_face) + " is outside 0..5; nothing copied");
      return 0;
    }
    bind_target = GL_TEXTURE_CUBE_MAP;
    binding_query = GL_TEXTURE_BINDING_CUBE_MAP;
    target = kCopyTargets[cube_face];
    name = GLName(0);
  } else {
    if (frame < 0 || frame >= no_frames) {
      LogError("BackBufferToTex: frame ", Str(frame) + " is outside 0.." + Str(no_frames - 1) +
                                              "; nothing copied");
      return 0;
    }
    name = GLName(frame);
  }
  if (name == 0) {
    LogError("BackBufferToTex: the texture has no OpenGL texture (freed, or made before the "
             "display opened); nothing copied");
    return 0;
  }

  // The level's top-left corner takes the screen's top-left corner. Where the
  // level is larger than the display, only the part of the screen that exists
  // is copied (the rest of the level keeps its texels): reading outside the
  // window would give undefined pixels.
  const int w = MipmapWidth(level), h = MipmapHeight(level);
  const int copy_w = std::min(w, DisplayPixelWidth());
  const int copy_h = std::min(h, DisplayPixelHeight());
  if (copy_w < 1 || copy_h < 1) return 0;
  GLint previous = 0;
  glGetIntegerv(binding_query, &previous);
  glBindTexture(bind_target, name);
  // The level already exists at its size (every upload defines it), so the
  // sub-image copy fills it in place without reallocating it.
  glCopyTexSubImage2D(target, level, 0, h - copy_h, 0, DisplayPixelHeight() - copy_h, copy_w, copy_h);
  glBindTexture(bind_target, static_cast<GLuint>(previous));
  return 0;
}

// --- Mipmap queries --------------------------------------------------------------

int TTexture::MipmapWidth(int level) const {
  if (level < 0 || level > no_mipmaps) return 0;
  return std::max(1, width >> std::min(level, 30));
}

int TTexture::MipmapHeight(int level) const {
  if (level < 0 || level > no_mipmaps) return 0;
  return std::max(1, height >> std::min(level, 30));
}

}  // namespace kestrel
