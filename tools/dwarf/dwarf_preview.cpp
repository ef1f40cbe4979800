// kestrel_dwarf_preview: renders a contact sheet of a model for looking at
// it while working on it. Columns are animation frames, rows are viewing
// angles around the model; the model is scaled and turned as the demo does.
//
//   kestrel_dwarf_preview model.b3d sheet.png --frames 2,72,77 --yaws 0,90,180
//
// Needs a display (run it under xvfb-run without one).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "kestrel/kestrel.h"

namespace {

// Splits the text at commas and converts each piece, so "2,72,77" gives three floats, and
// fractions work too. An empty text gives an empty list, a comma at the very end adds nothing, and
// a piece that does not start with a number makes std::stof throw.
std::vector<float> ParseList(const std::string& text) {
  std::vector<float> out;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) out.push_back(std::stof(item));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrel;
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: kestrel_dwarf_preview model.b3d sheet.png [--frames f,f,...] "
                 "[--yaws a,a,...] [--height h] [--distance d] [--zoom z] [--cell WxH]\n");
    return 2;
  }
  const std::string model_file = argv[1], out_file = argv[2];
  std::vector<float> frames = {2, 72, 77, 82, 87, 230};
  std::vector<float> yaws = {0, 90, 180};
  float height = 1.1f, distance = 3.2f, zoom = 2.5f;
  int cell_w = 200, cell_h = 260;
  // Options are name and value pairs from argument 3 on, hence the step of 2; an unknown name is
  // passed over together with its value.
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string opt = argv[i], val = argv[i + 1];
    if (opt == "--frames") frames = ParseList(val);
    else if (opt == "--yaws") yaws = ParseList(val);
    else if (opt == "--height") height = std::stof(val);
    else if (opt == "--distance") distance = std::stof(val);
    else if (opt == "--zoom") zoom = std::stof(val);
    else if (opt == "--cell") std::sscanf(val.c_str(), "%dx%d", &cell_w, &cell_h);
  }
  try {
    const int cols = static_cast<int>(frames.size()), rows = static_cast<int>(yaws.size());
    // One window holds the whole sheet: the defaults, 6 frames by 3 yaws in cells of 200x260, make
    // it 1200x780.
    Graphics3D(cols * cell_w, rows * cell_h, 32, 2, 60, -1);
    ClearTextureFilters();
    Ref<TMesh> model = LoadAnimMesh(model_file);
    ScaleEntity(model, 0.0625f, 0.0625f, 0.0625f, 0);
    // He faces +z in his file and the camera stands at -distance, so this half turn makes yaw 0
    // the front view.
    RotateEntity(model, 0, 180, 0, 0);
    Ref<TMesh> floor = CreateCube();
    ScaleEntity(floor, 1024, 0.1f, 1024, 0);
    EntityColor(floor, 128, 192, 64);
    AmbientLight(128, 128, 128);
    // Camera and light both hang from this pivot at the origin. Turning it carries them round the
    // still model together, so each row is lit from the same side as seen by the camera.
    Ref<TPivot> pivot = CreatePivot();
    Ref<TCamera> camera = CreateCamera(pivot);
    CameraClsColor(camera, 50, 100, 150);
    CameraRange(camera, 0.1f, 100);
    CameraZoom(camera, zoom);
    PositionEntity(camera, 0, height, -distance, 0);
    RotateEntity(camera, 8, 0, 0, 0);
    Ref<TLight> light = CreateLight(1, pivot);
    LightColor(light, 255, 192, 128);
    RotateEntity(light, 35, 25, 0, 0);

    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        RotateEntity(pivot, 0, -yaws[r], 0, 0);
        SetAnimTime(model, frames[c], 0);
        // Each render fills its own cell, for example column 2 of row 1 at (400, 260) by default.
        // The cells gather in the back buffer, which is saved once after the loops.
        CameraViewport(camera, c * cell_w, r * cell_h, cell_w, cell_h);
        RenderWorld();
      }
    }
    SaveBackBuffer(out_file);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrel_dwarf_preview: %s\n", e.what());
    return 1;
  }
  return 0;
}
