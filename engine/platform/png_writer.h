// PNG writing: saves 8-bit RGBA pixels as a PNG file (screenshots, test
// failure frames).
//
// Does: writes width x height pixels, 4 bytes each (red, green, blue, alpha),
// rows tightly packed, as an 8-bit RGBA PNG. OpenGL returns rows bottom to
// top; pass bottom_up = true for such data and the file comes out upright.
// Does not: read PNG files (the image loaders do), or write other formats.
//
// Ownership: the pixels are only read during the call.
//
// Failure: a non-positive size, a null pixel pointer, or a file that cannot
// be written throws std::runtime_error naming the file and the reason.
//
// Cost: zlib compression of the whole image; meant for occasional use, not
// per frame.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrel {

void SavePng(std::string_view path, int width, int height, const std::uint8_t* rgba,
             bool bottom_up = false);

}  // namespace kestrel
