#include "display.h"

#include "gl.h"
#include <SDL2/SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <stdexcept>
#include <string>
#include <utility>

#include "../core/debug_log.h"
#include "bmp_writer.h"
#include "jpeg_writer.h"
#include "png_writer.h"
#include "timer.h"

namespace kestrel {

namespace {

struct DisplayState {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  int width = 0, height = 0, depth = 0, rate = 0, flags = 0;
  int swap_interval = -1;  // unknown until the first Flip
  DisplayBufferBits bits;
  std::string title = "Kestrel";
};

DisplayState g_display;

// Buffer sizes of one attempt at creating the context.
struct BufferRequest {
  int depth_bits;
  int accum_bits;
  int accum_alpha_bits;
};

// "a 800 x 600 window with back, depth and accumulation buffers", or "a
// 640 x 480 full-screen display at 16 bits and 60 Hz with ...": what was
// asked, in words a user can check against the call.
std::string RequestText(int width, int height, int depth, int rate, int flags) {
  std::string text = "a " + std::to_string(width) + " x " + std::to_string(height);
  if (depth == 0) {
    text += " window";
  } else {
    text += " full-screen display at " + std::to_string(depth) + " bits";
    text += rate > 0 ? " and " + std::to_string(rate) + " Hz" : std::string(" and any rate");
  }
  static constexpr struct {
    int bit;
    const char* name;
  } kBuffers[] = {{GRAPHICS_BACKBUFFER, "back"},       {GRAPHICS_ALPHABUFFER, "alpha"},
                  {GRAPHICS_DEPTHBUFFER, "depth"},     {GRAPHICS_STENCILBUFFER, "stencil"},
                  {GRAPHICS_ACCUMBUFFER, "accumulation"}};
  std::string names;
  int count = 0, listed = 0;
  for (const auto& b : kBuffers) count += (flags & b.bit) != 0;
  for (const auto& b : kBuffers) {
    if (!(flags & b.bit)) continue;
    if (listed > 0) names += listed + 1 == count ? " and " : ", ";
    names += b.name;
    ++listed;
  }
  text += count == 0 ? " with a single buffer" : " with " + names + (count == 1 ? " buffer" : " buffers");
  const int unknown = flags & ~(GRAPHICS_BACKBUFFER | GRAPHICS_ALPHABUFFER | GRAPHICS_DEPTHBUFFER |
                                GRAPHICS_STENCILBUFFER | GRAPHICS_ACCUMBUFFER);
  if (unknown != 0) text += " (unknown flag bits " + std::to_string(unknown) + " ignored)";
  return text;
}

// Starts SDL's video subsystem once (see g_video_started below). Throws with
// SDL's reason.
void StartVideo(const std::string& request);

void SetAttributes(int depth, int flags, const BufferRequest& req) {
  SDL_GL_ResetAttributes();
  // The engine draws with fixed-function OpenGL 1.x, so a core profile is no use.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  const bool rgb565 = depth == 16;
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, rgb565 ? 5 : 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, rgb565 ? 6 : 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, rgb565 ? 5 : 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, (flags & GRAPHICS_ALPHABUFFER) ? 8 : 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, (flags & GRAPHICS_BACKBUFFER) ? 1 : 0);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, (flags & GRAPHICS_DEPTHBUFFER) ? req.depth_bits : 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, (flags & GRAPHICS_STENCILBUFFER) ? 8 : 0);
  const bool accum = (flags & GRAPHICS_ACCUMBUFFER) != 0;
  SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, accum ? req.accum_bits : 0);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, accum ? req.accum_bits : 0);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, accum ? req.accum_bits : 0);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, accum ? req.accum_alpha_bits : 0);
}

DisplayBufferBits QueryBits() {
  DisplayBufferBits b;
  auto get = [](GLenum name) {
    GLint v = 0;
    glGetIntegerv(name, &v);
    return static_cast<int>(v);
  };
  b.red = get(GL_RED_BITS);
  b.green = get(GL_GREEN_BITS);
  b.blue = get(GL_BLUE_BITS);
  b.alpha = get(GL_ALPHA_BITS);
  b.depth = get(GL_DEPTH_BITS);
  b.stencil = get(GL_STENCIL_BITS);
  b.accum_red = get(GL_ACCUM_RED_BITS);
  b.accum_green = get(GL_ACCUM_GREEN_BITS);
  b.accum_blue = get(GL_ACCUM_BLUE_BITS);
  b.accum_alpha = get(GL_ACCUM_ALPHA_BITS);
  GLboolean db = GL_FALSE;
  glGetBooleanv(GL_DOUBLEBUFFER, &db);
  b.double_buffer = db == GL_TRUE;
  return b;
}

