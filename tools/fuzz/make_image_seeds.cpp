// Writes the seed corpus of the image fuzz target: small PNG, JPEG, BMP, TGA
// and GIF files of the kinds the decoders branch on (colour types, bit
// depths, palettes, progressive and restart-marked JPEG, grey and subsampled
// JPEG, every BMP and TGA form the engine reads, a GIF with transparency),
// encoded here by libpng, libjpeg or by hand (the form writers of the tests).
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "support/image_files.h"
#include "support/image_forms.h"

using namespace kestrel;

namespace {

using Bytes = std::vector<unsigned char>;

bool Save(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

test::Image Pattern(int w, int h, int channels) {
  return test::MakeImage(w, h, channels, [](int x, int y, std::uint8_t* p) {
    p[0] = static_cast<std::uint8_t>(x * 37 + y * 3);
    p[1] = static_cast<std::uint8_t>(y * 53);
    p[2] = static_cast<std::uint8_t>((x ^ y) * 16);
    p[3] = static_cast<std::uint8_t>(255 - x * 9);
  });
}

// A PNG through libpng's simplified writer in any of its formats (grey,
// grey-alpha, colour-mapped, 16-bit linear among them).
Bytes Png(int w, int h, png_uint_32 format) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(w);
  png.height = static_cast<png_uint_32>(h);
  png.format = format;
  if (format & PNG_FORMAT_FLAG_COLORMAP) png.colormap_entries = 16;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(png));
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 29 + i / 7);
  std::vector<std::uint8_t> colormap(PNG_IMAGE_COLORMAP_SIZE(png));
  for (std::size_t i = 0; i < colormap.size(); ++i) colormap[i] = static_cast<std::uint8_t>(i * 5);
  if (format & PNG_FORMAT_FLAG_COLORMAP)
    for (std::uint8_t& p : pixels) p &= 15;
  png_alloc_size_t size = 0;
  const void* map = colormap.empty() ? nullptr : colormap.data();
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, map)) return {};
  Bytes out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, pixels.data(), 0, map)) return {};
  out.resize(size);
  png_image_free(&png);
  return out;
}

// A JPEG through libjpeg with the options the decoder treats differently.
Bytes Jpeg(int w, int h, J_COLOR_SPACE space, bool progressive, int restart_rows, bool subsampled) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = space == JCS_GRAYSCALE ? 1 : space == JCS_CMYK ? 4 : 3;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 75, TRUE);
  if (!subsampled)
    for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  if (progressive) jpeg_simple_progression(&c);
  c.restart_in_rows = restart_rows;
  jpeg_start_compress(&c, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * c.input_components);
  while (c.next_scanline < c.image_height) {
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 11 + c.next_scanline * 7);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  std::free(buffer);
  return out;
}

void Put32(Bytes& v, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<unsigned char>(x >> (8 * i)));
}

// An 8-bit run-length BMP with a four-colour palette: runs, an absolute
// stretch, a delta jump, ends of lines and the end of the bitmap.
Bytes Rle8Bmp() {
  const Bytes data = {3, 1, 0, 3, 2, 3, 0, 0,   // a run of 3, then 3 pixels as they are (padded)
                      0, 2, 1, 1,               // delta: one right, one down
                      5, 2, 0, 0,               // a run of 5, end of line
                      6, 3, 0, 1};              // a run of 6, end of bitmap
  const std::uint32_t offset = 14 + 40 + 4 * 4;
  Bytes v = {'B', 'M'};
  Put32(v, offset + static_cast<std::uint32_t>(data.size()));
  Put32(v, 0);
  Put32(v, offset);
  Put32(v, 40);
  Put32(v, 6);
  Put32(v, 4);
  v.insert(v.end(), {1, 0, 8, 0});
  Put32(v, 1);  // BI_RLE8
  Put32(v, static_cast<std::uint32_t>(data.size()));
  Put32(v, 2835);
  Put32(v, 2835);
  Put32(v, 4);
  Put32(v, 0);
  for (std::uint32_t c : {0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0x00808080u}) Put32(v, c);
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = std::string(argv[1]) + "/";
  const struct {
    const char* name;
    Bytes bytes;
  } seeds[] = {
      {"rgb.png", test::EncodePng(Pattern(7, 5, 3))},
      {"rgba.png", test::EncodePng(Pattern(9, 4, 4))},
      {"grey.png", Png(5, 6, PNG_FORMAT_GRAY)},
      {"grey_alpha.png", Png(4, 4, PNG_FORMAT_GA)},
      {"palette.png", Png(8, 3, PNG_FORMAT_RGB_COLORMAP)},
      {"palette_alpha.png", Png(3, 8, PNG_FORMAT_RGBA_COLORMAP)},
      {"linear16.png", Png(4, 5, PNG_FORMAT_LINEAR_RGB_ALPHA)},
      {"baseline.jpg", test::EncodeJpeg(Pattern(16, 16, 3), 90)},
      {"subsampled.jpg", Jpeg(24, 17, JCS_RGB, false, 0, true)},
      {"grey.jpg", Jpeg(13, 9, JCS_GRAYSCALE, false, 0, false)},
      {"progressive.jpg", Jpeg(20, 20, JCS_RGB, true, 0, true)},
      {"restarts.jpg", Jpeg(16, 40, JCS_RGB, false, 1, false)},
      {"cmyk.jpg", Jpeg(8, 8, JCS_CMYK, false, 0, false)},
      {"rgb24.bmp", test::EncodeBmp(Pattern(5, 3, 3))},
      {"rgba32.bmp", test::EncodeBmp(Pattern(3, 5, 4))},
      {"rle8.bmp", Rle8Bmp()},
  };
  for (const auto& s : seeds) {
    if (s.bytes.empty() || !Save(dir + s.name, s.bytes)) {
      std::fprintf(stderr, "make_image_seeds: cannot write %s\n", s.name);
      return 1;
    }
  }
  std::vector<std::pair<std::string, Bytes>> forms;
  test::FormPixels pixels;
  for (const test::PngForm& f : test::PngForms())
    forms.emplace_back("form_" + std::to_string(f.type) + "_" + std::to_string(f.depth) + (f.trns ? "_trns" : "") +
                           (f.interlace ? "_interlaced" : "") + ".png",
                       test::WritePngForm(f, pixels));
  for (const test::BmpForm& f : test::BmpForms())
    forms.emplace_back(std::string("form_") + f.name + ".bmp", test::WriteBmpForm(f, pixels));
  for (const test::TgaForm& f : test::TgaForms())
    forms.emplace_back(std::string("form_") + f.name + ".tga", test::WriteTgaForm(f, pixels));
  forms.emplace_back("form_palette.gif", test::WriteGifForm(pixels));
  for (const auto& [name, bytes] : forms) {
    if (bytes.empty() || !Save(dir + name, bytes)) {
      std::fprintf(stderr, "make_image_seeds: cannot write %s\n", name.c_str());
      return 1;
    }
  }
  return 0;
}
