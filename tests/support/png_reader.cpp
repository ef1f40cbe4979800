/*
 * Decodes with libpng's simplified API in two steps: the first call reads the header, the second
 * converts the pixels into a buffer sized in between.
 */
#include "support/png_reader.h"

#include <png.h>

#include <cstring>
#include <stdexcept>

namespace kestrel::test {

PngImage ReadPngRgba(const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    throw std::runtime_error("Cannot read PNG " + path + ": " + image.message);
  }
  // Set before PNG_IMAGE_SIZE, which depends on it: 2 x 3 pixels need 24 bytes.
  image.format = PNG_FORMAT_RGBA;
  PngImage out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    const std::string reason = image.message;
    png_image_free(&image);
    throw std::runtime_error("Cannot decode PNG " + path + ": " + reason);
  }
  return out;
}

}  // namespace kestrel::test
