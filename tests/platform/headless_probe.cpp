// A program for the headless-run tests: it is what an application looks like
// to the engine, run in a process of its own so that the environment it reads
// once and the exit it may be ended by belong to it alone.
//
//   headless_probe loop      flips while !AppTerminate(); exits 3 when the loop ends
//   headless_probe ignore    flips without asking; exits 4 if it ever gets past 1000 flips
//
// Each frame clears to (255, 0, 0) on frames before 3 and (0, 0, 255) after,
// so the screenshot shows which frame it was taken at. Prints HeadlessRun()
// and the number of flips made as "headless 1 flips 5".
#include <cstdio>
#include <cstring>

#include <kestrel/kestrel.h>

using namespace kestrel;

int main(int argc, char** argv) {
  const bool loop = argc > 1 && std::strcmp(argv[1], "loop") == 0;
  Graphics3D(64, 48);
  auto camera = CreateCamera();
  int flips = 0;
  std::printf("headless %d\n", HeadlessRun() ? 1 : 0);
  std::fflush(stdout);
  while (loop ? !AppTerminate() : true) {
    if (flips + 1 < 3) {
      CameraClsColor(camera, 255, 0, 0);
    } else {
      CameraClsColor(camera, 0, 0, 255);
    }
    RenderWorld();
    Flip(0);
    ++flips;
    if (!loop && flips > 1000) return 4;
  }
  std::printf("flips %d\n", flips);
  return 3;
}
