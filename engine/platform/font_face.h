// FontFace: one TrueType (or other FreeType-readable) font file opened at one
// pixel size, rasterising single glyphs to 8-bit coverage bitmaps.
//
// Does: opens the file through FreeType, sets the pixel height, reports the
// line metrics, tells whether the font has a glyph for a code point and
// renders that glyph (hinted, anti-aliased) with its placement and advance.
// Does not: cache glyphs, lay out strings, decode UTF-8 or touch OpenGL (the
// text overlay in engine/debug does all of that). FreeType's headers stay in
// font_face.cpp.
//
// Ownership: a FontFace owns its FreeType library and face and frees them in
// Close or its destructor. The bitmap RenderGlyph hands back lives in the
// face's own scratch buffer, valid until the next RenderGlyph or Close.
//
// Failure: Open returns false and fills `error` with the file and the reason
// (missing file, not a font, no scalable outlines at that size, size out of
// range); the face is then closed. FreeType reports bad font data as error
// codes, so a broken file never aborts the process. RenderGlyph returns false
// for a code point the font lacks or a glyph FreeType cannot render.
//
// Cost: Open reads the font's tables (a millisecond or two for DejaVu).
// RenderGlyph hints and rasterises one outline, a few microseconds; the
// scratch buffer grows to the largest glyph once and is then reused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// One rendered glyph. `pixels` holds height rows of width coverage bytes
// (0 empty, 255 fully covered), top row first, `width` bytes apart.
struct FontGlyph {
  int width = 0, height = 0;
  int left = 0;     // pen position to the bitmap's left edge, pixels
  int top = 0;      // baseline to the bitmap's top row, pixels, up is positive
  int advance = 0;  // pen movement to the next glyph, whole pixels
  const std::uint8_t* pixels = nullptr;
};

class FontFace {
 public:
  // Pixel heights Open accepts.
  static constexpr int kMinPixelHeight = 4;
  static constexpr int kMaxPixelHeight = 256;

  FontFace() = default;
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  // Opens `path` with glyphs `pixel_height` pixels tall (the em square).
  // Closes what was open first.
  bool Open(std::string_view path, int pixel_height, std::string* error);
  void Close();
  bool IsOpen() const { return face_ != nullptr; }

  int PixelHeight() const { return pixel_height_; }
  // Baseline below the top of a line, and the distance between baselines.
  int Ascender() const { return ascender_; }
  int LineHeight() const { return line_height_; }
  // Advance of the widest glyph (every glyph's, in a monospaced font).
  int MaxAdvance() const { return max_advance_; }

  bool HasGlyph(char32_t code) const;
  // Renders the glyph of `code` into `out`; false when the font has none.
  bool RenderGlyph(char32_t code, FontGlyph* out);

 private:
  void* library_ = nullptr;  // FT_Library
  void* face_ = nullptr;     // FT_Face
  int pixel_height_ = 0;
  int ascender_ = 0, line_height_ = 0, max_advance_ = 0;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace kestrel
