// Kestrel demo viewer: an animated dwarf on a green floor, lit by a coloured
// light that turns one way while the camera circles him the other way, at 60
// frames a second until Escape is pressed or the window is closed.
//
// Run it from the directory holding "dwarf1.b3d" (scripts/demo does), or name
// another model file on the command line (--help lists the options). A model
// file that is missing, or is not a model, stops the viewer with a message
// naming it and exit status 1. Options for runs without a person watching are
// in headless.h; with no arguments the viewer does exactly what is written
// below and nothing else.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "headless.h"
#include "kestrel/kestrel.h"

int main(int argc, char** argv) {
  using namespace kestrel;
  const demo::Options options = demo::ParseOptions(argc, argv);
  // The loader would give a stand-in cube for a missing file, which the floor
  // hides: a viewer showing an empty floor and ending well helps nobody.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(options.model, ec)) {
    std::fprintf(stderr, "kestrel_demo: model file not found: %s\n",
                 std::filesystem::absolute(options.model, ec).c_str());
    return 1;
  }

  try {
    // --- Initialisation ------------------------------------------------------
    Ref<TTimer> timer = CreateTimer(60);

    Graphics3D(800, 600, 32, 2, 60, -1);  // mode 2: an 800 x 600 window
    ClearTextureFilters();                // textures get only the flags the model asks for

    if (options.anim_options) AnimFlags(ANIM_ALL_OPTIONS);

    const float scale = 0.0625f;
    const int seq = 1;
    Ref<TMesh> model = LoadAnimMesh(options.model);
    ScaleEntity(model, scale, scale, scale, 0);
    RotateEntity(model, 0, 180, 0, 0);  // face the camera
    ExtractAnimSeq(model, 2, 360, 0);   // sequence 1: frames 2 to 360

    // The crowd of --copies: rows of ten behind the model, facing the camera,
    // each looping the sequence at its own speed so no two share a pose.
    std::vector<Ref<TEntity>> crowd;
    for (int i = 0; i < options.copies; ++i) {
      Ref<TEntity> copy = CopyEntity(model);
      PositionEntity(copy, static_cast<float>(i % 10) - 4.5f, 0, 3.0f + static_cast<float>(i / 10), 0);
      Animate(copy, 1, 0.1f + 0.03f * static_cast<float>(i % 9), seq, 1);
      crowd.push_back(copy);
    }

    Ref<TMesh> floor = CreateCube();
    ScaleEntity(floor, 1024, 0.1f, 1024, 0);  // top face at y = 0.1
    EntityColor(floor, 128, 192, 64);

    Ref<TLight> light = CreateLight(1);  // directional
    LightColor(light, 255, 192, 128);
    RotateEntity(light, 0, 0, 0, 0);

    AmbientLight(128, 128, 128);

    Ref<TPivot> pivot = CreatePivot();
    Ref<TCamera> camera = CreateCamera(pivot);
    CameraClsColor(camera, 50, 100, 150);
    PositionEntity(camera, 0, 2, -5, 0);  // up 2 and back 5, looking along +z at the model

    // --- Main loop -------------------------------------------------------------
    int frame = 0;
    bool inspector = false;  // F1 shows the inspector over the model
    char line[128];
    while (!AppTerminate()) {
      ++frame;

      // Update.
      if (!Animating(model)) Animate(model, 1, 0.2f, seq, 1);  // loop, 0.2 frames per update
      RotateEntity(light, 0, static_cast<float>(frame), 0, 0);
      RotateEntity(pivot, 0, static_cast<float>(-frame), 0, 0);
      if (KeyHit(27)) End();  // Escape
      UpdateWorld(1);

      // Draw.
      RenderWorld();
      if (KeyHit(112)) {  // F1
        inspector = !inspector;
        if (!inspector) HideDebugMarkers();
      }
      BeginFlat2D();
      if (inspector) DebugEntity(model, camera);  // keypad +/- entity, / * surface, 1-5 page, 0 markers
      const int row = FontHeight();
      std::snprintf(line, sizeof line, "FPS: %d    F1: inspector %s", FPS(), inspector ? "on" : "off");
      Text(8, 600 - 8 - 2 * row, line);
      std::snprintf(line, sizeof line, "Animation: %s, sequence %d, frame %.1f of %d",
                    EntityName(model).c_str(), AnimSeq(model), AnimTime(model), AnimLength(model));
      Text(8, 600 - 8 - row, line);
      EndFlat2D();
      demo::AfterRender(options, frame);
      if (!options.no_wait) WaitTimer(timer);
      Flip(options.FlipSync());

      if (options.LastFrame(frame)) break;
    }

    // --- Shutdown ----------------------------------------------------------------
    End();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrel_demo: %s\n", e.what());
    return 1;
  }
}
