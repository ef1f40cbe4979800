// TPixmap: a decoded image in memory, the source of every texture upload.
//
// Does: decodes PNG (libpng), JPEG (libjpeg-turbo), BMP (stb_image; SDL2 for
// the run-length and OS/2 forms; 24-bit uncompressed by the engine itself),
// TGA and the first frame of GIF (stb_image)
// files, recognised by their content rather than their extension (TGA, which
// has no signature, by a header whose every field is valid); reports width,
// height, pitch and pixel format; converts to 32-bit RGBA; makes blank
// pixmaps, sub-rectangle windows, resized copies and colour-masked copies; and
// uploads itself as one level of an OpenGL texture. Does not: write image
// files (png_writer.h does), keep the file open, or touch pixels on the GPU
// after the upload.
//
// Pixel formats: 8-bit channels only. Opaque images decode straight to
// PF_RGBX8888, whose fourth byte always reads 255, so turning them into RGBA
// costs nothing; images with alpha decode to PF_RGBA8888.
//
// What loads:
//   PNG   every colour type and bit depth (grey 1/2/4/8/16, RGB 8/16, palette
//         1/2/4/8, grey-alpha and RGBA 8/16), tRNS transparency, interlaced.
//         16-bit samples become the nearest byte, v * 255 / 65535 rounded
//         (32896 -> 128, 65407 -> 255). Ancillary chunks (text, gamma, colour
//         profiles and the rest) are skipped unread: colours are taken as
//         stored.
//   JPEG  baseline and progressive (up to 100 scans), grey, YCbCr, CMYK and
//         YCCK, any subsampling, restart markers, arithmetic coding.
//   BMP   1/4/8-bit palette, 16-bit (5-5-5, or any masks with BITFIELDS),
//         24-bit, 32-bit (with BITFIELDS masks of up to 8 bits each), RLE8,
//         RLE4, bottom-up and top-down, headers of 12 (OS/2), 40, 56, 108 (V4)
//         and 124 (V5) bytes. Channels narrower than 8 bits are widened by
//         repeating their bits (5-bit 16 -> 132). Alpha comes from an alpha
//         mask (V4/V5 headers); a 32-bit file without masks whose fourth
//         bytes are all 0 is opaque.
//   TGA   uncompressed and run-length; colour-mapped (8-bit indices into a
//         16/24/32-bit map starting at entry 0), true colour 15/16/24/32-bit,
//         grey 8-bit (and 16-bit grey with alpha); every origin. 15/16-bit
//         channels become v * 255 / 31 rounded down; their top bit is not
//         alpha. 32-bit pixels carry alpha.
//   GIF   the first frame, with its transparent colour as alpha 0.
// Refused, each with its reason: BMPs holding JPEG or PNG data, masks wider
// than 8 bits (10-10-10-2) and 2- or 64-bit BMPs; TGA colour maps that do not
// start at entry 0; JPEGs of more than 100 progressive scans; any file whose
// data stops before its last pixel.
//
// Ownership: a pixmap owns its pixels. A window (Window, or ConvertRGBA of an
// RGBX image) shares its parent's pixels and holds a reference to the parent,
// so the pixels live as long as any view of them; writing through a window
// writes the parent. Results are new objects unless stated otherwise.
//
// Failure: LoadPixmap and DecodePixmap throw std::runtime_error naming the file
// and the reason for a missing, empty, truncated, corrupt, oversized or
// unsupported file. The decoders' own error paths are caught here, so a bad
// file never aborts or exits the program. A file whose data stops before its
// last row is refused, never padded: libjpeg's "premature end" warnings are
// errors here. The other operations return null for sizes or rectangles that
// make no sense (documented per call).
//
// Size limits of decoding: the pixel budget (PixelBudget, default 64 Mpixel)
// and a floor on the bytes a file must have for the size its header claims
// (deflate and Huffman coding cannot squeeze pixels below a fixed ratio) are
// both checked from the header, before any pixel memory is taken, so a small
// file cannot make the decoder allocate gigabytes. No PNG chunk may claim
// more bytes than the file has, and a JPEG may hold at most 100 scans (each
// costs a pass over the image however small it is), so a small file is
// refused in milliseconds.
//
// Cost: decoding is the libraries' speed (plus one pass for the BMPs SDL
// reads and for right-to-left TGAs; 24-bit uncompressed BMP, the common
// form, is one pass of the engine's own); Resize and
// MaskColor are one pass over the output; Window and ConvertRGBA of an RGBX
// or RGBA pixmap copy nothing. Upload is one glTexImage2D that reads rows in
// place through GL_UNPACK_ROW_LENGTH.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "../core/object.h"

