// Model viewer: shows the B3D or glTF model named on the command line and plays its
// animation.
//
//   model_viewer MODEL.b3d
//
// Mouse: drag with the left button to orbit, turn the wheel to come closer or
// go back. Keys: Space pauses and resumes, 1 loops, 2 plays back and forth
// (ping-pong), 3 plays once, Up and Down change the speed, R turns the view
// back to the front. Escape or closing the window ends it.
#include <kestrel/kestrel.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "headless.h"

using namespace kestrel;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: model_viewer MODEL.b3d\n");
    return 2;
  }
  const std::string file = argv[1];
  // LoadAnimMesh would show a stand-in cube for a missing file (and log a
  // warning); a viewer should rather say so and stop.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    std::fprintf(stderr, "model_viewer: no such file: %s\n", std::filesystem::absolute(file, ec).c_str());
    return 1;
  }

  try {
    // --- Initialisation ------------------------------------------------------
    Graphics3D(800, 600);
    AppTitle("Kestrel model viewer: " + file);

    Ref<TMesh> model = LoadAnimMesh(file);

    // Frame the model: the orbit centre halfway up it, the camera back far
    // enough to see all of it.
    const float size = std::max({MeshWidth(model), MeshHeight(model), MeshDepth(model), 0.001f});
    Ref<TPivot> centre = CreatePivot();
    PositionEntity(centre, 0, MeshHeight(model) / 2, 0);
    Ref<TPivot> orbit = CreatePivot(centre);  // yaw on the centre, pitch on the orbit
    Ref<TCamera> camera = CreateCamera(orbit);
    CameraClsColor(camera, 70, 80, 100);
    CameraRange(camera, size / 100, size * 100);
    float distance = size * 1.2f;
    PositionEntity(camera, 0, 0, -distance);
    RotateEntity(centre, 0, 180, 0);  // models face -z; look at the front

    Ref<TLight> light = CreateLight(LIGHT_DIRECTIONAL, camera);  // lit from the viewer
    RotateEntity(light, 20, 20, 0);
    AmbientLight(90, 90, 90);

    // Half a file frame per UpdateWorld(1), 60 updates a second (see below):
    // 30 file frames a second at speed 1.
    const float frames_per_update = 0.5f;
    int mode = ANIM_LOOP;
    float speed = 1.0f;
    bool paused = false;
    Animate(model, mode, frames_per_update);

    // --- Main loop -------------------------------------------------------------
    MouseXSpeed();  // start counting motion from here
    MouseYSpeed();
    MouseZSpeed();
    int frame = 0;
    while (!AppTerminate() && !KeyHit(KEY_ESCAPE)) {
      ++frame;
      // Orbit: half a degree per pixel dragged; pitch kept short of the poles.
      const int dx = MouseXSpeed(), dy = MouseYSpeed();
      if (MouseDown(MOUSE_LEFT)) {
        TurnEntity(centre, 0, -0.5f * static_cast<float>(dx), 0);
        const float pitch = std::clamp(EntityPitch(orbit) + 0.5f * static_cast<float>(dy), -85.0f, 85.0f);
        RotateEntity(orbit, pitch, 0, 0);
      }
      // Zoom: each wheel notch a tenth closer or further.
      if (const int dz = MouseZSpeed(); dz != 0) {
        distance = std::clamp(distance * (dz > 0 ? 0.9f : 1.1f), size * 0.2f, size * 20);
        PositionEntity(camera, 0, 0, -distance);
      }
      if (KeyHit(KEY_R)) {
        RotateEntity(centre, 0, 180, 0);
        RotateEntity(orbit, 0, 0, 0);
      }

      // Animation keys.
      int new_mode = mode;
      if (KeyHit(KEY_1)) new_mode = ANIM_LOOP;
      if (KeyHit(KEY_2)) new_mode = ANIM_PINGPONG;
      if (KeyHit(KEY_3)) new_mode = ANIM_ONCE;
      if (KeyHit(KEY_UP)) speed = std::min(speed * 1.25f, 8.0f);
      if (KeyHit(KEY_DOWN)) speed = std::max(speed * 0.8f, 0.05f);
      if (KeyHit(KEY_SPACE)) paused = !paused;
      if (new_mode != mode || (!paused && !Animating(model) && mode != ANIM_ONCE)) {
        mode = new_mode;
        Animate(model, mode, frames_per_update);
      }

      // UpdateWorld's argument scales the animation step: 60 updates' worth
      // a second at any frame rate.
      UpdateWorld(paused ? 0.0f : 60 * DeltaTime() * speed);
      RenderWorld();
      if (example::TestRunOver(frame)) break;
      Flip();
    }
  } catch (const std::exception& e) {
    // The loader throws for a file that is not a B3D or glTF model, naming it.
    std::fprintf(stderr, "model_viewer: %s\n", e.what());
    return 1;
  }
  return 0;
}
