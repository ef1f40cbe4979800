// HUD: text over the 3D view. A spinning mesh, with the frames per second, a
// frame counter and the mesh's angle drawn over it every frame.
//
// Text goes on after RenderWorld, between BeginFlat2D and EndFlat2D, so it
// lies over the finished picture, placed from the window's size and coloured
// with Color. Escape or closing the window ends it.
#include <kestrel/kestrel.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

using namespace kestrel;

int main() try {
  // --- Initialisation --------------------------------------------------------
  Graphics3D(640, 480);
  AppTitle("Kestrel: HUD");

  Ref<TCamera> camera = CreateCamera();
  CameraClsColor(camera, 30, 35, 45);
  PositionEntity(camera, 0, 0, -5);

  Ref<TLight> light = CreateLight(LIGHT_DIRECTIONAL);
  RotateEntity(light, 30, 40, 0);
  AmbientLight(50, 50, 60);

  // Flat shading shows each face of the cone as it turns.
  Ref<TMesh> cone = CreateCone(16);
  EntityColor(cone, 230, 140, 40);
  EntityFX(cone, FX_FLATSHADED);
  RotateEntity(cone, 0, 0, 90);  // lying on its side: the spin tumbles it end over end

  // Text draws with DejaVu Sans Mono, 14 pixels high, until SetFont chooses
  // another. Set it once: each SetFont loads the font file again.
  SetFont("", 18);
  const int line = FontHeight();

  // --- Main loop ---------------------------------------------------------------
  float angle = 0;
  int frame = 0;
  while (!AppTerminate() && !KeyHit(KEY_ESCAPE)) {
    ++frame;
    const float dt = DeltaTime();  // seconds since the last frame
    angle = std::fmod(angle + 45 * dt, 360.0f);
    RotateEntity(cone, angle, angle * 0.5f, 90);

    UpdateWorld();
    RenderWorld();

    // The overlay: after the 3D picture, before Flip. Pixel (0, 0) is the
    // top-left corner; the other corners come from the window's size.
    const int width = GraphicsWidth(), height = GraphicsHeight();
    BeginFlat2D();
    Color(255, 255, 255);
    // FPS counts the frames of the last whole second, so it reads 0 during
    // the first second.
    const int fps = FPS();
    Text(10, 10, fps > 0 ? "FPS: " + std::to_string(fps) : std::string("FPS: measuring..."));
    // Right-aligned: StringWidth gives the width the text will take.
    const std::string counter = "Frame " + std::to_string(frame);
    Text(width - 10 - StringWidth(counter), 10, counter);
    Color(240, 170, 90);  // the cone's own colour, a little lighter
    Text(10, height - 10 - line, "Angle: " + std::to_string(static_cast<int>(angle)) + " degrees");
    Color(150, 160, 180);
    Text(10, height - 10 - 2 * line, "Escape quits");
    EndFlat2D();

    Flip();
  }
  return 0;
} catch (const std::exception& e) {
  // Graphics3D throws when no display can be opened.
  std::fprintf(stderr, "hud: %s\n", e.what());
  return 1;
}
