// The scene of the drawing comparison (render_peer.cpp), laid out once for
// both engines: n cubes on a grid filling the view of a camera at the origin
// looking down +z, 100 to 106 units away, all turned alike, lit by one
// directional light, in a 320 x 240 window. Plain C++17: the peer's side
// includes it too.
#pragma once

#include <algorithm>
#include <cmath>

namespace kestrel::peers {

struct CubeField {
  static constexpr int kWindowW = 320, kWindowH = 240;
  // The cubes' colour (0 to 255) and, for the blended variant, their alpha.
  static constexpr int kRed = 200, kGreen = 150, kBlue = 100;
  static constexpr float kBlendedAlpha = 0.5f;
  // Turn of every cube and of the light: pitch, yaw in degrees.
  static constexpr float kCubePitch = 20, kCubeYaw = 30;
  static constexpr float kLightPitch = 30, kLightYaw = 20;
  // Camera range.
  static constexpr float kNear = 1, kFar = 1000;

  int n, columns, rows;
  float step;

  explicit CubeField(int count) : n(count) {
    // The view is 200 units wide and 150 high at distance 100.
    columns = static_cast<int>(std::ceil(std::sqrt(n * 4.0 / 3.0)));
    rows = (n + columns - 1) / columns;
    step = std::min(180.0f / static_cast<float>(columns), 130.0f / static_cast<float>(rows));
  }
  // Centre of cube i.
  void Position(int i, float& x, float& y, float& z) const {
    const int c = i % columns, r = i / columns;
    x = (static_cast<float>(c) - (columns - 1) / 2.0f) * step;
    y = (static_cast<float>(r) - (rows - 1) / 2.0f) * step;
    z = 100.0f + static_cast<float>(i % 7);
  }
  // Half the edge of a cube.
  float HalfEdge() const { return step * 0.35f; }
  // Vertical field of view of a camera with zoom 1 on this window, degrees.
  static double FovYDegrees() {
    const double aspect = static_cast<double>(kWindowW) / kWindowH;
    return 2.0 * std::atan(1.0 / aspect) * 180.0 / 3.14159265358979323846;
  }
};

// What one side reports for a run of frames.
struct FrameTimes {
  int frames = 0;
  double wall = 0, cpu = 0;  // seconds over all frames
  long covered = 0;          // pixels of the last frame not the clear colour
};

}  // namespace kestrel::peers