namespace kestrel {

enum TPixelFormat : int {
  PF_NONE = 0,
  PF_A8 = 1,        // alpha only
  PF_I8 = 2,        // grey level
  PF_RGB888 = 3,    // bytes red, green, blue
  PF_BGR888 = 4,    // bytes blue, green, red
  PF_RGBX8888 = 5,  // bytes red, green, blue, 255: opaque, no alpha channel
  PF_RGBA8888 = 6,  // bytes red, green, blue, alpha
  PF_BGRA8888 = 7,  // bytes blue, green, red, alpha
};

// Bytes per pixel of a format; 0 for PF_NONE or an unknown value.
int PixelFormatBytes(int format);
// True for the formats that carry an alpha channel: A8, RGBA8888, BGRA8888.
bool PixelFormatHasAlpha(int format);

class TPixmap : public TObject {
 public:
  // Largest accepted side and pixel count of a decoded image (a 16384 x 16384
  // texture is already 1 GiB); a header that claims more is treated as corrupt.
  static constexpr int kMaxSide = 32768;
  static constexpr std::int64_t kMaxPixels = std::int64_t{1} << 28;
  // Default for the pixel budget: 64 Mpixel (8192 x 8192, 256 MiB as RGBA).
  static constexpr std::int64_t kDefaultPixelBudget = std::int64_t{1} << 26;

  // Most pixels (width x height) a decoded image may have; a file whose
  // header claims more is refused before its pixels are allocated. Applies to
  // LoadPixmap and DecodePixmap only, not to pixmaps made in memory. Returns
  // the budget in force after the call: a value below 1 is refused with an
  // error line and the budget stays; one above kMaxPixels becomes kMaxPixels,
  // with a warning line.
  static std::int64_t SetPixelBudget(std::int64_t pixels);
  static std::int64_t PixelBudget();

  // Reads and decodes a file. Throws std::runtime_error on any failure.
  static Ref<TPixmap> LoadPixmap(std::string_view path);
  // Decodes bytes already in memory; `name` is used in error messages.
  static Ref<TPixmap> DecodePixmap(std::span<const std::uint8_t> bytes, std::string_view name);
  // A tightly packed pixmap with every byte 0 (transparent black in RGBA).
  // Null when a side is below 1, the size is above the limits or the format is
  // unknown.
  static Ref<TPixmap> CreatePixmap(int width, int height, int format = PF_RGBA8888);

  // CreatePixmap without clearing the pixels, for results whose every byte is
  // about to be written.
  static Ref<TPixmap> Allocate(int width, int height, int format, bool zeroed);

  // Takes a tightly packed, malloc'd block of width x height pixels in
  // `format`, which the pixmap frees. Precondition: the size is within the
  // limits and the block holds every pixel.
  static Ref<TPixmap> Adopt(int width, int height, int format, std::uint8_t* pixels);

  ~TPixmap() override;

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Pitch() const { return pitch_; }  // bytes from one row to the next
  int Format() const { return format_; }
  int BytesPerPixel() const { return PixelFormatBytes(format_); }
  bool HasAlpha() const { return PixelFormatHasAlpha(format_); }
  // True when the pixels belong to another pixmap.
  bool IsWindow() const { return parent_ != nullptr; }

  std::uint8_t* Pixels() { return pixels_; }
  const std::uint8_t* Pixels() const { return pixels_; }
  std::uint8_t* Row(int y) { return pixels_ + static_cast<std::ptrdiff_t>(y) * pitch_; }
  const std::uint8_t* Row(int y) const { return pixels_ + static_cast<std::ptrdiff_t>(y) * pitch_; }

  // The same pixels as 32-bit RGBA. An RGBA pixmap returns itself; an RGBX one
  // returns a view of the same bytes (they already read as opaque RGBA); other
  // formats are copied into a new tightly packed pixmap. A8 becomes white with
  // that alpha, I8 grey with alpha 255.
  Ref<TPixmap> ConvertRGBA();

  // The w x h rectangle at (x, y), sharing this pixmap's pixels and pitch.
  // Null unless the rectangle lies inside the pixmap and w, h are at least 1.
  Ref<TPixmap> Window(int x, int y, int w, int h);

  // A tightly packed copy scaled to w x h, same format. Bilinear with pixel
  // centres aligned, so halving a side averages each pair of pixels exactly
  // (the mipmap case has its own faster loop); reductions beyond half sample
  // rather than average. Null when w or h is below 1 or above the limits.
  Ref<TPixmap> Resize(int w, int h) const;

  // An RGBA copy in which every pixel of exactly the colour (r, g, b) gets
  // alpha 0 and the average colour (truncated) of the pixels around it in its
  // 3 x 3 block that are not of that colour, or black when there are none;
  // every other pixel keeps its colour and gets alpha 255.
  Ref<TPixmap> MaskColor(std::uint8_t r, std::uint8_t g, std::uint8_t b);

  // Uploads this pixmap as `level` of the texture bound to `target` (an
  // OpenGL target such as GL_TEXTURE_2D or a cube face), internal format
  // RGBA8. The pixmap must be RGBA or RGBX (precondition: use ConvertRGBA).
  // Sets GL_UNPACK_ROW_LENGTH from the pitch and GL_UNPACK_ALIGNMENT to 4 for
  // the call and restores both afterwards. Needs a current GL context.
  void Upload(unsigned target, int level) const;

 private:
  TPixmap(int width, int height, int pitch, int format, std::uint8_t* pixels,
          std::uint8_t* owned, Ref<TPixmap> parent);

  int width_ = 0, height_ = 0, pitch_ = 0, format_ = PF_NONE;
  std::uint8_t* pixels_ = nullptr;
  std::uint8_t* owned_ = nullptr;  // malloc'd block this pixmap frees; null for views
  Ref<TPixmap> parent_;            // the pixmap whose pixels a view uses
};

}  // namespace kestrel
