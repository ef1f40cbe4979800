#include "font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>

namespace kestrel {

namespace {

FT_Library Library(void* p) { return static_cast<FT_Library>(p); }
FT_Face Face(void* p) { return static_cast<FT_Face>(p); }

// 26.6 fixed point to whole pixels, rounded up for ascent and spacing so
// lines never overlap.
int CeilPixels(FT_Pos v) { return static_cast<int>((v + 63) >> 6); }
int RoundPixels(FT_Pos v) { return static_cast<int>((v + 32) >> 6); }

// A glyph bitmap larger than this is refused: no sane glyph at 256 pixels
// comes near it, and a corrupt font must not make us allocate without bound.
constexpr int kMaxGlyphSide = 4 * FontFace::kMaxPixelHeight;

std::string Reason(FT_Error err) {
  switch (err) {
    case FT_Err_Cannot_Open_Resource: return "cannot be opened";
    case FT_Err_Unknown_File_Format: return "is not a font file FreeType can read";
    case FT_Err_Invalid_File_Format: return "is not a valid font file";
    case FT_Err_Invalid_Pixel_Size: return "has no glyphs of that pixel size";
    case FT_Err_Out_Of_Memory: return "needs more memory than is free";
    default: return "could not be read (FreeType error " + std::to_string(err) + ")";
  }
}

}  // namespace

FontFace::~FontFace() { Close(); }

void FontFace::Close() {
  if (face_) FT_Done_Face(Face(face_));
  if (library_) FT_Done_FreeType(Library(library_));
  face_ = nullptr;
  library_ = nullptr;
  pixel_height_ = ascender_ = line_height_ = max_advance_ = 0;
}

bool FontFace::Open(std::string_view path, int pixel_height, std::string* error) {
  Close();
  const std::string file(path);
  auto fail = [&](const std::string& why) {
    Close();
    if (error) *error = "font file \"" + file + "\" " + why;
    return false;
  };
  if (pixel_height < kMinPixelHeight || pixel_height > kMaxPixelHeight) {
    return fail("asked for at size " + std::to_string(pixel_height) + ", outside " +
                std::to_string(kMinPixelHeight) + ".." + std::to_string(kMaxPixelHeight));
  }
  // FreeType would open a directory and fail later with a vaguer code.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return fail("not found");

  FT_Library lib = nullptr;
  if (FT_Error err = FT_Init_FreeType(&lib)) return fail(Reason(err));
  library_ = lib;
  FT_Face face = nullptr;
  if (FT_Error err = FT_New_Face(lib, file.c_str(), 0, &face)) return fail(Reason(err));
  face_ = face;
  if (FT_Error err = FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_height))) {
    return fail(Reason(err));
  }
  // Fonts without a Unicode map would turn every code point into glyph 0.
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return fail("has no Unicode character map");

  pixel_height_ = pixel_height;
  const FT_Size_Metrics& m = face->size->metrics;
  ascender_ = CeilPixels(m.ascender);
  line_height_ = CeilPixels(m.height);
  if (line_height_ < ascender_ + 1) line_height_ = ascender_ + 1;
  max_advance_ = RoundPixels(m.max_advance);
  if (max_advance_ <= 0) max_advance_ = (pixel_height + 1) / 2;
  return true;
}

bool FontFace::HasGlyph(char32_t code) const {
  return face_ && FT_Get_Char_Index(Face(face_), static_cast<FT_ULong>(code)) != 0;
}

bool FontFace::RenderGlyph(char32_t code, FontGlyph* out) {
  if (!face_) return false;
  FT_Face face = Face(face_);
  const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
  if (index == 0) return false;
  if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) return false;
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  const int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
  if (w > kMaxGlyphSide || h > kMaxGlyphSide) return false;
  if (w > 0 && h > 0 && bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.pixel_mode != FT_PIXEL_MODE_MONO) {
    return false;  // colour or sub-pixel bitmaps: not something a coverage atlas can hold
  }

  const std::size_t size = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  if (scratch_.size() < size) scratch_.resize(size);
  // Rows may run bottom-up (negative pitch); copy them top row first.
  for (int row = 0; row < h; ++row) {
    const unsigned char* src = bm.pitch >= 0 ? bm.buffer + static_cast<std::ptrdiff_t>(row) * bm.pitch
                                             : bm.buffer + static_cast<std::ptrdiff_t>(h - 1 - row) * -bm.pitch;
    std::uint8_t* dst = scratch_.data() + static_cast<std::size_t>(row) * w;
    if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
      const int grays = bm.num_grays > 1 ? bm.num_grays - 1 : 255;
      for (int x = 0; x < w; ++x) dst[x] = static_cast<std::uint8_t>(src[x] * 255 / grays);
    } else {
      for (int x = 0; x < w; ++x) dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    }
  }
  out->width = w;
  out->height = h;
  out->left = slot->bitmap_left;
  out->top = slot->bitmap_top;
  out->advance = RoundPixels(slot->advance.x);
  out->pixels = size > 0 ? scratch_.data() : nullptr;
  return true;
}

}  // namespace kestrel
