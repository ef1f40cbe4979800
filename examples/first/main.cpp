#include <kestrel/kestrel.h>

#include <cstdio>
#include <exception>
using namespace kestrel;

int main(int argc, char** argv) {
  try {
    Graphics3D(800, 600);                      // an 800 x 600 window; throws if none can be opened
    auto camera = CreateCamera();
    PositionEntity(camera, 0, 2, -5);          // up 2, back 5, looking along +z
    auto light = CreateLight(LIGHT_DIRECTIONAL);
    RotateEntity(light, 30, 0, 0);             // shining down at 30 degrees
    // A bad model file throws, naming the file and what is wrong with it.
    auto model = LoadAnimMesh(argc > 1 ? argv[1] : "dwarf1.b3d");
    ScaleEntity(model, 0.0625f, 0.0625f, 0.0625f);
    RotateEntity(model, 0, 180, 0);            // face the camera
    Animate(model, ANIM_LOOP, 0.2f);           // 0.2 frames per UpdateWorld(1)
    while (!AppTerminate() && !KeyHit(KEY_ESCAPE)) {
      UpdateWorld(60 * DeltaTime());           // the same speed at any frame rate
      RenderWorld();
      Flip();                                  // show it, waiting for the vertical blank
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
