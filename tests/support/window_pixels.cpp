#include "support/window_pixels.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <dlfcn.h>

#include <bit>

#include "platform/display.h"

namespace kestrel::test {

std::string ReadWindowPixel(int x, int y, WindowPixel* out) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!kestrel::DisplayWindow()) return "no display is open";
  if (!SDL_GetWindowWMInfo(kestrel::DisplayWindow(), &info) || info.subsystem != SDL_SYSWM_X11) {
    return std::string("not an X11 window: ") + SDL_GetError();
  }
  // libX11 is already in the process (SDL and GLX use it), so its functions
  // are looked up at run time instead of linked.
  using GetImageFn = XImage* (*)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int);
  using SyncFn = int (*)(Display*, Bool);
  using RaiseFn = int (*)(Display*, ::Window);
  auto get_image = reinterpret_cast<GetImageFn>(dlsym(RTLD_DEFAULT, "XGetImage"));
  auto sync = reinterpret_cast<SyncFn>(dlsym(RTLD_DEFAULT, "XSync"));
  auto raise = reinterpret_cast<RaiseFn>(dlsym(RTLD_DEFAULT, "XRaiseWindow"));
  if (!get_image || !sync || !raise) return "libX11 is not loaded";
  // Test binaries run side by side on one X server, and the server keeps no
  // contents for the covered part of a window: another test's window on top
  // reads as black. Raised, the window shows what it draws from then on (a
  // caller that polls draws again).
  raise(info.info.x11.display, info.info.x11.window);
  sync(info.info.x11.display, False);
  XImage* img = get_image(info.info.x11.display, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return "XGetImage failed";
  const unsigned long px = img->f.get_pixel(img, 0, 0);
  auto channel = [px](unsigned long mask) {
    return mask ? static_cast<int>((px & mask) >> std::countr_zero(mask)) : 0;
  };
  *out = {channel(img->red_mask), channel(img->green_mask), channel(img->blue_mask)};
  img->f.destroy_image(img);
  return {};
}

}  // namespace kestrel::test
