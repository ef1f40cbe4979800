// Options of the demo viewer. With no arguments every option is off and the
// viewer runs as an application should: "dwarf1.b3d" from the working
// directory, until Escape or the window closes, at 60 frames a second.
//
//   MODEL              the B3D file to show instead of "dwarf1.b3d"
//   --anim-options     turn on every posing option (AnimFlags): scale keys,
//                      bone node scales, normalised weights, skinned normals;
//                      the dwarf's right hand swells as he waves
//   --help             print the usage on standard output and exit 0
//
// For runs without a person watching (tests, screenshots, benchmarks):
//
//   --frames N         end after frame N (exit status 0)
//   --screenshot FILE  save frame N as a PNG file (needs --frames)
//   --no-wait          neither wait for the frame timer nor for the display's
//                      vertical blank: frames come as fast as they are drawn
//   --rss-at A,B,...   after drawing frame A (and B, ...) print
//                      "frame A VmRSS K kB" on standard output
//   --copies N         N more copies of the model behind the first, each
//                      looping the animation at its own speed (a crowd for
//                      soak and load runs)
//
// Bad arguments print the usage on standard error and end with status 2.
#pragma once

#include <string>
#include <vector>

namespace kestrel::demo {

struct Options {
  std::string model = "dwarf1.b3d";
  int frames = 0;  // 0: run until asked to stop
  std::string screenshot;
  bool no_wait = false;
  bool anim_options = false;
  std::vector<int> rss_frames;
  int copies = 0;

  // Sync flag for Flip.
  int FlipSync() const { return no_wait ? 0 : 1; }
  bool LastFrame(int frame) const { return frames > 0 && frame >= frames; }
};

Options ParseOptions(int argc, char** argv);

// Saves the screenshot and prints the memory report when frame calls for
// them. Call after RenderWorld, before the flip (the back buffer still holds
// the frame). Costs nothing on other frames.
void AfterRender(const Options& options, int frame);

}  // namespace kestrel::demo