// SDL's video subsystem, once started, stays up until the process ends:
// shutting it down closes the X connection, which makes Mesa unload its
// driver, and allocations the driver never freed then show up as leaks from an
// unknown module that no suppression can name.
bool g_video_started = false;

void DestroyDisplay() {
  if (g_display.context) SDL_GL_DeleteContext(g_display.context);
  if (g_display.window) SDL_DestroyWindow(g_display.window);
  // The title outlives the window: it was set for every display to come.
  std::string title = std::move(g_display.title);
  g_display = DisplayState{};
  g_display.title = std::move(title);
}


// Mesa gives window framebuffers an sRGB format whenever the driver offers
// GL_EXT_framebuffer_sRGB, and its accumulation buffer then converts through
// sRGB even though GL_FRAMEBUFFER_SRGB is off: two passes of red weighted 0.5
// and 0 come back as 188 instead of 128, which ruins jittered anti-aliasing.
// Hiding the extension (the engine never uses it) keeps the framebuffer linear.
// Mesa reads the variable once, at the first context creation; other drivers
// ignore it. A setting the user made is kept and extended.
void KeepMesaFramebufferLinear() {
  static constexpr const char* kName = "MESA_EXTENSION_OVERRIDE";
  static constexpr const char* kHide = "-GL_EXT_framebuffer_sRGB";
  const char* old = std::getenv(kName);
  std::string value = old ? old : "";
  if (value.find("GL_EXT_framebuffer_sRGB") != std::string::npos) return;
  if (!value.empty()) value += ' ';
  value += kHide;
  setenv(kName, value.c_str(), 1);
}

// Closes the display if the application did not, so the window and context
// are gone before the C runtime tears down the libraries they live in.
struct CloseAtExit {
  ~CloseAtExit() { DestroyDisplay(); }
} g_close_at_exit;

void SetFullScreenMode(SDL_Window* window, int width, int height, int depth, int rate) {
  SDL_DisplayMode want{};
  want.format = depth == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
  want.w = width;
  want.h = height;
  want.refresh_rate = rate;
  SDL_DisplayMode got{};
  const int index = SDL_GetWindowDisplayIndex(window);
  if (!SDL_GetClosestDisplayMode(index < 0 ? 0 : index, &want, &got) ||
      SDL_SetWindowDisplayMode(window, &got) != 0) {
    throw std::runtime_error(std::string("no full-screen mode: ") + SDL_GetError());
  }
}

void StartVideo(const std::string& request) {
  if (g_video_started) return;
  KeepMesaFramebufferLinear();
  KeepFreedHeap();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    throw std::runtime_error("Cannot open " + request + ": " + SDL_GetError());
  }
  g_video_started = true;
}

// The run a test or a CI job asks for through the environment (see
// HeadlessRun in display.h). Read once, at the first question or Flip.
struct HeadlessState {
  bool read = false;
  int frames = 0;          // 0: not a headless run
  std::string screenshot;  // empty: no picture wanted
  int flips = 0;           // counted from the first Flip, saturating
};

HeadlessState g_headless;

HeadlessState& Headless() {
  HeadlessState& h = g_headless;
  if (h.read) return h;
  h.read = true;
  if (const char* text = std::getenv("KESTREL_EXAMPLE_FRAMES")) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && errno == 0 && n > 0 && n <= kHeadlessMaxFrames) {
      h.frames = static_cast<int>(n);
    } else {
      LogError("KESTREL_EXAMPLE_FRAMES: \"", std::string(text) + "\" is not a frame count from 1 to " +
                                                 std::to_string(kHeadlessMaxFrames) + "; the program runs as usual");
    }
  }
  if (const char* shot = std::getenv("KESTREL_EXAMPLE_SCREENSHOT")) h.screenshot = shot;
  return h;
}

// What the file name's extension asks SaveBackBuffer for.
enum class ImageFormat { kNone, kPng, kJpeg, kBmp };

ImageFormat FormatOfName(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return ImageFormat::kNone;
  std::string ext(path.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (ext == "png") return ImageFormat::kPng;
  if (ext == "jpg" || ext == "jpeg") return ImageFormat::kJpeg;
  if (ext == "bmp") return ImageFormat::kBmp;
  return ImageFormat::kNone;
}

}  // namespace

// A software GL driver allocates its per-frame working memory (binned
// triangles, vertex data) on the C heap and frees it every frame. With
// glibc's defaults the freed top of the heap goes back to the system, and the
// next frame's allocations fault in fresh zeroed pages again: on Mesa's
// software rasteriser that churn took most of a frame of ten thousand small
// meshes (44 ms against 7 ms with the memory kept). So up to 256 MiB of freed
// heap is kept for reuse; it costs nothing resident that a frame has not
// already used. Fixing the trim threshold ends glibc's sliding mmap
// threshold, which would leave every block of 128 KiB and more to be mapped
// and faulted in afresh (texture loads took ten times as long); the mmap
// threshold is set to where the sliding one stops, 32 MiB, so such blocks
// come from the heap and are reused too. Other C libraries are left alone.
void KeepFreedHeap() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

