// GlyphAtlas: the glyphs of one font, rasterised once and packed into one
// alpha texture, so a whole line of text is one textured draw.
//
// Does: on the first request for a code point, renders it through the
// FontFace, packs it on a shelf of the atlas (one texel of gap around each
// glyph, so nearest sampling never bleeds a neighbour in) and uploads just
// that rectangle; later requests are a table read (code points below 256) or
// one hash lookup. A code point the font has no glyph for gets the atlas's
// placeholder: a hollow box one advance wide, so missing characters show
// instead of vanishing. The atlas starts 512 x 256 and doubles its height
// when a shelf no longer fits, up to the driver's texture size limit (at
// most 4096); past that, new glyphs draw as the placeholder and a warning is
// logged once. Does not: draw (TVanta2D does) or decode text.
//
// Ownership: the atlas keeps a CPU copy of its texels, so the texture can be
// re-made at any size without rendering glyphs again. It owns its OpenGL
// texture name; the name is deleted by Reset (a new font) but not at program
// exit, where the display's context may already be gone (texture names die
// with their context).
//
// Cost: a cached glyph costs one lookup and allocates nothing. A new glyph
// costs a FreeType render, a copy into the CPU image and one
// glTexSubImage2D; growing re-uploads the whole image once.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kestrel {

class FontFace;

struct AtlasGlyph {
  // Texel rectangle in the atlas (empty for glyphs with no pixels, like space).
  std::int16_t tx = 0, ty = 0, w = 0, h = 0;
  // Bitmap's top-left relative to the pen at the top of the line, pixels.
  std::int16_t dx = 0, dy = 0;
  std::int16_t advance = 0;
  bool placeholder = false;
};

class GlyphAtlas {
 public:
  static constexpr int kWidth = 512;
  static constexpr int kStartHeight = 256;
  static constexpr int kMaxHeight = 4096;

  GlyphAtlas() = default;
  GlyphAtlas(const GlyphAtlas&) = delete;
  GlyphAtlas& operator=(const GlyphAtlas&) = delete;

  // Forgets every glyph and starts over for `face` (null: no font). Deletes
  // the texture if a display is open. The face must outlive its use here.
  void Reset(FontFace* face);
  FontFace* Face() const { return face_; }

  // The glyph for `code`, rendered and packed on first use. Needs a font.
  const AtlasGlyph& Get(char32_t code);

  // Binds the atlas texture to the active unit's GL_TEXTURE_2D, creating and
  // uploading it first if needed. Needs a current context.
  void Bind();
  int Height() const { return height_; }
  int CachedGlyphs() const { return static_cast<int>(others_.size()) + low_count_; }

 private:
  bool Place(int w, int h, int* x, int* y);
  bool Grow();
  void Upload(int x, int y, int w, int h);
  AtlasGlyph MakeGlyph(char32_t code);
  AtlasGlyph MakePlaceholder();

  FontFace* face_ = nullptr;
  std::vector<std::uint8_t> texels_;  // kWidth x height_ coverage, top row first
  int height_ = 0;
  int max_height_ = kMaxHeight;
  int shelf_x_ = 0, shelf_y_ = 0, shelf_h_ = 0;
  unsigned texture_ = 0;
  int texture_height_ = 0;  // height of the uploaded texture; 0: none
  bool full_warned_ = false;

  AtlasGlyph placeholder_;
  AtlasGlyph low_[256];
  bool low_known_[256] = {};
  int low_count_ = 0;
  std::unordered_map<char32_t, AtlasGlyph> others_;
};

}  // namespace kestrel
