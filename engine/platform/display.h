// Display: the one window (or full-screen display) with its OpenGL context.
//
// Does: opens an SDL2 window with an OpenGL compatibility-profile context
// (fixed-function OpenGL 1.x must work), asks for the buffers named by the
// flags, loads the extension entry points (GLEW), flips the back buffer, and
// reads the back buffer back for screenshots. Does not: handle input or
// timing, draw anything, or set any OpenGL state beyond what a new context has.
//
// Ownership: there is at most one display; this module owns the window and the
// context and destroys both in CloseDisplay (or at program exit if the
// application never calls it). OpenGL objects made in the context die with it.
// Opening again while a display is open keeps the context (and so every
// texture and buffer) when the buffer flags and the window/full-screen choice
// are the same, only resizing the window; otherwise the old display is closed
// first.
//
// Failure: OpenDisplay throws std::runtime_error naming the request and
// SDL_GetError() (or the GLEW error) when no display can be opened. Buffers
// the driver cannot give are dropped in steps (accumulation alpha, then
// accumulation to 8 bits, then none; depth 24 to 16) rather than failing; a
// shortfall is reported on the debug-log hook, and DisplayBuffers() tells what
// the context really has. Flip without a display does nothing.
//
// Process-wide effects: SDL's video subsystem is started by the first
// OpenDisplay and left running until the process ends (stopping it would make
// Mesa unload and reload its driver). Before the first context is made,
// "-GL_EXT_framebuffer_sRGB" is added to MESA_EXTENSION_OVERRIDE: Mesa would
// otherwise give the window an sRGB format that its accumulation buffer
// converts through, so anti-aliased frames came out too bright. The engine
// draws with OpenGL 1.x and extensions and never uses sRGB framebuffers;
// drivers other than Mesa ignore the variable. With glibc, the first
// OpenDisplay also keeps up to 256 MiB of freed heap for reuse instead of
// returning it, and takes blocks up to 32 MiB from the heap (mallopt
// M_TRIM_THRESHOLD, M_MMAP_THRESHOLD): a software driver frees and allocates
// its working memory every frame, and fresh pages each time cost more than
// the drawing.
//
// Cost: opening takes tens of milliseconds (hundreds for the first software
// context). Flip is one buffer swap (it waits for the vertical blank when sync
// is on and the driver honours it). ReadBackBuffer is a glReadPixels, which
// stalls until drawing finishes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

struct SDL_Window;

namespace kestrel {

// Buffer flags of OpenDisplay; add them together.
enum : int {
  GRAPHICS_BACKBUFFER = 2,     // double buffering; Flip shows the back buffer
  GRAPHICS_ALPHABUFFER = 4,    // 8 destination alpha bits
  GRAPHICS_DEPTHBUFFER = 8,    // 24 bits (16 if 24 cannot be had)
  GRAPHICS_STENCILBUFFER = 16, // 8 bits
  GRAPHICS_ACCUMBUFFER = 32,   // 16 bits per channel, RGBA, for jittered anti-aliasing
};

// Bits the open context really has, read back from OpenGL after creation.
struct DisplayBufferBits {
  int red = 0, green = 0, blue = 0, alpha = 0;
  int depth = 0, stencil = 0;
  int accum_red = 0, accum_green = 0, accum_blue = 0, accum_alpha = 0;
  bool double_buffer = false;
};

// depth 0 opens a window of width x height; any other depth a full-screen
// display of that colour depth (16, 24 or 32 bits) and refresh rate in hertz
// (rate 0: any). The context is current on the calling thread afterwards.
void OpenDisplay(int width, int height, int depth, int rate, int flags);
// Destroys the context and the window. Safe to call with nothing open.
void CloseDisplay();
bool DisplayIsOpen();
int DisplayPixelWidth();
int DisplayPixelHeight();
int DisplayBufferFlags();  // flags as last passed to OpenDisplay
DisplayBufferBits DisplayBuffers();
// The SDL window, for the input layer; null when no display is open.
SDL_Window* DisplayWindow();

// Shows the back buffer and marks the end of a frame on the frame clock
// (DeltaTime, FPS in platform/timer.h). sync non-zero waits for the vertical
// blank.
void Flip(int sync);

// Sets the window's title, now if a display is open and for every display
// opened later. The first window is titled "Kestrel" until this is called.
void AppTitle(std::string_view title);
// The title the window has or will get.
std::string_view AppTitleText();

// Copies a rectangle of the back buffer (the front buffer if there is no back
// buffer) as 8-bit RGBA into rgba, rows bottom to top as OpenGL numbers them,
// w * h * 4 bytes. The pixel-store and read-buffer state is saved and restored.
// Throws std::runtime_error if no display is open.
void ReadBackBuffer(int x, int y, int w, int h, std::uint8_t* rgba);
// The whole back buffer as a PNG file, upright. Throws on failure.
void SaveBackBuffer(std::string_view path);

}  // namespace kestrel
