// BMP writing: saves 8-bit RGBA pixels as an uncompressed 24-bit BMP file
// (screenshots).
//
// Does: writes width x height pixels, 4 bytes each (red, green, blue, alpha;
// alpha is dropped), rows tightly packed, as a BITMAPINFOHEADER file with
// bottom-up rows padded to 4 bytes. OpenGL returns rows bottom to top; pass
// bottom_up = true for such data and the file comes out upright. Does not:
// read BMP files (the image loaders do).
//
// Ownership: the pixels are only read during the call.
//
// Failure: a non-positive size, a null pixel pointer, an image whose file
// would pass the format's 4 GiB size field, or a file that cannot be written
// throws std::runtime_error naming the file and the reason.
//
// Cost: one pass over the pixels, written a row at a time.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrel {

void SaveBmp(std::string_view path, int width, int height, const std::uint8_t* rgba,
             bool bottom_up = false);

}  // namespace kestrel