void OpenDisplay(int width, int height, int depth, int rate, int flags) {
  if (width == 0 && height == 0) {
    if (depth == 0) {
      width = kDefaultWindowWidth;
      height = kDefaultWindowHeight;
    } else {
      StartVideo("a full-screen display at the desktop's size");
      SDL_DisplayMode desktop{};
      if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) {
        throw std::runtime_error(std::string("Cannot open a full-screen display at the desktop's size: "
                                             "the desktop's size is unknown: ") + SDL_GetError());
      }
      width = desktop.w;
      height = desktop.h;
    }
  }
  const std::string request = RequestText(width, height, depth, rate, flags);
  if (width <= 0 || height <= 0) {
    throw std::runtime_error("Cannot open " + request +
                             ": width and height must both be positive, or both 0 for the default size");
  }

  // Same buffers and same window/full-screen choice: keep the context, so
  // textures and buffers made so far stay valid; only the size changes.
  if (g_display.window && g_display.flags == flags && (g_display.depth == 0) == (depth == 0)) {
    if (depth == 0) {
      if (width != g_display.width || height != g_display.height) {
        SDL_SetWindowSize(g_display.window, width, height);
        // Software Mesa picks up a new window size only at a buffer swap.
        SDL_GL_MakeCurrent(g_display.window, g_display.context);
        SDL_GL_SwapWindow(g_display.window);
      }
    } else if (width != g_display.width || height != g_display.height ||
               depth != g_display.depth || rate != g_display.rate) {
      try {
        SetFullScreenMode(g_display.window, width, height, depth, rate);
      } catch (const std::runtime_error& e) {
        throw std::runtime_error("Cannot open " + request + ": " + e.what());
      }
    }
    g_display.width = width;
    g_display.height = height;
    g_display.depth = depth;
    g_display.rate = rate;
    SDL_GL_MakeCurrent(g_display.window, g_display.context);
    return;
  }
  CloseDisplay();

  StartVideo(request);
  // Every attempt asks for less than the one before; software drivers and old
  // cards often lack 16-bit accumulation alpha or a 24-bit depth buffer.
  static constexpr BufferRequest kAttempts[] = {
      {24, 16, 16}, {24, 16, 0}, {24, 8, 8}, {16, 8, 8}, {24, 0, 0}, {16, 0, 0},
  };
  Uint32 window_flags = SDL_WINDOW_OPENGL;
  if (depth != 0) window_flags |= SDL_WINDOW_FULLSCREEN;
  std::string error;
  for (const BufferRequest& req : kAttempts) {
    SetAttributes(depth, flags, req);
    SDL_Window* window = SDL_CreateWindow(g_display.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, width, height, window_flags);
    if (!window) {
      error = SDL_GetError();
      continue;
    }
    if (depth != 0) {
      try {
        SetFullScreenMode(window, width, height, depth, rate);
      } catch (const std::runtime_error& e) {
        SDL_DestroyWindow(window);
        throw std::runtime_error("Cannot open " + request + ": " + e.what());
      }
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
      error = SDL_GetError();
      SDL_DestroyWindow(window);
      continue;
    }
    g_display.window = window;
    g_display.context = context;
    break;
  }
  if (!g_display.window) {
    throw std::runtime_error("Cannot open " + request + ": " + error);
  }
  g_display.width = width;
  g_display.height = height;
  g_display.depth = depth;
  g_display.rate = rate;
  g_display.flags = flags;

  glewExperimental = GL_TRUE;  // entry points of extensions the driver lists but GLEW misjudges
  const GLenum glew = glewInit();
  // GLEW loads the OpenGL entry points first and the GLX ones last; when it
  // cannot see the current GLX display (seen under Xvfb with several clients
  // starting at once) only GLX extensions are missing, which the engine does
  // not use.
  if (glew == GLEW_ERROR_NO_GLX_DISPLAY) {
    LogWarning("Display: GLEW found no current GLX display; GLX extensions are not loaded");
  } else if (glew != GLEW_OK) {
    const std::string reason = reinterpret_cast<const char*>(glewGetErrorString(glew));
    DestroyDisplay();
    throw std::runtime_error("Cannot open " + request + ": GLEW: " + reason);
  }
  // glewInit may leave a GL_INVALID_ENUM behind on compatibility contexts.
  while (glGetError() != GL_NO_ERROR) {
  }

  g_display.bits = QueryBits();
  const DisplayBufferBits& b = g_display.bits;
  if ((flags & GRAPHICS_ACCUMBUFFER) && (b.accum_red < 16 || b.accum_alpha < 16)) {
    LogWarning("Display: accumulation buffer has fewer bits than asked: ",
             std::to_string(b.accum_red) + " per colour, " + std::to_string(b.accum_alpha) +
                 " alpha");
  }
  if ((flags & GRAPHICS_DEPTHBUFFER) && b.depth < 24) {
    LogWarning("Display: depth buffer has ", std::to_string(b.depth) + " bits");
  }
}

