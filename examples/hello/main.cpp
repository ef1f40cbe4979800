// Hello: a window, a camera, a light and a spinning textured cube.
//
// Run it from the folder that holds "crate.png" (the build puts it beside the
// program). Escape or closing the window ends it.
#include <kestrel/kestrel.h>

#include <cstdio>
#include <exception>

using namespace kestrel;

int main() try {
  // --- Initialisation --------------------------------------------------------
  Graphics3D(640, 480);  // a window; throws if no display can be opened
  AppTitle("Kestrel: hello");

  Ref<TCamera> camera = CreateCamera();
  CameraClsColor(camera, 40, 40, 60);
  PositionEntity(camera, 0, 1.5f, -5);  // left-handed: -z is towards the viewer
  TurnEntity(camera, 16, 0, 0);         // positive pitch looks down, at the cube

  Ref<TLight> light = CreateLight(LIGHT_DIRECTIONAL);
  RotateEntity(light, 40, 30, 0);  // shining down and across, so the faces differ
  AmbientLight(60, 60, 60);

  Ref<TMesh> cube = CreateCube();  // -1..+1 on every axis
  Ref<TTexture> crate = LoadTexture("crate.png", TEX_COLOR | TEX_MIPMAP);
  // A missing or unreadable image gives null and a line on the log, not an
  // exception: the cube then stays white.
  if (crate) EntityTexture(cube, crate);

  // --- Main loop ---------------------------------------------------------------
  int frame = 0;
  while (!AppTerminate() && !KeyHit(KEY_ESCAPE)) {
    ++frame;
    // Degrees per second times the last frame's length: the same speed at
    // any frame rate.
    const float dt = DeltaTime();
    TurnEntity(cube, 25 * dt, 60 * dt, 0);
    if (frame == 1) TurnEntity(cube, 20, 35, 0);  // start at an angle that shows three faces

    UpdateWorld();
    RenderWorld();
    Flip();
  }
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "hello: %s\n", e.what());
  return 1;
}
