#include "png_writer.h"

#include <png.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace kestrel {

void SavePng(std::string_view path, int width, int height, const std::uint8_t* rgba,
             bool bottom_up) {
  const std::string file(path);
  if (width <= 0 || height <= 0 || !rgba) {
    throw std::runtime_error("Cannot write PNG '" + file + "': invalid image " +
                             std::to_string(width) + " x " + std::to_string(height) +
                             (rgba ? "" : " without pixels"));
  }
  // libpng's simplified API reports errors through the image record rather
  // than longjmp, so no C++ object is skipped over on failure.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  // A negative stride makes libpng walk the rows from the last one up.
  const png_int_32 stride = static_cast<png_int_32>(width) * 4;
  const int ok = png_image_write_to_file(&image, file.c_str(), 0, rgba,
                                         bottom_up ? -stride : stride, nullptr);
  const std::string reason = image.message;
  png_image_free(&image);
  if (!ok) throw std::runtime_error("Cannot write PNG '" + file + "': " + reason);
}

}  // namespace kestrel
