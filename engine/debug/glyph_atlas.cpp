/*
 * Renders each requested character once into a CPU image and mirrors that image in an OpenGL alpha
 * texture. A miss in Get runs MakeGlyph, which takes room from Place, copies the pixels in and
 * calls Upload. Place may call Grow, which leaves height_ different from texture_height_; Upload
 * then does nothing and the next Bind sends the whole image. Bind must therefore follow the Get
 * calls whose glyphs are about to be drawn.
 */
#include "glyph_atlas.h"

#include "../platform/gl.h"

#include <algorithm>
#include <cstring>

#include "../core/debug_log.h"
#include "../platform/display.h"
#include "../platform/font_face.h"
#include "hardware_info.h"

namespace kestrel {

void GlyphAtlas::Reset(FontFace* face) {
  // Without an open display the name is only forgotten, since glDeleteTextures needs a context.
  if (texture_ != 0 && DisplayIsOpen()) {
    const GLuint name = texture_;
    glDeleteTextures(1, &name);
  }
  texture_ = 0;
  texture_height_ = 0;
  face_ = face;
  height_ = kStartHeight;
  // assign rather than resize: it wipes the old font's texels, so the gaps between glyphs start at
  // zero.
  texels_.assign(static_cast<std::size_t>(kWidth) * height_, 0);
  max_height_ = kMaxHeight;
  // The limit is 0 until THardwareInfo::GetInfo has run; kMaxHeight then stands alone.
  if (THardwareInfo::max_texture_size > 0) {
    max_height_ = std::min(max_height_, THardwareInfo::max_texture_size);
  }
  shelf_x_ = shelf_y_ = shelf_h_ = 0;
  full_warned_ = false;
  std::fill(std::begin(low_known_), std::end(low_known_), false);
  low_count_ = 0;
  others_.clear();
  placeholder_ = AtlasGlyph{};
  // Comes after the shelves and texels are cleared because it takes the first place in the atlas,
  // and before any Get because MakeGlyph falls back on it.
  if (face_) placeholder_ = MakePlaceholder();
}

// The reference holds until Reset: low_ never moves, and an unordered_map keeps its elements in
// place when it rehashes. Placeholder results are cached too, so a missing character is not
// rendered again.
const AtlasGlyph& GlyphAtlas::Get(char32_t code) {
  if (!face_) return placeholder_;
  if (code < 256) {
    if (!low_known_[code]) {
      low_[code] = MakeGlyph(code);
      low_known_[code] = true;
      ++low_count_;
    }
    return low_[code];
  }
  auto it = others_.find(code);
  if (it == others_.end()) it = others_.emplace(code, MakeGlyph(code)).first;
  return it->second;
}

// Only the lowest shelf is open, so a taller glyph can raise shelf_h_ without overlapping
// anything. On failure x and y stay unwritten.
bool GlyphAtlas::Place(int w, int h, int* x, int* y) {
  if (w > kWidth) return false;
  // The gap is not counted here, so a glyph may touch the right edge: at shelf_x_ 502 a width of
  // 10 fits exactly, while 11 starts a new shelf.
  if (shelf_x_ + w > kWidth) {
    shelf_y_ += shelf_h_;
    shelf_x_ = 0;
    shelf_h_ = 0;
  }
  // A loop, since one doubling may not be enough for a tall glyph.
  while (shelf_y_ + h > height_) {
    if (!Grow()) return false;
  }
  *x = shelf_x_;
  *y = shelf_y_;
  // One texel of gap right and below keeps neighbours apart.
  shelf_x_ += w + 1;
  shelf_h_ = std::max(shelf_h_, h + 1);
  return true;
}

bool GlyphAtlas::Grow() {
  if (height_ * 2 > max_height_) return false;
  height_ *= 2;
  // The width is fixed, so existing texels keep their offsets and placed glyphs their tx and ty;
  // only zeroed rows are added below.
  texels_.resize(static_cast<std::size_t>(kWidth) * height_, 0);
  return true;  // Bind uploads the taller image
}

void GlyphAtlas::Upload(int x, int y, int w, int h) {
  // Before the texture exists (or while it is due for a full upload) the CPU
  // image is all there is; Bind sends it whole.
  if (texture_ == 0 || texture_height_ != height_ || w <= 0 || h <= 0 || !DisplayIsOpen()) return;
  // Get can run while the caller has another texture bound, so that binding is put back at the
  // end.
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // The source rectangle lies inside the full image, where rows are kWidth texels apart, not w.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, kWidth);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_ALPHA, GL_UNSIGNED_BYTE,
                  texels_.data() + static_cast<std::size_t>(y) * kWidth + x);
  glPopClientAttrib();
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

void GlyphAtlas::Bind() {
  if (texture_ == 0) {
    GLuint name = 0;
    glGenTextures(1, &name);
    texture_ = name;
    texture_height_ = 0;
  }
  glBindTexture(GL_TEXTURE_2D, texture_);
  if (texture_height_ == height_) return;
  // Nearest sampling: glyph quads sit on whole pixels, so every texel lands
  // on exactly one pixel and the hinted shapes stay sharp.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, kWidth, height_, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
               texels_.data());
  glPopClientAttrib();
  texture_height_ = height_;
}

