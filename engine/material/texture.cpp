#include "texture.h"

#include "../platform/gl.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "../core/debug_log.h"
#include "../platform/display.h"
#include "../platform/files.h"
#include "brush.h"

namespace kestrel {

constinit TList<TTexture> TTexture::tex_list;

TTexture::TTexture() { LogDebug("New TTexture"); }
TTexture::~TTexture() { LogDebug("Del TTexture"); }

// --- Creating, loading, freeing ---------------------------------------------

void TTexture::DeleteNames() {
  for (unsigned& name : gltex) {
    // Names belong to the context; with no display open there is none to
    // delete them from (they went with the context).
    if (name != 0 && DisplayIsOpen()) glDeleteTextures(1, &name);
    name = 0;
  }
}

int TTexture::FreeTexture() {
  // tex_list may hold the only reference; keep this object alive to the end.
  Ref<TTexture> keep(this);
  tex_list.RemoveAll(this);
  pixmap = nullptr;
  for (Ref<TPixmap>& p : cube_pixmap) p = nullptr;
  DeleteNames();
  return 0;
}

int TTexture::MaxTextureSize() {
  if (!DisplayIsOpen()) return 0;
  GLint size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  return size;
}

bool TTexture::UploadSize(int w, int h, bool may_shrink, const std::string& command, const std::string& name,
                          int& out_w, int& out_h) {
  out_w = Pow2Size(w);
  out_h = Pow2Size(h);
  const int limit = MaxTextureSize();
  // Without a context nothing is uploaded, so only the pixmap limit applies.
  const bool too_wide = limit > 0 && (out_w > limit || out_h > limit);
  const bool too_many = std::int64_t{out_w} * out_h > TPixmap::kMaxPixels;
  if (!too_wide && !too_many) return true;
  std::string size = std::to_string(out_w) + " x " + std::to_string(out_h);
  std::string what = name.empty() ? "" : name + ": ";
  what += "texture size " + size + " is over " +
          (too_wide ? "this GL context's limit of " + std::to_string(limit) + " per side"
                    : "the largest image of " + std::to_string(TPixmap::kMaxPixels) + " pixels");
  if (!may_shrink) {
    LogError(command + ": ", what);
    return false;
  }
  if (limit > 0) out_w = std::min(out_w, limit), out_h = std::min(out_h, limit);
  while (std::int64_t{out_w} * out_h > TPixmap::kMaxPixels) (out_w >= out_h ? out_w : out_h) /= 2;
  LogWarning(command + ": ", what + "; scaled down to " + std::to_string(out_w) + " x " + std::to_string(out_h));
  return true;
}

void TTexture::UploadFrame(TPixmap* frame_pixmap, int frame, int frame_w, int frame_h) {
  const bool gl = DisplayIsOpen();
  // Resized straight to the final size: one pass, and no oversized
  // power-of-two copy on the way down.
  Ref<TPixmap> p = frame_pixmap->Width() == frame_w && frame_pixmap->Height() == frame_h
                       ? Ref<TPixmap>(frame_pixmap)
                       : frame_pixmap->Resize(frame_w, frame_h);
  if (!p) {
    LogError("ERROR: Cannot upload texture: out of memory for ", std::to_string(frame_w) + " x " + std::to_string(frame_h));
    width = height = 0;
    return;
  }
  width = p->Width();
  height = p->Height();

  GLint previous = 0;
  GLuint name = 0;
  if (gl) {
    // The binding is put back afterwards, so loading never disturbs drawing state.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
  }
  int level = 0;
  int w = width, h = height;
  for (;;) {
    if (gl) p->Upload(GL_TEXTURE_2D, level);
    if (!(flags & kMipmapped) || (w == 1 && h == 1)) break;
    if (w > 1) w /= 2;
    if (h > 1) h /= 2;
    if (gl) {
      p = p->Resize(w, h);
      if (!p) break;  // out of memory: the levels made so far stay
    }
    ++level;
  }
  no_mipmaps = level;
  gltex[static_cast<std::size_t>(frame)] = name;
  if (gl) glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

Ref<TTexture> TTexture::CreateTexture(int width, int height, int flags, int frames, TTexture* tex) {
  if (flags & kCubeMap) return CreateCubeMapTexture(width, height, flags, tex);
  if (width < 1 || height < 1 || frames < 1 ||
      std::int64_t{width} * frames > TPixmap::kMaxSide) {
    LogError("ERROR: Cannot create texture: invalid size or frame count");
    return nullptr;
  }
  // A blank texture is drawn into texel for texel (BackBufferToTex, pixel
  // reads), so a smaller one would not be what was asked for: refused.
  int upload_w = 0, upload_h = 0;
  if (!UploadSize(width, height, false, "CreateTexture", "", upload_w, upload_h)) return nullptr;
  Ref<TPixmap> sheet = TPixmap::CreatePixmap(width * frames, height, PF_RGBA8888);
  if (!sheet) {
    LogError("ERROR: Cannot create texture: invalid size or frame count");
    return nullptr;
  }
  Ref<TTexture> t = tex;
  if (!t) {
    t = MakeRef<TTexture>();
    tex_list.AddLast(t);
  }
  t->DeleteNames();
  t->pixmap = sheet;
  t->flags = flags;
  t->no_frames = frames;
  t->gltex.assign(static_cast<std::size_t>(frames), 0u);
  for (int i = 0; i < frames; ++i) {
    Ref<TPixmap> cell = sheet->Window(width * i, 0, width, height);
    t->UploadFrame(cell, i, upload_w, upload_h);
  }
  return t;
}

Ref<TTexture> TTexture::LoadTexture(const std::string& file, int flags, TTexture* tex) {
  return LoadAnimTexture(file, flags, 0, 0, 0, 1, tex);
}

Ref<TTexture> TTexture::LoadAnimTexture(const std::string& file, int flags, int frame_width,
                                        int frame_height, int first_frame, int frame_count,
                                        TTexture* tex) {
  if (flags & kCubeMap) return LoadCubeMapTexture(file, flags, tex);
  std::string name = file;
  if (!FileFind(name)) return nullptr;
  // A filter that adds flag 128 asks for a cube map just as the caller can:
  // loading a 2D image under that flag would leave a texture the renderer
  // binds to the cube-map target, which OpenGL refuses.
  if (FilteredFlags(name, flags) & kCubeMap) return LoadCubeMapTexture(file, flags, tex);
  if (frame_count < 1 || first_frame < 0 || frame_width < 0 || frame_height < 0) {
    LogError("ERROR: Cannot load texture: invalid frame layout for ", name);
    return nullptr;
  }

  // Decode before touching the texture or the cache, so a bad file leaves
  // no trace behind.
  Ref<TPixmap> image;
  try {
    image = TPixmap::LoadPixmap(name);
  } catch (const std::exception& e) {
    LogError("ERROR: ", e.what());
    return nullptr;
  }
  const int image_w = image->Width(), image_h = image->Height();
  if (frame_width == 0) frame_width = image_w;
  if (frame_height == 0) frame_height = image_h;
  if (frame_width > image_w || frame_height > image_h) {
    LogError("ERROR: Cannot load texture: frame larger than the image in ", name);
    return nullptr;
  }
  // A frame over the context's size limit is scaled down: texture
  // coordinates are fractions of the image, so the same picture is drawn.
  int upload_w = 0, upload_h = 0;
  UploadSize(frame_width, frame_height, true, "LoadTexture", name, upload_w, upload_h);
  const int all_flags = FilteredFlags(name, flags);
  Ref<TPixmap> p = PreparePixmap(image, all_flags);
  if (!p) {
    LogError("ERROR: Cannot load texture: out of memory for ", name);
    return nullptr;
  }

  Ref<TTexture> t = tex ? Ref<TTexture>(tex) : MakeRef<TTexture>();
  t->DeleteNames();
  t->file = name;
  t->file_abs = FileAbs(name);
  t->flags = all_flags;
  if (!tex_list.Contains(t)) tex_list.AddLast(t);
  t->pixmap = p;

  t->no_frames = frame_count;
  t->gltex.assign(static_cast<std::size_t>(frame_count), 0u);
  const int across = image_w / frame_width;
  const int down = image_h / frame_height;
  int column = first_frame % across;
  int row = (first_frame / across) % down;
  for (int i = 0; i < frame_count; ++i) {
    Ref<TPixmap> cell = p->Window(column * frame_width, row * frame_height, frame_width, frame_height);
    t->UploadFrame(cell, i, upload_w, upload_h);
    if (++column == across) {
      column = 0;
      // Past the last row the sheet starts over, rather than reading
      // outside the image.
      if (++row == down) row = 0;
    }
  }
  return t;
}

Ref<TTexture> TTexture::LoadTexturePixmap(TPixmap* image, const std::string& name, int flags, TTexture* tex) {
  if (!image) return nullptr;
  // An embedded image is one picture, never a strip of six faces, so it stays
  // a 2D texture even when the caller or a filter asks for a cube map; a
  // cube flag on a 2D name would make the renderer bind it to the cube target.
  const int all_flags = FilteredFlags(name, flags) & ~kCubeMap;
  int upload_w = 0, upload_h = 0;
  UploadSize(image->Width(), image->Height(), true, "LoadTexture", name, upload_w, upload_h);
  Ref<TPixmap> p = PreparePixmap(image, all_flags);
  if (!p) {
    LogError("ERROR: Cannot load texture: out of memory for ", name);
    return nullptr;
  }
  Ref<TTexture> t = tex ? Ref<TTexture>(tex) : MakeRef<TTexture>();
  t->DeleteNames();
  t->file = name;
  t->file_abs = name;
  t->flags = all_flags;
  if (!tex_list.Contains(t)) tex_list.AddLast(t);
  t->pixmap = p;
  t->no_frames = 1;
  t->gltex.assign(1, 0u);
  t->UploadFrame(p, 0, upload_w, upload_h);
  return t;
}

// --- Drawing settings -----------------------------------------------------------

int TTexture::TextureBlend(int new_blend) {
  blend = new_blend;
  return 0;
}

int TTexture::TextureCoords(int new_coords) {
  coords = new_coords;
  return 0;
}

int TTexture::ScaleTexture(float u, float v) {
  if (u != 0.0f) u_scale = 1.0f / u;
  if (v != 0.0f) v_scale = 1.0f / v;
  return 0;
}

int TTexture::PositionTexture(float u, float v) {
  u_pos = -u;
  v_pos = -v;
  return 0;
}

int TTexture::RotateTexture(float new_angle) {
  angle = new_angle;
  return 0;
}

Ref<TTexture> TTexture::GetBrushTexture(TBrush* brush, int index) {
  if (!brush || index < 0 || index >= TBrush::kMaxTextures) return nullptr;
  return brush->tex[index];
}

unsigned TTexture::GLName(int frame) const {
  if (frame < 0 || static_cast<std::size_t>(frame) >= gltex.size()) return 0;
  return gltex[static_cast<std::size_t>(frame)];
}

// --- Filters -----------------------------------------------------------------

int TTexture::TextureFilter(const std::string& text, int flags) {
  Ref<TTextureFilter> f = MakeRef<TTextureFilter>();
  f->text = text;
  f->flags = flags;
  TTextureFilter::filter_list.AddLast(f);
  return 0;
}

int TTexture::ClearTextureFilters() {
  TTextureFilter::filter_list.Clear();
  return 0;
}

int TTexture::FilterFlags() {
  flags = FilteredFlags(file, flags);
  return 0;
}

int TTexture::FilteredFlags(const std::string& file, int flags) {
  for (TTextureFilter* f : TTextureFilter::filter_list)
    if (file.find(f->text) != std::string::npos) flags |= f->flags;
  return flags;
}

// --- Helpers ---------------------------------------------------------------------

namespace {

bool Readable(const std::string& path) { return ReadableFile(path); }

}  // namespace

int TTexture::FileFind(std::string& file) {
  if (Readable(file)) return 1;
  // Model files often name textures by a path from the artist's machine;
  // the bare file name next to the program is the usual place to find them.
  std::string bare = file;
  if (const std::size_t p = bare.rfind('\\'); p != std::string::npos) bare.erase(0, p + 1);
  if (const std::size_t p = bare.rfind('/'); p != std::string::npos) bare.erase(0, p + 1);
  if (Readable(bare)) {
    file = bare;
    return 1;
  }
  // Both places looked in, absolute, so a user can tell which folder the
  // texture was expected in (a model's textures are looked up from its folder).
  if (DebugLogActive(LogLevel::kError)) {
    std::string searched = " (searched " + FileAbs(file);
    const std::string bare_abs = FileAbs(bare);
    if (bare_abs != FileAbs(file)) searched += " and " + bare_abs;
    searched += ")";
    LogError("ERROR: Cannot find texture: ", bare + searched);
  }
  return 0;
}

std::string TTexture::FileAbs(const std::string& file) {
  std::string out;
  const bool absolute = file.find(':') != std::string::npos ||
                        (!file.empty() && (file[0] == '/' || file[0] == '\\'));
  if (absolute) {
    out = file;
  } else {
    out = CurrentDir();
    if (out.empty() || out.back() != '/') out += '/';
    out += file;
  }
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

Ref<TTexture> TTexture::TexInList() {
  for (TTexture* t : tex_list) {
    if (t->file == file && t->flags == flags && t->blend == blend && t->u_scale == u_scale &&
        t->v_scale == v_scale && t->u_pos == u_pos && t->v_pos == v_pos && t->angle == angle)
      return Ref<TTexture>(t);
  }
  return nullptr;
}

int TTexture::Pow2Size(int n) {
  int size = 1;
  while (size < n && size < (1 << 30)) size *= 2;
  return size;
}

Ref<TPixmap> TTexture::AdjustPixmap(TPixmap* p) {
  const int w = Pow2Size(p->Width()), h = Pow2Size(p->Height());
  if (w == p->Width() && h == p->Height()) return Ref<TPixmap>(p);
  return p->Resize(w, h);
}

Ref<TPixmap> TTexture::PreparePixmap(TPixmap* image, int flags) {
  const bool had_alpha = image->HasAlpha();
  Ref<TPixmap> p = image->ConvertRGBA();
  if (p && (flags & kAlpha) && !had_alpha) p = ApplyAlpha(p);
  if (p && (flags & kMasked)) p = p->MaskColor(0, 0, 0);
  return p;
}

Ref<TPixmap> TTexture::ApplyAlpha(TPixmap* p) {
  Ref<TPixmap> src = p->ConvertRGBA();
  Ref<TPixmap> out = src ? TPixmap::Allocate(src->Width(), src->Height(), PF_RGBA8888, false) : nullptr;
  if (!out) return nullptr;
  for (int y = 0; y < src->Height(); ++y) {
    const std::uint8_t* s = src->Row(y);
    std::uint8_t* d = out->Row(y);
    for (int x = 0; x < src->Width(); ++x, s += 4, d += 4) {
      d[0] = s[0], d[1] = s[1], d[2] = s[2];
      d[3] = static_cast<std::uint8_t>((s[0] + s[1] + s[2]) / 3);
    }
  }
  return out;
}

}  // namespace kestrel
