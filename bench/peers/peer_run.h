// What a peer comparison scene hands back: the frame to time and a sanity
// check on the result. Shared by both sides of the comparison, so it uses
// nothing newer than C++17.
#pragma once

#include <functional>

namespace kestrel::peers {

// One frame of a scene; built by a setup, destroyed with the scene.
using Frame = std::function<void()>;

// A built scene: its frame, and a check that the engine did the work (the
// movers' mean height above the ground, which must be about their y radius:
// a figure for movers that fell through or floated would mean nothing).
struct Run {
  Frame frame;
  std::function<double()> mean_clearance;
};

}  // namespace kestrel::peers
