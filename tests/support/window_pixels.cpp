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
  auto get_image = reinterpret_cast<GetImageFn>(dlsym(RTLD_DEFAULT, "XGetImage"));
  auto sync = reinterpret_cast<SyncFn>(dlsym(RTLD_DEFAULT, "XSync"));
  if (!get_image || !sync) return "libX11 is not loaded";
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
