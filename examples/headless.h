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

// The frame count the test asked for; 0 when no test runs the example.
inline int TestRunFrames() {
  static const char* frames_text = std::getenv("KESTREL_EXAMPLE_FRAMES");
  static const int frames = frames_text ? std::atoi(frames_text) : 0;
  return frames > 0 ? frames : 0;
}

// True when a test runs the example: nobody is at the keyboard, so an example
// that waits for input can play a part of it itself.
inline bool TestRun() { return TestRunFrames() > 0; }

// True on the frame whose picture the test keeps.
inline bool TestRunLastFrame(int frame) { return TestRun() && frame >= TestRunFrames(); }

// Call once per frame after RenderWorld and before Flip: true when the test
// run is over (the frame is saved first).
inline bool TestRunOver(int frame) {
  if (!TestRunLastFrame(frame)) return false;
  if (const char* shot = std::getenv("KESTREL_EXAMPLE_SCREENSHOT")) kestrel::SaveBackBuffer(shot);
  return true;
}

}  // namespace example
