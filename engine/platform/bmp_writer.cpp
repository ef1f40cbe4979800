#include "bmp_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrel {

namespace {

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v & 0xffff);
  Put16(p + 2, v >> 16);
}

}  // namespace

void SaveBmp(std::string_view path, int width, int height, const std::uint8_t* rgba, bool bottom_up) {
  const std::string file(path);
  if (width <= 0 || height <= 0 || !rgba) {
    throw std::runtime_error("Cannot write BMP '" + file + "': invalid image " + std::to_string(width) +
                             " x " + std::to_string(height) + (rgba ? "" : " without pixels"));
  }
  // 14-byte file header + 40-byte info header; rows of 3 bytes a pixel,
  // each padded to a multiple of 4.
  constexpr std::uint64_t kHeaders = 14 + 40;
  const std::uint64_t row_bytes = (static_cast<std::uint64_t>(width) * 3 + 3) & ~std::uint64_t{3};
  const std::uint64_t image_bytes = row_bytes * static_cast<std::uint64_t>(height);
  if (kHeaders + image_bytes > 0xffffffffu) {
    throw std::runtime_error("Cannot write BMP '" + file + "': " + std::to_string(width) + " x " +
                             std::to_string(height) + " is over the format's 4 GiB file size");
  }
  std::uint8_t header[kHeaders] = {};
  header[0] = 'B';
  header[1] = 'M';
  Put32(header + 2, static_cast<std::uint32_t>(kHeaders + image_bytes));
  Put32(header + 10, static_cast<std::uint32_t>(kHeaders));  // pixel data offset
  Put32(header + 14, 40);                                   // info header size
  Put32(header + 18, static_cast<std::uint32_t>(width));
  Put32(header + 22, static_cast<std::uint32_t>(height));  // positive: rows stored bottom up
  Put16(header + 26, 1);                                    // planes
  Put16(header + 28, 24);                                   // bits per pixel
  Put32(header + 34, static_cast<std::uint32_t>(image_bytes));
  Put32(header + 38, 2835);  // 72 dpi in pixels per metre, as most writers put it
  Put32(header + 42, 2835);

  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) throw std::runtime_error("Cannot write BMP '" + file + "': " + std::strerror(errno));
  bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(row_bytes), 0);
  // The file's first row is the image's bottom one.
  for (int y = 0; ok && y < height; ++y) {
    const std::size_t src_row = bottom_up ? static_cast<std::size_t>(y) : static_cast<std::size_t>(height - 1 - y);
    const std::uint8_t* src = rgba + src_row * static_cast<std::size_t>(width) * 4;
    std::uint8_t* dst = row.data();
    for (int x = 0; x < width; ++x, src += 4, dst += 3) {
      dst[0] = src[2];  // BMP stores blue, green, red
      dst[1] = src[1];
      dst[2] = src[0];
    }
    ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  const bool closed = std::fclose(f) == 0;
  if (!ok || !closed) throw std::runtime_error("Cannot write BMP '" + file + "': write failed");
}

}  // namespace kestrel
