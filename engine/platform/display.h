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
// Failure: OpenDisplay throws std::runtime_error naming the request in words
// and SDL_GetError() (or the GLEW error) when no display can be opened. Buffers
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

// The window OpenDisplay(0, 0, 0, ...) opens: the size of the first program's
// window, small enough for any desktop still in use.
constexpr int kDefaultWindowWidth = 800;
constexpr int kDefaultWindowHeight = 600;

// depth 0 opens a window of width x height; any other depth a full-screen
// display of that colour depth (16, 24 or 32 bits) and refresh rate in hertz
// (rate 0: any). Width and height both 0 ask for the default size: an
// 800 x 600 window, or the desktop's size for a full-screen display. The
// context is current on the calling thread afterwards. Throws
// std::runtime_error saying what was asked ("a 800 x 600 window with back,
// depth and accumulation buffers") and why it failed (SDL's or GLEW's words).
void OpenDisplay(int width, int height, int depth, int rate, int flags);
// Destroys the context and the window. Safe to call with nothing open.
void CloseDisplay();
bool DisplayIsOpen();

// Keeps freed heap for reuse (see the header's notes): called by the first
// OpenDisplay and by the first opening of the sound device, whose loads
// allocate and free blocks of megabytes that would otherwise be faulted in
// afresh each time (a 30 s sound loaded in 50 ms instead of 1 ms here).
void KeepFreedHeap();
int DisplayPixelWidth();
int DisplayPixelHeight();
int DisplayBufferFlags();  // flags as last passed to OpenDisplay
DisplayBufferBits DisplayBuffers();
// The SDL window, for the input layer; null when no display is open.
SDL_Window* DisplayWindow();

// Shows the back buffer and marks the end of a frame on the frame clock
// (DeltaTime, FPS in platform/timer.h). sync non-zero waits for the vertical
// blank. In a headless run (HeadlessRun) Flip also counts the frames: see
// there.
void Flip(int sync);

// Headless runs, for tests and CI jobs that run a program with nobody
// watching. The environment variable KESTREL_EXAMPLE_FRAMES=N (a whole number
// from 1 to kHeadlessMaxFrames) makes the Nth Flip first save the back buffer
// to the file KESTREL_EXAMPLE_SCREENSHOT names (if set; the format by its
// extension, as SaveBackBuffer), and from then on AppTerminate returns 1 at
// every call, so a loop `while (!AppTerminate() ...)` ends cleanly. A program
// that keeps flipping anyway is ended with exit status 0 at Flip number
// N + kHeadlessGraceFlips (about a second at 60 frames a second, time enough
// for a program's own closing frames). Flips are counted whether or not a
// display is open. Any other value of KESTREL_EXAMPLE_FRAMES is refused with
// one error line and the program runs as usual. The variables are read once,
// at the first HeadlessRun or Flip.
constexpr int kHeadlessMaxFrames = 1000000;
constexpr int kHeadlessGraceFlips = 60;
// True when KESTREL_EXAMPLE_FRAMES asks for a headless run: nobody is at the
// keyboard, so a program can play a scripted part of itself.
bool HeadlessRun();
// True once the headless run has reached its last frame (AppTerminate reads it).
bool HeadlessRunOver();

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
// The whole back buffer, upright, as a PNG, JPEG or BMP file chosen by the
// name's extension (.png, .jpg or .jpeg, .bmp; any case). True when written;
// another extension, no open display or a failed write is refused with one
// error line naming the file and the reason, and gives false.
bool SaveBackBuffer(std::string_view path);

}  // namespace kestrel
