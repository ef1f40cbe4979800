// ReadWindowPixel: what the X server shows in the display window, read with
// XGetImage, so a test can check what Flip put on screen without going
// through OpenGL. Kept apart because the X11 headers define macros (None,
// Bool, DisplayWidth) that clash with GoogleTest and the engine.
#pragma once

#include <string>

namespace kestrel::test {

struct WindowPixel {
  int r = 0, g = 0, b = 0;
};

// (x, y) with y counted from the top, as X does. Returns "" on success, or
// why the pixel could not be read.
std::string ReadWindowPixel(int x, int y, WindowPixel* out);

}  // namespace kestrel::test