void CloseDisplay() { DestroyDisplay(); }

bool DisplayIsOpen() { return g_display.window != nullptr; }
int DisplayPixelWidth() { return g_display.width; }
int DisplayPixelHeight() { return g_display.height; }
int DisplayBufferFlags() { return g_display.flags; }
DisplayBufferBits DisplayBuffers() { return g_display.bits; }
SDL_Window* DisplayWindow() { return g_display.window; }

void Flip(int sync) {
  HeadlessState& headless = Headless();
  if (headless.frames > 0) {
    if (headless.flips < headless.frames + kHeadlessGraceFlips) ++headless.flips;
    // The back buffer still holds the frame until the swap.
    if (headless.flips == headless.frames && !headless.screenshot.empty()) SaveBackBuffer(headless.screenshot);
    if (headless.flips >= headless.frames + kHeadlessGraceFlips) {
      LogInfo("Headless run: ", std::to_string(kHeadlessGraceFlips) +
                                    " frames past the last one asked for and the program still runs; ending it");
      std::fflush(nullptr);
      std::exit(0);
    }
  }
  if (!g_display.window) return;
  const int interval = sync != 0 ? 1 : 0;
  if (interval != g_display.swap_interval) {
    // Not every driver lets the interval change; the swap works regardless.
    SDL_GL_SetSwapInterval(interval);
    g_display.swap_interval = interval;
  }
  SDL_GL_SwapWindow(g_display.window);
  FrameClock().FrameNow();
}

void AppTitle(std::string_view title) {
  g_display.title.assign(title);
  if (g_display.window) SDL_SetWindowTitle(g_display.window, g_display.title.c_str());
}

std::string_view AppTitleText() { return g_display.title; }

void ReadBackBuffer(int x, int y, int w, int h, std::uint8_t* rgba) {
  if (!g_display.window) throw std::runtime_error("ReadBackBuffer: no display is open");
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(g_display.window, &dw, &dh);
  if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > dw || y + h > dh || !rgba) {
    throw std::runtime_error("ReadBackBuffer: rectangle " + std::to_string(x) + ", " +
                             std::to_string(y) + ", " + std::to_string(w) + " x " +
                             std::to_string(h) + " is not inside the " + std::to_string(dw) +
                             " x " + std::to_string(dh) + " display");
  }
  // Owns nothing: every pixel-store and read-buffer value touched is pushed
  // and popped, and a bound pixel-pack buffer is unbound only for the call.
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPushAttrib(GL_PIXEL_MODE_BIT);
  GLint pack_buffer = 0;
  if (GLEW_VERSION_2_1 || GLEW_ARB_pixel_buffer_object) {
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
    if (pack_buffer != 0) glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
  glPixelStorei(GL_PACK_LSB_FIRST, GL_FALSE);
  glReadBuffer(g_display.bits.double_buffer ? GL_BACK : GL_FRONT);
  glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  if (pack_buffer != 0) glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack_buffer));
  glPopAttrib();
  glPopClientAttrib();
}

bool SaveBackBuffer(std::string_view path) {
  const ImageFormat format = FormatOfName(path);
  if (format == ImageFormat::kNone) {
    LogError("SaveBackBuffer: cannot save '", std::string(path) +
                                                  "': the name must end in .png, .jpg, .jpeg or .bmp (any case)");
    return false;
  }
  if (!g_display.window) {
    LogError("SaveBackBuffer: the display is not open yet (call Graphics3D first); '", std::string(path) +
                                                                                         "' was not written");
    return false;
  }
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(g_display.window, &dw, &dh);
  try {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(dw) * static_cast<std::size_t>(dh) * 4);
    ReadBackBuffer(0, 0, dw, dh, pixels.data());
    switch (format) {
      case ImageFormat::kPng: SavePng(path, dw, dh, pixels.data(), true); break;
      case ImageFormat::kJpeg: SaveJpeg(path, dw, dh, pixels.data(), true); break;
      case ImageFormat::kBmp: SaveBmp(path, dw, dh, pixels.data(), true); break;
      case ImageFormat::kNone: break;
    }
  } catch (const std::exception& e) {
    LogError("SaveBackBuffer: ", e.what());
    return false;
  }
  return true;
}

bool HeadlessRun() { return Headless().frames > 0; }

bool HeadlessRunOver() {
  const HeadlessState& h = Headless();
  return h.frames > 0 && h.flips >= h.frames;
}

}  // namespace kestrel
