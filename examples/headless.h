// For the example tests, not for copying: lets a test run an example for a
// few frames with nobody watching and keep the last frame as a PNG.
//
// The tests set KESTREL_EXAMPLE_FRAMES=N (end after frame N) and
// KESTREL_EXAMPLE_SCREENSHOT=FILE (save frame N there). Without them,
// TestRunOver is always false and the example runs as a person would run it.
#pragma once

#include <cstdlib>
#include <string>

#include <kestrel/kestrel.h>

namespace example {

// Call once per frame after RenderWorld and before Flip: true when the test
// run is over (the frame is saved first).
inline bool TestRunOver(int frame) {
  static const char* frames_text = std::getenv("KESTREL_EXAMPLE_FRAMES");
  static const int frames = frames_text ? std::atoi(frames_text) : 0;
  if (frames <= 0 || frame < frames) return false;
  if (const char* shot = std::getenv("KESTREL_EXAMPLE_SCREENSHOT")) kestrel::SaveBackBuffer(shot);
  return true;
}

}  // namespace example
