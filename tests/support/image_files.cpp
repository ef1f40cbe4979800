/*
 * Turns a picture held in memory into PNG, JPEG or BMP bytes. MakeImage and Fill put colours in
 * through Set, and each encoder then reads the finished Image without changing it. PNG and JPEG go
 * through their libraries, while the BMP is assembled field by field with Put16 and Put32. The
 * encoders share no state, so one Image can be passed to them in any order.
 */
#include "support/image_files.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>

namespace kestrel::test {

// Values outside 0 to 255 wrap in the cast, and the coordinates are not checked, so the caller
// keeps them inside the image.
void Image::Set(int x, int y, int r, int g, int b, int a) {
  std::uint8_t* p = At(x, y);
  p[0] = static_cast<std::uint8_t>(r);
  p[1] = static_cast<std::uint8_t>(g);
  p[2] = static_cast<std::uint8_t>(b);
  // In a three-channel image p[3] is the next pixel's red, so the write has to be skipped.
  if (channels == 4) p[3] = static_cast<std::uint8_t>(a);
}

void Image::Fill(int x0, int y0, int w, int h, int r, int g, int b, int a) {
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) Set(x, y, r, g, b, a);
}

Image MakeImage(int w, int h, int channels,
                const std::function<void(int x, int y, std::uint8_t* px)>& f) {
  Image img(w, h, channels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Starts as opaque black, so f may set just the channels it needs; there is room for four
      // bytes even when the image is RGB.
      std::uint8_t px[4] = {0, 0, 0, 255};
      f(x, y, px);
      img.Set(x, y, px[0], px[1], px[2], px[3]);
    }
  return img;
}

std::vector<unsigned char> EncodePng(const Image& image, bool gray) {
  png_image png;
  // libpng expects the struct to be zeroed, apart from the version, before its first use.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  std::vector<std::uint8_t> grey;
  const void* data = image.pixels.data();
  png_int_32 stride = image.width * image.channels;
  if (gray) {
    png.format = PNG_FORMAT_GRAY;
    grey.resize(std::size_t(image.width) * image.height);
    // Red comes first in each pixel, so stepping by the channel count picks it out: bytes 0, 4, 8
    // for RGBA.
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = image.pixels[i * image.channels];
    data = grey.data();
    stride = image.width;
  } else {
    png.format = image.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  }
  // With a null buffer the first call just reports the size needed; the second writes the file and
  // sets size to the bytes used.
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, data, stride, nullptr))
    throw std::runtime_error(std::string("EncodePng: ") + png.message);
  std::vector<unsigned char> out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, data, stride, nullptr))
    throw std::runtime_error(std::string("EncodePng: ") + png.message);
  out.resize(size);
  png_image_free(&png);
  return out;
}

std::vector<unsigned char> EncodeJpeg(const Image& image, int quality) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Given a null buffer, libjpeg allocates the memory itself, which is why it is released with
  // free once the bytes are copied out.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(image.width);
  cinfo.image_height = static_cast<JDIMENSION>(image.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // Has to follow jpeg_set_defaults, which sets the quantization tables itself.
  jpeg_set_quality(&cinfo, quality, TRUE);
  // No chroma subsampling, so flat colour blocks come back close to exact.
  for (int i = 0; i < cinfo.num_components; ++i)
    cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<std::uint8_t> row(std::size_t(image.width) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < image.width; ++x) std::memcpy(&row[std::size_t(x) * 3], image.At(x, y), 3);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<unsigned char> out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

namespace {
void Put16(std::vector<unsigned char>& v, unsigned x) {
  v.push_back(static_cast<unsigned char>(x));
  v.push_back(static_cast<unsigned char>(x >> 8));
}
void Put32(std::vector<unsigned char>& v, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<unsigned char>(x >> (8 * i)));
}
}  // namespace

std::vector<unsigned char> EncodeBmp(const Image& image) {
  const bool alpha = image.channels == 4;
  const int bpp = alpha ? 32 : 24;
  const std::uint32_t header = alpha ? 108 : 40;  // BITMAPV4HEADER or BITMAPINFOHEADER
  // Rounds the row up to a multiple of four bytes: 5 RGB pixels take 15 bytes and are stored as
  // 16.
  const std::uint32_t row = (std::uint32_t(image.width) * (bpp / 8) + 3) & ~3u;
  const std::uint32_t data = row * std::uint32_t(image.height);
  const std::uint32_t offset = 14 + header;
  std::vector<unsigned char> v;
  v.push_back('B');
  v.push_back('M');
  Put32(v, offset + data);
  Put32(v, 0);
  Put32(v, offset);
  Put32(v, header);
  Put32(v, std::uint32_t(image.width));
  Put32(v, std::uint32_t(image.height));  // positive: bottom-up
  Put16(v, 1);
  Put16(v, bpp);
  Put32(v, alpha ? 3 : 0);  // BI_BITFIELDS or BI_RGB
  Put32(v, data);
  Put32(v, 2835);
  Put32(v, 2835);
  Put32(v, 0);
  Put32(v, 0);
  if (alpha) {
    Put32(v, 0x00FF0000);  // red
    Put32(v, 0x0000FF00);  // green
    Put32(v, 0x000000FF);  // blue
    Put32(v, 0xFF000000);  // alpha
    Put32(v, 0x73524742);  // 'sRGB'
    // Twelve words, 48 bytes, complete the header: 40 + 16 for the masks + 4 for the colour space
    // + 48 = 108.
    for (int i = 0; i < 12; ++i) Put32(v, 0);  // endpoints and gamma
  }
  for (int y = image.height - 1; y >= 0; --y) {
    const std::size_t start = v.size();
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.At(x, y);
      v.push_back(p[2]);
      v.push_back(p[1]);
      v.push_back(p[0]);
      if (alpha) v.push_back(p[3]);
    }
    while (v.size() - start < row) v.push_back(0);
  }
  return v;
}

}  // namespace kestrel::test
