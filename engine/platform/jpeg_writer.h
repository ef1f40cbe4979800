// JPEG writing: saves 8-bit RGBA pixels as a baseline JPEG file (screenshots).
//
// Does: writes width x height pixels, 4 bytes each (red, green, blue, alpha;
// alpha is dropped, JPEG has none), rows tightly packed, as a YCbCr JPEG of
// the given quality (1..100). OpenGL returns rows bottom to top; pass
// bottom_up = true for such data and the file comes out upright. Does not:
// read JPEG files (the image loaders do).
//
// Ownership: the pixels are only read during the call.
//
// Failure: a non-positive size, a null pixel pointer, an encoder error or a
// file that cannot be written throws std::runtime_error naming the file and
// the reason. Nothing is left half-written under the name when encoding fails:
// the whole file is encoded in memory first.
//
// Cost: one encode of the whole image plus a copy of one row at a time;
// meant for occasional use, not per frame.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrel {

void SaveJpeg(std::string_view path, int width, int height, const std::uint8_t* rgba,
              bool bottom_up = false, int quality = 92);

}  // namespace kestrel