AtlasGlyph GlyphAtlas::MakeGlyph(char32_t code) {
  FontGlyph g;
  if (!face_->RenderGlyph(code, &g)) return placeholder_;
  AtlasGlyph a;
  a.advance = static_cast<std::int16_t>(g.advance);
  a.dx = static_cast<std::int16_t>(g.left);
  // Turns a height above the baseline into a distance below the line's top: ascender 12 and top 9
  // give 3.
  a.dy = static_cast<std::int16_t>(face_->Ascender() - g.top);
  // A glyph without pixels keeps its advance but takes no atlas room.
  if (g.width <= 0 || g.height <= 0) return a;
  int x = 0, y = 0;
  if (!Place(g.width, g.height, &x, &y)) {
    if (!full_warned_) {
      LogWarning("Text: the glyph atlas is full; further new characters draw as boxes");
      full_warned_ = true;
    }
    return placeholder_;
  }
  // Source rows are g.width bytes apart, atlas rows kWidth. The data pointer is read after Place,
  // because growing may move the buffer.
  for (int row = 0; row < g.height; ++row) {
    std::memcpy(texels_.data() + static_cast<std::size_t>(y + row) * kWidth + x,
                g.pixels + static_cast<std::size_t>(row) * g.width, static_cast<std::size_t>(g.width));
  }
  a.tx = static_cast<std::int16_t>(x);
  a.ty = static_cast<std::int16_t>(y);
  a.w = static_cast<std::int16_t>(g.width);
  a.h = static_cast<std::int16_t>(g.height);
  Upload(x, y, g.width, g.height);
  return a;
}

AtlasGlyph GlyphAtlas::MakePlaceholder() {
  // A hollow box from cap height to the baseline, one advance wide less a
  // pixel each side, with strokes as thick as the font's own (about 1/12 em).
  const int advance = std::max(face_->MaxAdvance(), 4);
  const int ascender = std::max(face_->Ascender(), 5);
  // Advance 8, ascender 12 and pixel height 14 give a 6 x 9 box, stroke 1, dy 3. The lower bounds
  // leave at least a 3 x 4 box.
  const int w = std::max(3, advance - 2);
  const int h = std::max(4, ascender * 3 / 4);
  const int t = std::max(1, face_->PixelHeight() / 12);
  AtlasGlyph a;
  a.advance = static_cast<std::int16_t>(advance);
  a.dx = 1;
  a.dy = static_cast<std::int16_t>(ascender - h);
  a.placeholder = true;
  int x = 0, y = 0;
  if (!Place(w, h, &x, &y)) return a;  // cannot happen in an empty atlas
  for (int row = 0; row < h; ++row) {
    std::uint8_t* line = texels_.data() + static_cast<std::size_t>(y + row) * kWidth + x;
    for (int col = 0; col < w; ++col) {
      const bool edge = row < t || row >= h - t || col < t || col >= w - t;
      line[col] = edge ? 255 : 0;
    }
  }
  a.tx = static_cast<std::int16_t>(x);
  a.ty = static_cast<std::int16_t>(y);
  a.w = static_cast<std::int16_t>(w);
  a.h = static_cast<std::int16_t>(h);
  a.placeholder = true;
  Upload(x, y, w, h);
  return a;
}

}  // namespace kestrel
